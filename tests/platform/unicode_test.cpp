/*
 * Checks the conversions between byte text and 16-bit text, the removal of byte order marks, the
 * copying of short character codes, and the change between zero-terminated and length-prefixed
 * strings. Most tests look at the returned count together with the buffer, including units that
 * must stay untouched. Several conversions are run with source and destination in the same buffer,
 * where the direction of the copy decides whether unread text is overwritten. The small helpers
 * build font records and read length-prefixed names back.
 */
#include "platform/windows/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kx {
namespace {

using Characters = std::vector<uint16_t>;

TEST(TextToUnicode, WidensEachByteUnlessTheTextIsMarkedAsSixteenBit) {
    const uint8_t plain[] = {0x61, 0x62, 0xE9};
    uint16_t wide[3] = {};
    EXPECT_EQ(kxDefaultStyleTextToUnicodeProc(plain, wide, nullptr, 3), 3);
    EXPECT_EQ(Characters(wide, wide + 3), (Characters{0x61, 0x62, 0xE9}));
    // Without an output buffer the call only answers how many 16-bit characters the text already
    // holds, so 0 means that it has to be widened.
    EXPECT_EQ(kxDefaultStyleTextToUnicodeProc(plain, nullptr, nullptr, 3), 0) << "plain bytes are not 16-bit text";
    EXPECT_EQ(kxDefaultStyleTextToUnicodeProc(plain, wide, nullptr, 0), 0);

    // Either mark, in the machine's order or the other, makes an even count 16-bit text, copied as it is.
    for (const uint8_t first : {uint8_t{0xFF}, uint8_t{0xFE}}) {
        // Flipping the lowest bit turns 0xFF into 0xFE and back, which gives both byte orders of
        // the mark. The mark counts as a character: four bytes give 2.
        const uint8_t marked[] = {first, static_cast<uint8_t>(first ^ 0x01), 0x41, 0x00};
        uint16_t copy[2] = {};
        EXPECT_EQ(kxDefaultStyleTextToUnicodeProc(marked, nullptr, nullptr, 4), 2);
        EXPECT_EQ(kxDefaultStyleTextToUnicodeProc(marked, copy, nullptr, 4), 2);
        EXPECT_EQ(std::memcmp(copy, marked, 4), 0);
    }
    // An odd count is never 16-bit text, whatever it starts with.
    const uint8_t odd[] = {0xFF, 0xFE, 0x41};
    uint16_t widened[3] = {};
    EXPECT_EQ(kxDefaultStyleTextToUnicodeProc(odd, widened, nullptr, 3), 3);
    EXPECT_EQ(Characters(widened, widened + 3), (Characters{0xFF, 0xFE, 0x41}));
}

TEST(TextToUnicode, WidensInPlace) {
    uint16_t buffer[4] = {};
    // The four bytes fill the first half of the buffer. Going from the front, writing the first
    // character would cover the byte of x before it was read.
    std::memcpy(buffer, "wxyz", 4);
    EXPECT_EQ(kxDefaultStyleTextToUnicodeProc(reinterpret_cast<const uint8_t*>(buffer), buffer, nullptr, 4), 4);
    EXPECT_EQ(Characters(buffer, buffer + 4), (Characters{'w', 'x', 'y', 'z'}));
}

TEST(UnicodeToText, TakesTheLowByteAfterPuttingSwappedTextRight) {
    struct Case {
        Characters source;
        std::string bytes;
    };
    // The mark is dropped and not counted. In the third case the string is split because a hex
    // escape takes in all the hex digits that follow, so the A would become part of it.
    const Case cases[] = {
        {{0xFEFF, 0x0041, 0x0042}, "AB"},
        {{0xFFFE, 0x4100, 0x4200}, "AB"},  // the opposite order: the high byte is the character
        {{0x1234, 0x0041},
         "\x34"
         "A"},  // no mark: the low byte, with no code page
        {{0xFEFF}, ""},
    };
    for (const Case& c : cases) {
        uint8_t bytes[8] = {};
        const int32_t written =
            kxDefaultStyleUnicodeToTextProc(c.source.data(), bytes, nullptr, static_cast<int32_t>(c.source.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(written)), c.bytes);
    }
}

TEST(UnicodeToText, NarrowsInPlace) {
    uint16_t buffer[] = {0xFFFE, 0x6100, 0x6200, 0x6300};
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    // Narrowing can run from the front: each character is written at or before the place it was
    // read from. Four units with the mark give three bytes.
    ASSERT_EQ(kxDefaultStyleUnicodeToTextProc(buffer, bytes, nullptr, 4), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "abc");
}

TEST(StripByteOrderMark, RemovesTheMarkAndPutsTheTextInTheMachinesOrder) {
    struct Case {
        Characters text;
        Bool16 swap;
        Characters after;  // the whole buffer
        int32_t count;
    };
    // Removing a mark moves the rest down one unit and clears the unit left free at the end: four
    // units become three and a zero. With a mark alone nothing is moved, and the count of 0 is the
    // only sign of it.
    const Case cases[] = {
        {{0xFEFF, 0x61, 0x62, 0x63}, 0, {0x61, 0x62, 0x63, 0}, 3},
        {{0xFFFE, 0x6100, 0x6200}, 0, {0x61, 0x62, 0}, 2},
        {{0xFEFF}, 0, {0xFEFF}, 0},  // nothing left to move
        {{0x61, 0x62}, 0, {0x61, 0x62}, 2},
        {{0x6100, 0x6200}, 1, {0x61, 0x62}, 2},
        {{0xFEFF, 0x6100}, 1, {0x61, 0}, 1},  // the flag swaps after either mark
    };
    for (const Case& c : cases) {
        Characters text = c.text;
        EXPECT_EQ(StripByteOrderMark(text.data(), static_cast<int32_t>(text.size()), c.swap), c.count);
        EXPECT_EQ(text, c.after);
    }
    // A length of zero must return before the first unit is looked at, even with the swap flag
    // set.
    uint16_t untouched = 0xFEFF;
    EXPECT_EQ(StripByteOrderMark(&untouched, 0, 1), 0);
    EXPECT_EQ(untouched, 0xFEFF);
}

TEST(CopyCharCode, CopiesUpToThreeBytesAndCountsThoseBeforeAZero) {
    const uint8_t quote[] = {0x93, 0x00, 0x55};
    // Filled with a value that the source does not contain, so any byte written past the zero
    // would show.
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(CopyCharCode(quote, out, 3), 1);
    EXPECT_EQ(out[0], 0x93);
    EXPECT_EQ(out[1], 0x00) << "the zero is copied";
    EXPECT_EQ(out[2], 0xAA) << "nothing after it";

    const uint8_t code[] = {0x81, 0x40, 0x41, 0x42};
    // The output may be null when only the count is wanted.
    EXPECT_EQ(CopyCharCode(code, nullptr, 9), 3) << "a large size still stops at three";
    EXPECT_EQ(CopyCharCode(code, nullptr, 2), 2);
    uint8_t one[2] = {0, 0xAA};
    EXPECT_EQ(CopyCharCode(code, one, 1), 1);
    EXPECT_EQ(one[0], 0x81);
    EXPECT_EQ(one[1], 0xAA);
}

// Copies no terminator: a shorter name ends in the zeros of the cleared record, while one that
// fills its field has none. Both names are marked as zero-terminated, so a test that wants
// otherwise changes the flags.
FontInfo FontNamed(const std::string& name, const std::string& alternate) {
    FontInfo font{};
    std::memcpy(font.name, name.data(), std::min(name.size(), sizeof font.name));
    std::memcpy(font.alternateName, alternate.data(), std::min(alternate.size(), sizeof font.alternateName));
    font.flags = FontFlags::nameIsCString | FontFlags::alternateIsCString | FontFlags::available;
    return font;
}

std::string PascalName(const uint8_t* name) {
    // The first byte is the length, so for a length of 5 the zero is expected at index 6.
    EXPECT_EQ(name[name[0] + 1], 0) << "a zero follows the characters";
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

TEST(FontNamesFromCStrings, MakesBothNamesLengthPrefixedWithinTheirFields) {
    FontInfo font = FontNamed("Arial", "");
    FontNamesFromCStrings(&font);
    EXPECT_EQ(PascalName(font.name), "Arial");
    EXPECT_EQ(font.alternateName[0], 0);
    EXPECT_EQ(font.alternateName[1], 0);
    // Both C string marks are gone after the conversion and the unrelated flag stays, so a second
    // call would not treat the length byte as text.
    EXPECT_EQ(font.flags, FontFlags::available);

    // Names that fill their fields (the second with no zero at all) are read no further and cut to 62.
    const std::string seventy(70, 'n');
    font = FontNamed(seventy, std::string(fontNameSize, 'a'));
    font.spareWord1 = 0x1234;
    FontNamesFromCStrings(&font);
    // Length byte, 62 characters and the closing zero take 64 bytes.
    EXPECT_EQ(PascalName(font.name), std::string(62, 'n'));
    EXPECT_EQ(PascalName(font.alternateName), std::string(62, 'a'));
    EXPECT_EQ(font.spareWord1, 0x1234);

    font = FontNamed(std::string(63, 'x'), "");
    // Only the first name is marked now. Each name is converted on its own flag, since converting
    // a length-prefixed one again would shift its length byte into the text.
    font.flags = FontFlags::nameIsCString;
    font.alternateName[0] = 3;  // length-prefixed already: left alone
    FontNamesFromCStrings(&font);
    EXPECT_EQ(font.name[0], 62);
    EXPECT_EQ(font.alternateName[0], 3);
}

TEST(PascalStrings, ConvertBothWaysInPlace) {
    char buffer[300] = "Times";
    // Source and destination are the same buffer: the characters move up by one to make room for
    // the length byte and have to be moved before they are overwritten. The way back moves them
    // down again.
    auto* pascal = CToPascalString(reinterpret_cast<uint8_t*>(buffer), buffer);
    EXPECT_EQ(pascal[0], 5);
    EXPECT_EQ(std::string(buffer + 1, 5), "Times");
    EXPECT_STREQ(PascalToCString(buffer, pascal), "Times");

    std::string longText(280, 'z');
    // A capped string needs 257 bytes: the length byte, 255 characters and the zero at index 256.
    std::vector<uint8_t> out(300);
    CToPascalString(out.data(), longText.c_str());
    EXPECT_EQ(out[0], 255) << "the length byte caps the length";
    EXPECT_EQ(out[255], 'z');
    EXPECT_EQ(out[256], 0);
}

}  // namespace
}  // namespace kx
