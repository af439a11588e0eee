/*
 * Turns the parts of a document into packed records and back, one kind of record per key. The
 * write procedure opens a pack stream on the output block and lets PackKeyBody choose the packer;
 * the read procedure opens the data and lets UnpackKeyBody choose the unpacker. A packer and its
 * unpacker must handle the same fields in the same order, since nothing in the calls names a
 * field. Reading depends on earlier records: the header sets the version and platform that later
 * ones test, and the text blocks set the length handed to the links.
 */
#include "formats/native/document_bodies.h"

#include <algorithm>
#include <cstring>

#include "document/links/links.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "formats/native/floating_packing.h"
#include "formats/native/format_bodies.h"
#include "formats/native/key_handlers.h"
#include "formats/native/link_packing.h"
#include "formats/native/nested_packing.h"
#include "formats/native/pack.h"
#include "formats/native/reader.h"
#include "kxtext/engine.h"
#include "kxtext/link.h"
#include "kxtext/runs.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "layout/char_locs.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/growth.h"
#include "memory/purge.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx {

namespace {

// File versions at which items appeared.
constexpr int32_t versionCaretH2 = 0xA;
// A reader compares the file's version with these before it takes an item, so a changed value
// would put the reading of existing files out of step from that item on. For example, a header of
// version 0x1000C has the second attribute word (0x1000B) but not the saved values (0x10010).
constexpr int32_t versionAttributes2 = 0x1000B;
constexpr int32_t versionSavedValues = 0x10010;
constexpr int32_t versionDocInfoBlocks = 0x10011;
constexpr int32_t versionAreaAnchors = 0x10017;  // also: no dropped number before currentNamedStyle
constexpr int32_t versionNestedTexts = 0x20004;

// Progress units of the records whose size is not a table's.
constexpr int32_t documentHeaderUnits = 1192;
constexpr int32_t docInfoUnits = 324;
constexpr int32_t unitsPerSelectPoint = 40;

// Sizes the file fixes, whatever the records of this build are.
constexpr int32_t specialCharsFileBytes = 68;
// Ties the record to the file: if the member ever changes size, the build stops here instead of
// the program writing byte strings of another length.
static_assert(sizeof(EngineGlobals::specialChars) == specialCharsFileBytes);
constexpr int32_t namedStyleNameBytes = 64;
static_assert(sizeof(NamedStyle::name) == namedStyleNameBytes);

// The attribute bits a read never takes from the file, and the one it keeps of the document's own.
constexpr DocumentAttribute attributesNotRead = DocumentAttribute::activeHiliteAlternate |
                                                DocumentAttribute::caretShown | DocumentAttribute::printing |
                                                DocumentAttribute::deviceFromGlobals;
// hasFloatingEmbeds follows what the exclusion values record really held, never the header's word.
constexpr DocumentAttribute2 attributes2NotRead =
    DocumentAttribute2::notFromFile | DocumentAttribute2::hasFloatingEmbeds;

// The greatest distance from the origin that an area's edge read from a file keeps.
constexpr int32_t maxFileCoordinate = 1 << 28;
constexpr int16_t pointListExtend = 4;
constexpr int16_t namedStyleExtend = 4;
constexpr int16_t anchorExtend = 4;

MemoryGlobals* MemoryOf(const DocumentRecord* document) {
    return document->globals->memGlobals;
}

// Raises instead of returning a result, so the code after a failed check relies on not being
// reached. Callers that hold a block in use or own a temporary wrap the work in Try and clean up
// before they raise again.
void FailBadFormat(const DocumentRecord* document) {
    RaiseFailure(MemoryOf(document), FailureCode::badFormat, 0);
}

bool Excluded(const DocumentRecord* document, FileExclusion bit) {
    return Has(document->fileExclusions, bit);
}
// True when any share bit is set. Such a document gets no header, document information, engine
// characters or named styles record from PackKeyBody; the single areas test their own bit through
// Shares instead.
bool AnyShare(const DocumentRecord* document) {
    return document->shareFlags != ShareFlags{};
}
bool Shares(const DocumentRecord* document, ShareFlags bit) {
    return Has(document->shareFlags, bit);
}

// Lets a missing list and an empty one be treated alike: the packers that call this write no
// record in either case.
int32_t SizeOrZero(MemoryRef block) {
    return block != nullptr ? GetMemorySize(block) : 0;
}

// A new block under the memory manager's current id, which the reader sets to the document's.
MemoryRef NewBlock(const DocumentRecord* document, uint16_t recordSize, int32_t count, int16_t extend) {
    return kxAllocateNewRef(MemoryOf(document), recordSize, count, extend, true);
}

// Document header.

void PackDocumentHeader(DocumentRecord* document, PackStream* stream) {
    // The version goes first because the reader must know it before it can decide which of the
    // later items are there.
    PackLong(stream, nativeFileVersion);
    PackLong(stream, document->sourcePlatform);
    // The bits a read never takes are the state of this document's display, not of its content.
    PackLong(stream, static_cast<int32_t>(Raw(document->attributes & ~attributesNotRead)));
    // Written whole, with the bits that do not belong in a file still in it; UnpackDocumentHeader
    // masks them out through attributes2NotRead.
    PackLong(stream, static_cast<int32_t>(Raw(document->attributes2)));
    // The order in this list is the order in the file. The first three values are read back only
    // from versionSavedValues on, the other four from any version.
    for (const int32_t value :
         {document->spareValue, document->savedValue3, document->savedValue4, document->resolution, document->tabBase,
          document->lastBlockTop, document->lastBlockBottom}) {
        PackLong(stream, value);
    }
    for (const int16_t value :
         {document->scrollUnitH, document->scrollUnitV, document->scrollAppendH, document->scrollAppendV}) {
        PackShort(stream, value);
    }
    PackLong(stream, static_cast<int32_t>(document->scrollAlignMaskH));
    PackLong(stream, static_cast<int32_t>(document->scrollAlignMaskV));
    PackLongPair(stream, &document->trackAnchor.begin);
    PackLongPair(stream, &document->trackRange.begin);
    PackPoint(stream, document->scrollPosition);
    PackPoint(stream, document->scale.origin);
    PackLong(stream, document->scaleFactor);
    PackRectangle(stream, document->textBounds);
    PackColor(stream, document->pageColor);
    PackPoint(stream, document->device.origin);
    PackLong(stream, document->systemDirection);
    // The host's value is as wide as the host needs, while the file has a 32-bit item for it, so
    // only the low part is kept and a pointer stored there does not survive a round trip.
    PackLong(stream, LowWord(document->refCon));
    PackLong(stream, document->uniqueIdCounter);
    PackLong(stream, document->savedValue2);
    PackPoint(stream, document->visOrigin);
    PackLong(stream, document->insertionOffset);
    PackShort(stream, document->currentNamedStyle);
}

// Reads the items in the order PackDocumentHeader writes them, with tests for those that older
// files lack. Fields an old file has no item for keep the values the document had before the read.
void UnpackDocumentHeader(DocumentRecord* document, PackStream* stream) {
    const int32_t version = UnpackLong(stream);
    // Records read after this one (text blocks, selection, document information, area anchors)
    // test recordVersion, so the header has to be unpacked before them.
    document->recordVersion2 = version;
    document->recordVersion = version;
    const int32_t v = version;
    document->sourcePlatform = UnpackLong(stream);
    const auto attributes = static_cast<DocumentAttribute>(UnpackLong(stream));
    // Combines three sources: the file's bits without the display state, the document's own
    // deviceFromGlobals, and readingFile, which is set in any case. If the file has printing set
    // and the document has deviceFromGlobals, the result has deviceFromGlobals and readingFile,
    // but not printing.
    document->attributes = (attributes & ~attributesNotRead) |
                           (document->attributes & DocumentAttribute::deviceFromGlobals) |
                           DocumentAttribute::readingFile;
    if (v >= versionAttributes2) {
        const auto attributes2 = static_cast<DocumentAttribute2>(UnpackLong(stream));
        // Keeps the document's present hasFloatingEmbeds, so that a header cannot make plain
        // exclusion values pass for embed records. UnpackExclusionValues sets or clears the bit
        // once it has seen the data.
        document->attributes2 =
            (attributes2 & ~attributes2NotRead) | (document->attributes2 & DocumentAttribute2::hasFloatingEmbeds);
    }
    if (v >= versionSavedValues) {
        document->spareValue = UnpackLong(stream);
        if (document->spareValue == 0) document->selfRef = document->docRef;
        document->savedValue3 = UnpackLong(stream);
        document->savedValue4 = UnpackLong(stream);
    }
    document->resolution = UnpackLong(stream);
    document->tabBase = UnpackLong(stream);
    document->lastBlockTop = UnpackLong(stream);
    document->lastBlockBottom = UnpackLong(stream);
    document->scrollUnitH = UnpackSigned(stream);
    document->scrollUnitV = UnpackSigned(stream);
    document->scrollAppendH = UnpackSigned(stream);
    document->scrollAppendV = UnpackSigned(stream);
    document->scrollAlignMaskH = static_cast<uint32_t>(UnpackLong(stream));
    document->scrollAlignMaskV = static_cast<uint32_t>(UnpackLong(stream));
    UnpackLongPair(stream, &document->trackAnchor.begin);
    UnpackLongPair(stream, &document->trackRange.begin);
    UnpackPoint(stream, &document->scrollPosition);
    // Tests the attributes just taken from the file, so it must stay behind their assignment.
    // Unless the host moves the drawing itself, drawing starts at the restored scroll position.
    if (!Has(document->attributes, DocumentAttribute::hostMovesDrawing))
        document->drawOrigin = document->scrollPosition;
    UnpackPoint(stream, &document->scale.origin);
    document->scaleFactor = UnpackLong(stream);
    // The factor is kept in two places and the file has it once; both must be set together or
    // scaling would work with two different values.
    document->scale.factor = document->scaleFactor;
    UnpackRectangle(stream, &document->textBounds);
    // Older files end here: the page colour and the device origin stay as they are.
    if (stream->bytesLeft > 1) {
        UnpackColor(stream, &document->pageColor);
        UnpackPoint(stream, &document->device.origin);
    }
    document->systemDirection = UnpackLong(stream);
    document->refCon = static_cast<HostValue>(UnpackLong(stream));
    document->uniqueIdCounter = UnpackLong(stream);
    document->savedValue2 = UnpackLong(stream);
    UnpackPoint(stream, &document->visOrigin);
    document->insertionOffset = UnpackLong(stream);
    // The number is read only to step over it. Without this, currentNamedStyle would be filled
    // from it in files older than versionAreaAnchors.
    if (v < versionAreaAnchors) UnpackLong(stream);
    document->currentNamedStyle = UnpackSigned(stream);
}

// Text blocks.

bool PackTextBlockTable(DocumentRecord* document, PackStream* stream, int32_t* headerValue, int32_t* progressUnits) {
    // False means that no record is to be written for this key, which is not an error;
    // kxDefaultKeyWriteProc then leaves the output empty.
    if (Excluded(document, FileExclusion::text)) return false;
    // When the file is written without line records, the blocks are marked for layout in the file,
    // because a reader will find no lines to go with them.
    const bool relayout = Has(document->attributes, DocumentAttribute::writingWithoutLines);
    WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        for (TextBlock& block : blocks) PackTextBlock(stream, &block, false, relayout);
        *headerValue = static_cast<int32_t>(blocks.size());
    });
    *progressUnits = GetByteSize(document->textBlocks);
    return true;
}

