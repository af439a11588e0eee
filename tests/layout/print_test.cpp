#include "layout/print.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "layout/area_shapes.h"
#include "layout/layout_probe.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Lines of ten 10-unit cells, 10 high.
class PrintTest : public DocumentFixture {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        globals.defaultPar.procs.buildLineProc = GridLineBuilder;
    }
    void SetUp() override {
        DocumentFixture::SetUp();
        SetAreas(&memory, document, {{0, 0, 100000, 100}});
    }
    void LayOut() {
        DocumentRecord* const record = Record();
        LayOutAll(record);
        Release();
    }
};

TEST_F(PrintTest, SettingTheSameDeviceTwiceChangesOnlyOnce) {
    Insert("abc", 0);
    LayOut();
    HDC const dc = CreateCompatibleDC(nullptr);
    auto* const printer = reinterpret_cast<DeviceContext>(dc);
    EXPECT_EQ(kxSetPrintDevice(document, printer), 1);
    DocumentRecord* record = Record();
    EXPECT_TRUE(Has(UseRecords<TextBlock>(record->textBlocks)[0].flags, TextBlockFlags::needsLayout));
    UnuseMemory(record->textBlocks);
    LayOutAll(record);
    Release();

    EXPECT_EQ(kxSetPrintDevice(document, printer), 0);
    record = Record();
    EXPECT_FALSE(Has(UseRecords<TextBlock>(record->textBlocks)[0].flags, TextBlockFlags::needsLayout));
    UnuseMemory(record->textBlocks);
    Release();
    EXPECT_EQ(kxGetPrintDevice(document), printer);
    EXPECT_EQ(kxSetPrintDevice(document, nullptr), 1);
    DeleteDC(dc);
}

TEST_F(PrintTest, LineTopIsTheTopOfTheLineHoldingTheOffset) {
    Insert(std::string(35, 'x'), 0);
    LayOut();
    DocumentRecord* const record = Record();
    EXPECT_EQ(kxLineTopAtOffset(record, 0), 0);
    EXPECT_EQ(kxLineTopAtOffset(record, 15), 10);  // in the middle of the second line
    EXPECT_EQ(kxLineTopAtOffset(record, 20), 20);
    EXPECT_EQ(kxLineTopAtOffset(record, 35), 30);
    Release();
}

TEST_F(PrintTest, ATextThatFitsTakesOnePage) {
    Insert(std::string(35, 'x'), 0);
    const Rectangle page{0, 0, 100, 100};
    EXPECT_EQ(kxPrintPage(document, nullptr, 0, &page, DrawMode::none), 0);
    EXPECT_EQ(kxCountPrintPages(document, &page), 1);
    EXPECT_EQ(kxPrintPageStart(document, 2, &page), 0);
    EXPECT_EQ(kxPrintPageStart(document, 1, &page), 0);
}

// Page by page, the breaks cover every line exactly once: each page starts on a line start where the one before
// stopped, every line's start lies on exactly one page, and the pages together end at the text's end.
TEST_F(PrintTest, PagesCoverEveryLineExactlyOnce) {
    Insert(std::string(1000, 'x'), 0);  // 100 lines
    LayOut();
    const Rectangle page{50, 20, 50 + 60, 120};  // room for six lines
    std::vector<int32_t> starts{0};
    for (int32_t next = kxPrintPage(document, nullptr, 0, &page, DrawMode::none); next != 0;
         next = kxPrintPage(document, nullptr, next, &page, DrawMode::none)) {
        ASSERT_GT(next, starts.back());
        ASSERT_LT(starts.size(), 100u);
        starts.push_back(next);
    }
    EXPECT_EQ(static_cast<int32_t>(starts.size()), kxCountPrintPages(document, &page));
    for (size_t at = 0; at < starts.size(); ++at) {
        EXPECT_EQ(starts[at] % 10, 0) << "page " << at + 1 << " starts inside a line";
        EXPECT_EQ(kxPrintPageStart(document, static_cast<int32_t>(at + 1), &page), starts[at]);
        if (at > 0) {
            EXPECT_EQ(starts[at] - starts[at - 1], 60) << "page " << at;
        }
    }
    EXPECT_EQ(starts.size(), 17u);  // 16 pages of six lines and one of four
}

}  // namespace
}  // namespace kx::testing
