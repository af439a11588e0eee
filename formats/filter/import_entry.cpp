/*
 * Chooses a reader for foreign input and runs it on a document. The verifiers look at the first
 * bytes through a read procedure and seek back, so kxDetectFormat can try them one after another
 * at the same position. The three import entries differ in how they arrive at a ReaderKind, by the
 * caller's word, by detection or by paste kind, and then share RunReader, which owns the reader
 * from its creation to its deletion. A kind without a reader ends as badFormat before the document
 * is touched.
 */
#include "formats/filter/import_entry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "document/life/settings.h"
#include "formats/filter/import_filter.h"
#include "formats/native/native_import.h"
#include "formats/native/reader.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/try.h"
#include "memory/failure.h"
#include "platform/windows/io_procs.h"

namespace kx {

namespace {

// Both the size of the stack buffer in kxVerifyHtmlFile and the upper limit of what is read into
// it.
constexpr int32_t htmlLookAhead = 1024;
// Must be at least as long as the longest prefix given to VerifyPrefix, which compares
// prefix.size() bytes of a buffer this large; "{\\rtf" takes 5 of the 6.
constexpr int32_t signatureBytes = 6;

// A host cannot ask for no flags at all: 0 means the defaults.
ImportFlag FlagsOrDefaults(ImportFlag flags) {
    return Raw(flags) == 0 ? importDefaults : flags;
}

FilterIOProc ProcOrFile(FilterIOProc proc) {
    return proc != nullptr ? proc : &FileHandleReadProc;
}

// Reads up to `count` bytes at `position` into a cleared buffer and seeks back there, whatever happened.
bool ReadAndSeekBack(HostValue source, FilterIOProc proc, int32_t position, uint8_t* bytes, int32_t count) {
    // Cleared first, so that input shorter than `count` compares against zeros and not against
    // leftover stack bytes.
    std::memset(bytes, 0, static_cast<size_t>(count));
    int32_t at = position;
    int32_t wanted = count;
    const bool read = proc(bytes, FilterIOVerb::ioTransfer, &at, &wanted, source) == FailureCode::none;
    // The transfer was given the address of `at` and may have moved it, so it is set again before
    // the seek. The seek's own answer is not looked at.
    at = position;
    proc(nullptr, FilterIOVerb::ioSeek, &at, nullptr, source);
    return read;
}

FailureCode VerifyPrefix(HostValue source, FilterIOProc proc, int32_t position, std::string_view prefix) {
    uint8_t bytes[signatureBytes];
    if (!ReadAndSeekBack(source, ProcOrFile(proc), position, bytes, signatureBytes)) return FailureCode::badFormat;
    return std::memcmp(bytes, prefix.data(), prefix.size()) == 0 ? FailureCode::none : FailureCode::badFormat;
}

// Which reader an entry builds.
enum class ReaderKind {
    none,
    plainText,
    rtf,
    native,
    html,
    hostHtml,
};

// Allocates without throwing. RunReader has already turned `none` away, so a null answer there can
// only mean that memory ran out.
ImportFilter* MakeReader(ReaderKind kind) {
    switch (kind) {
        case ReaderKind::plainText: return new (std::nothrow) ImportFilter;
        case ReaderKind::rtf: return new (std::nothrow) RtfImportFilter;
        case ReaderKind::native: return new (std::nothrow) NativeImportFilter;
        case ReaderKind::html: return new (std::nothrow) HtmlImportFilter;
        case ReaderKind::hostHtml: return new (std::nothrow) HostHtmlImportFilter;
        case ReaderKind::none: break;
    }
    return nullptr;
}

// What every entry does once it knows its reader: begin the source, import, and free the reader, also when a
// failure passes through on its way to the host.
FailureCode RunReader(DocumentRef document, ReaderKind kind, ImportFlag flags, HostValue file, MemoryRef data,
                      int32_t start, DrawMode mode) {
    if (kind == ReaderKind::none) return FailureCode::badFormat;
    EngineGlobals* const globals = kxGetGlobals(document);
    MemoryGlobals* const memory = globals->memGlobals;
    ImportFilter* const reader = MakeReader(kind);
    if (reader == nullptr) return FailureCode::outOfMemory;
    FailureCode result = FailureCode::none;
    // Two kinds of failure meet here: `result` holds the code a step answered, `failure` the one
    // raised out of it.
    const FailureCode failure = Try(memory, [&] {
        // With no procedure given, Begin reads `data` when there is some and the file handle
        // otherwise; the end of -1 makes it ask the source for its length.
        result = reader->Begin(globals, file, data, nullptr, start, -1);
        if (result == FailureCode::none) result = reader->ImportDocument(document, currentPosition, flags, 1, mode);
    });
    // Deleted before the failure is raised again, because control may not come back from
    // RaiseFailure.
    delete reader;
    if (failure != FailureCode::none) {
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return FailureCode::outOfMemory;
    }
    return result;
}

ReaderKind ReaderOfFormat(FilterFormat format) {
    switch (format) {
        case FilterFormat::plainText: return ReaderKind::plainText;
        case FilterFormat::rtf: return ReaderKind::rtf;
        case FilterFormat::native: return ReaderKind::native;
        case FilterFormat::html: return ReaderKind::html;
        case FilterFormat::gif: break;
    }
    return ReaderKind::none;
}

// `prefix` has to be in lower case, as only the bytes of `name` are lowered. The test for 0 stops
// at the end of a short name: "DI" against "div" fails at index 2, while "DIVIDER" matches.
bool StartsWithIgnoringCase(const char* name, std::string_view prefix) {
    for (size_t index = 0; index < prefix.size(); ++index) {
        const unsigned char byte = static_cast<unsigned char>(name[index]);
        if (byte == 0) return false;
        const unsigned char lowered = byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 32) : byte;
        if (lowered != static_cast<unsigned char>(prefix[index])) return false;
    }
    return true;
}

}  // namespace

