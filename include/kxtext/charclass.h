// Character classes, and the engine's cache of measured character positions.
#pragma once

#include <type_traits>

#include "kxtext/flags.h"
#include "kxtext/memory.h"

namespace kx {

// The classes of one character. StyleProcs.charInfoProc answers those within the mask it is asked for; the
// measure procedure keeps the low 16 bits of each character in a block's class array.
enum class CharClass : uint32_t {
    blank = 0x00000001,       // space or control character; never a nested text's placeholder
    breakAfter = 0x00000002,  // a line may break after it
    wordBreak = 0x00000004,   // ends a word: blanks, controls, punctuation, the decimal point
    softHyphen = 0x00000008,
    printable = 0x00000010,  // also the soft hyphen
    wordChar = 0x00000020,   // belongs to a word; also the soft hyphen
    control = 0x00000040,    // below 32
    invisible = 0x00000080,  // a control character without a role, or delete; with `control`, a nested-text mark
    paragraphEnd = 0x00000100,
    lineEnd = 0x00000200,
    tab = 0x00000400,
    firstByte = 0x00000800,   // of a double-byte character or of a fixed-size group
    lastByte = 0x00001000,    // of the same
    middleByte = 0x00002000,  // inside a group
    containerBreak = 0x00004000,
    pageBreak = 0x00008000,
    noLineEnd = 0x00010000,    // may not end a line
    noLineStart = 0x00020000,  // may not begin a line
    digit = 0x00040000,
    decimalPoint = 0x00080000,
    upperCase = 0x00100000,
    lowerCase = 0x00200000,  // also any character with none of the letter, digit and symbol classes
    charType8 = 0x00400000,  // a double-byte character whose character type has CharType::hostDefined
    doubleByte = 0x01000000,
    fixedGroup = 0x02000000,  // a byte of a group of the style's bytes per character, or of a run that is not drawn
    straightQuote = 0x04000000,
    singleQuote = 0x08000000,  // straight or curly
    openingQuote = 0x10000000,
    closingQuote = 0x20000000,
    punctuation = 0x40000000,  // an ASCII symbol from 0x21 to 0x3F other than a digit, or double-byte punctuation
};
template <>
inline constexpr bool isFlagSet<CharClass> = true;

// A byte that cannot hold a caret or a break.
inline constexpr CharClass insideCharacter = CharClass::lastByte | CharClass::middleByte;
// What the line-break procedure asks of each character.
inline constexpr CharClass lineBreakClasses = CharClass::blank | CharClass::breakAfter | CharClass::softHyphen |
                                              CharClass::printable | insideCharacter | CharClass::noLineEnd |
                                              CharClass::noLineStart;

// What DocumentProcs.charTypeProc answers for a character.
enum class CharType : uint16_t {
    hostDefined = 0x0008,  // never set by the engine; a host's procedure gives it its own meaning
    katakana = 0x0010,
    hiragana = 0x0020,
    halfWidth = 0x0040,
    fullWidth = 0x0080,
    ideograph = 0x0100,
};
template <>
inline constexpr bool isFlagSet<CharType> = true;

// One cached text block: the horizontal position of each of its characters, measured as if the whole block
// stood on one line of unlimited width. Both arrays live as long as the engine; emptying a slot keeps them.
struct CharLocsSlot {
    MemoryRef positions;  // int32_t, one per byte plus one; record 0 is 0, the last the right edge
    MemoryRef charTypes;  // uint16_t class words, one per byte
    int32_t blockStart;   // of the cached block; -1 when the slot is empty
    int32_t blockEnd;
    int32_t documentId;  // memory id of the text that owns the slot; 0 for none
    int32_t lockCount;   // users holding the slot; a held slot is never taken for another block
};
static_assert(std::has_unique_object_representations_v<CharLocsSlot>);

}  // namespace kx
