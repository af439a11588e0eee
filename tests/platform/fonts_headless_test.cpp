// Font records against the stand-in's families: the bounds of the names, the face test, points against
// pixels, the logical font of a style, the font cache, and the default font procedures with the stand-in's
// fixed metrics (a font of height H has ascent H - H / 5, descent H / 5, external leading H / 8).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "document/engine/started_engine.h"
#include "document/life/document.h"
#include "kxtext/runs.h"
#include "memory/blocks.h"
#include "memory/record_array.h"
#include "platform/windows/devices.h"
#include "platform/windows/fonts.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

// The length byte is stored exactly as passed, apart from the number of characters copied, so a
// test can make the two disagree. At most 63 characters are copied: a name of 70 with length 70
// fills the field with its first 63 and leaves a length byte that claims seven more. The 'x'
// filling makes bytes that nobody cleaned up visible.
void SetName(uint8_t (&field)[fontNameSize], const std::string& name, uint8_t length) {
    std::memset(field, 'x', sizeof field);  // what a file may leave behind the name
    field[0] = length;
    std::memcpy(field + 1, name.data(), std::min<size_t>(name.size(), fontNameSize - 1));
}

// BoundFontNames works on the record in place, while TerminatedFaceName copies one name out and
// bounds the length for itself. The two are tested apart: the last call gets a length byte of 200
// that BoundFontNames has not seen.
TEST(FontNamesTest, BothNamesStayWithinTheirFieldsAndGoToTheSystemTerminated) {
    FontInfo font{};
    SetName(font.name, "Arial", 5);
    SetName(font.alternateName, std::string(70, 'a'), 70);
    BoundFontNames(&font);
    EXPECT_EQ(font.name[0], 5);
    // "Arial" takes bytes 1 to 5, so byte 6 is the first 'x' behind the name. The loop wants zeros
    // from there to the end of the field, not just one terminator.
    for (int index = 6; index < fontNameSize; ++index) EXPECT_EQ(font.name[index], 0) << index;
    EXPECT_EQ(font.alternateName[0], 63);
    EXPECT_EQ(font.alternateName[63], 0);

    // A name of 63 characters fills its field; the copy for the system still ends with a zero.
    SetName(font.name, std::string(63, 'b'), 63);
    // 63 is the greatest length that fits, and it keeps its last character. The length of 70 above
    // was cut to 63 and has a zero in byte 63 instead.
    BoundFontNames(&font);
    // The same size is enough for the copy, because the byte that held the length in the field is
    // free for the terminating zero: 63 characters and one zero make 64.
    char face[fontNameSize];
    TerminatedFaceName(font.name, face);
    EXPECT_EQ(std::string(face), std::string(63, 'b'));
    // A length byte that lies is bounded by the field too.
    font.name[0] = 200;
    TerminatedFaceName(font.name, face);
    EXPECT_EQ(std::strlen(face), 63u);
}

// These tests run on a bare EngineGlobals in which just the memory globals and a display context
// are filled in. That is enough for functions that enumerate or measure fonts without a document;
// tests that need styles or the font cache use StyleFontTest below.
class FontTest : public EngineFixture {
protected:
    void StartEngine() override {
        EngineFixture::StartEngine();
        globals.memGlobals = &memory;
        globals.displayDC = GetDC(nullptr);
    }
    void StopEngine() override {
        // The context was taken after the base had started, so it is given back before the base
        // stops.
        ReleaseDC(nullptr, globals.displayDC);
        EngineFixture::StopEngine();
    }
    EngineGlobals globals{};
};

// The last argument of kxFontExists picks the name to look for: 0 the main name, 1 the alternate.
// The character set starts at 77 so that a failed search can be told from one that wrote
// something. The alternate is spelled "symbol" in lower case and still finds the family, so case
// does not count.
TEST_F(FontTest, AFaceExistsWhenTheSystemEnumeratesItsFamily) {
    FontInfo font{};
    SetName(font.name, "No Such Face", 12);
    SetName(font.alternateName, "symbol", 6);
    font.charSet = 77;
    EXPECT_EQ(kxFontExists(&globals, &font, 0), 0);
    EXPECT_EQ(font.charSet, 77) << "nothing enumerated, nothing taken";
    EXPECT_EQ(kxFontExists(&globals, &font, 1), 1);
    EXPECT_EQ(font.charSet, SYMBOL_CHARSET);
    EXPECT_EQ(font.outPrecision, 3);
    EXPECT_EQ(font.clipPrecision, 2);
    EXPECT_EQ(font.quality, DRAFT_QUALITY);
}

// SetFontLanguageInfo reads the font selected in the context it is given, not the names in the
// record, so a Hebrew font is selected there first and the FontInfo stays otherwise empty.
TEST_F(FontTest, LanguageInformationIsTakenForThisPlatformOrAFaceThatWasFound) {
    LOGFONTA description{};
    std::strcpy(description.lfFaceName, "Headless Hebrew");
    description.lfCharSet = HEBREW_CHARSET;
    const HFONT hebrew = CreateFontIndirectA(&description);
    const HGDIOBJ previous = SelectObject(globals.displayDC, hebrew);
    struct Case {
        int32_t platformCode;
        FontFlags flags;
        int32_t expected;
    };
    // The information is refused only when both conditions fail. A record of this platform gets it
    // even when its face was not found, and a record of another platform (0x201) gets it as long
    // as it is not marked notFound. platformValue is set to 0x400 in all three cases.
    const Case cases[] = {
        {defaultPlatformCode, FontFlags::notFound, GCP_REORDER},
        {0x201, FontFlags::none, GCP_REORDER},
        {0x201, FontFlags::notFound, 0},
    };
    for (const Case& test : cases) {
        FontInfo font{};
        font.platformCode = test.platformCode;
        font.flags = test.flags;
        SetFontLanguageInfo(&font, globals.displayDC);
        EXPECT_EQ(font.platformValue, 0x400);
        EXPECT_EQ(font.languageInfo, test.expected) << test.platformCode;
    }
    // The old font has to be selected again first, because GDI does not delete a font properly
    // while it is selected in a context.
    SelectObject(globals.displayDC, previous);
    DeleteObject(hebrew);
}