FailureCode kxVerifyRtfFile(HostValue source, FilterIOProc proc, int32_t position) {
    return VerifyPrefix(source, proc, position, "{\\rtf");
}

FailureCode kxVerifyGifFile(HostValue source, FilterIOProc proc, int32_t position) {
    return VerifyPrefix(source, proc, position, "GIF");
}

FailureCode kxVerifyHtmlFile(HostValue source, FilterIOProc proc, int32_t position) {
    proc = ProcOrFile(proc);
    int32_t length = htmlLookAhead;
    int32_t end = 0;
    int32_t at = position;
    // If the end cannot be found, the full 1024 bytes are tried. With a position of 500 and an end
    // of 800, 300 are read.
    if (proc(&end, FilterIOVerb::ioGetEnd, &at, nullptr, source) == FailureCode::none) {
        // The bytes from the position on; an end before it leaves nothing to look at.
        length = std::clamp(end - position, 0, htmlLookAhead);
    }
    uint8_t bytes[htmlLookAhead];
    if (length == 0) {
        at = position;
        proc(nullptr, FilterIOVerb::ioSeek, &at, nullptr, source);
        return FailureCode::badFormat;
    }
    if (!ReadAndSeekBack(source, proc, position, bytes, length)) return FailureCode::badFormat;
    const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    const size_t open = text.find('<');
    if (open == std::string_view::npos) return FailureCode::badFormat;
    // An opened comment is enough by itself, since its end may lie beyond the bytes looked at.
    if (text.substr(open + 1, 3) == "!--" && open + 4 <= text.size()) return FailureCode::none;
    const size_t close = text.find('>', open);
    // Otherwise a '>' must follow the first '<'. In "<p>" it stands at 2 and passes; "<>" at the
    // very start has it at 1 and is refused.
    return close != std::string_view::npos && close > 1 ? FailureCode::none : FailureCode::badFormat;
}

// The order matters: the HTML test is the loosest and comes last, because an RTF file with "<b>"
// in its text would pass it too.
FilterFormat kxDetectFormat(HostValue source, FilterIOProc proc, int32_t position) {
    if (kxVerifyNativeFile(source, proc, position) == FailureCode::none) return FilterFormat::native;
    if (kxVerifyRtfFile(source, proc, position) == FailureCode::none) return FilterFormat::rtf;
    if (kxVerifyGifFile(source, proc, position) == FailureCode::none) return FilterFormat::gif;
    if (kxVerifyHtmlFile(source, proc, position) == FailureCode::none) return FilterFormat::html;
    return FilterFormat::plainText;
}

int16_t HostHtmlImportFilter::HandleUnknownTag(const char* name, const char* rest, Bool16 isEnd) {
    // `isEnd` plays no part, so start and end tags are treated alike.
    if (StartsWithIgnoringCase(name, "div") || StartsWithIgnoringCase(name, "span")) return 1;
    return HtmlImportFilter::HandleUnknownTag(name, rest, isEnd);
}

// Takes the format at the caller's word, without looking at the input, and can begin at an offset
// inside the file.
FailureCode kxImportFileFromC(DocumentRef document, FilterFormat format, ImportFlag flags, int32_t start,
                              FileHandle file) {
    return RunReader(document, ReaderOfFormat(format), FlagsOrDefaults(flags), file, nullptr, start, DrawMode::none);
}

FailureCode kxXimportFile(DocumentRef document, ImportFlag flags, FileHandle file) {
    ReaderKind kind = ReaderKind::none;
    switch (kxDetectFormat(file, nullptr, 0)) {
        case FilterFormat::plainText: kind = ReaderKind::plainText; break;
        case FilterFormat::rtf: kind = ReaderKind::rtf; break;
        case FilterFormat::html: kind = ReaderKind::hostHtml; break;
        // Recognised, but not read by this entry: the kind stays `none` and the answer is
        // badFormat.
        case FilterFormat::native:
        case FilterFormat::gif: break;
    }
    return RunReader(document, kind, FlagsOrDefaults(flags), file, nullptr, 0, DrawMode::none);
}

FailureCode kxXpaste(DocumentRef document, ImportFlag flags, MemoryRef data, PasteKind kind) {
    ReaderKind reader = ReaderKind::none;
    switch (kind) {
        case PasteKind::rtf: reader = ReaderKind::rtf; break;
        case PasteKind::html: reader = ReaderKind::hostHtml; break;
        case PasteKind::plainText: reader = ReaderKind::plainText; break;
    }
    // Without this, RunReader would take null data to mean a file and read from handle 0.
    if (data == nullptr) reader = ReaderKind::none;
    return RunReader(document, reader, FlagsOrDefaults(flags), 0, data, 0, DrawMode::update);
}

}  // namespace kx
