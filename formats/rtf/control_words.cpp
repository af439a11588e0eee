// The reader's vocabulary and the scanning of one control word against it.
#include <array>
#include <cstdint>

#include "formats/rtf/tokenizer.h"

namespace kx {
namespace {

// Each list: lower-case words, each followed by one space, sorted by their first letter. A word's index is
// its 1-based position; the enumerations of tokenizer.h name them in the same order.
constexpr std::array<const char*, rtfWordListCount> wordLists = {
    "bullet emdash endash ldblquote line lquote page par rdblquote rquote sect tab ",
    "comment footer footerl footerf footerr footnote ftncn ftnsep ftnsepc header headerl headerf headerr rxe ",
    "ansi ansicpg bin colortbl deff fonttbl mac macpict objdata object objh objw pict pich pichgoal picscalex "
    "picscaley picw picwgoal result rtf sbasedon stylesheet trowd wmetafile ",
    "margb margl margr margt paperh paperw ",
    "box brdrb brdrcf brdrdb brdrdot brdrl brdrr brdrs brdrsh brdrt brdrth brdrw brsp fi keep keepn li pagebb "
    "pard qc qj ql qr ri sa sb shading sl tldot tlhyph tqc tqdec tqr tx ",
    "b bk blue caps cchs cf dn expnd f fcharset fs green i outl plain red s scaps shad strike sub super tc tcl "
    "ul uld uldb ulnone ulw up v xe ",
    "cell cellx clbrdrb clbrdrl clbrdrr clbrdrt clmgf clmrg clshdng intbl row trbrdrb trbrdrh trbrdrl trbrdrr "
    "trbrdrv trbrdrt trgaph trhdr trkeep trleft trqc trql trqr trrh ",
    "author buptim creatim doccomm dy edmins hr id keywords min mo nextfile noofchars nofpages nofwords "
    "operator printtim revtim sec subject title verno version yr ",
};

bool IsDigit(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

}  // namespace

// Takes the 1-based list number. A value out of range yields an empty text, which FindControlWord
// walks as a list without words and so answers 0.
const char* RtfWordListText(RtfWordList list) {
    const int index = static_cast<int>(list) - 1;
    if (index < 0 || index >= rtfWordListCount) return "";
    return wordLists[static_cast<size_t>(index)];
}

bool IsAsciiLetter(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

bool IsHexChar(uint8_t byte) {
    return IsDigit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

uint8_t HexDigitValue(uint8_t byte) {
    // Digits and both cases of the letters; a byte that is neither gives some value of four bits, so that
    // unchecked pairs still make one byte.
    int value = byte;
    // Folding to upper case has to come first, since the next step closes the gap of seven codes
    // between '9' and 'A'. For 'a': 0x61 becomes 0x41, then 0x3A, and less '0' that is 10.
    if (value > 'F') value -= 0x20;
    if (value > '9') value -= 7;
    return static_cast<uint8_t>((value - '0') & 0x0F);
}

// Reads an optional minus and the digits after it, stopping at the first other byte; no digits
// give 0. Unlike ParseRtfNumber it saturates at the 32-bit limits instead of wrapping.
int32_t ParseRtfLongNumber(const char* bytes, int32_t count) {
    int32_t index = 0;
    bool negative = false;
    if (count > 0 && bytes[0] == '-') {
        negative = true;
        index = 1;
    }
    int64_t value = 0;
    for (; index < count && IsDigit(static_cast<uint8_t>(bytes[index])); ++index) {
        value = value * 10 + (bytes[index] - '0');
        // Held at one past INT32_MAX, so the 64-bit product can't overflow however many digits
        // follow, and a negated value still reaches INT32_MIN exactly. The positive case is
        // brought down to INT32_MAX below.
        if (value > INT32_MAX) value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

int16_t ParseRtfNumber(const char* bytes, int32_t count) {
    // Accumulated in 32 bits and wrapped to 16, as the format's writers expect of long digit strings.
    int32_t index = 0;
    bool negative = false;
    if (count > 0 && bytes[0] == '-') {
        negative = true;
        index = 1;
    }
    // Unsigned, so that overflow is defined and the low 16 bits stay right for any number of
    // digits: 70000 gives 4464, 40000 gives -25536.
    uint32_t value = 0;
    for (; index < count && IsDigit(static_cast<uint8_t>(bytes[index])); ++index) {
        value = value * 10u + static_cast<uint32_t>(bytes[index] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

// Returns the 1-based position of the word in the list, or 0. Matching is case-sensitive.
// `parameter` and `longParameter` are written only when something follows the matched name, so a
// caller must not read them after a bare word.
int16_t FindControlWord(RtfWordList list, char* word, int32_t length, int16_t* parameter, Bool16* hasParameter,
                        int32_t* longParameter) {
    *hasParameter = 0;
    if (length <= 0) return 0;
    const uint8_t first = static_cast<uint8_t>(word[0]);
    const char* entry = RtfWordListText(list);
    int16_t index = 1;
    while (*entry != 0) {
        const char* entryEnd = entry;
        while (*entryEnd != ' ' && *entryEnd != 0) ++entryEnd;
        // A last entry without its closing space would never be matched.
        if (*entryEnd == 0) return 0;
        const uint8_t entryFirst = static_cast<uint8_t>(entry[0]);
        // Relies on the lists being sorted by first letter; within one letter any order works, as
        // all those entries are tried.
        if (entryFirst > first) return 0;
        if (entryFirst == first) {
            const int32_t entryLength = static_cast<int32_t>(entryEnd - entry);
            int32_t n = 0;
            while (n < entryLength && n < length && entry[n] == word[n]) ++n;
            if (n == entryLength) {
                if (n == length) return index;
                const uint8_t next = static_cast<uint8_t>(word[n]);
                // A letter here means the entry is only a prefix of a longer word, so the search
                // goes on: "ansicpg1252" passes "ansi" and matches "ansicpg" at index 2 with
                // parameter 1252. Any other byte ends the name; if it starts no number, its code
                // becomes the parameter while `hasParameter` stays 0.
                if (!IsAsciiLetter(next)) {
                    if (IsDigit(next) || next == '-') {
                        *parameter = ParseRtfNumber(word + n, length - n);
                        *longParameter = ParseRtfLongNumber(word + n, length - n);
                        *hasParameter = 1;
                    } else {
                        *parameter = next;
                        *longParameter = next;
                    }
                    // Cuts the caller's buffer down to the bare name, which is why the numbers are
                    // parsed before this.
                    word[n] = 0;
                    return index;
                }
            }
        }
        entry = entryEnd + 1;
        // Counts skipped entries too, keeping the index in step with the enumerations.
        ++index;
    }
    return 0;
}

}  // namespace kx
