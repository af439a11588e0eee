// Preparing a print device over the stand-in, whose device contexts can have a printer's resolution.
#include <windows.h>

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "layout/area_shapes.h"
#include "layout/layout_probe.h"
#include "layout/print.h"
#include "memory/records.h"
#include "platform/windows/devices.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Thirty blocks of ten 10-unit lines: each block is 100 high.
class PrintDeviceTest : public DocumentFixture {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        globals.defaultPar.procs.buildLineProc = GridLineBuilder;
        globals.maxBlockSize = 100;
    }
    void SetUp() override {
        DocumentFixture::SetUp();
        SetAreas(&memory, document, {{0, 0, 100000, 100}});
        Insert(std::string(3000, 'x'), 0);
        printer = headless::CreateTestDC(300, 600, 2400, 3300);
        kxInitDeviceRecord(&globals, nullptr, printer, &printRecord);
    }
    void TearDown() override {
        kxCloseDevice(&globals, &printRecord);
        DeleteDC(printer);
        DocumentFixture::TearDown();
    }
    static bool NeedsLayout(const TextBlock& block) {
        return Has(block.flags, TextBlockFlags::needsLayout | TextBlockFlags::forceLayout);
    }

    HDC printer = nullptr;
    DeviceRecord printRecord{};
};

TEST_F(PrintDeviceTest, PreparingLendsTheDocumentContextLaysOutAPageAndMapsThePrinter) {
    DocumentRecord* const record = Record();
    ASSERT_EQ(GetMemorySize(record->textBlocks), 30);
    record->resolution = JoinHalves(72, 72);
    printRecord.resolution = 0;
    const int32_t usesBefore = record->device.useCount;
    const Rectangle page{0, 0, 250, 500};

    kxPreparePrintDevice(record, &printRecord, 550, &page);
    EXPECT_EQ(record->device.useCount, usesBefore + 1);
    EXPECT_NE(printRecord.lentDC, nullptr);
    EXPECT_EQ(printRecord.lentDC, record->device.dc);
    // The printer's resolution: vertical in the high half, horizontal in the low, as every resolution word.
    EXPECT_EQ(printRecord.resolution, JoinHalves(600, 300));
    const headless::Mapping mapping = headless::MappingOf(printer);
    EXPECT_EQ(mapping.mode, MM_ISOTROPIC);
    EXPECT_EQ(mapping.windowExtent.cx, 72);
    EXPECT_EQ(mapping.viewportExtent.cx, 300);  // the horizontal resolution (isotropic: y follows x)
    // From block 5 (which holds offset 550) on, blocks 6, 7 and 8 add up to the page's 250.
    const std::span blocks = UseRecords<TextBlock>(record->textBlocks);
    for (size_t at = 5; at <= 8; ++at) EXPECT_FALSE(NeedsLayout(blocks[at])) << at;
    EXPECT_TRUE(NeedsLayout(blocks[9]));
    UnuseMemory(record->textBlocks);

    kxReleasePrintDevice(record, &printRecord);
    EXPECT_EQ(record->device.useCount, usesBefore);
    EXPECT_EQ(printRecord.lentDC, nullptr);

    // A resolution already set is kept.
    printRecord.resolution = JoinHalves(150, 150);
    kxPreparePrintDevice(record, &printRecord, 0, &page);
    EXPECT_EQ(printRecord.resolution, JoinHalves(150, 150));
    EXPECT_EQ(headless::MappingOf(printer).viewportExtent.cx, 150);
    kxReleasePrintDevice(record, &printRecord);
    Release();
}

// Printing into the document's own device lays the text out for the print context it holds, but leaves the
// mapping of its own context alone.
TEST_F(PrintDeviceTest, TheDocumentsOwnDeviceKeepsItsMapping) {
    DocumentRecord* const record = Record();
    const DeviceContext own = UseDeviceDC(&record->device);
    const Rectangle page{0, 0, 100, 500};
    kxPreparePrintDevice(record, &record->device, 0, &page);
    EXPECT_EQ(headless::MappingOf(own).mode, MM_TEXT);
    kxReleasePrintDevice(record, &record->device);
    UnuseDeviceDC(&record->device);
    const std::span blocks = UseRecords<TextBlock>(record->textBlocks);
    EXPECT_FALSE(NeedsLayout(blocks[1]));
    EXPECT_TRUE(NeedsLayout(blocks[2]));
    UnuseMemory(record->textBlocks);
    Release();
}

// Whichever allocation fails while a page prints (the text laid out already), the lent use goes back, the
// printing attribute is cleared and nothing is left in use; the failure reaches the caller's frame.
TEST_F(PrintDeviceTest, AFailureWhilePrintingPutsTheDevicesBack) {
    const Rectangle page{0, 0, 250, 500};
    DocumentRecord* record = Record();
    const int32_t usesBefore = record->device.useCount;
    Release();
    const int32_t expected = kxPrintPage(document, &printRecord, 550, &page, DrawMode::none);
    ASSERT_GT(expected, 550);
    bool printed = false;
    int32_t failed = 0;
    for (int32_t successes = 0; !printed && successes < 400; ++successes) {
        headless::FailAllocationAfter(successes, -1);
        int32_t next = 0;
        const FailureCode failure =
            Try(&memory, [&] { next = kxPrintPage(document, &printRecord, 550, &page, DrawMode::none); });
        headless::StopFailingAllocations();
        printed = failure == FailureCode::none;
        if (!printed) {
            EXPECT_EQ(failure, FailureCode::outOfMemory);
            ++failed;
        }
        if (printed) EXPECT_EQ(next, expected);
        record = Record();
        EXPECT_EQ(record->device.useCount, usesBefore) << successes;
        EXPECT_FALSE(Has(record->attributes, DocumentAttribute::printing)) << successes;
        Release();
        EXPECT_EQ(printRecord.lentDC, nullptr) << successes;
    }
    EXPECT_TRUE(printed);
    EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace kx::testing
