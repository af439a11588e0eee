/*
 * Packs a document's style, paragraph and font tables into a stream and unpacks them, older files
 * included. PackFormatTable and UnpackFormatTable choose the table by key, apply the share and
 * exclusion settings and run the record routines over it; the number of records written comes back
 * to the reader as the header value. The writers emit one fixed layout, while the readers test
 * document->recordVersion for the fields added later, so the version must be set before a read.
 * One item too many or too few shifts everything after it. Procedures are taken from the
 * document's defaults, not from the file.
 */
#include "formats/native/format_bodies.h"

#include <algorithm>
#include <cstring>

#include "formats/native/embed_file.h"
#include "formats/native/pack.h"
#include "kxtext/engine.h"
#include "layout/page_areas.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "platform/windows/unicode.h"

namespace kx {

namespace {

// File versions at which items appeared.
constexpr int32_t versionWideStyles = 0x101;
// Versions are compared as plain integers, so 8 < 0x100 < 0x101 < 0x10000 is their order. A new
// field needs a constant here, a test in the reader and a matching place in the writer.
constexpr int32_t versionFontPlatform = 0x100;
constexpr int32_t versionSmallCaps = 0x10000;
constexpr int32_t versionByteStringLongs = 0x1000B;  // exactly this version wrote some longs as byte strings
constexpr int32_t versionMinLineHeight = 0x1000B;
constexpr int32_t versionParFlags = 0x1000C;
// Besides naming a version, this is the value UnpackFormatTable gives recordVersion when it finds
// style bodies of the short form.
constexpr int32_t versionShortStyles = 0x1000E;  // style bodies without spareLong5
constexpr int32_t versionAlternateName = 0x1000E;
constexpr int32_t versionSpareLong5 = 0x1000F;
constexpr int32_t versionSpares = 0x10010;
constexpr int32_t versionOwnUseCount = 0x10011;
constexpr int32_t versionNamedStyleIndex = 0x10013;
constexpr int32_t versionTables = 0x20003;
constexpr int32_t versionListKind = 0x20012;
constexpr int32_t versionBorderColors = 0x20013;
constexpr int32_t versionTableWidth = 0x30006;
constexpr int32_t versionTableId = 0x30007;
constexpr int32_t versionVerticalPadding = 0x30008;
constexpr int32_t versionTableWidthKept = 0x40002;
constexpr int32_t versionTabSpacing = 8;

// A version 0x1000F style body that unpacks to this many bytes lacks spareLong5.
constexpr int32_t shortStyleBodyBytes = 190;
// Characters of a name read as 16-bit text, and the bytes taken for them.
constexpr int32_t wideNameChars = 65;
// Must stay twice wideNameChars (65 * 2 = 130), as it limits the bytes read into an array of that
// many 16-bit characters.
constexpr int32_t wideNameBytes = 130;

bool Excluded(const DocumentRecord* document, FileExclusion bit) {
    return Has(document->fileExclusions, bit);
}
// Wider than the test for reading: a share flag of whatever kind stops the tables from being
// written, while ShareBlocksRead looks at the tables flag alone.
bool AnyShare(const DocumentRecord* document) {
    return document->shareFlags != ShareFlags{};
}
bool ShareBlocksRead(const DocumentRecord* document) {
    return Has(document->shareFlags, ShareFlags::tables);
}

// Tab stops of a paragraph body: `count` in the file, the first maxTabStops kept.
void UnpackParTabs(DocumentRecord* document, PackStream* stream, ParInfo* par, int32_t count) {
    // Stops beyond maxTabStops are still read, so that the stream ends up at the item after the
    // tabs. If the limit were 20, a count of 25 would keep stops 0 to 19 and drop the last five.
    for (int32_t index = 0; index < count && UnpackHasData(stream); ++index) {
        TabStop tab{};
        tab.kind = UnpackLong(stream);
        tab.position = UnpackLong(stream);
        tab.leader = UnpackLong(stream);
        UnpackVersionedLong(document, stream, &tab.extra);
        if (index < maxTabStops) par->tabs[index] = tab;
    }
    // This is the count from the file, capped, even if the data ended early; stops that were not
    // reached keep the values UnpackParRecord reset them to.
    par->tabCount = static_cast<uint16_t>(std::min(count, maxTabStops));
}

// The records of one table, each written unless its own flag leaves it out.
template <typename T, typename Pack>
int32_t PackTable(MemoryRef table, Pack&& pack) {
    // The callback answers whether it wrote the record, and the sum becomes the header value. Of 5
    // records with 2 left out the file says 3, and the reader then unpacks 3, so a callback that
    // skips a record must answer false.
    int32_t written = 0;
    WithRecords<T>(table, [&](std::span<T> records) {
        for (T& record : records) written += pack(record) ? 1 : 0;
    });
    return written;
}

// Empties the table unless the document appends to it, then adds `count` cleared records and unpacks each.
template <typename T, typename Unpack>
void UnpackTable(MemoryRef table, bool append, int32_t count, Unpack&& unpack) {
    if (!append) SetMemorySize(table, 0);
    // Index of the first new record. Adding 3 records to a table of 5 unpacks into 5, 6 and 7 and
    // leaves 0 to 4 alone; without `append` the table was just emptied and this is 0.
    const int32_t first = GetMemorySize(table);
    AppendMemory(table, count, true);
    UnuseMemory(table);
    WithRecords<T>(table, [&](std::span<T> records) {
        for (T& record : records.subspan(static_cast<size_t>(first))) unpack(record);
    });
}

// Files before the records counted their own use raise the first record's count by one.
template <typename T>
void RaiseFirstUseCount(MemoryRef table) {
    WithRecords<T>(table, [](std::span<T> records) {
        if (!records.empty()) ++records.front().useCount;
    });
}

// GetMemorySize counts records for these tables, so the product is the size in memory.
// PackFormatTable reports it as progress units, and records left out of the file are included in
// it.
template <typename T>
int32_t ByteSize(MemoryRef table) {
    return GetMemorySize(table) * static_cast<int32_t>(sizeof(T));
}

}  // namespace

// Reads a long that files of version 0x1000B may hold as a byte string. The kind of the next item
// is tested as well as the version, so a plain long in such a file still takes the ordinary path.
// A string shorter than 4 bytes leaves the remaining bytes 0, and the bytes are taken in the
// machine's own order.
void UnpackVersionedLong(DocumentRecord* document, PackStream* stream, int32_t* field) {
    if (document->recordVersion == versionByteStringLongs && UnpackAtByteString(stream)) {
        uint8_t bytes[sizeof(int32_t)] = {};
        UnpackBytesMax(stream, bytes, sizeof bytes);
        std::memcpy(field, bytes, sizeof bytes);
        return;
    }
    *field = UnpackLong(stream);
}

// Fills a field of fileNameBytes bytes from a byte name or, while wide text is being read, from
// 16-bit characters converted to bytes. On both paths the last byte ends up 0: the first sets it,
// the second copies at most fileNameBytes - 1 bytes over the cleared field.
void UnpackFontName(DocumentRecord* document, PackStream* stream, uint8_t* name) {
    std::memset(name, 0, fileNameBytes);
    if (!Has(document->attributes2, DocumentAttribute2::readingWideText)) {
        UnpackBytesMax(stream, name, fileNameBytes);
        name[fileNameBytes - 1] = 0;
        return;
    }
    uint16_t wide[wideNameChars] = {};
    const int32_t length = std::min(UnpackBytesMax(stream, wide, wideNameBytes), wideNameBytes);
    // Halving turns bytes into 16-bit characters, and a leading byte order mark is left out of the
    // count: 10 bytes that start with a mark are 5 units and give 4 characters.
    int32_t chars = StripByteOrderMark(wide, length / 2, false);
    chars = std::min(chars, fileNameBytes);
    // Converted text can be longer than its source, hence the threefold room. The clamp below cuts
    // it to the field and turns a negative result into an empty name.
    uint8_t bytes[fileNameBytes * 3] = {};
    const int32_t made = kxDefaultStyleUnicodeToTextProc(wide, bytes, nullptr, chars);
    std::memcpy(name, bytes, static_cast<size_t>(std::clamp(made, 0, fileNameBytes - 1)));
}

namespace {

// Works on a copy, so that prepareSaveProc can adjust what is saved without changing the style in
// the table. The order of items here is the format: UnpackStyleRecord takes them in the same
// order, and the conditions there say which of them older files lack.
void PackStyleBody(DocumentRecord* document, PackStream* stream, const StyleInfo* original, const EmbedIdTable& ids) {
    StyleInfo style = *original;
    if (style.procs.prepareSaveProc != nullptr) style.procs.prepareSaveProc(document, &style);
    // Looked up after prepareSaveProc has run, since that procedure may have changed embedRef in
    // the copy.
    const int32_t embedId = EmbedFileId(ids, style.embedRef);
    for (const int16_t word : {style.fontIndex, static_cast<int16_t>(style.extraBytesPerChar), style.spareWord1,
                               style.ascent, style.descent, style.leading, style.shiftInPercent}) {
        PackShort(stream, word);
    }
    PackLong(stream, static_cast<int32_t>(Raw(style.flags)));
    PackLong(stream, style.styleId);
    PackColor(stream, style.foreColor);
    PackColor(stream, style.backColor);
    // LowWord cuts a value of host width to the 32 bits a long in the file holds; on reading,
    // AsHostValue turns the long back into a host value.
    for (const int32_t value :
         {style.charWidth, style.pointSize, style.spareLong1, style.overhang, style.extraAscent, style.extraLeading,
          style.appearanceLong, style.charSpacing, LowWord(style.spareLong2), LowWord(style.spareLong3),
          static_cast<int32_t>(style.htmlStyleKind), style.spareLong5, style.spareLong10, style.useCount,
          style.spareLong7, style.spareLong8, style.spareLong9}) {
        PackLong(stream, value);
    }
    PackLong(stream, 0);  // the callback: an address, never saved
    PackLong(stream, LowWord(style.embedMatchValue));
    PackLong(stream, LowWord(style.embedRefCon));
    PackLong(stream, style.embedUniqueId);
    PackLong(stream, embedId);
    PackNumbers(stream, style.styles, styleAttributeCount, PackedArrayWidth::shorts);
    PackLong(stream, style.smallCapsStyle);
    PackLong(stream, style.spareLong6);
    PackShort(stream, style.spareWord2);
    PackShort(stream, style.spareWord3);
    PackShort(stream, style.spareWord5);
    PackLong(stream, style.namedStyleIndex);
}

}  // namespace

// Packs a single style outside a table. The id table is built only for a style that has an embed;
// otherwise an empty one is passed on and disposed of.
void PackStyleRecord(DocumentRecord* document, PackStream* stream, const StyleInfo* style) {
    EmbedIdTable ids{};
    if (style->embedRef != nullptr) ids = MakeEmbedIdTable(document);
    PackStyleBody(document, stream, style, ids);
    DisposeEmbedIdTable(ids);
}

// Mirrors PackStyleBody item by item, with tests for what older versions lacked or had in
// addition. The style is reset first, so a field its file does not have keeps the default of
// StyleInfo{}.
void UnpackStyleRecord(DocumentRecord* document, PackStream* stream, StyleInfo* style) {
    const int32_t v = document->recordVersion;
    *style = StyleInfo{};
    style->fontIndex = UnpackSigned(stream);
    style->extraBytesPerChar = static_cast<uint16_t>(UnpackSigned(stream));
    style->spareWord1 = UnpackSigned(stream);
    style->ascent = UnpackSigned(stream);
    style->descent = UnpackSigned(stream);
    style->leading = UnpackSigned(stream);
    style->shiftInPercent = UnpackSigned(stream);
    style->flags = static_cast<StyleFlags>(UnpackLong(stream));
    style->styleId = UnpackLong(stream);
    UnpackColor(stream, &style->foreColor);
    UnpackColor(stream, &style->backColor);
    // Files before 0x1000B have one more long here; it is read and dropped so that charWidth comes
    // from the right item.
    if (v < versionByteStringLongs) UnpackLong(stream);
    style->charWidth = UnpackLong(stream);
    style->pointSize = UnpackLong(stream);
    style->spareLong1 = UnpackLong(stream);
    style->overhang = UnpackLong(stream);
    style->extraAscent = UnpackLong(stream);
    style->extraLeading = UnpackLong(stream);
    style->appearanceLong = UnpackLong(stream);
    style->charSpacing = UnpackLong(stream);
    style->spareLong2 = AsHostValue(UnpackLong(stream));
    style->spareLong3 = AsHostValue(UnpackLong(stream));
    style->htmlStyleKind = static_cast<HtmlStyleKind>(UnpackLong(stream));
    // Those same files give the flags a second time, and this later value replaces the one read
    // near the top.
    if (v < versionByteStringLongs) style->flags = static_cast<StyleFlags>(UnpackLong(stream));
    // A file marked 0x1000F may still lack this long. UnpackFormatTable recognises that case and
    // lowers the version to 0x1000E, which makes this test fail.
    if (v >= versionSpareLong5) style->spareLong5 = UnpackLong(stream);
    UnpackVersionedLong(document, stream, &style->spareLong10);
    style->useCount = UnpackLong(stream);
    style->spareLong7 = UnpackLong(stream);
    style->spareLong8 = UnpackLong(stream);
    style->spareLong9 = UnpackLong(stream);
    UnpackLong(stream);  // a callback address of the writer: never believed
    style->embedMatchValue = AsHostValue(UnpackLong(stream));
    style->embedRefCon = AsHostValue(UnpackLong(stream));
    style->embedUniqueId = UnpackLong(stream);
    // The id of the embed record that links the style; it stays a number until that record is read.
    style->embedRef = reinterpret_cast<EmbedRef>(static_cast<intptr_t>(UnpackLong(stream)));
    // Files before 0x101 hold half as many style attributes; reading the full number would swallow
    // the items that follow. The upper half then stays at its default.
    UnpackNumbers(stream, style->styles, v < versionWideStyles ? styleAttributeCount / 2 : styleAttributeCount,
                  PackedArrayWidth::shorts);
    if (v >= versionSmallCaps) style->smallCapsStyle = UnpackLong(stream);
    if (v >= versionSpares) {
        style->spareLong6 = UnpackLong(stream);
        style->spareWord2 = UnpackSigned(stream);
        style->spareWord3 = UnpackSigned(stream);
        style->spareWord5 = UnpackSigned(stream);
    }
    if (v >= versionNamedStyleIndex) style->namedStyleIndex = UnpackLong(stream);
    // Only an embed record of this read links the style; a flag saved with it says nothing.
    Clear(style->flags, StyleFlags::embedLinkedByRead);
    // The callback long was discarded above, so the style gets its procedures from the document's
    // default style.
    style->procs = document->globals->defaultStyle.procs;
}

// Writes a paragraph in the order that UnpackParSpacing, UnpackParRecord and UnpackParTableFields
// read it, one after the other. It tests no version, so an item may not be made optional here
// unless the reader can tell that it is missing.
void PackParRecord(PackStream* stream, const ParInfo* par) {
    PackShort(stream, static_cast<int16_t>(Raw(par->justification)));
    PackShort(stream, static_cast<int16_t>(Raw(par->flags2)));
    PackShort(stream, par->parId);
    for (const int32_t value :
         {par->leftIndent, par->rightIndent, par->firstIndent, par->lineSpacing, par->extraLineSpace, par->lineHeight,
          par->minLineHeight, par->spaceBefore, par->spaceAfter, par->extraLeftIndent, par->extraRightIndent,
          LowWord(par->procValue1), LowWord(par->procValue2), par->spareLong1, par->spareLong2}) {
        PackLong(stream, value);
    }
    PackShort(stream, par->outlineLevel);
    // runtimeLong4 goes out twice, here and at the end of the next group. The reader takes both,
    // and the second one stands.
    PackLong(stream, par->runtimeLong4);
    PackLong(stream, par->useCount);
    for (const int32_t value : {par->spareLong6, par->spareLong7, par->runtimeLong1, par->runtimeLong2, par->listLevel,
                                par->runtimeLong3, par->runtimeLong4}) {
        PackLong(stream, value);
    }
    PackLong(stream, 0);  // the word where the first procedure's address stood: never saved
    // The capped count is both written and used to pack the stops, so the number in the file
    // agrees with the stops after it and `tabs` is not read past its end.
    const int32_t tabCount = std::min<int32_t>(par->tabCount, maxTabStops);
    PackShort(stream, tabCount);
    if (tabCount != 0) PackTabStops(stream, par->tabs, tabCount);
    PackLong(stream, par->tabSpacing);
    PackShort(stream, static_cast<int16_t>(Raw(par->flags)));
    PackLong(stream, par->spareLong3);
    PackShort(stream, par->spareWord1);
    PackShort(stream, par->spareWord2);
    PackShort(stream, par->spareWord3);
    PackLong(stream, par->namedStyleIndex);
    // These follow the version steps of UnpackParTableFields: nine table longs, the list kind,
    // four border colours, then table width, table id and vertical padding. A new long belongs
    // after the last one, where older files simply end the record.
    for (const int32_t value :
         {par->tableColumns, par->tableColumnWidth, par->minRowHeight, static_cast<int32_t>(par->border),
          par->borderSpacing, static_cast<int32_t>(par->shading), static_cast<int32_t>(par->cellBorder),
          static_cast<int32_t>(par->gridBorder), par->cellPadding, static_cast<int32_t>(Raw(par->listKind)),
          static_cast<int32_t>(par->borderColorTop), static_cast<int32_t>(par->borderColorLeft),
          static_cast<int32_t>(par->borderColorBottom), static_cast<int32_t>(par->borderColorRight), par->tableWidth,
          par->tableId, static_cast<int32_t>(par->cellVerticalPadding)}) {
        PackLong(stream, value);
    }
}

namespace {

// The paragraph's indents, spacing and spare words, read up to the writer's procedure word.
void UnpackParSpacing(int32_t v, DocumentRecord* document, PackStream* stream, ParInfo* par) {
    par->justification = static_cast<Justification>(UnpackSigned(stream));
    par->flags2 = static_cast<ParFlags2>(static_cast<uint16_t>(UnpackSigned(stream)));
    par->parId = UnpackLong(stream);
    // One call reads the left, right and first-line indents, given the address of the first. The
    // three fields must therefore stay next to each other and in this order in ParInfo.
    UnpackTriple(stream, &par->leftIndent);
    par->lineSpacing = UnpackLong(stream);
    par->extraLineSpace = UnpackLong(stream);
    par->lineHeight = UnpackLong(stream);
    if (v >= versionMinLineHeight) par->minLineHeight = UnpackLong(stream);
    par->spaceBefore = UnpackLong(stream);
    par->spaceAfter = UnpackLong(stream);
    par->extraLeftIndent = UnpackLong(stream);
    par->extraRightIndent = UnpackLong(stream);
    par->procValue1 = AsHostValue(UnpackLong(stream));
    par->procValue2 = AsHostValue(UnpackLong(stream));
    par->spareLong1 = UnpackLong(stream);
    par->spareLong2 = UnpackLong(stream);
    if (v >= versionSpares) par->outlineLevel = UnpackSigned(stream);
    // This place may hold a byte string in 0x1000B files, so it needs the tolerant read even
    // though runtimeLong4 is read again below.
    UnpackVersionedLong(document, stream, &par->runtimeLong4);
    par->useCount = UnpackLong(stream);
    par->spareLong6 = UnpackLong(stream);
    par->spareLong7 = UnpackLong(stream);
    par->runtimeLong1 = UnpackLong(stream);
    par->runtimeLong2 = UnpackLong(stream);
    par->listLevel = UnpackLong(stream);
    par->runtimeLong3 = UnpackLong(stream);
    par->runtimeLong4 = UnpackLong(stream);
    UnpackLong(stream);  // the writer's procedure word: dropped
}

// The table descriptor and the fields after it, each present from the version that added it.
void UnpackParTableFields(int32_t v, DocumentRecord* document, PackStream* stream, ParInfo* par) {
    if (v >= versionTables) {
        par->tableColumns = UnpackLong(stream);
        par->tableColumnWidth = UnpackLong(stream);
        par->minRowHeight = UnpackLong(stream);
        par->border = static_cast<uint32_t>(UnpackLong(stream));
        par->borderSpacing = UnpackLong(stream);
        par->shading = static_cast<ColorRef>(UnpackLong(stream));
        par->cellBorder = static_cast<uint32_t>(UnpackLong(stream));
        par->gridBorder = static_cast<uint32_t>(UnpackLong(stream));
        par->cellPadding = UnpackLong(stream);
    }
    if (v >= versionListKind) par->listKind = static_cast<ListKind>(UnpackLong(stream));
    if (v >= versionBorderColors) {
        // The file keeps the four colours in the order top, left, bottom, right.
        par->borderColorTop = static_cast<ColorRef>(UnpackLong(stream));
        par->borderColorLeft = static_cast<ColorRef>(UnpackLong(stream));
        par->borderColorBottom = static_cast<ColorRef>(UnpackLong(stream));
        par->borderColorRight = static_cast<ColorRef>(UnpackLong(stream));
    }
    // Read to keep the place in the stream, although UnpackParRecord replaces the width for
    // versions below 0x40002.
    if (v >= versionTableWidth) par->tableWidth = UnpackLong(stream);
    // Files from 0x20013 up to just before 0x30007 have border colours but no table id, so each
    // paragraph read from them gets a new one. A 0x30006 file, for example, supplies its width and
    // has its id made here; before 0x20013 the id keeps its default.
    if (v >= versionTableId) {
        par->tableId = UnpackLong(stream);
    } else if (v >= versionBorderColors) {
        par->tableId = kxNewUniqueID(document->selfRef);
    }
    if (v >= versionVerticalPadding) par->cellVerticalPadding = static_cast<uint32_t>(UnpackLong(stream));
}

}  // namespace

// Reads in three stretches: spacing, then tabs and spare words, then the table fields. The record
// is reset first, so what a file lacks keeps its default, and the tabs must be in place before the
// width of an older table can be summed from them.
void UnpackParRecord(DocumentRecord* document, PackStream* stream, ParInfo* par) {
    const int32_t v = document->recordVersion;
    *par = ParInfo{};
    UnpackParSpacing(v, document, stream, par);
    const int32_t tabCount = UnpackUnsigned(stream);
    if (tabCount != 0) UnpackParTabs(document, stream, par, tabCount);
    if (v >= versionTabSpacing) par->tabSpacing = UnpackLong(stream);
    if (v >= versionParFlags) par->flags = static_cast<ParFlags>(static_cast<uint16_t>(UnpackSigned(stream)));
    if (v >= versionSpares) {
        par->spareLong3 = UnpackLong(stream);
        par->spareWord1 = UnpackSigned(stream);
        par->spareWord2 = UnpackSigned(stream);
        par->spareWord3 = UnpackSigned(stream);
    }
    if (v >= versionNamedStyleIndex) par->namedStyleIndex = UnpackLong(stream);
    UnpackParTableFields(v, document, stream, par);
    // Older files kept no table width: it is the sum of the column widths.
    if (v < versionTableWidthKept) {
        // This also replaces a width read from files between 0x30006 and 0x40002. Bits outside
        // cellWidthMask do not count: two stops whose masked positions are 1000 and 1500 give
        // 2500, and a paragraph without stops gives 0. tabCount is already capped, so the loop
        // stays within `tabs`.
        int32_t width = 0;
        for (int32_t index = 0; index < par->tabCount; ++index) width += par->tabs[index].position & cellWidthMask;
        par->tableWidth = width;
    }
    // The writer saves no procedure addresses, so they come from the document's default paragraph.
    par->procs = document->globals->defaultPar.procs;
}

// Both names go out as whole fields of fileNameBytes, whatever their length, so length-byte and
// zero-ended names are stored alike; the saved flags tell the reader which kind each one is.
void PackFontRecord(PackStream* stream, const FontInfo* font) {
    const bool otherPlatform = Has(font->flags, FontFlags::platformValid);
    PackBytes(stream, font->name, fileNameBytes);
    PackBytes(stream, font->alternateName, fileNameBytes);
    PackShort(stream, static_cast<int16_t>(Raw(font->flags)));
    PackShort(stream, font->spareWord1);
    PackShort(stream, static_cast<int16_t>(font->pitchAndFamily));
    PackShort(stream, static_cast<int16_t>(Raw(font->charsetFlags)));
    // The cast makes a high code page negative in the file: 65001 is written as -535. The reader's
    // cast to uint16_t gives 65001 again.
    PackLong(stream, static_cast<int16_t>(font->codePage));
    // A font marked platformValid puts its filePlatformValue here if that is not 0, and the reader
    // takes this item as platformValue. In other cases the font's own platformValue is written.
    PackLong(stream, otherPlatform && font->filePlatformValue != 0 ? font->filePlatformValue : font->platformValue);
    PackLong(stream, font->spareLong3);
    for (const int32_t value : {font->outPrecision, font->clipPrecision, font->quality, font->charSet,
                                font->filePlatformValue, font->languageInfo, font->spareLong1, font->spareLong2}) {
        PackLong(stream, value);
    }
    // Without platformValid the font's platformCode is not relied on, and the default code is
    // saved instead.
    PackLong(stream, otherPlatform ? font->platformCode : defaultPlatformCode);
    PackShort(stream, font->spareWord2);
}

// Mirrors PackFontRecord. The names come before the flags that tell how they are stored, so a
// length byte can be checked only once the flags have been read.
void UnpackFontRecord(DocumentRecord* document, PackStream* stream, FontInfo* font) {
    const int32_t v = document->recordVersion;
    *font = FontInfo{};
    UnpackFontName(document, stream, font->name);
    if (v >= versionAlternateName) UnpackFontName(document, stream, font->alternateName);
    font->flags = static_cast<FontFlags>(static_cast<uint16_t>(UnpackSigned(stream)));
    // A length byte names at most the characters the field holds after it. A zero-ended name is ended within
    // the field already, and its first byte is a character.
    if (!Has(font->flags, FontFlags::nameIsCString))
        font->name[0] = std::min<uint8_t>(font->name[0], fileNameBytes - 1);
    // The alternate name has a flag of its own and gets the same limit. If fileNameBytes were 64,
    // a length byte of 200 would become 63. In files before 0x1000E the name was not read, and a
    // length of 0 passes unchanged.
    if (!Has(font->flags, FontFlags::alternateIsCString)) {
        font->alternateName[0] = std::min<uint8_t>(font->alternateName[0], fileNameBytes - 1);
    }
    font->spareWord1 = UnpackSigned(stream);
    font->pitchAndFamily = static_cast<uint16_t>(UnpackSigned(stream));
    font->charsetFlags = static_cast<FontCharsetFlags>(static_cast<uint16_t>(UnpackSigned(stream)));
    if (v >= versionSpares) font->codePage = static_cast<uint16_t>(UnpackLong(stream));
    font->platformValue = UnpackLong(stream);
    UnpackVersionedLong(document, stream, &font->spareLong3);
    font->outPrecision = UnpackLong(stream);
    font->clipPrecision = UnpackLong(stream);
    font->quality = UnpackLong(stream);
    font->charSet = UnpackLong(stream);
    font->filePlatformValue = UnpackLong(stream);
    font->languageInfo = UnpackLong(stream);
    font->spareLong1 = UnpackLong(stream);
    font->spareLong2 = UnpackLong(stream);
    if (v >= versionFontPlatform) {
        font->platformCode = UnpackLong(stream);
        font->spareWord2 = UnpackSigned(stream);
    } else {
        // Files before 0x100 name no platform, so their fonts count as belonging to the default
        // one, and a notFound bit saved with them is dropped.
        font->platformCode = defaultPlatformCode;
        font->spareWord2 = 0;
        Clear(font->flags, FontFlags::notFound);
    }
    // For versions up to and including 0x10011, a font whose platform code has no bit of
    // platformFamilyMask keeps just the low byte: 0x0123 becomes 0x23. This has to follow the
    // platform code, which may have been set to the default just above.
    if (v <= versionOwnUseCount && (font->platformCode & platformFamilyMask) == 0) font->platformValue &= 0xFF;
}

// Answers false when there is nothing to write for the key, and then leaves `headerValue` and
// `progressUnits` untouched, so a caller may use them only after true. `headerValue` is the number
// of records actually packed, which is lower than the table's size if some are marked notSaved.
bool PackFormatTable(DocumentRecord* document, FileKey key, PackStream* stream, int32_t* headerValue,
                     int32_t* progressUnits) {
    if (AnyShare(document)) return false;
    switch (key) {
        case FileKey::styles:
            if (Excluded(document, FileExclusion::styles)) return false;
            // Comes ahead of the records and is written even if none follow; the reader takes it
            // before it looks at the count.
            PackShort(stream, document->insertionStyle);
            {
                // One id table serves all the styles, instead of one being built for each as in
                // PackStyleRecord.
                EmbedIdTable ids = MakeEmbedIdTable(document);
                *headerValue = PackTable<StyleInfo>(document->styles, [&](StyleInfo& style) {
                    if (Has(style.flags, StyleFlags::notSaved)) return false;
                    PackStyleBody(document, stream, &style, ids);
                    return true;
                });
                DisposeEmbedIdTable(ids);
            }
            *progressUnits = ByteSize<StyleInfo>(document->styles);
            return true;
        case FileKey::paragraphs:
            if (Excluded(document, FileExclusion::paragraphs)) return false;
            *headerValue = PackTable<ParInfo>(document->pars, [&](ParInfo& par) {
                if (Has(par.flags, ParFlags::notSaved)) return false;
                PackParRecord(stream, &par);
                return true;
            });
            *progressUnits = ByteSize<ParInfo>(document->pars);
            return true;
        case FileKey::fonts:
            // Fonts have no exclusion bit of their own here: they go with the styles, whose
            // fontIndex refers to a font.
            if (Excluded(document, FileExclusion::styles)) return false;
            *headerValue = PackTable<FontInfo>(document->fonts, [&](FontInfo& font) {
                if (Has(font.flags, FontFlags::notSaved)) return false;
                PackFontRecord(stream, &font);
                return true;
            });
            *progressUnits = ByteSize<FontInfo>(document->fonts);
            return true;
        default: return false;
    }
}

// Reads the table that PackFormatTable wrote under the same key, with the header value as the
// number of records. A count of 0, or one that CheckUnpackCount rejects, returns before
// UnpackTable can empty anything, so the document keeps the records it has.
void UnpackFormatTable(DocumentRecord* document, FileKey key, PackStream* stream, int32_t headerValue) {
    if (ShareBlocksRead(document)) return;
    const int32_t count = headerValue;
    const bool oldUseCounts = document->recordVersion < versionOwnUseCount;
    switch (key) {
        case FileKey::styles:
            if (Excluded(document, FileExclusion::styles)) return;
            // Taken before the count is tested, so it is restored even from a file without style
            // records.
            document->insertionStyle = UnpackUnsigned(stream);
            if (count == 0 || !CheckUnpackCount(stream, count)) return;
            // The average size shows whether the bodies have spareLong5: 1900 bytes for 10 styles
            // give 190, the short form. The count is known not to be 0 here, so the division is
            // sound.
            if (document->recordVersion == versionSpareLong5 && UnpackedSize(stream) / count == shortStyleBodyBytes) {
                // The change stays in the document and applies to what is read after the styles as
                // well. 0x1000E still passes the tests for paragraph flags and alternate font
                // names, so spareLong5 is the one field it turns off.
                document->recordVersion = versionShortStyles;
            }
            UnpackTable<StyleInfo>(document->styles, Has(document->attributes2, DocumentAttribute2::appendStylesOnRead),
                                   count, [&](StyleInfo& style) { UnpackStyleRecord(document, stream, &style); });
            if (oldUseCounts) RaiseFirstUseCount<StyleInfo>(document->styles);
            return;
        case FileKey::paragraphs:
            if (Excluded(document, FileExclusion::paragraphs) || count == 0 || !CheckUnpackCount(stream, count)) return;
            UnpackTable<ParInfo>(document->pars, Has(document->attributes2, DocumentAttribute2::appendParagraphsOnRead),
                                 count, [&](ParInfo& par) { UnpackParRecord(document, stream, &par); });
            if (oldUseCounts) RaiseFirstUseCount<ParInfo>(document->pars);
            return;
        case FileKey::fonts:
            // Follows the styles bit as the writer does. No use count is raised afterwards, unlike
            // for styles and paragraphs, since the font record carries none.
            if (Excluded(document, FileExclusion::styles) || count == 0 || !CheckUnpackCount(stream, count)) return;
            UnpackTable<FontInfo>(document->fonts, Has(document->attributes2, DocumentAttribute2::appendFontsOnRead),
                                  count, [&](FontInfo& font) { UnpackFontRecord(document, stream, &font); });
            return;
        default: return;
    }
}

}  // namespace kx