// Fills the table from its start, using the blocks that are already there and appending others as
// needed. With one block in the table and a count of 3, index 0 is read into the existing block,
// and indexes 1 and 2 are appended first.
void UnpackTextBlockTable(DocumentRecord* document, PackStream* stream, int32_t count) {
    if (Excluded(document, FileExclusion::text)) return;
    // The count comes from the file, so it is checked against the data before it steers the loop.
    CheckUnpackCount(stream, count);
    const MemoryRef table = document->textBlocks;
    // Taken before the loop, because the table grows inside it; a size read anew on each pass
    // would move the loop's limit along with the appended blocks.
    const int32_t have = GetMemorySize(table);
    // Blocks are added, and read, only while the record has data for them.
    for (int32_t index = 0; index < std::max(count, have) && UnpackHasData(stream); ++index) {
        if (index >= GetMemorySize(table)) {
            // Room ahead, so that a table read block by block is not moved at every block.
            ReserveRecords(table, index + 1);
            // AppendMemory hands back the table in use. That use is ended at once, and the pointer
            // is taken afresh below, where it is needed.
            AppendMemory(table, 1, true);
            UnuseMemory(table);
        }
        // The pointer is good only while the table stays in use, and unpacking a block allocates
        // memory of its own. The use therefore lasts until UnpackTextBlock is done.
        TextBlock* const block = UseRecords<TextBlock>(table).data() + index;
        // The failure is caught so that the table's use is ended on that path as well, and only
        // then raised again.
        const FailureCode failure =
            Try(MemoryOf(document), [&] { UnpackTextBlock(document, stream, block, false, nullptr, 0); });
        UnuseMemory(table);
        if (failure != FailureCode::none) RaiseFailure(MemoryOf(document), failure, 0);
    }
    // Adds up the block lengths in 64 bits and clamps the sum to the range of textLength. Blocks 0
    // to 100 and 100 to 250 give 250; a negative sum gives 0.
    int64_t length = 0;
    WithRecords<TextBlock>(table, [&](std::span<TextBlock> blocks) {
        for (const TextBlock& block : blocks) length += block.endOffset - block.startOffset;
    });
    // The repair at the end of the read makes the blocks tile their text; until then the sum stands.
    document->textLength = static_cast<int32_t>(std::clamp<int64_t>(length, 0, INT32_MAX));
}

// The block that holds `offset`, or a new one appended at `offset` when it lies beyond the last block's end.
// Answers its index; the block list is not left in use.
uint16_t BlockForRecord(DocumentRecord* document, int32_t offset, int32_t newLength, bool withText) {
    // A block must start inside the text's range and end there too; the repair of the read moves it into place.
    if (offset < 0 || static_cast<int64_t>(offset) + newLength > INT32_MAX) FailBadFormat(document);
    uint16_t index = 0;
    const TextBlock* const found = kxFindTextBlock(document, offset, &index, false, false);
    // An offset equal to the end of the block found still counts as inside it. With a last block
    // of 0 to 100, offset 100 answers that block, while 101 appends a new one.
    const bool beyond = found == nullptr || offset > found->endOffset;
    // The search leaves the block list in use, whatever it found. The use must end before the list
    // can grow below, and found must not be followed after this point.
    UnuseMemory(document->textBlocks);
    if (!beyond) return index;
    TextBlock block;
    // The last argument asks for a block without memory for its text, for the case where the text
    // is to stay in the file.
    InitTextBlock(document, offset, nullptr, &block, !withText);
    // The end follows from the length the caller counted, in characters. The check at the top
    // keeps this sum within 32 bits.
    block.endOffset = offset + newLength;
    block.charSetKind = CharSetKindOf(document->sourcePlatform);
    const int32_t last = GetMemorySize(document->textBlocks);
    ReserveRecords(document->textBlocks, last + 1);
    *static_cast<TextBlock*>(AppendMemory(document->textBlocks, 1, false)) = block;
    UnuseMemory(document->textBlocks);
    return static_cast<uint16_t>(last);
}

// Runs the work on one block with the list in use. An index past the end is passed over without a
// failure, so the caller cannot tell from here that nothing was done. The work must not add to the
// block list, since it holds a reference into it.
template <typename Work>
void WithBlock(DocumentRecord* document, uint16_t index, Work&& work) {
    WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        if (index < blocks.size()) work(blocks[index]);
    });
}

