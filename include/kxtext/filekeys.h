// The keys of the engine's own document file, and the handlers that read and write each key's records.
#pragma once

#include "kxtext/flags.h"
#include "kxtext/forward.h"
#include "kxtext/io.h"

namespace kx {

// The key of a record, as its header carries it. Four keys are hooks that carry no data of the engine's:
// hostSlots, subDocument, errorFilter and readFixup.
enum class FileKey : int16_t {
    endOfFile = -2,      // the last record
    signature = -1,      // the first record; its header value is the file's format version
    documentHeader = 0,  // the document record's own fields; a non-zero header value starts a sub-document
    textBlocks = 1,      // the text-block table, without the text
    blockText = 2,       // one record per block
    blockLines = 3,      // the LinePoint records of one block; only when a host registers it
    styleRuns = 4,
    paragraphRuns = 5,
    styles = 6,
    paragraphs = 7,
    fonts = 8,
    viewArea = 9,  // written, never read back
    pageArea = 10,
    exclusionArea = 11,
    selection = 12,
    hostSlots = 13,  // one record per used extra slot of the document
    pointList = 14,  // the document's offset pairs
    docInfo = 15,
    containerRefCons = 16,  // one value per page-area rectangle
    exclusionRefCons = 17,  // one value, or one page-placed embed, per exclusion rectangle
    subDocument = 18,       // asked for the document that a sub-document's records go into
    engineCharacters = 19,  // the engine's control and display characters and default colours
    embed = 20,             // one embed record; registered by the embed code
    reserved21 = 21,        // in the default list, carries nothing
    errorFilter = 22,       // filters the failure codes of a read or a write
    namedStyles = 23,
    readFixup = 24,   // called for every font, style and paragraph after a read
    reserved25 = 25,  // in the default list, carries nothing
    areaAnchors = 26,
    hyperlinkSources = 296,
    hyperlinkTargets = 297,
    embedData = 298,  // a data block that picture embeds share; registered by the embed code
};

enum class FileKeyHandlerFlags : uint16_t {
    defaultWrite = 0x1,  // the write procedure is the engine's own
    defaultRead = 0x2,   // the read procedure is the engine's own
};
template <>
inline constexpr bool isFlagSet<FileKeyHandlerFlags> = true;

// What the readFixup hook is told, in its data argument, after a read.
enum class ReadFixupVerb : int32_t {
    begin = 0,
    style = 1,
    font = 2,  // not while an import is under way
    paragraph = 3,
    end = 4,
};

// Both are called with the document in use. A read procedure unpacks one record of its key from `data`, a
// one-byte block of the record's packed bytes (null for hook calls without data; the readFixup hook carries its
// verb there instead). It answers 0 to be called again for the same record, anything else when done.
using FileKeyReadProc = int16_t (*)(DocumentRecord* document, FileKey key, MemoryRef data, int32_t* headerValue,
                                    void* extra, int32_t* dataLength);
// A write procedure packs the document's data of its key into `output` and sizes it to the bytes packed; an
// empty output writes no record. The header value it leaves goes into the record's header. It answers 0 when
// another record of the key follows, anything else after the last.
using FileKeyWriteProc = int16_t (*)(DocumentRecord* document, FileKey key, MemoryRef output, int32_t* headerValue,
                                     void* extra, int32_t* progressUnits);

// The handler of one key. The engine's list holds one per key in ascending order of keys.
struct FileKeyHandler {
    FileKey key;
    FileKeyHandlerFlags flags;
    FileKeyReadProc readProc;
    FileKeyWriteProc writeProc;
    FilterIOProc readIOProc;   // reads the key's records when the reader's caller gives no I/O procedure
    FilterIOProc writeIOProc;  // writes them when the writer's caller gives none
};

}  // namespace kx
