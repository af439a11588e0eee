#include "layout/hit_test_fixture.h"

namespace kx::testing {
namespace {

TEST_F(HitTest, PageUnderAPointOnPagesDownAndAcross) {
    SetAreas(&memory, document, {{0, 0, 1000, 400}});
    SetPages(DocInfoFlags::pagesRepeatDown, 20, 0);
    SetTextBottom(3000);
    Point offset{};
    int32_t pitchH = -1;
    int32_t pitchV = -1;
    const Point point{2100, 10};
    EXPECT_EQ(kxPageAtPoint(document, &point, &offset, &pitchH, &pitchV, nullptr, 0), 2);
    EXPECT_EQ(offset, (Point{2040, 0}));
    EXPECT_EQ(pitchV, 1020);
    EXPECT_EQ(pitchH, 0);

    // The page is found no lower than the text reaches (plus the gap): 0 + 500 + 20 - 1 lies on page 0.
    SetTextBottom(500);
    const Point below{5000, 10};
    EXPECT_EQ(kxPageAtPoint(document, &below, nullptr, nullptr, nullptr, nullptr, 0), 0);

    SetPages(DocInfoFlags::pagesRepeatAcross, 0, 100);
    const Point right{10, 1250};
    EXPECT_EQ(kxPageAtPoint(document, &right, &offset, &pitchH, &pitchV, nullptr, 0), 2);
    EXPECT_EQ(offset, (Point{0, 1000}));
    EXPECT_EQ(pitchV, 0);

    // A gap that swallows the page leaves a pitch of 1, never 0 or less.
    SetPages(DocInfoFlags::pagesRepeatAcross, 0, -600);
    EXPECT_EQ(kxPageAtPoint(document, &right, &offset, &pitchH, nullptr, nullptr, 0), 1250);
    EXPECT_EQ(pitchH, 1);
}

TEST_F(HitTest, PointInViewBetweenPagesAndAroundTheText) {
    SetAreas(&memory, document, {{0, 0, 1000, 400}});
    Shape visible = MakeShape(&memory, {{0, 0, 300, 300}});
    kxSetAreas(document, visible, nullptr, nullptr);
    kxDisposeShape(visible);
    SetPages(DocInfoFlags::pagesRepeatDown, 20, 0);
    // The text is laid out, so that the text bottom set here stands.
    LayOutAll(Record());
    Release();
    SetTextBottom(3000);

    const Point gap{1010, 10};
    const ViewHit inGap = kxPtInView(document, &gap, nullptr);
    EXPECT_TRUE(Has(inGap, ViewHit::betweenPages));
    EXPECT_FALSE(Has(inGap, ViewHit::inPageArea));
    EXPECT_FALSE(Has(inGap, ViewHit::inVisibleArea));

    const Point onPage{1030, 10};
    const ViewHit inPage = kxPtInView(document, &onPage, nullptr);
    EXPECT_TRUE(HasAll(inPage, ViewHit::inPageArea | ViewHit::aboveTextBottom));
    EXPECT_FALSE(Has(inPage, ViewHit::betweenPages));

    const Point inView{10, 10};
    EXPECT_TRUE(Has(kxPtInView(document, &inView, nullptr), ViewHit::inVisibleArea));
    const Point farBelow{3100, 500};
    const ViewHit outside = kxPtInView(document, &farBelow, nullptr);
    EXPECT_TRUE(HasAll(outside, ViewHit::belowText | ViewHit::rightOfText));
    EXPECT_FALSE(Has(outside, ViewHit::aboveTextBottom));
}

// Text inserted without drawing has not been laid out; the answer is that of the text all the same.
TEST_F(HitTest, PointInViewLaysOutAStaleTextFirst) {
    SetAreas(&memory, document, {{10, 10, 110, 290}});
    Shape visible = MakeShape(&memory, {{10, 10, 110, 290}});
    kxSetAreas(document, visible, nullptr, nullptr);
    kxDisposeShape(visible);
    std::string text = "abc";
    for (int line = 1; line < 20; ++line) text += "\rabc";
    Insert(text, 0);
    // Twenty grid lines from the page top: the text ends at 10 + 20 * 10.
    const Point onFirstLine{15, 15};
    const ViewHit first = kxPtInView(document, &onFirstLine, nullptr);
    EXPECT_TRUE(HasAll(first, ViewHit::inVisibleArea | ViewHit::inPageArea | ViewHit::aboveTextBottom));
    EXPECT_FALSE(Has(first, ViewHit::belowText | ViewHit::aboveText));
    const Point onLastLine{10 + 20 * gridCell - 1, 15};
    EXPECT_TRUE(Has(kxPtInView(document, &onLastLine, nullptr), ViewHit::aboveTextBottom));
    const Point belowTheText{10 + 20 * gridCell, 15};
    const ViewHit below = kxPtInView(document, &belowTheText, nullptr);
    EXPECT_TRUE(Has(below, ViewHit::belowText));
    EXPECT_FALSE(Has(below, ViewHit::aboveTextBottom));
}

TEST_F(HitTest, WindowPointsFollowTheDrawOriginAndTheDeviceOrigin) {
    DocumentRecord* const record = Record();
    record->drawOrigin = {100, 20};
    record->device.origin = {5, 3};
    const Point window{10, 10};
    const Point extra{1, 2};
    Point out{};
    kxWindowToDocumentPoint(record, &window, &extra, &out);
    Release();
    EXPECT_EQ(out, (Point{106, 29}));
}

}  // namespace
}  // namespace kx::testing