// Either bit is enough: the document may be set to write 16-bit text itself, or only the file now
// being read may hold it. The marker byte in the data has the last word in UnpackBlockText.
bool ReadingWideText(const DocumentRecord* document) {
    return Has(document->attributes2, DocumentAttribute2::writeWideText) ||
           Has(document->attributes2, DocumentAttribute2::readingWideText);
}

// The header value is input here, unlike for the table records: it is the text offset that picks
// the block. The reader gets the same offset back and finds or makes the block from it.
bool PackBlockText(DocumentRecord* document, PackStream* stream, const int32_t* headerValue, int32_t* progressUnits) {
    if (Excluded(document, FileExclusion::text)) return false;
    uint16_t index = 0;
    TextBlock* const block = kxFindTextBlock(document, *headerValue, &index, false, true);
    // Packing can fail while the block list is in use, so the use is ended first and the failure
    // raised afterwards. Progress is counted in characters of the block, not in bytes, so 16-bit
    // text counts no more than 8-bit text.
    const FailureCode failure = Try(MemoryOf(document), [&] {
        if (Has(document->attributes2, DocumentAttribute2::writeWideText)) {
            PackWideBlockText(document, stream, block);
        } else {
            PackRefBytes(stream, block->textRef);
        }
        *progressUnits = block->endOffset - block->startOffset;
    });
    UnuseMemory(document->textBlocks);
    if (failure != FailureCode::none) RaiseFailure(MemoryOf(document), failure, 0);
    return true;
}

// The text of a block-text record read now: appended to the block's bytes. 16-bit text keeps two bytes per
// character until the end of the read converts it.
void UnpackBlockText(DocumentRecord* document, PackStream* stream, int32_t offset) {
    // Peeking gives a pointer into the stream's own data and leaves the stream where it is. The
    // length must be known before the block is looked up, as a new block takes its end from it.
    int32_t length = 0;
    const uint8_t* const bytes = UnpackPeekBytes(stream, &length);
    int32_t skip = 0;
    int32_t characters = length;
    // Text counts as 16-bit only with the marker in front and an even number of bytes behind it.
    // Seven bytes with the marker give a skip of 1 and (7 - 1) / 2 = 3 characters; eight bytes
    // leave seven behind the marker, so they are taken as eight characters of 8-bit text.
    if (length > 0 && ReadingWideText(document) && bytes[0] == packWideTextMark && (length - 1) % 2 == 0) {
        skip = 1;
        characters = (length - 1) / 2;
    }
    const uint16_t index = BlockForRecord(document, offset, characters, true);
    WithBlock(document, index, [&](TextBlock& block) {
        // The block may come from a table record read while its text was still missing. A fresh
        // block is built only for its text memory; the line points and nested list that come with
        // it are disposed, as the existing block has its own to keep.
        if (block.textRef == nullptr) {
            TextBlock fresh;
            InitTextBlock(document, block.startOffset, nullptr, &fresh, false);
            DisposeMemory(fresh.linePoints);
            DisposeMemory(fresh.nestedTextList);
            block.textRef = fresh.textRef;
        }
        // An empty record still leaves the block with text memory, which is why this test comes
        // after the memory is made.
        if (length <= 0) return;
        // Sizes here are bytes, not characters, and the new bytes go behind the old ones. A block
        // of 10 bytes that gets three 16-bit characters grows to 16, without the marker.
        const int32_t old = GetByteSize(block.textRef);
        const int32_t added = length - skip;
        // The sizes and offsets below count single bytes, which holds only if the memory's records
        // are one byte long.
        if (GetMemoryRecSize(block.textRef) != 1) ResetMemory(block.textRef, 1, 0);
        SetMemorySize(block.textRef, old + added);
        uint8_t* const text = static_cast<uint8_t*>(UseMemory(block.textRef));
        std::memcpy(text + old, bytes + skip, static_cast<size_t>(added));
        UnuseMemory(block.textRef);
    });
    // Steps over the string that was only peeked at, copying nothing.
    UnpackBytesMax(stream, nullptr, 0);
}

// A block-text record whose text stays in the file: the block learns where its bytes are.
void NoteBlockTextInFile(DocumentRecord* document, const TextInFileSpan* span, int32_t offset) {
    // Only the document's bits decide here, since the text itself is not looked at. The marker
    // byte in front of 16-bit text is taken off the length before it is halved: a first text byte
    // at 100 and a record end at 108 give 7 bytes, or (7 - 1) / 2 = 3 characters.
    const bool wide = ReadingWideText(document);
    // The record ends with the end code behind the bytes; 16-bit text begins with its marker.
    int32_t length = std::max(span->recordEnd - span->firstTextByte - 1, 0);
    if (wide) length = std::max(length - 1, 0) / 2;
    const uint16_t index = BlockForRecord(document, offset, length, false);
    WithBlock(document, index, [&](TextBlock& block) {
        // Text held in memory is given up, because the block's text is now the stretch of the file
        // that begins at filePosition. That position still points at the marker when the text is
        // 16-bit, which loadFlags records for whoever loads it.
        block.textRef = DisposeNonNilMemory(block.textRef);
        block.filePosition = span->firstTextByte;
        block.loadFlags = wide ? TextLoadFlags::wideInFile : TextLoadFlags{};
    });
}

// Takes the block's offset in the header value, as PackBlockText does. The line points are a
// memory block of their own, so the reference is copied and the use of the block list ended before
// packing starts; a failure while packing then leaves no block list in use.
bool PackBlockLines(DocumentRecord* document, PackStream* stream, const int32_t* headerValue, int32_t* progressUnits) {
    if (Excluded(document, FileExclusion::text)) return false;
    uint16_t index = 0;
    const TextBlock* const block = kxFindTextBlock(document, *headerValue, &index, false, false);
    const MemoryRef points = block->linePoints;
    UnuseMemory(document->textBlocks);
    // A block that was never given line records has nothing to write, and this key is left out for
    // it.
    if (points == nullptr) return false;
    WithRecords<LinePoint>(points, [&](std::span<LinePoint> records) {
        PackLinePoints(stream, records.data(), static_cast<int32_t>(records.size()));
    });
    *progressUnits = GetByteSize(points);
    return true;
}

void UnpackBlockLines(DocumentRecord* document, PackStream* stream, int32_t offset) {
    // The header value is the block's offset, so the number of points has to come from the size of
    // the data. Bytes that do not fill a whole point are left out by the division.
    const int32_t count = UnpackedSize(stream) / packedLinePointSize;
    // A block made here starts with no length. It gets text memory only if the text is read into
    // memory; with a textReadRefCon the text stays in the file and a later block-text record says
    // where.
    const uint16_t index = BlockForRecord(document, offset, 0, document->textReadRefCon == 0);
    WithBlock(document, index, [&](TextBlock& block) {
        if (block.linePoints == nullptr) {
            block.linePoints = NewBlock(document, sizeof(LinePoint), 0, 0);
            SetMemoryPurge(block.linePoints, PurgePriority::lineRecords, false);
        }
        SetMemorySize(block.linePoints, count);
        WithRecords<LinePoint>(block.linePoints,
                               [&](std::span<LinePoint> points) { UnpackLinePoints(stream, points.data(), count); });
    });
}

// Runs and shapes.

MemoryRef RunsOf(DocumentRecord* document, FileKey key) {
    // Any key but styleRuns answers the paragraph runs, so callers must pass one of the two run
    // keys.
    return key == FileKey::styleRuns ? document->styleRuns : document->parRuns;
}

void UnpackRuns(DocumentRecord* document, PackStream* stream, FileKey key, int32_t count) {
    if (key == FileKey::styleRuns ? Excluded(document, FileExclusion::styles)
                                  : Excluded(document, FileExclusion::paragraphs)) {
        return;
    }
    // A run takes at least two packed items, so a count too great for the data is refused before
    // the list is sized by it.
    CheckUnpackCount(stream, count, 2 * leastPackedItemBytes);
    const MemoryRef runs = RunsOf(document, key);
    if (count > 0) {
        UnpackRunList(stream, runs, count);
        return;
    }
    // A list always keeps its terminator; the repair puts it at the end of the text.
    SetMemorySize(runs, 1);
    WithRecords<FormatRun>(runs, [](std::span<FormatRun> list) { list.front() = FormatRun{}; });
}

