/*
 * Classifies the byte at an index of a text run into CharClass bits for word breaking, line
 * breaking and character types. kxDefaultStyleCharInfoProc drives the work: it settles whether the
 * byte belongs to a double-byte character or a fixed group, otherwise classes it as a single byte,
 * and finally may hand the result to the document's lineBreakClassProc. The caller's mask steers
 * it throughout, since lookups are skipped when their bits are not asked for and the answer is cut
 * down to the mask. Pairs are found by kxDoubleByteClass and described by kxDoubleByteInfo, which
 * gets character types through the document's charTypeProc.
 */
#include "platform/windows/char_classes.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "document/formats/runs.h"
#include "kxtext/engine.h"
#include "kxtext/memory.h"
#include "platform/windows/machine.h"

namespace kx {
namespace {

using enum CharClass;

constexpr CharClass roleBits = paragraphEnd | lineEnd | tab;
constexpr CharClass doubleByteBits = firstByte | lastByte;
constexpr CharClass unitBits = doubleByteBits | middleByte;
constexpr CharClass wordBits = breakAfter | wordBreak;
constexpr CharClass wordPartBits = breakAfter | wordBreak | printable | wordChar;
constexpr CharClass visibleBits = printable | wordBreak;
constexpr CharClass controlRoleBits = invisible | roleBits | containerBreak | pageBreak;
// The top bit has no class of its own, but a mask that holds it asks for the window system's types.
constexpr CharClass unnamedTopBit = static_cast<CharClass>(0x80000000u);
constexpr CharClass typeQueryBits = unnamedTopBit | punctuation | charType8 | upperCase | digit;
constexpr CharClass quoteBits = straightQuote | singleQuote | openingQuote | closingQuote;
// A character with any of these classes is not given lowerCase as a fallback.
constexpr CharClass otherCharExcludes = punctuation | quoteBits | charType8 | upperCase | digit;
constexpr CharClass lineBreakAsked = breakAfter | wordBreak | noLineEnd | noLineStart;
// fixedGroup is included, so no byte of a fixed group, not even its first, is passed to the line
// break procedure.
constexpr CharClass insideUnit = lastByte | middleByte | fixedGroup;
constexpr CharClass firstOfUnit = firstByte | breakAfter | wordBreak;
constexpr CharClass lastOfUnit = lastByte | wordPartBits;

// A code no byte or byte pair has, for characters the mask does not ask to compare.
constexpr int32_t noCode = -1;
// The byte that stands for a nested text in its enclosing text.
constexpr uint16_t nestedTextMark = 7;

// True when the two share at least one bit, not only when all of the bits are present.
bool Asks(CharClass mask, CharClass bits) {
    return (mask & bits) != CharClass{};
}

bool Lacks(CharClass word, CharClass bits) {
    return (word & bits) == CharClass{};
}

int32_t SpecialCode(const EngineGlobals* globals, SpecialChar which) {
    return CharStringCode(&globals->specialChars[static_cast<int>(which)]);
}

// The class of a control character or blank (a byte up to 0x20).
CharClass LowByteClass(const EngineGlobals* globals, uint16_t c, CharClass mask) {
    CharClass word{};
    if (c < 0x20) {
        // When the mask asks for none of the roles, the comparisons with the engine's special
        // characters are skipped and every control byte is simply a blank control.
        if (!Asks(mask, controlRoleBits)) {
            // The comparisons below run in order, so if two special characters are set to the same
            // code the earlier one decides the class.
            word = blank | control;
        } else if (c == globals->paragraphEndChar) {
            word = paragraphEnd | control | blank;
        } else if (c == globals->lineEndChar) {
            word = lineEnd | control | blank;
        } else if (c == globals->tabChar) {
            word = tab | control | blank;
        } else if (c == globals->containerBreakChar) {
            word = containerBreak | control | blank;
        } else if (c == globals->pageBreakChar) {
            word = pageBreak | control | blank;
        } else {
            word = invisible | control;
        }
    }
    if (c == ' ') word = word | blank;
    // Every low byte allows a break after it except the soft hyphen, which is treated as a
    // printable part of a word.
    if (c != globals->softHyphenChar) return word | wordBits;
    Clear(word, wordBits);
    return word | softHyphen | printable | wordChar | blank;
}

// Double quotes are told from single ones by the absence of singleQuote. The code may be that of a
// byte pair, so quotes of a double-byte font are recognised too.
CharClass QuoteClass(const EngineGlobals* globals, int32_t code) {
    using enum SpecialChar;
    if (code == SpecialCode(globals, straightSingleQuote)) return straightQuote | singleQuote;
    if (code == SpecialCode(globals, straightDoubleQuote)) return straightQuote;
    if (code == SpecialCode(globals, leftSingleQuote)) return singleQuote | openingQuote;
    if (code == SpecialCode(globals, rightSingleQuote)) return singleQuote | closingQuote;
    if (code == SpecialCode(globals, leftDoubleQuote)) return openingQuote;
    if (code == SpecialCode(globals, rightDoubleQuote)) return closingQuote;
    return CharClass{};
}

}  // namespace

// Tells whether the byte at index is the first or last byte of a pair, or a single byte. Its value
// cannot decide this, since trail bytes can have the same values as lead bytes, so the text is
// walked forward from a place where a character is known to start.
CharClass kxDoubleByteClass(uint16_t codePage, const uint8_t* text, int32_t boundary, int32_t index,
                            Bool16 boundaryKnown) {
    const auto isLead = [&](int32_t at) { return IsDBCSLeadByteEx(codePage, text[at]) != FALSE; };
    int32_t start = boundary;
    // Without a known boundary, the walk starts after the nearest earlier byte that cannot be a
    // lead, because a character must start there. In code page 932, for 41 82 82 82 and index 3,
    // it backs up to index 1, pairs 1 with 2 and finds that index 3 is a first byte; for index 2
    // the same start makes it a last byte.
    if (boundaryKnown == 0 && index != boundary) {
        start = index;
        while (start > boundary && isLead(start - 1)) --start;
    }
    bool trail = false;
    int32_t position = start;
    while (position < index) {
        const int32_t step = isLead(position) ? 2 : 1;
        // A pair that starts just before index covers it; position then jumps past index and ends
        // the loop.
        if (step == 2 && position + 1 == index) trail = true;
        position += step;
    }
    if (trail) return lastByte;
    return isLead(index) ? firstByte : CharClass{};
}

CharClass kxDoubleByteInfo(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t boundary,
                           int32_t length, int32_t index, CharClass mask, CharType* type, uint16_t* code,
                           Bool16 boundaryKnown) {
    FontInfo* font = walk->font;
    CharClass word = kxDoubleByteClass(font->codePage, text, boundary, index, boundaryKnown);
    // The code is both input and output: the caller's value is kept unless a pair is found, and
    // without a code pointer the byte itself is used.
    uint16_t character = code != nullptr ? *code : text[index];
    const uint8_t* bytes = text + index;
    int16_t count = 1;
    if (Has(word, lastByte)) {
        if (index - 1 >= boundary) {
            // Steps back to the lead byte, so that the whole pair is looked up whichever of its
            // bytes was asked about.
            bytes = text + index - 1;
            count = 2;
            character = static_cast<uint16_t>(text[index - 1] << 8 | text[index]);
        } else {
            character = 0;
        }
    } else if (Has(word, firstByte) && index + 1 < length) {
        count = 2;
        // The lead byte is the high half: 0x82 0xA0 gives 0x82A0. A first byte at the very end of
        // the text has no partner and keeps count 1.
        character = static_cast<uint16_t>(text[index] << 8 | text[index + 1]);
    }
    // The system lookup is made only when the mask needs it; a mask with blank but no type bits
    // takes only the blank class from it.
    if (Asks(mask, typeQueryBits | blank)) {
        // Room for one word per byte of a pair; only the first is read, as it describes the
        // character.
        std::array<WORD, 2> types{};
        GetStringTypeExA(static_cast<LCID>(font->platformValue), CT_CTYPE1, reinterpret_cast<LPCSTR>(bytes), count,
                         types.data());
        if ((types[0] & C1_BLANK) != 0) word = word | blank;
        if (Asks(mask, typeQueryBits)) {
            if ((types[0] & C1_PUNCT) != 0) word = word | punctuation;
            if ((types[0] & C1_UPPER) != 0) word = word | upperCase;
            if ((types[0] & C1_LOWER) != 0) word = word | lowerCase;
            if ((types[0] & C1_DIGIT) != 0) word = word | digit;
        }
    }
    // Uses the same bytes and count as above, so either half of a pair gets the type of the whole
    // character.
    if (type != nullptr) *type = document->procs.charTypeProc(document, bytes, count, walk->style, font);
    if (code != nullptr) *code = character;
    return word;
}

Bool16 kxEncodingChangesAfter(StyleWalk* walk, int32_t offset) {
    const FormatRun* next = walk->nextStyleRun;
    // Only the last character before the next style run can have a change after it. Offset 0
    // always answers 0.
    if (offset == 0 || next == nullptr || next->offset != offset + 1) return 0;
    // A run that starts this far past the text, or has no format, offers no font to compare with.
    if (next->offset >= walk->textLength + 2 || next->index == noFormatIndex) return 0;
    // Indexes outside the tables stand for their first record, as they do for the walk itself.
    const DocumentRecord* const document = walk->doc;
    const StyleInfo& style = walk->styleBase[next->index < GetMemorySize(document->styles) ? next->index : uint16_t{0}];
    const FontInfo& font = *FontOfIndex(walk->fontBase, GetMemorySize(document->fonts), style.fontIndex);
    const FontInfo& current = *walk->font;
    return font.codePage != current.codePage || font.charSet != current.charSet ||
                   font.platformValue != current.platformValue
               ? 1
               : 0;
}

CharClass kxDefaultStyleCharInfoProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t textOffset,
                                     int32_t boundary, int32_t length, int32_t index, CharClass mask) {
    const EngineGlobals* globals = document->globals;
    StyleInfo* style = walk->style;
    FontInfo* font = walk->font;
    // While hidden text is suppressed, its bytes have no class at all, whatever the mask asks for.
    if (Has(document->attributes, DocumentAttribute::hideHiddenText) &&
        AttributeWord(*style, StyleAttribute::hidden) != 0)
        return CharClass{};

    // The role bits can be decided from the single byte, so a mask with nothing else skips the
    // pairing. doubleByteFont keeps this answer, while doubleByteMode is dropped below if the byte
    // turns out to be a single one.
    const bool doubleByteFont = Has(font->charsetFlags, FontCharsetFlags::doubleByteText) && Asks(mask, ~roleBits);
    bool doubleByteMode = doubleByteFont;
    // A single-byte font has no first or last bytes, so a mask that asks for nothing else is
    // answered at once.
    if (!doubleByteMode && !Asks(mask, ~doubleByteBits)) return CharClass{};

    // Characters the mask does not ask about get a code of -1, which no byte equals, so the
    // comparisons below fail without further tests.
    const int32_t decimal = Asks(mask, decimalPoint) ? SpecialCode(globals, SpecialChar::decimalPoint) : noCode;
    const int32_t hyphen = Asks(mask, breakAfter) ? SpecialCode(globals, SpecialChar::hyphen) : noCode;
    const uint16_t c = text[index];
    // A style with extra bytes per character makes fixed groups: 3 extra bytes mean groups of 4.
    int32_t unitSize = style->extraBytesPerChar + 1;
    uint16_t code = c;
    CharClass word{};

    if (unitSize == 1 && !Has(style->flags, StyleFlags::invisible | StyleFlags::zeroWidth)) {
        if (doubleByteMode) {
            CharType type{};
            const bool wantsType = Asks(mask, wordBits | charType8);
            word = doubleByte | kxDoubleByteInfo(document, walk, text, boundary, length, index, mask,
                                                 wantsType ? &type : nullptr, &code, 0);
            // A single byte inside a double-byte font, such as a Latin letter: what was collected
            // is dropped and the single-byte rules below start afresh.
            if (Lacks(word, doubleByteBits)) {
                doubleByteMode = false;
                word = CharClass{};
                code = c;
            } else {
                if (index + 1 < length) unitSize = 2;
                if (Has(type, CharType::hostDefined)) word = word | charType8;
                if (Has(word, blank)) word = word | (Has(word, lastByte) ? wordBreak | wordChar : wordBreak);
                word = word | breakAfter;
                // Looks at the character after the pair to see whether a word ends here. The pair
                // ends at index + 2, so that is a known character start and serves as the
                // boundary.
                if (Has(word, firstByte) && Asks(mask, wordBits) && index + 2 < length) {
                    CharType nextType{};
                    const CharClass next = kxDoubleByteInfo(document, walk, text, index + 2, length, index + 2,
                                                            doubleByteBits, &nextType, nullptr, 1);
                    if (Lacks(next, doubleByteBits)) {
                        // The next character is a single byte, so the script changes and the pair
                        // closes a word.
                        word = word | wordPartBits;
                    } else if (nextType != type) {
                        // Two pairs of different types also have a word break between them, such
                        // as an ideograph followed by hiragana.
                        word = word | wordBreak | wordChar;
                    }
                }
            }
        }
    } else {
        // The place in the group is counted from the start of the style run, so a run must begin
        // at a group boundary. With groups of 4, distances 0 to 3 are first, middle, middle and
        // last, and 4 is a first byte again. A unit of 1 always gives place 0.
        const int32_t place = (walk->offset - walk->styleRun->offset) % unitSize;
        if (place == 0) {
            word = firstOfUnit;
        } else if (place == unitSize - 1) {
            word = lastOfUnit;
        } else {
            word = middleByte;
        }
        word = word | fixedGroup;
    }

    // A mask of exactly blank takes the short way on the next line, where any byte up to 0x20
    // counts as blank without the special characters being compared.
    const bool classifyByte = !doubleByteMode && mask != blank && Asks(mask, ~(unitBits));
    if (!doubleByteMode && mask == blank && c <= 0x20) word = word | blank;
    if (classifyByte) {
        if (c <= 0x20) {
            word = word | LowByteClass(globals, c, mask);
        } else if (c == globals->deleteChar) {
            word = word | invisible;
        } else {
            // The mirror of the test above: a single byte followed by a double-byte character also
            // ends a word.
            if (doubleByteFont && Asks(mask, wordBits) && index + 1 < length &&
                !Lacks(kxDoubleByteInfo(document, walk, text, index + 1, length, index + 1, doubleByteBits, nullptr,
                                        nullptr, 1),
                       doubleByteBits)) {
                word = word | wordPartBits;
            } else if (textOffset != -1 && kxEncodingChangesAfter(walk, textOffset + index) != 0) {
                // A change of code page, character set or platform value at the next run separates
                // words as well. A textOffset of -1 means the place in the document is not known,
                // so this test is left out.
                word = word | wordPartBits;
            } else if (c < 0x30 && c != SpecialCode(globals, SpecialChar::straightSingleQuote) && c != decimal &&
                       c != hyphen) {
                // Most marks from 0x21 to 0x2F separate words. The decimal point and the hyphen
                // are exempt only when the mask asked for their codes; the straight single quote
                // is always exempt, and it becomes a word character below, so an apostrophe does
                // not split a word.
                word = word | visibleBits;
            } else if (c == SpecialCode(globals, SpecialChar::leftDoubleQuote) ||
                       c == SpecialCode(globals, SpecialChar::rightDoubleQuote)) {
                word = word | visibleBits;
            } else if (Asks(mask, wordPartBits)) {
                word = word | printable;
                if (c == hyphen) word = word | breakAfter;
                // 0x3A to 0x40 are the marks from ':' to '@'. What is left, such as letters,
                // digits and bytes from 0x80 up, belongs to words.
                if (c == decimal || (c >= 0x3A && c <= 0x40)) {
                    word = word | wordBreak;
                } else {
                    word = word | wordChar;
                }
            }
        }
        if (Asks(mask, typeQueryBits)) {
            // Only ASCII is typed here. The digits are tested before the punctuation range because
            // they lie inside it.
            if (c >= 'A' && c <= 'Z') {
                word = word | upperCase;
            } else if (c >= '0' && c <= '9') {
                word = word | digit;
            } else if (c >= 0x21 && c <= 0x3F) {
                word = word | punctuation;
            }
        }
    }

    if (c == decimal) word = word | decimalPoint;
    // Compares the whole code, which is the pair's value for either half of a double-byte
    // character.
    if (Asks(mask, quoteBits)) word = word | QuoteClass(globals, code);
    // lowerCase also takes the characters that fell in no other class: when types are asked for as
    // well, '[' is neither a capital, a digit nor in the punctuation range, so it ends up here.
    if (Asks(mask, lowerCase) && Lacks(word, otherCharExcludes)) word = word | lowerCase;
    // The mark is a control byte and may have been classed as blank above, but it stands for a
    // nested text and must not be treated as white space.
    if (c == nestedTextMark) Clear(word, blank);
    // Asked only for a single byte or the first byte of a pair, so a line is never broken inside a
    // character. The procedure's answer replaces the word collected so far.
    if (Asks(mask, lineBreakAsked) && Lacks(word, insideUnit))
        word = document->procs.lineBreakClassProc(document, text + index, static_cast<int16_t>(unitSize), style, font,
                                                  word);
    // Steps above set whole groups of classes at once; this drops the ones the caller did not ask
    // for.
    return word & mask;
}