// The document here is a bare block with only its device resolution filled in. The conversion is
// points × vertical resolution / 72 in 16.16 fixed point: 12 × 96 / 72 = 16. Pixels come out as
// whole numbers, but points keep their fraction: one pixel is 72 / 96 = 0.75 point, which is
// 0xC000.
TEST_F(FontTest, PointsAndPixelsGoByTheDevicesVerticalResolution) {
    const MemoryRef document = kxAllocateNewRef(&memory, sizeof(DocumentRecord), 1, 0, true);
    const auto setResolution = [&](int32_t resolution) {
        UseRecord<DocumentRecord>(document)->device.resolution = resolution;
        UnuseMemory(document);
    };
    // The first half is the vertical resolution. The horizontal 300 is there to show up if the
    // halves were mixed up: 12 points would then give 50 pixels instead of 16.
    setResolution(JoinHalves(96, 300));
    EXPECT_EQ(kxPointsToPixels(document, ToFixed(12)), ToFixed(16));
    EXPECT_EQ(kxPointsToPixels(document, ToFixed(10)), ToFixed(13));  // 13.33 rounds to 13
    EXPECT_EQ(kxPixelsToPoints(document, ToFixed(16)), ToFixed(12));
    EXPECT_EQ(kxPixelsToPoints(document, ToFixed(1)), 0xC000);  // three quarters, not rounded
    // With a vertical resolution of 0 there is nothing to scale by, and the value passes through
    // both ways unchanged. The odd value 0x12345 shows that its fraction is not rounded away
    // either.
    setResolution(JoinHalves(0, 96));
    EXPECT_EQ(kxPointsToPixels(document, 0x12345), 0x12345);
    EXPECT_EQ(kxPixelsToPoints(document, 0x12345), 0x12345);
    DisposeMemory(document);
}

// A started engine with one document on a copy of the display device, held in use for the test.
class StyleFontTest : public StartedEngineTest {
protected:
    // kxNew reports failure by way of Try, so it runs inside one and the start ends there if it
    // fails. The use taken on the document lasts until TearDown, which lets the tests work through
    // the plain pointer `document`; `ref` is for calls that take the document by reference.
    void StartEngine() override {
        StartedEngineTest::StartEngine();
        ASSERT_EQ(Try(&memory, [&] { ref = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {}); }),
                  FailureCode::none);
        document = UseRecord<DocumentRecord>(ref);
    }
    void TearDown() override {
        // `ref` is still null when kxNew failed, and then no use was taken that could be given
        // back.
        if (ref != nullptr) UnuseMemory(ref);
        StartedEngineTest::TearDown();
    }
    void StopEngine() override {
        // The document goes first, while the engine it was made on is still running.
        kxDispose(ref);
        StartedEngineTest::StopEngine();
    }

    static FontInfo Font(const std::string& name, const std::string& alternate = {}) {
        FontInfo font{};
        SetName(font.name, name, static_cast<uint8_t>(name.size()));
        // SetName leaves 'x' behind the name, and here that tail is cleared, so a main name starts
        // out zero-filled. With 63 or more characters there is no tail and the fill does nothing.
        // An alternate name, when given, keeps its 'x' tail, so a reader that ignores the length
        // byte would be noticed.
        std::fill(std::begin(font.name) + 1 + std::min<size_t>(name.size(), 63), std::end(font.name), uint8_t{0});
        std::memset(font.alternateName, 0, sizeof font.alternateName);
        if (!alternate.empty()) SetName(font.alternateName, alternate, static_cast<uint8_t>(alternate.size()));
        font.platformCode = defaultPlatformCode;
        return font;
    }
    StyleInfo Style(int32_t points = 12) const {
        StyleInfo style = globals.defaultStyle;
        style.pointSize = ToFixed(points);
        return style;
    }
    // The size counts entries, not bytes, so it is also the index that the next new entry will
    // get. The tests rely on this whenever they compare an index with a size taken earlier.
    int32_t CacheSize() const { return GetMemorySize(globals.fontCache); }
    // The entry is copied out. It shows the cache at the time of the call and does not follow
    // later changes.
    FontCacheEntry Entry(int32_t index) const {
        FontCacheEntry entry{};
        GetRecord(globals.fontCache, index, &entry);
        return entry;
    }
    // The description of the font selected in the document device's context.
    LOGFONTA Selected() {
        const LOGFONTA* selected = headless::FontOf(document->device.dc);
        return selected == nullptr ? LOGFONTA{} : *selected;
    }

    DocumentRef ref = nullptr;
    DocumentRecord* document = nullptr;
};