// Without a shape there is no record; otherwise the header value becomes the number PackShape
// answers, which the reader uses to size its shape.
bool PackArea(PackStream* stream, Shape shape, int32_t* headerValue, int32_t* progressUnits) {
    if (shape == nullptr) return false;
    *headerValue = PackShape(stream, shape);
    *progressUnits = GetByteSize(shape);
    return true;
}

void UnpackArea(PackStream* stream, Shape shape, int32_t count) {
    if (shape == nullptr) return;
    // Four items at least for a rectangle, one for each edge.
    CheckUnpackCount(stream, count, 4 * leastPackedItemBytes);
    if (count == 0) {
        // A shape always keeps its bounds record.
        const Rectangle empty{};
        // Setting the shape to an empty rectangle keeps the one record that sizing it to 0 would
        // remove.
        SetShapeRect(shape, &empty);
        return;
    }
    SetMemorySize(shape, count);
    UnpackShape(stream, shape);
    // Layout works out distances between these edges; a file's values are kept within room for that.
    WithRecords<Rectangle>(shape, [](std::span<Rectangle> rectangles) {
        for (Rectangle& rectangle : rectangles) {
            // Top and left are clamped first, because they are the lower limits for bottom and
            // right. A top of 500 with a bottom of 200 ends as 500 and 500, an empty height and
            // not a negative one. Two edges are at most 2 * 2^28 = 2^29 apart, which fits in 32
            // bits.
            rectangle.top = std::clamp(rectangle.top, -maxFileCoordinate, maxFileCoordinate);
            rectangle.left = std::clamp(rectangle.left, -maxFileCoordinate, maxFileCoordinate);
            rectangle.bottom = std::clamp(rectangle.bottom, rectangle.top, maxFileCoordinate);
            rectangle.right = std::clamp(rectangle.right, rectangle.left, maxFileCoordinate);
        }
    });
    // The loop changed the rectangles directly, so the bounds have to be worked out again from the
    // clamped values.
    RecomputeShapeBounds(shape);
}

// Selection.

bool PackSelection(DocumentRecord* document, PackStream* stream, int32_t* headerValue, int32_t* progressUnits) {
    // A range is a pair of points. Three ranges write 6 points and report 6 * 40 = 240 units; with
    // no range, the single point of the caret is written.
    const int32_t written = document->rangeCount == 0 ? 1 : 2 * document->rangeCount;
    WithRecords<SelectPoint>(document->selectPoints, [&](std::span<SelectPoint> points) {
        // The list may hold fewer points than the range count asks for; the header value then
        // gives the number really written.
        const int32_t count = std::min<int32_t>(written, static_cast<int32_t>(points.size()));
        for (const SelectPoint& point : points.first(static_cast<size_t>(count))) {
            PackLong(stream, point.offset);
            PackLongPair(stream, &point.unitRange.begin);
            PackPoint(stream, point.point);
            PackShort(stream, point.linePointIndex);
            PackLong(stream, point.caretH);
            PackLong(stream, point.caretH2);
            PackShort(stream, static_cast<int32_t>(Raw(point.flags)));
        }
        *headerValue = count;
    });
    *progressUnits = unitsPerSelectPoint * *headerValue;
    return true;
}

void UnpackSelection(DocumentRecord* document, PackStream* stream, int32_t count) {
    CheckUnpackCount(stream, count);
    // The range count has 16 bits. A count of 131070 gives 65535 ranges and passes; 131072 would
    // give 65536 and is refused.
    if (count / 2 > UINT16_MAX) FailBadFormat(document);
    const int32_t v = document->recordVersion;
    // The list gets room for two points more than the record names. A count of 6 makes 8 points
    // and 3 ranges; a count of 1, the caret alone, makes 3 points and 0 ranges.
    SetMemorySize(document->selectPoints, count + 2);
    document->rangeCount = static_cast<uint16_t>(count / 2);
    WithRecords<SelectPoint>(document->selectPoints, [&](std::span<SelectPoint> points) {
        for (SelectPoint& point : points) {
            point = SelectPoint{};
            point.offset = UnpackLong(stream);
            UnpackLongPair(stream, &point.unitRange.begin);
            UnpackPoint(stream, &point.point);
            point.linePointIndex = UnpackUnsigned(stream);
            point.caretH = UnpackLong(stream);
            // Files older than versionCaretH2 have one caret position, which then serves for both.
            // The item must not be read for them, or the flags would be taken from the wrong
            // place.
            point.caretH2 = point.caretH;
            if (v >= versionCaretH2) point.caretH2 = UnpackLong(stream);
            point.flags = static_cast<SelectPointFlags>(UnpackUnsigned(stream));
        }
    });
}

// Lists of plain values.

bool PackPointList(DocumentRecord* document, PackStream* stream, int32_t* headerValue, int32_t* progressUnits) {
    if (SizeOrZero(document->copiedRanges) == 0) return false;
    WithRecords<OffsetPair>(document->copiedRanges, [&](std::span<OffsetPair> pairs) {
        for (const OffsetPair& pair : pairs) PackLongPair(stream, &pair.begin);
        *headerValue = static_cast<int32_t>(pairs.size());
    });
    *progressUnits = GetByteSize(document->copiedRanges);
    return true;
}

void UnpackPointList(DocumentRecord* document, PackStream* stream, int32_t count) {
    CheckUnpackCount(stream, count, 2 * leastPackedItemBytes);
    if (count == 0) {
        // A record with no pairs removes the list. Later code can then treat a missing list as no
        // ranges, as PackPointList does.
        document->copiedRanges = DisposeNonNilMemory(document->copiedRanges);
        return;
    }
    if (document->copiedRanges == nullptr) {
        document->copiedRanges = NewBlock(document, sizeof(OffsetPair), 0, pointListExtend);
    }
    SetMemorySize(document->copiedRanges, count);
    WithRecords<OffsetPair>(document->copiedRanges, [&](std::span<OffsetPair> pairs) {
        for (OffsetPair& pair : pairs) UnpackLongPair(stream, &pair.begin);
    });
}

bool PackHostValues(PackStream* stream, MemoryRef list, int32_t* headerValue, int32_t* progressUnits) {
    if (SizeOrZero(list) == 0) return false;
    WithRecords<HostValue>(list, [&](std::span<HostValue> values) {
        // Only the low 32 bits go into the file, as with the document's own refCon.
        for (const HostValue value : values) PackLong(stream, LowWord(value));
        *headerValue = static_cast<int32_t>(values.size());
    });
    *progressUnits = GetByteSize(list);
    return true;
}

// The list sized to `count` entries (made when missing), the entries cleared.
MemoryRef SizeValueList(DocumentRecord* document, MemoryRef list, int32_t count) {
    // The list may be made here, so callers must store the answer in place of what they passed.
    if (list == nullptr) list = NewBlock(document, sizeof(HostValue), 0, 0);
    SetMemorySize(list, count);
    WithRecords<HostValue>(list, [](std::span<HostValue> values) { std::ranges::fill(values, HostValue{}); });
    return list;
}

void UnpackHostValues(DocumentRecord* document, PackStream* stream, MemoryRef* list, int32_t count) {
    CheckUnpackCount(stream, count);
    *list = SizeValueList(document, *list, count);
    WithRecords<HostValue>(*list, [&](std::span<HostValue> values) {
        for (HostValue& value : values) value = static_cast<HostValue>(UnpackLong(stream));
    });
}

