// Character classes of single bytes, of fixed-size units and of code page 932's double-byte characters.
#include <cstdint>

#include "tests/platform/text_fixture.h"

namespace kx::testing {
namespace {

CharClass Bits(uint32_t value) {
    return static_cast<CharClass>(value);
}

class CharClassTest : public TextFixture {
protected:
    uint32_t ClassOf(std::vector<uint8_t> text, int32_t index, uint32_t mask, int32_t textOffset = -1) {
        return Raw(kxDefaultStyleCharInfoProc(document.get(), &walk, text.data(), textOffset, 0,
                                              static_cast<int32_t>(text.size()), index, Bits(mask)));
    }
};

TEST_F(CharClassTest, SingleBytes) {
    struct Case {
        uint8_t byte;
        uint32_t mask;
        uint32_t expected;
    };
    const Case cases[] = {
        {' ', 0x3F, 0x7},                // blank, break after, word break; not printable
        {9, 0x7FF, 0x447},               // the tab with its own bit
        {9, 0x3F, 0x7},                  // the same without asking for it
        {31, 0x7F, 0x79},                // the soft hyphen: never a break or word break
        {31, 0xFF, 0xF9},                // with the role bits asked: a control character without a role
        {'\'', 0x36, 0x30},              // the straight single quote belongs to words
        {'A', 0x36, 0x30},               //
        {'A', 0x100036, 0x100030},       // and is a capital
        {'7', 0x40036, 0x40030},         // a digit
        {'.', 0x80036, 0x80014},         // the decimal point ends a word
        {',', 0x40000036, 0x40000014},   // punctuation below '0'
        {':', 0x36, 0x14},               // a symbol from 0x3A to 0x40
        {'-', 0x36, 0x32},               // the hyphen: a word character a line may break after
        {0x91, 0x3C000000, 0x18000000},  // the curly left single quote
        {'\'', 0x3C000000, 0x0C000000},  //
        {'"', 0x3C000000, 0x04000000},   //
        {0x94, 0x3C000014, 0x20000014},  // the right double quote is printable and ends words
        {'a', 0x200000, 0x200000},       // no letter class of its own: the other-character bit
        {'A', 0x300000, 0x100000},       // a capital is no other character
        {127, 0xFF, 0x80},               // delete
        {7, 0xFFFF, 0xC6},               // the nested text's mark is never blank
        {'A', 0x1800, 0},                // no double-byte bits on a single-byte font
        {13, 0xFFFF, 0x147},             // the paragraph end
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassOf({c.byte}, 0, c.mask), c.expected) << "byte " << int{c.byte} << " mask " << std::hex << c.mask;
}

TEST_F(CharClassTest, HiddenTextHasNoClassesWhileHidden) {
    AttributeWord(*walk.style, StyleAttribute::hidden) = 1;
    EXPECT_EQ(ClassOf({' '}, 0, 0x3F), 0x7u);
    document->attributes = DocumentAttribute::hideHiddenText;
    for (uint32_t mask : {0x1u, 0x3Fu, 0xFFFFFFFFu}) EXPECT_EQ(ClassOf({' '}, 0, mask), 0u);
}

TEST_F(CharClassTest, FixedSizeUnitsGiveFirstAndLastBytes) {
    walk.style->extraBytesPerChar = 1;
    walk.offset = 4;
    EXPECT_EQ(ClassOf({'x', 'y'}, 0, 0x2003806), 0x2000806u);
    walk.offset = 5;
    EXPECT_EQ(ClassOf({'x', 'y'}, 1, 0x2003836), 0x2001036u);
    walk.style->extraBytesPerChar = 2;
    walk.offset = 1;
    EXPECT_EQ(ClassOf({'x', 'y', 'z'}, 1, 0x2003800), 0x2002000u);
}

TEST_F(CharClassTest, LineBreakProcedureSeesTheWordOfUnitStartsOnly) {
    document->procs.lineBreakClassProc = [](DocumentRecord*, const uint8_t*, int16_t, StyleInfo*, FontInfo*,
                                            CharClass classes) { return classes | CharClass::noLineStart; };
    EXPECT_EQ(ClassOf({'A'}, 0, 0x20036), 0x20030u);
    EXPECT_EQ(ClassOf({'A'}, 0, 0x30), 0x30u) << "not asked without its bits in the mask";
    walk.style->extraBytesPerChar = 1;
    walk.offset = 1;
    EXPECT_EQ(ClassOf({'x', 'y'}, 1, 0x2001036 | 0x20000), 0x2001036u) << "a unit's last byte is left alone";
}

TEST_F(CharClassTest, DoubleByteClassTellsLeadFromTrail) {
    // 0x81 is a lead byte, and also a trail byte when it follows one.
    const uint8_t text[] = {'A', 0x81, 0x81, 0x81, 0x81, 'B', 0x88, 0x41};
    const uint32_t expected[] = {0, 0x800, 0x1000, 0x800, 0x1000, 0, 0x800, 0x1000};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(Raw(kxDoubleByteClass(932, text, 0, i, 0)), expected[i]) << "byte " << i;
        EXPECT_EQ(Raw(kxDoubleByteClass(932, text, 0, i, 1)), expected[i]) << "byte " << i << ", from the boundary";
    }
    EXPECT_EQ(Raw(kxDoubleByteClass(1252, text, 0, 2, 0)), 0u) << "a single-byte code page has no lead bytes";
    EXPECT_EQ(Raw(kxDoubleByteClass(932, text, 2, 2, 0)), 0x800u) << "the boundary starts a character";
}

TEST_F(CharClassTest, DoubleByteCharactersInAJapaneseFont) {
    UseJapaneseFont();
    // An ideograph, then 'A', then the wide space, then a hiragana.
    const std::vector<uint8_t> text{0x88, 0x9F, 'A', 0x81, 0x40, 0x82, 0xA0};
    EXPECT_EQ(ClassOf(text, 0, 0x1003806), 0x1000806u);
    EXPECT_EQ(ClassOf(text, 1, 0x1003806), 0x1001002u);
    EXPECT_EQ(ClassOf(text, 2, 0x36), 0x36u) << "a single byte before a double-byte character ends a word";
    EXPECT_EQ(ClassOf(Bytes("AB"), 0, 0x36), 0x30u) << "a single byte of a double-byte font";
    EXPECT_EQ(ClassOf(text, 4, 0x1003827), 0x1001027u) << "a blank last byte also belongs to a word";
    EXPECT_EQ(ClassOf(text, 3, 0x1003806), 0x1000806u);
    EXPECT_EQ(ClassOf(text, 5, 0x1800), 0x800u) << "double-byte bits alone on a double-byte font";
    // Before a double-byte character of another type the first byte gets word bits.
    EXPECT_EQ(ClassOf({0x88, 0x9F, 0x82, 0xA0}, 0, 0x36), 0x26u);
    EXPECT_EQ(ClassOf({0x88, 0x9F, 'A'}, 0, 0x36), 0x36u);
}

TEST_F(CharClassTest, EncodingChangeEndsAWord) {
    walk.fontBase[0].codePage = 1252;
    StyleInfo& other = walk.styleBase[2];
    other.fontIndex = 0;
    runs[1] = {3, 2, 0};
    // Same font record: no change of encoding.
    EXPECT_EQ(kxEncodingChangesAfter(&walk, 2), 0);
    // A second font record in the document's own table, of another character set.
    const MemoryRef fonts = document->fonts;
    SetMemorySize(fonts, 2);
    walk.fontBase = UseRecords<FontInfo>(fonts).data();
    walk.fontBase[1] = walk.fontBase[0];
    walk.fontBase[1].charSet = HEBREW_CHARSET;
    walk.font = &walk.fontBase[0];
    other.fontIndex = 1;
    EXPECT_EQ(kxEncodingChangesAfter(&walk, 2), 1);
    EXPECT_EQ(kxEncodingChangesAfter(&walk, 1), 0);
    EXPECT_EQ(ClassOf(Bytes("abc"), 2, 0x36, 0), 0x36u);
    EXPECT_EQ(ClassOf(Bytes("abc"), 2, 0x36, -1), 0x30u) << "a text that is not the document's";
    // Indexes past the tables read their first records, as the walk does: the same font, no change.
    other.fontIndex = 40;
    EXPECT_EQ(kxEncodingChangesAfter(&walk, 2), 0);
    other.fontIndex = 1;
    runs[1].index = 300;
    EXPECT_EQ(kxEncodingChangesAfter(&walk, 2), 0);
    runs[1].index = 2;
    UnuseMemory(fonts);
    SetMemorySize(fonts, 1);
    walk.fontBase = UseRecords<FontInfo>(fonts).data();
    UnuseMemory(fonts);
    walk.font = &walk.fontBase[0];
}

TEST_F(CharClassTest, CharacterTypesAreWidthAndKanaBits) {
    UseJapaneseFont();
    const uint8_t hiragana[] = {0x82, 0xA0};
    EXPECT_EQ(kxDefaultDocumentCharTypeProc(document.get(), hiragana, 2, walk.style, walk.font),
              CharType::hiragana | CharType::fullWidth);
    const uint8_t halfKana[] = {0xB1};
    EXPECT_EQ(kxDefaultDocumentCharTypeProc(document.get(), halfKana, 1, walk.style, walk.font),
              CharType::katakana | CharType::halfWidth);
    const uint8_t ideograph[] = {0x88, 0x9F};
    EXPECT_EQ(kxDefaultDocumentCharTypeProc(document.get(), ideograph, 2, walk.style, walk.font),
              CharType::ideograph | CharType::fullWidth);
}

}  // namespace
}  // namespace kx::testing
