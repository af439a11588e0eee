/*
 * Reads the engine's own document file into a document in a single pass and then makes the result
 * usable. BeginImport sets the exclusions before the read, and ReadChunk runs the reader and
 * repairs its tables. The repairs build on each other: the tables get their default records first,
 * MapFonts uses the character set noted just before it, and InstallStyles hands each style a font
 * that MapFonts has already prepared.
 */
#include "formats/native/native_import.h"

#include <algorithm>

#include "document/text/blocks.h"
#include "formats/native/embed_file.h"
#include "formats/native/reader.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/style.h"
#include "memory/records.h"

namespace kx {

namespace {

// The import flags whose clear bits leave parts of the file out, inverted into the document's exclusions.
constexpr uint32_t importExclusionMask = 0x3FFFFF;

template <typename Record>
void KeepOneRecord(MemoryRef table, const Record& fallback) {
    // A table that already has records is left alone. AppendMemory hands back the new record with
    // the table in use, so the use is given up once the record is filled.
    if (GetMemorySize(table) > 0) return;
    *static_cast<Record*>(AppendMemory(table, 1, false)) = fallback;
    UnuseMemory(table);
}

}  // namespace

NativeImportFilter::NativeImportFilter() {
    formatCode = FilterFormat::native;
    filterFlags = nativeFilterFlags;
}

FailureCode NativeImportFilter::Verify() {
    return kxVerifyNativeFile(refCon, ioProc, startPosition) == FailureCode::none ? FailureCode::none
                                                                                  : FailureCode::badFormat;
}

FailureCode NativeImportFilter::BeginImport() {
    // The exclusive or turns each clear flag within the mask into a set exclusion: flags 0x3FFFFE
    // give 0x000001, so only the part of bit 0 is left out.
    documentRecord->fileExclusions =
        static_cast<FileExclusion>(static_cast<uint32_t>(importFlags) ^ importExclusionMask);
    return FailureCode::none;
}

Bool16 NativeImportFilter::ReadChunk() {
    // Once text has been read importedLength is above zero, and a further call skips the read and
    // the repairs.
    if (importedLength == 0) {
        kxInstallEmbedReaders(globals, globals->embedCallback, nullptr);
        int32_t at = startPosition;
        ioResult = Has(importFlags, ImportFlag::textInFile)
                       ? kxReadDocumentTextInFile(document, &at, nullptr, 0, ioProc, refCon)
                       : kxReadDocument(document, &at, nullptr, 0, ioProc, refCon);
        run.textLength = 0;
        insertOffset = documentRecord->textLength;
        importedLength = documentRecord->textLength;
        KeepOneRecord(documentRecord->pars, globals->defaultPar);
        KeepOneRecord(documentRecord->styles, globals->defaultStyle);
        // Taken before sourcePlatform is overwritten with the engine's own platform at the end;
        // after that the file's character set could no longer be told.
        sourceCharSet = CharSetKindOf(documentRecord->sourcePlatform);
        MapFonts();
        InstallStyles();
        NormalizeTextBlocksWithinLimit(documentRecord);
    }
    documentRecord->sourcePlatform = enginePlatform;
    return 0;
}

void NativeImportFilter::MapFonts() {
    const int32_t count = GetMemorySize(documentRecord->fonts);
    for (int32_t index = 0; index < count; ++index) {
        FontInfo* const font = UseRecords<FontInfo>(documentRecord->fonts).data() + index;
        // Fonts from a file in the engine's own character set need no mapping, but their flags are
        // still cleared and initFontProc still runs for them.
        if (sourceCharSet != CharSetKind::engine) MapFont(font, sourceCharSet, CharSetKind::engine);
        Clear(font->flags, FontFlags::useAlternate | FontFlags::available);
        documentRecord->procs.initFontProc(documentRecord, font);
        UnuseMemory(documentRecord->fonts);
    }
}

void NativeImportFilter::InstallStyles() {
    const int32_t fontCount = GetMemorySize(documentRecord->fonts);
    const int32_t count = GetMemorySize(documentRecord->styles);
    // Without fonts there is nothing to bind a style to, so the loop does not run. Otherwise the
    // font index is forced into range: with 3 fonts, -1 becomes 0 and 7 becomes 2.
    for (int32_t index = 0; index < count && fontCount > 0; ++index) {
        StyleInfo* const style = UseRecords<StyleInfo>(documentRecord->styles).data() + index;
        if (style->fontIndex < 0) style->fontIndex = 0;
        if (style->fontIndex >= fontCount) style->fontIndex = static_cast<int16_t>(fontCount - 1);
        FontInfo* const font = UseRecords<FontInfo>(documentRecord->fonts).data() + style->fontIndex;
        style->procs.installProc(documentRecord, style, font);
        UnuseMemory(documentRecord->fonts);
        UnuseMemory(documentRecord->styles);
    }
}

FailureCode NativeImportFilter::EndImport() {
    return FailureCode::none;
}

}  // namespace kx