// MakeStyleLogFont only builds a description; it makes no font and adds nothing to the cache. The
// character set and the quality have bits above the low byte on purpose, since LOGFONTA has one
// byte for each: 0x1B1 becomes 0xB1 and 0x102 becomes 2.
TEST_F(StyleFontTest, TheLogicalFontTakesEachFieldFromTheStyleAndItsFont) {
    FontInfo font = Font("Times New Roman", "Courier New");
    font.charSet = 0x1B1;  // the low byte is what the window system gets
    font.outPrecision = 4;
    font.clipPrecision = 2;
    font.quality = 0x102;
    font.pitchAndFamily = 0x22;
    StyleInfo style = Style();
    LOGFONTA description = MakeStyleLogFont(document, &style, &font);
    EXPECT_EQ(description.lfHeight, -16) << "24 half points at 96 dots per inch";
    EXPECT_EQ(description.lfWidth, 0);
    EXPECT_EQ(description.lfWeight, FW_NORMAL);
    EXPECT_EQ(description.lfItalic + description.lfUnderline + description.lfStrikeOut, 0);
    EXPECT_EQ(description.lfCharSet, 0xB1);
    EXPECT_EQ(description.lfOutPrecision, 4);
    EXPECT_EQ(description.lfClipPrecision, 2);
    EXPECT_EQ(description.lfQuality, 2);
    EXPECT_EQ(description.lfPitchAndFamily, 0x22);
    EXPECT_STREQ(description.lfFaceName, "Times New Roman");
    EXPECT_EQ(description.lfEscapement | description.lfOrientation, 0);

    // Any non-zero word turns an attribute on; the width is the whole part of charWidth.
    AttributeWord(style, StyleAttribute::bold) = 5;
    AttributeWord(style, StyleAttribute::italic) = -1;
    AttributeWord(style, StyleAttribute::underline) = 2;
    AttributeWord(style, StyleAttribute::strikeout) = 1;
    // The width is 7.5 in fixed point and comes out as 7, so the fraction is dropped and not
    // rounded up.
    style.charWidth = ToFixed(7) + 0x8000;
    font.flags = FontFlags::useAlternate;
    description = MakeStyleLogFont(document, &style, &font);
    EXPECT_EQ(description.lfWeight, FW_BOLD);
    EXPECT_EQ(description.lfItalic, 1);
    EXPECT_EQ(description.lfUnderline, 1);
    EXPECT_EQ(description.lfStrikeOut, 1);
    EXPECT_EQ(description.lfWidth, 7);
    EXPECT_STREQ(description.lfFaceName, "Courier New");

    // Heights: MulDiv rounds to the nearest, by the vertical half of the document's resolution; a relative
    // size counts.
    struct Case {
        Fixed points;
        int32_t resolution;
        int16_t relativeSize;
        LONG height;
    };
    // The height is minus half points × vertical resolution / 144, negative because LOGFONTA then
    // takes it as character height without internal leading. The vertical half is the first one:
    // 144 there gives 24 × 144 / 144 = 24, while 300 in the second half changes nothing. A
    // relativeSize of 6 on 12 points comes out as 6 points: 12 × 96 / 144 = 8.
    const Case cases[] = {
        {ToFixed(11), JoinHalves(96, 96), 0, -15},           // 22 × 96 / 144 = 14.67
        {ToFixed(12) + 0x8000, JoinHalves(96, 96), 0, -17},  // 25 half points: 16.67
        {ToFixed(12), JoinHalves(144, 96), 0, -24},         {ToFixed(12), JoinHalves(96, 300), 0, -16},
        {ToFixed(12), JoinHalves(96, 96), 6, -8},           {0, JoinHalves(96, 96), 0, -16},  // 0 is 12 points
    };
    const int32_t resolution = document->resolution;
    for (const Case& test : cases) {
        StyleInfo sized = Style();
        sized.pointSize = test.points;
        AttributeWord(sized, StyleAttribute::relativeSize) = test.relativeSize;
        // The logical font goes by the document's own resolution, not by the device's, which
        // kxPointsToPixels uses. The field is put back after the loop because the document lives
        // on until the fixture stops.
        document->resolution = test.resolution;
        EXPECT_EQ(MakeStyleLogFont(document, &sized, &font).lfHeight, test.height) << test.points;
    }
    document->resolution = resolution;
}

TEST_F(StyleFontTest, FaceNamesAreBoundedCutTo31AndZeroFilled) {
    // A length byte beyond the field, a name of 63 characters and one with a zero inside all give a
    // terminated face with nothing of the field behind it.
    FontInfo font = Font(std::string(40, 'a') + "tail");
    // The name really has 44 characters and the length byte claims 200, more than the field holds.
    // Both are cut to what lfFaceName can take, 31 characters and a zero.
    font.name[0] = 200;
    StyleInfo style = Style();
    const LOGFONTA description = MakeStyleLogFont(document, &style, &font);
    EXPECT_EQ(std::string(description.lfFaceName), std::string(31, 'a'));
    EXPECT_EQ(description.lfFaceName[31], 0);

    FontInfo inner = Font("Arial");
    inner.name[0] = 10;
    std::memcpy(inner.name + 1, "Arial\0junk", 10);
    const LOGFONTA cut = MakeStyleLogFont(document, &style, &inner);
    EXPECT_STREQ(cut.lfFaceName, "Arial");
    // The string comparison above stops at the first zero, so "junk" behind it would go unnoticed.
    // The bytes are therefore checked one by one to the end of the face name.
    for (int index = 5; index < LF_FACESIZE; ++index) EXPECT_EQ(cut.lfFaceName[index], 0) << index;

    // Two names that agree in their first 31 characters share one font.
    FontInfo first = Font(std::string(31, 'n') + "first");
    FontInfo second = Font(std::string(31, 'n') + "second");
    StyleInfo a = Style(), b = Style();
    // kxMakeStyleFont hands its result back in the style, as fontHandle and fontCacheIndex. The
    // names differ from character 32 on, which is past the cut, so both styles lead to the same
    // description and the second one finds the entry of the first.
    kxMakeStyleFont(document, &a, &first);
    kxMakeStyleFont(document, &b, &second);
    EXPECT_EQ(a.fontCacheIndex, b.fontCacheIndex);
    EXPECT_EQ(a.fontHandle, b.fontHandle);
}