CharType kxDefaultDocumentCharTypeProc(DocumentRecord*, const uint8_t* bytes, int16_t count, StyleInfo*,
                                       FontInfo* font) {
    constexpr int maxBytes = 4;
    std::array<WORD, maxBytes> types{};
    // A count of 0 or less is read as one byte, and a large one is cut to the array, which
    // receives one word per byte.
    const int used = std::clamp<int>(count, 1, maxBytes);
    GetStringTypeExA(static_cast<LCID>(font->platformValue), CT_CTYPE3, reinterpret_cast<LPCSTR>(bytes), used,
                     types.data());
    // The cast relies on CharType using the same bit values as the system's C3 constants.
    auto answer = static_cast<CharType>(types[0]);
    // The width is decided by the number of bytes instead of the system's answer, so a single byte
    // is always half width and anything else full width.
    Clear(answer, CharType::halfWidth | CharType::fullWidth);
    const CharType width = count != 1 ? CharType::fullWidth : CharType::halfWidth;
    constexpr CharType kept =
        CharType::katakana | CharType::hiragana | CharType::halfWidth | CharType::fullWidth | CharType::ideograph;
    // Symbol and alphabetic bits are dropped, so that they cannot make two neighbouring characters
    // differ in type. The pair 0x82A0 under a Japanese locale gives hiragana and fullWidth, a
    // Latin letter only halfWidth.
    return (answer | width) & kept;
}

}  // namespace kx