bool PackExclusionValues(DocumentRecord* document, PackStream* stream, int32_t* headerValue, int32_t* progressUnits) {
    // Without the bit the entries are plain numbers of the host. With it they are references to
    // embed records, whose contents must be written, since the reference itself means nothing in
    // another run of the program.
    if (!Has(document->attributes2, DocumentAttribute2::hasFloatingEmbeds)) {
        return PackHostValues(stream, document->excludeRefCons, headerValue, progressUnits);
    }
    if (SizeOrZero(document->excludeRefCons) == 0) return false;
    // The table is shared by the embeds of this list and belongs to this function. Packing is
    // wrapped in Try so that the table is disposed whether or not an embed fails.
    EmbedIdTable ids = MakeEmbedIdTable(document);
    const FailureCode failure = Try(MemoryOf(document), [&] {
        WithRecords<HostValue>(document->excludeRefCons, [&](std::span<HostValue> values) {
            for (const HostValue value : values) {
                PackFloatingEmbed(document, stream, reinterpret_cast<MemoryRef>(value), ids);
            }
            *headerValue = static_cast<int32_t>(values.size());
        });
    });
    DisposeEmbedIdTable(ids);
    if (failure != FailureCode::none) RaiseFailure(MemoryOf(document), failure, 0);
    return true;
}

// A page-placed embed begins with a 16-bit item, a plain value is a 32-bit one: the record itself tells which
// form it holds, whatever the document header said.
bool HoldsFloatingEmbeds(const PackStream* stream) {
    // Looks at the first item without taking it. The low four bits of its first byte are its kind,
    // so a byte of which they equal number16 means embeds. Data with no bytes left counts as plain
    // values.
    return stream->bytesLeft > 0 && (stream->cursor[0] & 0x0F) == static_cast<uint8_t>(PackKind::number16);
}

void UnpackExclusionValues(DocumentRecord* document, PackStream* stream, int32_t count) {
    const bool floating = count > 0 && HoldsFloatingEmbeds(stream);
    if (!floating) {
        UnpackHostValues(document, stream, &document->excludeRefCons, count);
        // The header's bit was ignored when it was read, and the document may still have its own
        // from before; with plain numbers in the list it has to be cleared, or they would be
        // followed as references.
        Clear(document->attributes2, DocumentAttribute2::hasFloatingEmbeds);
        return;
    }
    CheckUnpackCount(stream, count);
    // The entries are cleared before the first embed is read, so if one fails, those behind it
    // hold zero and not an old value.
    document->excludeRefCons = SizeValueList(document, document->excludeRefCons, count);
    Assign(document->attributes2, DocumentAttribute2::hasFloatingEmbeds, true);
    int32_t read = 0;
    for (; read < count && UnpackHasData(stream); ++read) {
        // The embed is unpacked before the list is put in use, so the list is not held while the
        // embed's own memory is allocated.
        const MemoryRef record = UnpackFloatingEmbed(document, stream);
        *static_cast<HostValue*>(UseMemoryRecord(document->excludeRefCons, read, 0, false)) =
            reinterpret_cast<HostValue>(record);
        UnuseMemory(document->excludeRefCons);
    }
    // Every entry is a record: the list holds those the data had.
    SetMemorySize(document->excludeRefCons, read);
}

// Document information.

void PackShorts(PackStream* stream, const int16_t* values, int32_t count) {
    for (int32_t index = 0; index < count; ++index) PackShort(stream, values[index]);
}
// Bytes have no item of their own here, so each takes a 16-bit one; UnpackBytesFromShorts brings
// it back to a byte.
void PackBytesAsShorts(PackStream* stream, const uint8_t* values, int32_t count) {
    for (int32_t index = 0; index < count; ++index) PackShort(stream, values[index]);
}
void PackLongs(PackStream* stream, const int32_t* values, int32_t count) {
    for (int32_t index = 0; index < count; ++index) PackLong(stream, values[index]);
}
void UnpackShorts(PackStream* stream, int16_t* values, int32_t count) {
    for (int32_t index = 0; index < count; ++index) values[index] = UnpackSigned(stream);
}
void UnpackBytesFromShorts(PackStream* stream, uint8_t* values, int32_t count) {
    // Only the low byte is kept: an item of 300 becomes 44, as 300 - 256.
    for (int32_t index = 0; index < count; ++index) values[index] = static_cast<uint8_t>(UnpackNumber(stream));
}
void UnpackLongs(PackStream* stream, int32_t* values, int32_t count) {
    for (int32_t index = 0; index < count; ++index) values[index] = UnpackLong(stream);
}

// Writes the full set of fields, whatever version the document was read from, because the header
// written beside it names nativeFileVersion. UnpackDocInfo has to follow the same order, and a new
// field needs a version test there.
void PackDocInfo(PackStream* stream, const DocInfo& info) {
    PackLong(stream, static_cast<int32_t>(Raw(info.flags)));
    PackShort(stream, info.invisiblesValue);
    PackLong(stream, info.pageEndAllowance);
    PackLongPair(stream, &info.pageGapV);
    PackRectangle(stream, info.minPageRect);
    PackRectangle(stream, info.extraMargins);
    PackShort(stream, info.pageCount);
    PackLong(stream, info.keptValue8);
    PackLongs(stream, info.keptValues7, 8);
    PackLong(stream, info.maxLineChars);
    PackShort(stream, info.minLinesBefore);
    PackShort(stream, info.minLinesAfter);
    PackLong(stream, info.keptValue);
    PackShort(stream, info.scrollInset);
    PackShort(stream, info.caretWidth);
    PackRectangle(stream, info.keptRect);
    PackShorts(stream, info.keptShorts, 3);
    PackBytesAsShorts(stream, info.keptBytes, 2);
    PackPoint(stream, info.keptPoint);
    PackLong(stream, info.keptValue2);
    PackShorts(stream, info.keptShorts2, 4);
    PackLongs(stream, info.keptValues3, 2);
    PackBytesAsShorts(stream, info.keptBytes2, 2);
    PackShort(stream, info.keptShort3);
    PackLongs(stream, info.keptValues4, 2);
    for (const ValuePair& pair : info.keptPairs) PackLongPair(stream, &pair.first);
    PackLong(stream, info.keptValue5);
    PackLongs(stream, info.keptValues6, 7);
    PackRefBytes(stream, info.title);
    for (const MemoryRef block : info.keptBlocks) PackRefBytes(stream, block);
    PackRefBytes(stream, info.keptBlock);
    PackLong(stream, static_cast<int32_t>(info.pageBackground));
    PackLong(stream, static_cast<int32_t>(info.pageFrame));
}

