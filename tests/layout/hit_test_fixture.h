// The fixtures of the hit tests: documents laid out by the grid line builder (each byte a 10-unit cell), so
// that line records are known whatever the font.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "layout/area_shapes.h"
#include "layout/hit_test.h"
#include "layout/layout_probe.h"
#include "support/consistency.h"

namespace kx::testing {

class HitTest : public DocumentFixture {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        globals.defaultPar.procs.buildLineProc = GridLineBuilder;
    }
    void SetPages(DocInfoFlags flags, int32_t gapV, int32_t gapH) {
        DocumentRecord* const record = Record();
        record->docInfo.flags = flags;
        record->docInfo.pageGapV = gapV;
        record->docInfo.pageGapH = gapH;
        Release();
    }
    void SetTextBottom(int32_t bottom) {
        Record()->textBounds.bottom = bottom;
        Release();
    }
};

// Three lines of ten 10-unit cells on a page area 100 wide.
class PointToOffsetTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        SetAreas(&memory, document, {{0, 0, 1000, 100}});
        Insert(std::string(25, 'b'), 0);
        DocumentRecord* const record = Record();
        LayOutAll(record);
        Release();
    }
    SelectPoint Hit(Point point, PointHitFlags flags = PointHitFlags::noSnap) {
        SelectPoint result{};
        DocumentRecord* const record = Record();
        kxDefaultDocumentPointToOffsetProc(record, &point, flags, &result);
        Release();
        return result;
    }
};

}  // namespace kx::testing