// An entry is found by the logical font alone. Colours are not part of a LOGFONTA, so the coloured
// style shares the entry, while bold changes lfWeight and gets a new one. Indexes are compared
// with `before`, because the cache need not be empty when the test starts.
TEST_F(StyleFontTest, StylesThatComeOutAlikeShareOneCacheEntry) {
    const FontInfo font = Font("Arial");
    const int32_t before = CacheSize();
    StyleInfo plain = Style();
    kxMakeStyleFont(document, &plain, &font);
    ASSERT_EQ(CacheSize(), before + 1);
    EXPECT_EQ(plain.fontCacheIndex, before);
    const FontCacheEntry entry = Entry(before);
    EXPECT_EQ(entry.font, plain.fontHandle);
    EXPECT_EQ(entry.halfPoints, 24);
    EXPECT_EQ(entry.flags, FontCacheFlags::none);
    const LOGFONTA* made = headless::LogFontOf(plain.fontHandle);
    ASSERT_NE(made, nullptr);
    // The font and the description kept in the entry have to be the same bytes, since later styles
    // are matched against the entry and then given this font.
    EXPECT_EQ(std::memcmp(made, &entry.logFont, sizeof(LOGFONTA)), 0);

    StyleInfo coloured = Style();
    coloured.foreColor = {0xFFFF, 0, 0, 0};
    coloured.backColor = {0, 0, 0xFFFF, 0};
    kxMakeStyleFont(document, &coloured, &font);
    EXPECT_EQ(coloured.fontHandle, plain.fontHandle);
    EXPECT_EQ(coloured.fontCacheIndex, plain.fontCacheIndex);

    StyleInfo bold = Style();
    AttributeWord(bold, StyleAttribute::bold) = 1;
    kxMakeStyleFont(document, &bold, &font);
    EXPECT_NE(bold.fontHandle, plain.fontHandle);
    EXPECT_EQ(bold.fontCacheIndex, before + 1);
    EXPECT_EQ(CacheSize(), before + 2);
}

TEST_F(StyleFontTest, EveryDescriptionKeepsTheIndexOfItsFirstMakingAsTheCacheGrows) {
    // Sizes and weights crossing several doublings of the buckets, made twice in a shuffled order: the
    // indexes are those of first appearance, as a linear search would find them.
    const FontInfo font = Font("Arial");
    std::vector<std::pair<int32_t, bool>> made;
    std::vector<int32_t> indexes;
    const int32_t before = CacheSize();
    for (int32_t points = 1; points <= 70; ++points) {
        for (const bool bold : {false, true}) {
            StyleInfo style = Style(points);
            AttributeWord(style, StyleAttribute::bold) = bold ? 1 : 0;
            kxMakeStyleFont(document, &style, &font);
            made.emplace_back(points, bold);
            indexes.push_back(style.fontCacheIndex);
        }
    }
    // 1 and 2 points both give height -1 at 96 dots per inch (2 × 96 / 144 = 1.33, 4 × 96 / 144 = 2.67 → 3):
    // work out the expected indexes from the heights themselves.
    std::vector<std::pair<LONG, bool>> seen;
    for (size_t at = 0; at < made.size(); ++at) {
        const LONG height = -MulDiv(made[at].first * 2, 96, 144);
        const auto found = std::ranges::find(seen, std::pair{height, made[at].second});
        // If the description is new, `found` is the end of `seen` and its position equals the
        // number seen so far, which is the index a new entry gets. The position must be worked out
        // before emplace_back, which may move the vector and leave `found` invalid.
        const auto expected = before + static_cast<int32_t>(found - seen.begin());
        if (found == seen.end()) seen.emplace_back(height, made[at].second);
        EXPECT_EQ(indexes[at], expected) << made[at].first;
    }
    EXPECT_EQ(CacheSize(), before + static_cast<int32_t>(seen.size()));
    // The second round runs from the last description back to the first. It has to give the same
    // indexes again without adding an entry, whatever the order of the requests.
    for (size_t at = made.size(); at-- > 0;) {
        StyleInfo style = Style(made[at].first);
        AttributeWord(style, StyleAttribute::bold) = made[at].second ? 1 : 0;
        kxMakeStyleFont(document, &style, &font);
        EXPECT_EQ(style.fontCacheIndex, indexes[at]);
    }
    EXPECT_EQ(CacheSize(), before + static_cast<int32_t>(seen.size()));
}

TEST_F(StyleFontTest, ACacheWhoseLinksWereClearedIsIndexedAgain) {
    // Entries cleared by other code: chains that do not rise are found out, not followed for ever.
    const FontInfo font = Font("Arial");
    std::vector<int32_t> indexes;
    for (int32_t points = 8; points < 14; ++points) {
        StyleInfo style = Style(points);
        kxMakeStyleFont(document, &style, &font);
        indexes.push_back(style.fontCacheIndex);
    }
    WithRecords<FontCacheEntry>(globals.fontCache, [](std::span<FontCacheEntry> entries) {
        // Only the fields used for searching are wiped; the logical fonts and handles stay. So the
        // index over the entries can be built again from the entries themselves, and each style
        // must still get its old index.
        for (FontCacheEntry& entry : entries) entry.hash = entry.nextInBucket = entry.bucketHead = 0;
    });
    const int32_t count = CacheSize();
    for (int32_t points = 13; points >= 8; --points) {
        StyleInfo style = Style(points);
        kxMakeStyleFont(document, &style, &font);
        EXPECT_EQ(style.fontCacheIndex, indexes[static_cast<size_t>(points - 8)]) << points;
    }
    StyleInfo other = Style(40);
    kxMakeStyleFont(document, &other, &font);
    // The new size lands at the count taken after the wipe. This also proves that the loop before
    // it found all six sizes and did not add them a second time.
    EXPECT_EQ(other.fontCacheIndex, count);
}

