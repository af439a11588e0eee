// Importing text into a document: the formats, the options a host passes, and the run a reader hands over.
#pragma once

#include "kxtext/document.h"
#include "kxtext/flags.h"
#include "kxtext/io.h"
#include "kxtext/link.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"

namespace kx {

// The formats of the import entries and of the readers.
enum class FilterFormat : int32_t {
    plainText = 1,
    rtf = 2,
    native = 3,  // the engine's own document file
    html = 4,
    gif = 5,  // recognised, never read
};

// The reader kxXpaste builds.
enum class PasteKind : int16_t {
    rtf = 0,
    html = 1,
    plainText = 2,
};

// What an import takes from its source. A host's 0 stands for importDefaults.
enum class ImportFlag : uint32_t {
    text = 0x1,    // the runs' bytes are inserted
    styles = 0x2,  // character formats and fonts are applied
    paragraphs = 0x4,
    docInfo = 0x8,     // the page bounds and margins a reader found go into the document information
    pictures = 0x100,  // pictures and objects become embeds
    namedStyles = 0x400,
    links = 0x800,  // links and anchors
    hiddenText = 0x1000,
    pageColor = 0x4000,
    clearPageFlags = 0x8000,       // two flags of the document information are cleared first
    indexAnchors = 0x10000,        // with `links`, index entries become anchors
    tocAnchors = 0x20000,          // with `links`, contents entries become anchors
    spacingMarks = 0x400000,       // character spacing is noted by a mark instead of applied
    dottedBorderMarks = 0x800000,  // a dotted border becomes a plain line and a mark
    pageArea = 0x2000000,          // with `docInfo`, the page area follows the page bounds and margins
    textInFile = 0x4000000,        // plain text and the engine's own file leave their text in the source
    lineSpacingAsLeading = 0x8000000,
    floatingImages = 0x10000000,        // aligned images outside tables float on the page
    namedStyleParagraphs = 0x80000000,  // afterwards, paragraphs are linked to the named styles of their text
};
template <>
inline constexpr bool isFlagSet<ImportFlag> = true;

// Every bit a host's 0 stands for. The reader of the engine's own file takes these bits as the parts of the
// file to read.
inline constexpr ImportFlag importDefaults = static_cast<ImportFlag>(0x3FFFFF);

// One run a reader hands to the document, or a writer takes from it: text with the formats and links that hold
// for it. Kept inside the filter, zeroed once when the filter is made.
struct FilterRunRecord {
    MemoryRef text;        // the run's bytes, one-byte records
    MemoryRef workList;    // 12-byte records the readers keep for themselves
    int32_t textLength;    // bytes of `text` that belong to the run
    int32_t totalPut;      // bytes put into runs since the import began
    int32_t filePosition;  // source position of the run's first byte, when the text stays in the file
    StyleInfo style;
    ParInfo paragraph;
    FontInfo font;
    DocInfo docInfo;             // page values a reader found
    HyperlinkRecord linkSource;  // a link to somewhere else, over the run
    HyperlinkRecord linkTarget;  // an anchor over the run
    Bool16 styleChanged;         // `style` is to be applied; stays set until the reader clears it
    Bool16 paragraphChanged;     // `paragraph` is to be applied
    Bool16 fontChanged;          // `font` is to be applied; stays set until the reader clears it
    Bool16 docInfoChanged;       // `docInfo` holds page values
    Bool16 hasLinkSource;
    Bool16 hasLinkTarget;
    int32_t parStartMode;    // how the paragraph of a new paragraph format begins; 0 in every reader
    int32_t parStartOffset;  // the paragraph's start in mode 1
    int32_t hasEmbed;        // writers: the run is an embed
    EmbedRef embed;          // writers: the run's embed
};

// The import entries. Each reads its source into the document at its selection, replacing a selected range,
// and answers FailureCode::none, badFormat for a format no reader handles (the document and the source are
// then untouched), documentTooOld from the RTF reader for a document of an older format version, cancelled when
// a reader stopped, or the code of the reader or of the I/O procedure. A failure raised during the import
// (also one the reader raised) is raised again as outOfMemory once the reader is freed, with the document's
// text as it was; outOfMemory is answered when the reader cannot be made. Flags 0 stand for importDefaults;
// the bits above it take effect only when given. No block is left in use.
extern "C" {

// Reads the open file `file` from byte `start` on in the format given (plain text, RTF, HTML or the engine's
// own file). Nothing is drawn; the caret goes to the start of the text when the document was empty.
FailureCode kxImportFileFromC(DocumentRef document, FilterFormat format, ImportFlag flags, int32_t start,
                              FileHandle file);
// Reads the open file `file` from its start after detecting its format: plain text, RTF or HTML (with
// DIV and SPAN taken as known tags); the engine's own file and GIF pictures answer badFormat without reading.
FailureCode kxXimportFile(DocumentRef document, ImportFlag flags, FileHandle file);
// Reads the block `data` (one-byte records, left as it is) as the kind says, and redraws the document.
FailureCode kxXpaste(DocumentRef document, ImportFlag flags, MemoryRef data, PasteKind kind);

}  // extern "C"
}  // namespace kx
