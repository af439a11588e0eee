// A host's document through the DLL: start-up, text in and out, a character format over a range, a paragraph
// format, a tab stop, and an orderly shut-down.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/lines.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/tabs.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

// A fixture without a bitmap, since these tests read the document back through calls and draw
// nothing. SetUp builds in order of dependence (memory, engine, page shape, document) and TearDown
// takes them down in reverse.
class HostDocument : public ::testing::Test {
protected:
    void SetUp() override {
        // Memory comes first because both Try and kxInit work through memory_.
        kx::kxMemStartup(&memory_, 0);
        ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxInit(&globals_, &memory_); }), FailureCode::none);
        // The order is top, left, bottom, right, so the page is 600 wide and 1000 high.
        const kx::Rectangle page{0, 0, 1000, 600};
        ASSERT_EQ(kx::Try(&memory_,
                          [&] {
                              area_ = kx::kxRectToShape(&memory_, &page);
                              // One shape serves for both area arguments; the fixture keeps it and
                              // disposes of it once, after the document.
                              document_ = kx::kxNew(&globals_, nullptr, area_, area_, nullptr,
                                                    kx::DocumentAttribute::keepsLineNumbers);
                          }),
                  FailureCode::none);
        ASSERT_NE(document_, nullptr);
    }
    void TearDown() override {
        kx::kxDispose(document_);
        kx::kxDisposeShape(area_);
        kx::kxShutdown(&globals_);
        kx::kxMemShutdown(&memory_);
    }

    // Inserts the bytes of text up to its terminating zero, which is not passed on. A failed
    // ASSERT here leaves only this helper, so the calling test still runs its next lines.
    void Insert(const char* text, int32_t position) {
        ASSERT_EQ(kx::Try(&memory_,
                          [&] {
                              kx::kxInsert(document_, reinterpret_cast<const uint8_t*>(text),
                                           static_cast<int32_t>(std::strlen(text)), position, kx::InsertMode::data, 0,
                                           kx::DrawMode::none);
                          }),
                  FailureCode::none);
    }

    kx::MemoryGlobals memory_{};
    kx::EngineGlobals globals_{};
    kx::Shape area_ = nullptr;
    kx::DocumentRef document_ = nullptr;
};

TEST_F(HostDocument, TextGoesInAndComesOut) {
    Insert("world", 0);
    // Position 0 puts this in front of the first insertion, giving "hello world": 6 + 5 = 11
    // bytes.
    Insert("hello ", 0);
    EXPECT_EQ(kx::kxTextSize(document_), 11);

    // The end offset is excluded, so this takes "hello " with its space and leaves the 5 bytes of
    // "world".
    const kx::OffsetPair hello{0, 6};
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxDelete(document_, &hello, kx::DrawMode::none); }), FailureCode::none);
    EXPECT_EQ(kx::kxTextSize(document_), 5);
}

TEST_F(HostDocument, ACharacterFormatCoversItsRangeOnly) {
    Insert("plain bold plain", 0);
    kx::StyleInfo bigger{};
    kx::StyleInfo mask{};
    bigger.pointSize = kx::ToFixed(20);
    // The mask names the fields to change: all bits set for the size, zero for the rest.
    std::memset(&mask.pointSize, 0xFF, sizeof mask.pointSize);
    // In "plain bold plain" the word "bold" fills bytes 6 to 9.
    const kx::OffsetPair word{6, 10};
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxSetStyleInfo(document_, &word, &bigger, &mask, kx::DrawMode::none); }),
              FailureCode::none);

    kx::StyleInfo read{};
    kx::StyleInfo agreed{};
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxGetStyleInfo(document_, &word, 0, &read, &agreed); }), FailureCode::none);
    EXPECT_EQ(read.pointSize, kx::ToFixed(20));
    // Read back, a field with all its bits set, -1 as a signed number, means the whole range
    // agrees on it.
    EXPECT_EQ(agreed.pointSize, -1);

    // Over the whole text the sizes differ, so the mask says they do not agree.
    const kx::OffsetPair all{0, 16};
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxGetStyleInfo(document_, &all, 0, &read, &agreed); }), FailureCode::none);
    EXPECT_EQ(agreed.pointSize, 0);
}

TEST_F(HostDocument, ParagraphFormatsAndTabStops) {
    Insert("one\rtwo\r", 0);
    kx::ParInfo indented{};
    kx::ParInfo mask{};
    indented.leftIndent = 30;
    std::memset(&mask.leftIndent, 0xFF, sizeof mask.leftIndent);
    // A carriage return ends a paragraph, so "two" begins at 4; a single character is enough to
    // name its paragraph.
    const kx::OffsetPair second{4, 5};
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxSetParInfo(document_, &second, &indented, &mask, kx::DrawMode::none); }),
              FailureCode::none);

    kx::ParInfo read{};
    kx::ParInfo agreed{};
    // Reading the first paragraph as well shows that the indent stayed out of it.
    const kx::OffsetPair first{0, 1};
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxGetParInfo(document_, &first, 0, &read, &agreed); }), FailureCode::none);
    EXPECT_EQ(read.leftIndent, 0);
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxGetParInfo(document_, &second, 0, &read, &agreed); }), FailureCode::none);
    EXPECT_EQ(read.leftIndent, 30);

    kx::TabStop stop{};
    stop.kind = static_cast<int32_t>(kx::TabKind::left);
    stop.position = 100;
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxSetTab(document_, &second, &stop, kx::DrawMode::none); }),
              FailureCode::none);
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxGetParInfo(document_, &second, 0, &read, &agreed); }), FailureCode::none);
    // An ASSERT, because the first tab entry is worth reading only if the count says it is there.
    ASSERT_EQ(read.tabCount, 1);
    EXPECT_EQ(read.tabs[0].position, 100);
}

TEST_F(HostDocument, ParagraphsAreCountedAndFound) {
    // The paragraphs start at 0, 6 and 13. The last one counts although no carriage return ends
    // it, and paragraph numbers begin at 1.
    Insert("first\rsecond\rthird", 0);
    EXPECT_EQ(kx::kxNumPars(document_), 3);
    EXPECT_EQ(kx::kxOffsetToParNum(document_, 0), 1);
    EXPECT_EQ(kx::kxOffsetToParNum(document_, 8), 2);
    int32_t begin = -1;
    int32_t end = -1;
    kx::kxParNumToOffset(document_, 3, &begin, &end);
    EXPECT_EQ(begin, 13);
    // Each paragraph is short enough for one line on the 600 wide page, so lines and paragraphs
    // match here; offset 9 lies in "second", whose line starts at 6.
    EXPECT_EQ(kx::kxNumLines(document_), 3);
    kx::kxFindLine(document_, 9, &begin, &end);
    EXPECT_EQ(begin, 6);
}

}  // namespace