TEST_F(StyleFontTest, AFontThatCannotBeCachedIsDeletedAndTheStyleKeepsItsFont) {
    const FontInfo font = Font("Arial");
    // Fill the cache's storage, so that the next entry needs a larger block.
    StyleInfo style = Style();
    // Each new size adds one entry, and the loop stops as soon as the number of entries reaches
    // the capacity of the block. The next new description then cannot be stored without an
    // allocation, which is the step made to fail below.
    for (int32_t points = 20; GetMemorySize(globals.fontCache) < GetMemoryCapacity(globals.fontCache); ++points) {
        style.pointSize = ToFixed(points);
        kxMakeStyleFont(document, &style, &font);
    }
    const int32_t count = CacheSize();
    const FontHandle kept = style.fontHandle;
    const int32_t objects = headless::LiveGdiObjects();
    // The copy carries the handle and index of the last font made. Both must survive the failure,
    // so the style is written only after the entry has been stored. The live objects were counted
    // before the attempt, so a font left over from it would raise the count.
    StyleInfo next = style;
    next.pointSize = ToFixed(99);
    headless::FailAllocationAfter(0, -1);
    const FailureCode failure = Try(&memory, [&] { kxMakeStyleFont(document, &next, &font); });
    headless::StopFailingAllocations();
    EXPECT_EQ(failure, FailureCode::outOfMemory);
    EXPECT_EQ(CacheSize(), count);
    EXPECT_EQ(next.fontHandle, kept);
    EXPECT_EQ(next.fontCacheIndex, style.fontCacheIndex);
    EXPECT_EQ(headless::LiveGdiObjects(), objects) << "the font made for the entry is gone again";
    kxMakeStyleFont(document, &next, &font);
    EXPECT_EQ(next.fontCacheIndex, count) << "a later making works";
}

TEST_F(StyleFontTest, InstallingTakesTheMetricsAndAddsTheShifts) {
    // The shifts are added one after another. At 50 percent the superscript takes half of 13 + 3 =
    // 16, so the ascent becomes 21; the subscript then takes half of the new height 21 + 3 = 24,
    // so the descent becomes 3 + 12 = 15. A double underline needs 2 pixels, taken as leading (2 +
    // 2 = 4), or as ascent (13 + 2 = 15) when there is an overline as well.
    struct Case {
        const char* what;
        int16_t superscript;
        int16_t subscript;
        int16_t inPercent;
        int16_t doubleUnderline;
        int16_t overline;
        DocumentAttribute attributes;
        int16_t ascent, descent, leading;
    };
    // 12 points at 96 dots per inch: H 16, ascent 13, descent 3, leading 2.
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, {}, 13, 3, 2},
        {"superscript 3 units", 3, 0, 0, 0, 0, {}, 16, 3, 2},
        {"superscript 50 percent of 16", 50, 0, 1, 0, 0, {}, 21, 3, 2},
        {"subscript in percent after the superscript", 50, 50, 1, 0, 0, {}, 21, 15, 2},
        {"subscript 4 units", 0, 4, 0, 0, 0, {}, 13, 7, 2},
        {"double underline into the leading", 0, 0, 0, 1, 0, {}, 13, 3, 4},
        {"double underline above an overline", 0, 0, 0, 1, 1, {}, 15, 3, 2},
        {"no room on fixed-height lines", 0, 0, 0, 1, 0, DocumentAttribute::fixedLineHeight, 13, 3, 2},
        {"no font leading", 0, 0, 0, 1, 0, DocumentAttribute::noFontLeading, 13, 3, 2},
    };
    const FontInfo font = Font("Arial");
    const DocumentAttribute attributes = document->attributes;
    for (const Case& test : cases) {
        document->attributes = attributes | test.attributes;
        StyleInfo style = Style();
        AttributeWord(style, StyleAttribute::superscript) = test.superscript;
        AttributeWord(style, StyleAttribute::subscript) = test.subscript;
        style.shiftInPercent = test.inPercent;
        AttributeWord(style, StyleAttribute::doubleUnderline) = test.doubleUnderline;
        AttributeWord(style, StyleAttribute::overline) = test.overline;
        // The install procedure gets the font record through a pointer it may write to. A fresh
        // copy for each case keeps the cases independent of one another.
        FontInfo copy = font;
        kxDefaultStyleInstallProc(document, &style, &copy);
        EXPECT_EQ(style.ascent, test.ascent) << test.what;
        EXPECT_EQ(style.descent, test.descent) << test.what;
        EXPECT_EQ(style.leading, test.leading) << test.what;
        EXPECT_EQ(style.overhang, 0) << test.what;
    }
    document->attributes = attributes;
    StyleInfo bold = Style();
    AttributeWord(bold, StyleAttribute::bold) = 1;
    FontInfo copy = font;
    kxDefaultStyleInstallProc(document, &bold, &copy);
    EXPECT_EQ(bold.overhang, 1);
    EXPECT_EQ(headless::LogFontOf(bold.fontHandle)->lfWeight, FW_BOLD);
    EXPECT_EQ(document->device.useCount, 0) << "the device context is released again";
}