// Reads what PackDocInfo writes, in two steps that depend on the version from the header. For a
// file older than versionSavedValues the fields from keptValue to keptPairs stay as they are, and
// the page background and frame follow directly.
void UnpackDocInfo(DocumentRecord* document, PackStream* stream) {
    const int32_t v = document->recordVersion;
    DocInfo& info = document->docInfo;
    info.flags = static_cast<DocInfoFlags>(UnpackLong(stream));
    info.invisiblesValue = UnpackSigned(stream);
    info.pageEndAllowance = UnpackLong(stream);
    UnpackLongPair(stream, &info.pageGapV);
    UnpackRectangle(stream, &info.minPageRect);
    UnpackRectangle(stream, &info.extraMargins);
    // Read without a sign, unlike the line counts below, so a count above 32767 does not turn
    // negative.
    info.pageCount = UnpackUnsigned(stream);
    info.keptValue8 = UnpackLong(stream);
    UnpackLongs(stream, info.keptValues7, 8);
    info.maxLineChars = UnpackLong(stream);
    info.minLinesBefore = UnpackSigned(stream);
    info.minLinesAfter = UnpackSigned(stream);
    if (v >= versionSavedValues) {
        info.keptValue = UnpackLong(stream);
        info.scrollInset = UnpackSigned(stream);
        info.caretWidth = UnpackSigned(stream);
        UnpackRectangle(stream, &info.keptRect);
        UnpackShorts(stream, info.keptShorts, 3);
        UnpackBytesFromShorts(stream, info.keptBytes, 2);
        UnpackPoint(stream, &info.keptPoint);
        info.keptValue2 = UnpackLong(stream);
        UnpackShorts(stream, info.keptShorts2, 4);
        UnpackLongs(stream, info.keptValues3, 2);
        UnpackBytesFromShorts(stream, info.keptBytes2, 2);
        info.keptShort3 = UnpackSigned(stream);
        UnpackLongs(stream, info.keptValues4, 2);
        for (ValuePair& pair : info.keptPairs) UnpackLongPair(stream, &pair.first);
    }
    if (v >= versionDocInfoBlocks) {
        info.keptValue5 = UnpackLong(stream);
        UnpackLongs(stream, info.keptValues6, 7);
        // The blocks the record held are replaced by the file's; a block missing there leaves null.
        auto replace = [&](MemoryRef& block) {
            // The reference is set to null before the new block is read. If that read fails, the
            // document is left with no block there and not with a disposed one.
            block = DisposeNonNilMemory(block);
            block = UnpackNewBlockFor(document->globals, stream);
        };
        replace(info.title);
        for (MemoryRef& block : info.keptBlocks) replace(block);
        replace(info.keptBlock);
    }
    // These two come last in the record and are read for any version, so items added in front of
    // them must be read under the right version test.
    info.pageBackground = static_cast<ColorRef>(UnpackLong(stream));
    info.pageFrame = static_cast<uint32_t>(UnpackLong(stream));
}

// Engine characters.

uint16_t* EngineCharacters(EngineGlobals* globals) {
    // Treats neighbouring 16-bit members of the globals as an array. The assertion below holds the
    // first and the last of them (14 - 1) * 2 = 26 bytes apart, so a member added or removed
    // between them stops the build.
    return &globals->paragraphEndChar;
}
constexpr int32_t engineCharacterCount = 14;
static_assert(offsetof(EngineGlobals, ignoredChar) - offsetof(EngineGlobals, paragraphEndChar) ==
              (engineCharacterCount - 1) * sizeof(uint16_t));

void PackEngineCharacters(EngineGlobals* globals, PackStream* stream) {
    const uint16_t* const characters = EngineCharacters(globals);
    for (int32_t index = 0; index < engineCharacterCount; ++index) {
        // The cast keeps the 16 bits and may change the sign: 0xF000 goes out as -4096, and the
        // reader's cast to an unsigned 16-bit value makes it 0xF000 again.
        PackShort(stream, static_cast<int16_t>(characters[index]));
    }
    PackBytes(stream, globals->specialChars, specialCharsFileBytes);
    PackColor(stream, globals->defaultBackColor);
    PackColor(stream, globals->defaultBackColor2);
}

// Writes into the engine record the caller passes and not into the document's globals, which other
// documents may use too.
void UnpackEngineCharacters(PackStream* stream, EngineGlobals* copy) {
    uint16_t* const characters = EngineCharacters(copy);
    for (int32_t index = 0; index < engineCharacterCount; ++index) {
        characters[index] = static_cast<uint16_t>(UnpackNumber(stream));
    }
    uint8_t special[specialCharsFileBytes] = {};
    // The buffer starts with the characters already in use, so they stay when the next item in the
    // stream is not a byte string.
    std::memcpy(special, copy->specialChars, sizeof special);
    if (UnpackAtByteString(stream)) UnpackBytesMax(stream, special, specialCharsFileBytes);
    std::memcpy(copy->specialChars, special, sizeof special);
    UnpackColor(stream, &copy->defaultBackColor);
    UnpackColor(stream, &copy->defaultBackColor2);
}

// Named styles and area anchors.

bool PackNamedStyles(DocumentRecord* document, PackStream* stream, int32_t* headerValue, int32_t* progressUnits) {
    if (Excluded(document, FileExclusion::namedStyles) || AnyShare(document)) return false;
    if (SizeOrZero(document->namedStyles) == 0) return false;
    WithRecords<NamedStyle>(document->namedStyles, [&](std::span<NamedStyle> styles) {
        for (const NamedStyle& style : styles) {
            PackBytes(stream, style.name, namedStyleNameBytes);
            PackShort(stream, style.styleId);
            PackShort(stream, style.parId);
        }
        *headerValue = static_cast<int32_t>(styles.size());
    });
    *progressUnits = GetByteSize(document->namedStyles);
    return true;
}

void UnpackNamedStyles(DocumentRecord* document, PackStream* stream, int32_t count) {
    if (Excluded(document, FileExclusion::namedStyles) || Shares(document, ShareFlags::tables)) return;
    CheckUnpackCount(stream, count);
    // A record without styles changes nothing: the document keeps those it has, even when it would
    // otherwise replace them.
    if (count == 0) return;
    if (document->namedStyles == nullptr) {
        document->namedStyles = NewBlock(document, sizeof(NamedStyle), 0, namedStyleExtend);
    }
    // Unless styles are to be appended, the old ones are dropped first. With three styles present
    // and two in the file, appending leaves five and fills indexes 3 and 4; replacing leaves two
    // and fills 0 and 1.
    if (!Has(document->attributes2, DocumentAttribute2::appendStylesOnRead)) SetMemorySize(document->namedStyles, 0);
    const int32_t first = GetMemorySize(document->namedStyles);
    AppendMemory(document->namedStyles, count, true);
    // AppendMemory left the block in use; WithRecords takes it again for itself.
    UnuseMemory(document->namedStyles);
    WithRecords<NamedStyle>(document->namedStyles, [&](std::span<NamedStyle> styles) {
        for (NamedStyle& style : styles.subspan(static_cast<size_t>(first))) {
            UnpackFontName(document, stream, style.name);
            style.styleId = UnpackSigned(stream);
            style.parId = UnpackSigned(stream);
        }
    });
}

bool PackAreaAnchors(DocumentRecord* document, PackStream* stream, int32_t* headerValue, int32_t* progressUnits) {
    if (SizeOrZero(document->areaAnchors) == 0) return false;
    WithRecords<AreaAnchor>(document->areaAnchors, [&](std::span<AreaAnchor> anchors) {
        for (const AreaAnchor& anchor : anchors) {
            PackLong(stream, anchor.offset);
            PackShort(stream, anchor.rectNumber);
        }
        *headerValue = static_cast<int32_t>(anchors.size());
    });
    *progressUnits = GetByteSize(document->areaAnchors);
    return true;
}

void UnpackAreaAnchors(DocumentRecord* document, PackStream* stream, int32_t count) {
    // An older file's record is passed over unread, and the document's anchors stay as they were.
    if (document->recordVersion < versionAreaAnchors) return;
    CheckUnpackCount(stream, count, 2 * leastPackedItemBytes);
    if (document->areaAnchors == nullptr) {
        document->areaAnchors = NewBlock(document, sizeof(AreaAnchor), 0, anchorExtend);
    }
    SetMemorySize(document->areaAnchors, count);
    WithRecords<AreaAnchor>(document->areaAnchors, [&](std::span<AreaAnchor> anchors) {
        for (AreaAnchor& anchor : anchors) {
            anchor = AreaAnchor{};
            anchor.offset = UnpackLong(stream);
            anchor.rectNumber = UnpackUnsigned(stream);
        }
    });
}

// Links.

MemoryRef LinksOf(DocumentRecord* document, FileKey key) {
    // Any key but hyperlinkSources answers the target links, so callers must pass one of the two
    // link keys.
    return key == FileKey::hyperlinkSources ? document->sourceLinks : document->targetLinks;
}

bool PackLinks(DocumentRecord* document, FileKey key, PackStream* stream, int32_t* headerValue,
               int32_t* progressUnits) {
    const MemoryRef links = LinksOf(document, key);
    if (SizeOrZero(links) == 0) return false;
    *progressUnits = 0;
    *headerValue = PackLinkList(stream, links, progressUnits);
    return true;
}

