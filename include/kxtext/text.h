// Text blocks: the pieces a text is held in, each with its own laid-out lines.
#pragma once

#include "kxtext/flags.h"
#include "kxtext/geometry.h"
#include "kxtext/lines.h"

namespace kx {

// The layout state of a block. Edits only set these; the block is laid out again when it is next read.
enum class TextBlockFlags : uint16_t {
    needsLayout = 0x0001,     // the text changed; its lines must be built again
    moved = 0x0002,           // a block above changed height; the line positions must follow
    formatted = 0x0004,       // the lines are valid
    notLaidOut = 0x0008,      // numbering counts paragraph ends instead of lines
    mergeIntoNext = 0x0010,   // normalising moves the block's text to the front of the next block
    hidden = 0x0020,          // all of the block's text is hidden
    layoutPending = 0x0040,   // cleared by every finished layout; nothing else tests it
    forceLayout = 0x0080,     // build the lines from scratch
    overflow = 0x0100,        // the block lies beyond the last page area
    continuesLine = 0x0400,   // the block's last line goes on in the next block
    fixPoints = 0x0800,       // only the horizontal places of the line records must be redone
    hasTable = 0x1000,        // the block holds table rows
    wrapsExclusion = 0x2000,  // a line was flowed around rectangles of the exclusion area
    recount = 0x4000,         // numbering counts and fixed-height bounds must be worked out again
};
template <>
inline constexpr bool isFlagSet<TextBlockFlags> = true;

// What every edit marks a block with.
inline constexpr TextBlockFlags textChangedFlags = TextBlockFlags::needsLayout | TextBlockFlags::recount;
// The flags that make a layout do anything at all.
inline constexpr TextBlockFlags layoutWanted =
    TextBlockFlags::needsLayout | TextBlockFlags::moved | TextBlockFlags::forceLayout | TextBlockFlags::fixPoints;

// How a block's bytes stand towards the file the document's text stays in.
enum class TextLoadFlags : uint16_t {
    changed = 0x1,         // changed since they were loaded or saved, so they cannot be dropped and read again
    positionValid = 0x2,   // `filePosition` is valid
    wideInFile = 0x4,      // the file holds them as 16-bit characters
    beingFormatted = 0x8,  // a layout holds the text
};
template <>
inline constexpr bool isFlagSet<TextLoadFlags> = true;

// The character set a block's bytes are in, from the source-platform word of the document they came with.
enum class CharSetKind : int32_t {
    macintosh = 1,  // platform word 0: bytes above 127 are translated when they are loaded
    engine = 2,     // the engine's own; nothing to translate
    other = 3,      // platform word 0x100000
};

// One contiguous piece of a text. A text's blocks tile it in order without gaps; there is always at least one,
// and only a lone block may be empty.
struct TextBlock {
    int32_t startOffset;  // text offset of the first byte
    int32_t endOffset;    // text offset after the last byte; the record count of `textRef` once loaded
    Rectangle bounds;     // encloses the laid-out lines; the next block's top is this block's bottom
    // One-byte records (two-byte only while the writer holds a converted copy). Null while the text stays in
    // the document's file and has not been loaded.
    MemoryRef textRef;
    MemoryRef linePoints;  // LinePoint records ending with one whose flags are terminatorFlags
    TextBlockFlags flags;
    uint16_t lineCount;  // lines in the block
    uint16_t parCount;   // paragraph starts in the block
    TextLoadFlags loadFlags;
    int32_t filePosition;  // of the bytes in the file the text stays in
    CharSetKind charSetKind;
    int32_t firstLineNumber;  // lines in all earlier blocks
    int32_t firstParNumber;   // paragraphs in all earlier blocks
    LinePoint endPoint;       // a copy of the block's last visible line record
    // NestedTextRef records, one for each nested-text mark (byte 7) of the block, in text order.
    MemoryRef nestedTextList;
    int32_t reserved;  // carried through the engine's own file; nothing else uses it
};

}  // namespace kx