TEST_F(StyleFontTest, InstallingSetsTheDirectionFlagsFromTheCharacterSetFlags) {
    struct Case {
        FontCharsetFlags charset;
        bool complex;
        bool rightToLeft;
    };
    const Case cases[] = {
        {FontCharsetFlags::none, false, false},
        {FontCharsetFlags::doubleByteWidths, true, false},
        {FontCharsetFlags::doubleByteText, false, false},
        {FontCharsetFlags::rightToLeft, true, true},
    };
    for (const Case& test : cases) {
        FontInfo font = Font("Arial");
        font.charsetFlags = test.charset;
        StyleInfo style = Style();
        // The flags start out as the opposite of what is expected for complexScript. Where it
        // should be off, both flags are set beforehand and have to be cleared; where it should be
        // on, both are clear and have to be set. An install that left the flags alone would fail
        // in every case.
        style.flags = test.complex ? StyleFlags::none : StyleFlags::complexScript | StyleFlags::rightToLeft;
        kxDefaultStyleInstallProc(document, &style, &font);
        EXPECT_EQ(Has(style.flags, StyleFlags::complexScript), test.complex) << Raw(test.charset);
        EXPECT_EQ(Has(style.flags, StyleFlags::rightToLeft), test.rightToLeft) << Raw(test.charset);
    }
}

TEST_F(StyleFontTest, InstallingPutsBackTheStateOfADeviceContextInUse) {
    // Using the context before installing makes the install procedure share it with a caller who
    // has his own font and mapping mode selected. Both must be as before afterwards, and the
    // caller's mapping mode must not show in the measured ascent.
    const DeviceContext dc = UseDeviceDC(&document->device);
    const HGDIOBJ before = GetCurrentObject(dc, OBJ_FONT);
    SetMapMode(dc, MM_ISOTROPIC);
    FontInfo font = Font("Arial");
    StyleInfo style = Style();
    kxDefaultStyleInstallProc(document, &style, &font);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), before);
    EXPECT_EQ(GetMapMode(dc), MM_ISOTROPIC);
    EXPECT_EQ(style.ascent, 13);
    UnuseDeviceDC(&document->device);
}

// Raw metrics are kept with the cached font, and the shifts of a style are added on each install.
// That is why the raised style can share the entry of the plain one and still get an ascent of 13
// + 3 = 16 without any call to the device context.
TEST_F(StyleFontTest, InstallingOnADisplayInUseTakesTheMetricsReadThereBeforeUnlessTheHostSelects) {
    const DeviceContext dc = UseDeviceDC(&document->device);
    const HGDIOBJ before = GetCurrentObject(dc, OBJ_FONT);
    FontInfo font = Font("Arial");
    StyleInfo plain = Style();
    kxDefaultStyleInstallProc(document, &plain, &font);
    ASSERT_EQ(plain.ascent, 13);

    // The same font again, with a shift: the metrics come from the cache, the context is left alone.
    headless::ResetGdiCallCounts();
    StyleInfo raised = Style();
    AttributeWord(raised, StyleAttribute::superscript) = 3;
    kxDefaultStyleInstallProc(document, &raised, &font);
    EXPECT_EQ(raised.fontHandle, plain.fontHandle);
    EXPECT_EQ(raised.ascent, 16);
    EXPECT_EQ(raised.descent, 3);
    EXPECT_EQ(raised.leading, 2);
    EXPECT_EQ(headless::GdiCallCount("SaveDC"), 0);
    EXPECT_EQ(headless::GdiCallCount("SelectObject"), 0);

    // A select procedure of the host's may select any font: it is called and the metrics are read again.
    static int selections;
    // The procedure is a plain function pointer, so the lambda cannot capture a local counter and
    // a static one is needed. It is set to 0 here because a static keeps its value if the test
    // runs again in the same process.
    selections = 0;
    StyleInfo hosted = Style();
    hosted.procs.selectFontProc = [](DocumentRecord* doc, StyleInfo* style, FontInfo* face, StyleInfo* drawnWith,
                                     int16_t overlay, Bool16 offscreen) {
        ++selections;
        kxDefaultStyleSelectFontProc(doc, style, face, drawnWith, overlay, offscreen);
    };
    kxDefaultStyleInstallProc(document, &hosted, &font);
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(hosted.ascent, 13);
    // The counts were last reset before the raised style was installed, and that install made no
    // SaveDC call. This single one therefore belongs to the style with the host's procedure.
    EXPECT_EQ(headless::GdiCallCount("SaveDC"), 1);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), before);
    UnuseDeviceDC(&document->device);
}

// For a resized style the select procedure works on a copy, returned in drawnWith. The copy has
// the final size as its pointSize and a relativeSize of 0, so the change of size cannot be applied
// twice. Its ascent is that of H 8: 8 - 8 / 5 = 7.
TEST_F(StyleFontTest, SelectingAResizedStyleDrawsWithAnInstalledCopy) {
    FontInfo font = Font("Arial");
    StyleInfo style = Style();
    AttributeWord(style, StyleAttribute::relativeSize) = 6;
    kxDefaultStyleInstallProc(document, &style, &font);
    const StyleInfo kept = style;
    UseDeviceDC(&document->device);
    StyleInfo drawnWith{};
    kxDefaultStyleSelectFontProc(document, &style, &font, &drawnWith, 0, 0);
    EXPECT_EQ(Selected().lfHeight, -8) << "6 points";
    EXPECT_EQ(drawnWith.pointSize, ToFixed(6));
    EXPECT_EQ(AttributeWord(drawnWith, StyleAttribute::relativeSize), 0);
    EXPECT_EQ(drawnWith.ascent, 7) << "installed: H 8";
    EXPECT_EQ(std::memcmp(&style, &kept, sizeof style), 0) << "the style itself is untouched";
    EXPECT_EQ(globals.currentDevice, nullptr) << "the current device is put back";

    // A plain style selects its own font; the off-screen flag selects it into the display device too.
    StyleInfo plain = Style(20);
    kxDefaultStyleInstallProc(document, &plain, &font);
    const DeviceContext offscreen = CreateCompatibleDC(nullptr);
    // The test puts its own context into the engine's default device to see what the off-screen
    // flag selects there.
    globals.defaultDevice.dc = offscreen;
    kxDefaultStyleSelectFontProc(document, &plain, &font, &drawnWith, 0, 1);
    EXPECT_EQ(GetCurrentObject(document->device.dc, OBJ_FONT), plain.fontHandle);
    EXPECT_EQ(GetCurrentObject(offscreen, OBJ_FONT), plain.fontHandle);
    // Nothing has to be resized or overlaid here, so drawnWith is the style itself, byte for byte,
    // with the same font handle.
    EXPECT_EQ(std::memcmp(&drawnWith, &plain, sizeof plain), 0);
    // The order matters: the object kept in savedObject goes back into the context first, so that
    // the style's font is no longer selected when the context is deleted. Both fields are then
    // cleared, as the engine must not keep a handle to a context that belongs to the test.
    SelectObject(offscreen, globals.defaultDevice.savedObject);
    globals.defaultDevice.savedObject = nullptr;
    globals.defaultDevice.dc = nullptr;
    DeleteDC(offscreen);
    UnuseDeviceDC(&document->device);
}

