// The document the scrolling tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kxtext/document.h"
#include "layout/area_shapes.h"
#include "layout/layout_probe.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {

// 300 bytes in lines of ten 10-unit cells: 30 lines, the text 300 high and 100 wide, seen through a view
// 100 high and 50 wide. The farthest positions are 200 down and 50 across.
class ScrollTest : public DocumentFixture {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        globals.defaultPar.procs.buildLineProc = GridLineBuilder;
    }
    void SetUp() override {
        DocumentFixture::SetUp();
        Shape visible = MakeShape(&memory, {{0, 0, 100, 50}});
        Shape page = MakeShape(&memory, {{0, 0, 1000, 100}});
        kxSetAreas(document, visible, page, nullptr);
        kxDisposeShape(visible);
        kxDisposeShape(page);
        Insert(std::string(300, 'x'), 0);
        DocumentRecord* const record = Record();
        LayOutAll(record);
        const Rectangle bounds = record->textBounds;
        Release();
        ASSERT_EQ(bounds.bottom, 300);
        ASSERT_EQ(bounds.right, 100);
    }
    Point Position() {
        Point position{};
        kxGetScrollPosition(document, &position);
        return position;
    }
    Point DrawOrigin() {
        const Point origin = Record()->drawOrigin;
        Release();
        return origin;
    }
};

}  // namespace kx::testing