void UnpackLinks(DocumentRecord* document, FileKey key, PackStream* stream, int32_t count) {
    const HyperlinkProc callback = key == FileKey::hyperlinkSources ? kxDefaultSourceLinkProc : kxDefaultTargetLinkProc;
    // Passes on the text length that UnpackTextBlockTable worked out, so the text block table has
    // to be read before the links.
    UnpackLinkList(document, stream, callback, count, LinksOf(document, key), document->textLength);
}

// The default error filter, on either side.
void FilterFileError(int32_t* code, bool writing) {
    *code = static_cast<int32_t>(DefaultFileErrorFilter(static_cast<FailureCode>(*code), writing));
}

}  // namespace

// Packs one entry of a block table, and also whole blocks with their text when withText is set.
// The order is that of UnpackTextBlock: the fixed fields, the end point, the text if asked for,
// then the nested texts.
void PackTextBlock(PackStream* stream, TextBlock* block, bool withText, bool relayout) {
    // Works on a copy of the flags, so that asking for layout in the file does not make the open
    // document lay out its text again.
    TextBlockFlags flags = block->flags;
    if (relayout) flags |= TextBlockFlags::forceLayout;
    PackLong(stream, block->startOffset);
    PackLong(stream, block->endOffset);
    PackShort(stream, static_cast<int32_t>(Raw(flags)));
    PackLong(stream, block->firstLineNumber);
    PackShort(stream, block->lineCount);
    PackLong(stream, block->firstParNumber);
    PackShort(stream, block->parCount);
    PackLong(stream, block->reserved);
    PackRectangle(stream, block->bounds);
    PackLinePoints(stream, &block->endPoint, 1);
    if (withText && block->textRef != nullptr) {
        // The shorter of the two lengths is written. A block from 10 to 15 whose memory holds 8
        // bytes writes 5, which is what the reader works out from the offsets.
        const int32_t length = std::min(GetByteSize(block->textRef), block->endOffset - block->startOffset);
        PackBytes(stream, UseMemory(block->textRef), length);
        UnuseMemory(block->textRef);
    }
    PackNestedTexts(stream, block);
}

// Reads into a block that may be freshly appended and cleared or may already own memory. What it
// owns is kept and what it lacks comes from a fresh block. The text is read here only with
// withText; otherwise it comes in a block-text record.
void UnpackTextBlock(DocumentRecord* document, PackStream* stream, TextBlock* block, bool withText,
                     NestedTextRef enclosing, int32_t depth) {
    // The file decides how deep its nested texts go, so the depth is checked before anything is
    // read at this level.
    if (depth > maxNestingDepth) FailBadFormat(document);
    block->startOffset = UnpackLong(stream);
    block->endOffset = UnpackLong(stream);
    block->flags = static_cast<TextBlockFlags>(UnpackUnsigned(stream));
    block->firstLineNumber = UnpackLong(stream);
    block->lineCount = UnpackUnsigned(stream);
    block->firstParNumber = UnpackLong(stream);
    block->parCount = UnpackUnsigned(stream);
    UnpackVersionedLong(document, stream, &block->reserved);
    UnpackRectangle(stream, &block->bounds);
    UnpackLinePoints(stream, &block->endPoint, 1);
    // With a textReadRefCon the text is left in the file, and giving the block text memory now
    // would make it look loaded.
    const bool textStaysInFile = document->textReadRefCon != 0 && !withText;
    TextBlock fresh;
    // Asks for text memory only where the block needs it. The line points and nested list of the
    // fresh block are either handed to the block or disposed below, so that each has exactly one
    // owner.
    InitTextBlock(document, block->startOffset, nullptr, &fresh, block->textRef != nullptr || textStaysInFile);
    if (block->textRef == nullptr) block->textRef = fresh.textRef;
    if (block->linePoints == nullptr) {
        block->linePoints = fresh.linePoints;
    } else {
        DisposeMemory(fresh.linePoints);
        SetMemoryPurge(block->linePoints, PurgePriority::lineRecords, false);
    }
    if (block->nestedTextList == nullptr) {
        block->nestedTextList = fresh.nestedTextList;
    } else {
        DisposeMemory(fresh.nestedTextList);
    }
    if (withText) {
        const int32_t length = block->endOffset - block->startOffset;
        // Both offsets come from the file. A negative length, or one the data cannot supply, is
        // refused before the memory is sized by it.
        if (length < 0 || !UnpackedSizeReaches(stream, length)) FailBadFormat(document);
        if (GetMemoryRecSize(block->textRef) != 1) ResetMemory(block->textRef, 1, 0);
        SetMemorySize(block->textRef, length);
        uint8_t* const text = static_cast<uint8_t*>(UseMemory(block->textRef));
        // Cleared first, so that bytes the string does not supply are zero and not left from
        // earlier use.
        std::memset(text, 0, static_cast<size_t>(length));
        UnpackBytesMax(stream, text, length);
        UnuseMemory(block->textRef);
    }
    if (document->recordVersion >= versionNestedTexts) {
        // If the block has nested texts, its stored line data is not relied on: it is marked for
        // layout, and the kept character locations are dropped.
        if (UnpackNestedTexts(document, stream, block, enclosing, depth) != 0) {
            block->flags |= TextBlockFlags::needsLayout;
            kxInvalidateCharLocs(document);
        }
    } else {
        // Files older than versionNestedTexts have a single number in this place. It is read so
        // that the next block of the table starts at the right item.
        UnpackNumber(stream);
    }
    block->charSetKind = CharSetKindOf(document->sourcePlatform);
}

void PackWideBlockText(DocumentRecord* document, PackStream* stream, TextBlock* block) {
    if (block->textRef == nullptr) return;
    // The conversion works on a copy with text memory of its own, so the open document keeps its
    // text as it is. The other references in the copy still belong to the block, which is why only
    // textRef is disposed.
    TextBlock copy = *block;
    copy.textRef = DuplicateMemory(block->textRef);
    const FailureCode failure = Try(MemoryOf(document), [&] {
        kxConvertBlockToUnicode(document, &copy);
        PackTextBytes(stream, UseMemory(copy.textRef), GetByteSize(copy.textRef), true);
        UnuseMemory(copy.textRef);
    });
    // A failure inside may have left the copied text in use, so its uses are ended together with
    // it, however many there are.
    UnuseAllAndDispose(copy.textRef);
    if (failure != FailureCode::none) RaiseFailure(MemoryOf(document), failure, 0);
}