// The overlay is passed by its styleId, 7, and looked up in the document's style table, so it has
// to be appended before the call. Its 24 points replace the style's 12: 48 × 96 / 144 = 32, and
// the ascent is 32 - 32 / 5 = 26.
TEST_F(StyleFontTest, SelectingWithAnOverlayDrawsWithTheOverlaidStyle) {
    StyleInfo overlay{};
    overlay.styleId = 7;
    AttributeWord(overlay, StyleAttribute::bold) = 1;
    overlay.pointSize = ToFixed(24);
    AppendRecord(document->styles, &overlay);
    FontInfo font = Font("Arial");
    StyleInfo style = Style();
    kxDefaultStyleInstallProc(document, &style, &font);
    UseDeviceDC(&document->device);
    StyleInfo drawnWith{};
    kxDefaultStyleSelectFontProc(document, &style, &font, &drawnWith, 7, 0);
    EXPECT_EQ(Selected().lfWeight, FW_BOLD);
    EXPECT_EQ(Selected().lfHeight, -32);
    EXPECT_EQ(AttributeWord(drawnWith, StyleAttribute::bold), 1);
    EXPECT_EQ(drawnWith.ascent, 26) << "installed: H 32";
    EXPECT_NE(drawnWith.fontHandle, style.fontHandle);
    UnuseDeviceDC(&document->device);
}

TEST_F(StyleFontTest, AFontAtAnotherResolutionLeavesTheDocumentAndItsStyleAsTheyWere) {
    FontInfo font = Font("Arial");
    StyleInfo style = Style();
    kxDefaultStyleInstallProc(document, &style, &font);
    const StyleInfo kept = style;
    const int32_t resolution = document->resolution;
    StyleWalk walk{};
    walk.style = &style;
    walk.font = &font;
    UseDeviceDC(&document->device);
    // The font for 192 dots per inch is made in the walk's effectiveStyle: 24 × 192 / 144 = 32.
    // The style that the walk points to keeps its own 96-dot font, and the document's resolution
    // must read the same after the call as before it.
    kxSelectFontAtResolution(document, 192, &walk);
    EXPECT_EQ(Selected().lfHeight, -32) << "24 half points at 192 dots per inch";
    EXPECT_EQ(headless::LogFontOf(walk.effectiveStyle.fontHandle)->lfHeight, -32);
    EXPECT_EQ(document->resolution, resolution);
    EXPECT_EQ(std::memcmp(&style, &kept, sizeof style), 0);
    UnuseDeviceDC(&document->device);
}

TEST_F(StyleFontTest, PreparingAFontRecordTestsItsFacesAndFillsItsDefaults) {
    struct Case {
        const char* name;
        const char* alternate;
        FontFlags flags;     // before
        FontFlags expected;  // after, besides the face's own
        int32_t charSet;     // as enumerated, or kept
        int32_t quality;
    };
    // The first row comes in with flags from an earlier test of the faces, and these are replaced.
    // The second finds only its alternate and says so with useAlternate. The third finds nothing.
    // The last is already marked available and keeps that flag, although the third row shows that
    // the same main name is not found.
    const Case cases[] = {
        {"Times New Roman", "", FontFlags::useAlternate | FontFlags::notFound, FontFlags::available, 0, 1},
        {"No Such Face", "Symbol", {}, FontFlags::available | FontFlags::useAlternate, SYMBOL_CHARSET, 1},
        {"No Such Face", "", {}, FontFlags::notFound | FontFlags::systemFace, 0, 1},
        {"No Such Face", "Nor This", FontFlags::available, FontFlags::available, 0, 1},
    };
    for (const Case& test : cases) {
        FontInfo font = Font(test.name, test.alternate);
        // Font() has set the platform code; it is cleared so that the default filled in by the
        // procedure can be seen.
        font.platformCode = 0;
        font.flags = test.flags;
        kxDefaultDocumentInitFontProc(document, &font);
        EXPECT_EQ(font.flags, test.expected) << test.name << "/" << test.alternate;
        EXPECT_EQ(font.platformCode, defaultPlatformCode);
        EXPECT_EQ(font.charSet, test.charSet) << test.name;
        EXPECT_EQ(font.quality, test.quality) << test.name;
        EXPECT_EQ(font.codePage, 1252);
    }

    // Zero-ended names become length-prefixed; both names are bounded by their fields.
    FontInfo named{};
    // Twelve bytes are the 11 characters and their ending zero, starting at byte 0 where the
    // length belongs. The conversion has to move the text up by one byte, which puts the zero at
    // byte 12. The alternate name has no zero in its field and a first byte of 70, so it runs into
    // the limit of 63 whether it is read as a zero-ended or a length-prefixed name.
    std::memcpy(named.name, "Courier New", 12);
    std::memset(named.alternateName, 'q', sizeof named.alternateName);
    named.alternateName[0] = 70;
    named.flags = FontFlags::nameIsCString;
    kxDefaultDocumentInitFontProc(document, &named);
    EXPECT_EQ(named.name[0], 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(named.name + 1), 11), "Courier New");
    EXPECT_EQ(named.name[12], 0);
    EXPECT_EQ(named.alternateName[0], 63);
    EXPECT_EQ(named.alternateName[63], 0);
    EXPECT_FALSE(Has(named.flags, FontFlags::nameIsCString));
    // nameIsCString has to be gone after the conversion; if it stayed, preparing the record again
    // would treat the length byte as the first character.
    EXPECT_EQ(named.flags, FontFlags::available);

    // A record without a name is left as it is.
    FontInfo empty{};
    empty.quality = 0;
    empty.flags = FontFlags::useAlternate;
    // The procedure returns before it tests faces or fills in defaults: the old useAlternate flag
    // stays and the platform code remains 0.
    kxDefaultDocumentInitFontProc(document, &empty);
    EXPECT_EQ(empty.flags, FontFlags::useAlternate);
    EXPECT_EQ(empty.platformCode, 0);
}

