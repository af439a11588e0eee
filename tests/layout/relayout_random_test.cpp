// Random edits laid out in place must give the lines a fresh layout of the same text gives: the tail rebuild
// after an edit, the shift of the blocks below it and the continued lines across blocks all have to agree
// with building everything again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "layout/layout_probe.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

struct Line {
    int32_t offset;
    Rectangle bounds;
    LinePointFlags flags;
    friend bool operator==(const Line&, const Line&) = default;
};

// With `ownProcedures` the engine's own line builder and fit step lay the text out, measured by the device;
// else the grid builder, whose lines are simple to reason about.
class RelayoutRandomTest : public DocumentFixture, public ::testing::WithParamInterface<bool> {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        if (!GetParam()) {
            globals.defaultPar.procs.buildLineProc = GridLineBuilder;
            globals.defaultDocProcs.fitLineProc = [](DocumentRecord*, LineLayoutContext*) -> Bool16 { return 1; };
        }
        globals.maxBlockSize = 24;
    }
    void SetUp() override {
        EngineFixture::SetUp();
        const Rectangle page{0, 0, 100000, 80};
        Shape shape = kxRectToShape(&memory, &page);
        document = kxNew(&globals, DefaultDeviceWindow(), nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
    }

    std::vector<Line> Lines(DocumentRecord* doc) {
        std::vector<Line> lines;
        for (const ProbedPoint& point : ProbePoints(doc)) lines.push_back({point.offset, point.bounds, point.flags});
        return lines;
    }
};

std::string Describe(const std::vector<Line>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += "{" + std::to_string(line.offset) + " " + std::to_string(line.bounds.top) + "," +
                std::to_string(line.bounds.left) + "," + std::to_string(line.bounds.bottom) + "," +
                std::to_string(line.bounds.right) + " " + std::to_string(Raw(line.flags)) + "} ";
    }
    return text;
}

TEST_P(RelayoutRandomTest, EditsLaidOutInPlaceMatchAFreshLayout) {
    std::mt19937 random(20240611);
    const std::string pieces[] = {"ab", "cdefghij", "\r", "klm\rno", "pqrstuvwxyz", "\r\r", "x"};
    int32_t wrapped = 0;
    for (int step = 0; step < 300; ++step) {
        const int32_t length = kxTextSize(document);
        const std::string where = "step " + std::to_string(step);
        if (length > 0 && random() % 3 == 0) {
            const int32_t begin = static_cast<int32_t>(random() % static_cast<uint32_t>(length));
            const int32_t end = begin + 1 + static_cast<int32_t>(random() % 12);
            Delete(begin, std::min(end, length));
        } else {
            const std::string& piece = pieces[random() % std::size(pieces)];
            Insert(piece, static_cast<int32_t>(random() % static_cast<uint32_t>(length + 1)));
        }
        if (length > 600) Delete(0, 200);

        DocumentRecord* const doc = Record();
        LayOutAll(doc);
        ExpectCovered(doc);
        const std::vector<Line> inPlace = Lines(doc);
        MarkAllForLayout(doc);
        LayOutAll(doc);
        const std::vector<Line> fresh = Lines(doc);
        Release();
        ASSERT_EQ(inPlace, fresh) << where << "\nin place: " << Describe(inPlace) << "\nfresh:    " << Describe(fresh);
        ExpectConsistent(document, where);
        for (const Line& line : fresh) wrapped += Has(line.flags, LinePointFlags::paragraphStart) ? 0 : 1;
    }
    EXPECT_GT(wrapped, 0) << "no line was ever broken inside a paragraph";
}

INSTANTIATE_TEST_SUITE_P(Builders, RelayoutRandomTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "EngineProcedures" : "GridBuilder";
                         });

}  // namespace
}  // namespace kx::testing