// Chooses the packer for a key. The answer says whether there is a record at all; false covers
// excluded, shared and empty parts as well as keys not handled here. For blockText and blockLines
// the header value comes in as the block's offset; the table records set it to their number of
// entries.
bool PackKeyBody(DocumentRecord* document, FileKey key, PackStream* stream, int32_t* headerValue, void* extra,
                 int32_t* progressUnits) {
    (void)extra;
    switch (key) {
        case FileKey::signature:
        case FileKey::endOfFile:
            *headerValue = nativeFileVersion;
            // The same body serves the start and the end of a file: the version in the header
            // value and a fixed word that UnpackKeyBody compares.
            PackShort(stream, nativeSignatureWord);
            return true;
        case FileKey::documentHeader:
            // The header belongs to the whole document, so it is left out when parts are shared.
            // The version then reaches the reader through the signature record.
            if (AnyShare(document)) return false;
            PackDocumentHeader(document, stream);
            *progressUnits = documentHeaderUnits;
            return true;
        case FileKey::textBlocks: return PackTextBlockTable(document, stream, headerValue, progressUnits);
        case FileKey::blockText: return PackBlockText(document, stream, headerValue, progressUnits);
        case FileKey::blockLines: return PackBlockLines(document, stream, headerValue, progressUnits);
        case FileKey::styleRuns:
        case FileKey::paragraphRuns:
            if (key == FileKey::styleRuns ? Excluded(document, FileExclusion::styles)
                                          : Excluded(document, FileExclusion::paragraphs)) {
                return false;
            }
            *progressUnits = 0;
            *headerValue = PackRunList(stream, RunsOf(document, key), progressUnits);
            return true;
        case FileKey::styles:
        case FileKey::paragraphs:
        case FileKey::fonts: return PackFormatTable(document, key, stream, headerValue, progressUnits);
        case FileKey::viewArea:
            if (Shares(document, ShareFlags::visibleArea)) return false;
            return PackArea(stream, document->visArea, headerValue, progressUnits);
        case FileKey::pageArea:
            if (Excluded(document, FileExclusion::pageArea) || Shares(document, ShareFlags::pageArea)) return false;
            return PackArea(stream, document->pageArea, headerValue, progressUnits);
        case FileKey::exclusionArea:
            if (Shares(document, ShareFlags::exclusionArea)) return false;
            return PackArea(stream, document->excludeArea, headerValue, progressUnits);
        case FileKey::selection: return PackSelection(document, stream, headerValue, progressUnits);
        case FileKey::pointList: return PackPointList(document, stream, headerValue, progressUnits);
        case FileKey::docInfo:
            if (Excluded(document, FileExclusion::docInfo) || AnyShare(document)) return false;
            PackDocInfo(stream, document->docInfo);
            *progressUnits = docInfoUnits;
            return true;
        case FileKey::containerRefCons:
            if (Excluded(document, FileExclusion::pageArea)) return false;
            return PackHostValues(stream, document->containerRefCons, headerValue, progressUnits);
        case FileKey::exclusionRefCons: return PackExclusionValues(document, stream, headerValue, progressUnits);
        case FileKey::engineCharacters:
            if (AnyShare(document)) return false;
            PackEngineCharacters(document->globals, stream);
            return true;
        case FileKey::namedStyles: return PackNamedStyles(document, stream, headerValue, progressUnits);
        case FileKey::areaAnchors: return PackAreaAnchors(document, stream, headerValue, progressUnits);
        case FileKey::hyperlinkSources:
        case FileKey::hyperlinkTargets: return PackLinks(document, key, stream, headerValue, progressUnits);
        default: return false;
    }
}

// Chooses the unpacker for a key. The answer is 0 only for a signature that does not match;
// excluded, shared and unknown records answer 1, so that reading goes on. Bad data raises a
// failure instead.
int16_t UnpackKeyBody(DocumentRecord* document, FileKey key, PackStream* stream, int32_t* headerValue, void* extra,
                      int32_t dataLength) {
    (void)dataLength;
    const int32_t count = *headerValue;
    switch (key) {
        case FileKey::signature:
        case FileKey::endOfFile:
            if (UnpackNumber(stream) != nativeSignatureWord) return 0;
            // PackKeyBody writes no header for a document that shares, so the version that later
            // records test has to be taken from here.
            if (AnyShare(document)) document->recordVersion = count;
            return 1;
        case FileKey::documentHeader: UnpackDocumentHeader(document, stream); return 1;
        case FileKey::textBlocks: UnpackTextBlockTable(document, stream, count); return 1;
        case FileKey::blockText:
            if (Excluded(document, FileExclusion::text)) return 1;
            // Both are needed to leave the text in the file: a source to load it from later and
            // the place of its bytes. Without the place, the text is read into memory now.
            if (document->textReadRefCon != 0 && extra != nullptr) {
                NoteBlockTextInFile(document, static_cast<const TextInFileSpan*>(extra), count);
            } else {
                UnpackBlockText(document, stream, count);
            }
            return 1;
        case FileKey::blockLines:
            if (!Excluded(document, FileExclusion::text)) UnpackBlockLines(document, stream, count);
            return 1;
        case FileKey::styleRuns:
        case FileKey::paragraphRuns: UnpackRuns(document, stream, key, count); return 1;
        case FileKey::styles:
        case FileKey::paragraphs:
        case FileKey::fonts: UnpackFormatTable(document, key, stream, count); return 1;
        case FileKey::pageArea:
            // The page area is passed over as well when document information is excluded, so the
            // document's own page layout stays together.
            if (Excluded(document, FileExclusion::pageArea) || Excluded(document, FileExclusion::docInfo) ||
                Shares(document, ShareFlags::pageArea)) {
                return 1;
            }
            UnpackArea(stream, document->pageArea, count);
            return 1;
        case FileKey::exclusionArea:
            if (!Shares(document, ShareFlags::exclusionArea)) UnpackArea(stream, document->excludeArea, count);
            return 1;
        case FileKey::selection: UnpackSelection(document, stream, count); return 1;
        case FileKey::pointList: UnpackPointList(document, stream, count); return 1;
        case FileKey::docInfo:
            if (!Excluded(document, FileExclusion::docInfo)) UnpackDocInfo(document, stream);
            return 1;
        case FileKey::containerRefCons:
            if (!Excluded(document, FileExclusion::pageArea)) {
                UnpackHostValues(document, stream, &document->containerRefCons, static_cast<int16_t>(count));
            }
            return 1;
        case FileKey::exclusionRefCons: UnpackExclusionValues(document, stream, static_cast<int16_t>(count)); return 1;
        case FileKey::engineCharacters:
            // Without a record to fill, the characters are ignored and the engine keeps its own.
            if (extra != nullptr) UnpackEngineCharacters(stream, static_cast<EngineGlobals*>(extra));
            return 1;
        case FileKey::namedStyles: UnpackNamedStyles(document, stream, count); return 1;
        case FileKey::areaAnchors: UnpackAreaAnchors(document, stream, count); return 1;
        case FileKey::hyperlinkSources:
        case FileKey::hyperlinkTargets: UnpackLinks(document, key, stream, count); return 1;
        // Keys with no case, viewArea among them, are passed over, and the document keeps what it
        // has.
        default: return 1;
    }
}

int16_t kxDefaultKeyWriteProc(DocumentRecord* document, FileKey key, MemoryRef output, int32_t* headerValue,
                              void* extra, int32_t* progressUnits) {
    // This key carries no record: the header value is an error code that the filter may replace.
    // It is handled before a stream is opened, since there is nothing to pack.
    if (key == FileKey::errorFilter) {
        FilterFileError(headerValue, true);
        return 1;
    }
    PackStream stream;
    OpenPackOutput(&stream, output);
    bool packed = false;
    const FailureCode failure = Try(MemoryOf(document), [&] {
        packed = PackKeyBody(document, key, &stream, headerValue, extra, progressUnits);
        // The stream is ended only if a body was packed. For a key without a record it is still
        // open here, and the branch below closes it.
        if (packed) PackEnd(&stream);
    });
    if (failure != FailureCode::none || !packed) {
        // The cursor tells whether the stream still needs closing, as a failure can come before or
        // after its end was written.
        if (stream.cursor != nullptr) ClosePackStream(&stream);
        // An empty output means no record, so bytes packed before a failure must not stay in it.
        SetMemorySize(output, 0);
        if (failure != FailureCode::none) RaiseFailure(MemoryOf(document), failure, 0);
    }
    return 1;
}

int16_t kxDefaultKeyReadProc(DocumentRecord* document, FileKey key, MemoryRef data, int32_t* headerValue, void* extra,
                             int32_t* dataLength) {
    if (key == FileKey::errorFilter) {
        FilterFileError(headerValue, false);
        return 1;
    }
    // A key without data is not an error: nothing is unpacked and the read goes on.
    if (data == nullptr) return 1;
    PackStream stream;
    OpenPackStream(&stream, data, 0);
    int16_t result = 1;
    // The failure is held back until the stream is closed, so that the data is not left in use,
    // and is then raised to the caller.
    const FailureCode failure = Try(MemoryOf(document), [&] {
        result = UnpackKeyBody(document, key, &stream, headerValue, extra, dataLength != nullptr ? *dataLength : 0);
    });
    ClosePackStream(&stream);
    if (failure != FailureCode::none) RaiseFailure(MemoryOf(document), failure, 0);
    return result;
}

}  // namespace kx