TEST_F(StyleFontTest, TheCharacterSetInformationComesFromTheFontAsMade) {
    struct Case {
        const char* face;
        FontCharsetFlags charsetFlags;
        int32_t languageInfo;
    };
    // charsetFlags holds the character set's number with flag bits combined into it, which is why
    // the constants are cast. GCP_DBCS brings both double-byte flags; the Hebrew font, which
    // reports GCP_REORDER, has these and rightToLeft as well.
    const Case cases[] = {
        {"Arial", FontCharsetFlags::none, 0},
        {"Symbol", static_cast<FontCharsetFlags>(SYMBOL_CHARSET), 0},
        {"Headless Double Byte",
         static_cast<FontCharsetFlags>(SHIFTJIS_CHARSET) | FontCharsetFlags::doubleByteWidths |
             FontCharsetFlags::doubleByteText,
         GCP_DBCS},
        {"Headless Hebrew",
         static_cast<FontCharsetFlags>(HEBREW_CHARSET) | FontCharsetFlags::doubleByteWidths |
             FontCharsetFlags::doubleByteText | FontCharsetFlags::rightToLeft,
         GCP_REORDER},
    };
    for (const Case& test : cases) {
        FontInfo font = Font(test.face);
        // The old flag must not survive in the first three rows, so the procedure has to assign
        // the field anew and not add bits to it.
        font.charsetFlags = FontCharsetFlags::rightToLeft;  // stale
        kxDefaultDocumentInitFontProc(document, &font);
        EXPECT_EQ(font.charsetFlags, test.charsetFlags) << test.face;
        EXPECT_EQ(font.languageInfo, test.languageInfo) << test.face;
        EXPECT_EQ(font.platformValue, 0x400);
    }
    EXPECT_EQ(document->device.useCount, 0);
}

TEST_F(StyleFontTest, HostWidthsGoIntoTheCacheEntryAndMarkTheTablesRecord) {
    FontInfo font = globals.defaultFont;
    StyleInfo style{};
    GetRecord(document->styles, 0, &style);
    std::vector<int32_t> widths(fontCacheWidthCount);
    // Each width differs from its neighbours, so a table stored one place off would show: code 0
    // gives 1 and code 255 gives 255 × 3 + 1 = 766.
    for (int code = 0; code < fontCacheWidthCount; ++code) widths[static_cast<size_t>(code)] = code * 3 + 1;
    // kxSetStyleCharWidths takes the document by reference, so the fixture's use is given up for
    // the call and taken again afterwards to keep TearDown in balance.
    UnuseMemory(ref);
    kxSetStyleCharWidths(ref, &style, widths.data());
    UseMemory(ref);
    const FontCacheEntry entry = Entry(style.fontCacheIndex);
    EXPECT_EQ(entry.widths[0], 1);
    EXPECT_EQ(entry.widths[255], 766);
    EXPECT_TRUE(Has(entry.flags, FontCacheFlags::widthsMeasured));
    StyleInfo stored{};
    // `style` is a copy, so the record is read from the table again to see the mark. The widths
    // themselves are in the cache entry that the style's fontCacheIndex points to.
    GetRecord(document->styles, 0, &stored);
    EXPECT_TRUE(Has(stored.runtimeFlags, StyleRuntimeFlags::hostCharWidths));
    EXPECT_EQ(MakeStyleLogFont(document, &style, &font).lfHeight, entry.logFont.lfHeight);
}

// Both styles only go through kxMakeStyleFont, without an install, and that is enough for
// measuring. The font is selected into the engine's display context, not the document's device,
// and the font that was there before must be back at the end.
TEST_F(StyleFontTest, AStringWidthIsMeasuredOnTheDisplayWithTheStylesFont) {
    FontInfo font = Font("Arial");
    StyleInfo style = Style();
    kxMakeStyleFont(document, &style, &font);
    StyleInfo bold = Style();
    AttributeWord(bold, StyleAttribute::bold) = 1;
    kxMakeStyleFont(document, &bold, &font);
    const HGDIOBJ before = GetCurrentObject(globals.displayDC, OBJ_FONT);
    EXPECT_EQ(kxStringWidth(document, &style, 'A'), 5) << "16 / 4 + 1";
    EXPECT_EQ(kxStringWidth(document, &bold, 'C'), 8) << "16 / 4 + 3, and the overhang";
    EXPECT_EQ(GetCurrentObject(globals.displayDC, OBJ_FONT), before);
}

}  // namespace
}  // namespace kx::testing
