/*
 * Checks that containers and exclusions keep their host values and anchors in step while
 * rectangles are inserted, swapped and removed. Rectangles are written top, left, bottom, right,
 * and are numbered from 1; an insertion names the number it goes after, so 0 puts it in front. The
 * fixture's helpers copy lists out of the document record, so that the tests can compare plain
 * vectors. Every Record() is paired with a Release(), also inside the helpers.
 */
#include "document/areas/exclusions.h"

#include <gtest/gtest.h>

#include <vector>

#include "kxtext/text.h"
#include "layout/area_shapes.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx {

// Anchors are compared by what they say.
inline bool operator==(const AreaAnchor& a, const AreaAnchor& b) {
    // The third member is left out of the comparison, so the 0 written for it in the expected
    // lists proves nothing about it. The operator stands in the namespace of AreaAnchor because
    // std::vector's comparison finds it there by argument-dependent lookup.
    return a.offset == b.offset && a.rectNumber == b.rectNumber;
}

}  // namespace kx

namespace kx::testing {
namespace {

class ExclusionsTest : public DocumentFixture {
protected:
    // The anchors are copied while their block is in use; the span must not be read after
    // UnuseMemory.
    std::vector<AreaAnchor> Anchors() {
        DocumentRecord* const record = Record();
        const std::span anchors = UseRecords<AreaAnchor>(record->areaAnchors);
        std::vector<AreaAnchor> copy(anchors.begin(), anchors.end());
        UnuseMemory(record->areaAnchors);
        Release();
        return copy;
    }
    // Replaces the whole list directly, without kxAnchorExclusion, so a test can set offsets and
    // rectangle numbers that the call would not produce. The size is given in anchors, not bytes.
    void SetAnchors(std::initializer_list<AreaAnchor> anchors) {
        DocumentRecord* const record = Record();
        SetMemorySize(record->areaAnchors, static_cast<int32_t>(anchors.size()));
        std::ranges::copy(anchors, UseRecords<AreaAnchor>(record->areaAnchors).begin());
        UnuseMemory(record->areaAnchors);
        Release();
    }
    std::vector<Rectangle> Exclusions() {
        std::vector<Rectangle> rects;
        for (int32_t n = 1; n <= kxNumExclusions(document); ++n) {
            kxGetExclusion(document, n, 0, 0, &rects.emplace_back());
        }
        return rects;
    }
    int32_t Changes() {
        const int32_t count = Record()->changeCount;
        Release();
        return count;
    }
};

// The second rectangle goes in after number 1 and the first one after 0, so the values read 33,
// 11, 22 from the front.
TEST_F(ExclusionsTest, ContainerValuesMoveWithTheirRectangles) {
    SetAreas(&memory, document, {{0, 0, 100, 100}});
    EXPECT_EQ(kxNumContainers(document), 1);
    EXPECT_EQ(kxGetContainerRefCon(document, 1), 0);  // brought in step with a zero value
    kxSetContainerRefCon(document, 1, 11);
    const Rectangle second{0, 200, 100, 300};
    const Rectangle first{0, -100, 100, 0};
    kxInsertContainer(document, &second, 1, 22, DrawMode::none);
    kxInsertContainer(document, &first, 0, 33, DrawMode::none);
    ASSERT_EQ(kxNumContainers(document), 3);
    Rectangle rect{};
    kxGetContainer(document, 1, 0, 0, &rect);
    EXPECT_EQ(rect, first);
    EXPECT_EQ(kxGetContainerRefCon(document, 1), 33);
    EXPECT_EQ(kxGetContainerRefCon(document, 2), 11);
    EXPECT_EQ(kxGetContainerRefCon(document, 3), 22);

    // The values follow the swap and the removal: 33, 11, 22 becomes 22, 11, 33, and without its
    // middle container 22, 33.
    kxSwapContainers(document, 1, 3, DrawMode::none);
    kxGetContainer(document, 1, 0, 0, &rect);
    EXPECT_EQ(rect, second);
    EXPECT_EQ(kxGetContainerRefCon(document, 1), 22);
    kxRemoveContainer(document, 2, DrawMode::none);
    EXPECT_EQ(kxNumContainers(document), 2);
    EXPECT_EQ(kxGetContainerRefCon(document, 2), 33);
    Rectangle bounds{};
    // The bounds span the gap between the two containers left: from -100, the left of one, to 300,
    // the right of the other.
    kxAreaBounds(document, &bounds, nullptr);
    EXPECT_EQ(bounds, (Rectangle{0, -100, 100, 300}));
    // Numbers outside the containers change nothing.
    kxRemoveContainer(document, 5, DrawMode::none);
    EXPECT_EQ(kxGetContainerRefCon(document, 0), 0);
    EXPECT_EQ(kxNumContainers(document), 2);
}

// The draw origin is added to a point on its way into the document and taken from a rectangle on
// its way out: h 70 + 50 is 120, and the container's left of 100 comes back as 50.
TEST_F(ExclusionsTest, ContainerHitTestsTakeTheDrawOrigin) {
    SetAreas(&memory, document, {{0, 0, 100, 100}, {0, 100, 100, 200}});
    Record()->drawOrigin = {0, 50};
    Release();
    const Point point{10, 70};  // document h 120: the second container
    EXPECT_EQ(kxPtInContainer(document, &point, nullptr), 2);
    Rectangle rect{};
    kxGetContainer(document, 2, 1, 0, &rect);
    EXPECT_EQ(rect, (Rectangle{0, 50, 100, 150}));
    // h 10 + 50 lies within the first container, so it is v 200, below both, that makes this a
    // miss.
    const Point outside{200, 10};
    EXPECT_EQ(kxPtInContainer(document, &outside, nullptr), 0);
}

// Area indexes count from 0 and container numbers from 1. The answer is the offset from which
// layout is needed: 5, the length of "hello", means no block is affected, and 0 is the start of
// the only block.
TEST_F(ExclusionsTest, ContainerChangesLayOutFromTheBlockThatReachesThem) {
    SetAreas(&memory, document, {{0, 0, 100, 100}, {0, 100, 100, 200}, {0, 200, 100, 300}});
    Insert("hello", 0);
    DocumentRecord* const record = Record();
    // This refers into the block list itself, so both changes are made before the list is
    // released.
    TextBlock& block = UseRecords<TextBlock>(record->textBlocks)[0];
    Clear(block.flags, TextBlockFlags::needsLayout);
    block.endPoint.areaIndex = 0;  // the text ends in container 1
    UnuseMemory(record->textBlocks);
    // Each call marks blocks for layout, which the next would find: ask the narrowest question first.
    EXPECT_EQ(kxInvalidateFromContainer(record, 3), 5);  // nothing reaches container 2
    EXPECT_EQ(kxInvalidateFromContainer(record, 2), 0);
    EXPECT_EQ(kxInvalidateFromContainer(record, 1), 0);
    EXPECT_TRUE(Has(record->device.changeFlags, DeviceChangeFlags::pageArea));
    Release();
}

TEST_F(ExclusionsTest, InsertingAndRemovingRenumbersAnchors) {
    const Rectangle a{0, 0, 10, 10};
    const Rectangle b{20, 0, 30, 10};
    const Rectangle c{40, 0, 50, 10};
    EXPECT_EQ(kxNumExclusions(document), 0);
    const int32_t changes = Changes();
    kxInsertExclusion(document, &a, 0, 1, DrawMode::none);  // the empty area takes it
    kxInsertExclusion(document, &c, 1, 3, DrawMode::none);
    SetAnchors({{0, 1, 0}, {0, 2, 0}});
    // Going in after number 1, b becomes number 2 and c number 3. The anchor on 2 therefore moves
    // to 3, while the anchor on 1 stays.
    kxInsertExclusion(document, &b, 1, 2, DrawMode::none);
    EXPECT_EQ(Changes(), changes + 3);
    EXPECT_EQ(Exclusions(), (std::vector<Rectangle>{a, b, c}));
    EXPECT_EQ(Anchors(), (std::vector<AreaAnchor>{{0, 1, 0}, {0, 3, 0}}));
    EXPECT_EQ(kxGetExclusionRefCon(document, 2), 2);
    EXPECT_EQ(kxGetExclusionRefCon(document, 3), 3);

    SetAnchors({{0, 1, 0}, {0, 2, 0}, {4, 3, 0}});
    // The anchor of the removed rectangle goes with it, and the one on number 3 drops to 2, still
    // naming c.
    kxRemoveExclusion(document, 2, DrawMode::none);
    EXPECT_EQ(Exclusions(), (std::vector<Rectangle>{a, c}));
    EXPECT_EQ(Anchors(), (std::vector<AreaAnchor>{{0, 1, 0}, {4, 2, 0}}));
    EXPECT_EQ(kxGetExclusionRefCon(document, 2), 3);

    // Host values move with the rectangles but anchors do not: the anchor at offset 4 still says
    // 2, which is now a.
    kxSwapExclusions(document, 1, 2, DrawMode::none);
    EXPECT_EQ(Exclusions(), (std::vector<Rectangle>{c, a}));
    EXPECT_EQ(kxGetExclusionRefCon(document, 1), 3);
    EXPECT_EQ(Anchors(), (std::vector<AreaAnchor>{{0, 1, 0}, {4, 2, 0}}));  // anchors keep their numbers

    kxRemoveExclusion(document, 1, DrawMode::none);
    // Number 1 again, because the remaining rectangle moved down when the first was removed.
    kxRemoveExclusion(document, 1, DrawMode::none);
    EXPECT_EQ(kxNumExclusions(document), 0);
    EXPECT_TRUE(Anchors().empty());
    DocumentRecord* const record = Record();
    EXPECT_EQ(GetMemorySize(record->excludeRefCons), 0);
    EXPECT_TRUE(ShapeIsEmpty(record->excludeArea));
    Release();
}

// Both rectangles of the shape go in front, so a moves from 1 to 3 and takes its anchor and its
// value 5 along. The new ones start with the value 0. The shape remains the caller's to dispose
// of, and the exclusions outlive it.
TEST_F(ExclusionsTest, InsertingAShapeShiftsTheLaterRectangles) {
    const Rectangle a{0, 0, 10, 10};
    kxInsertExclusion(document, &a, 0, 5, DrawMode::none);
    SetAnchors({{0, 1, 0}});
    Shape shape = MakeShape(&memory, {{20, 0, 30, 10}, {40, 0, 50, 10}});
    kxInsertExclusionShape(document, 0, shape, DrawMode::none);
    kxDisposeShape(shape);
    EXPECT_EQ(Exclusions(), (std::vector<Rectangle>{{20, 0, 30, 10}, {40, 0, 50, 10}, a}));
    EXPECT_EQ(Anchors(), (std::vector<AreaAnchor>{{0, 3, 0}}));
    EXPECT_EQ(kxGetExclusionRefCon(document, 1), 0);
    EXPECT_EQ(kxGetExclusionRefCon(document, 3), 5);
}

// "first" and its return fill offsets 0 to 5, so the second paragraph starts at 6, and the third
// at 23. Offsets 10 and 14 both tie to 6, and the second call replaces the first anchor instead of
// adding another.
TEST_F(ExclusionsTest, AnchorsTieToTheParagraphStart) {
    Insert("first\rsecond paragraph\rthird", 0);
    const Rectangle a{0, 0, 10, 10};
    kxInsertExclusion(document, &a, 0, 0, DrawMode::none);
    EXPECT_EQ(kxExclusionAnchorOffset(document, 1), -1);
    EXPECT_EQ(kxAnchorExclusion(document, 10, 1, DrawMode::none), 6);
    EXPECT_EQ(kxAnchorExclusion(document, 14, 1, DrawMode::none), 6);
    EXPECT_EQ(Anchors(), (std::vector<AreaAnchor>{{6, 1, 0}}));
    EXPECT_EQ(kxExclusionAnchorOffset(document, 1), 6);
    // A rectangle that does not exist gets no anchor.
    EXPECT_EQ(kxAnchorExclusion(document, 25, 7, DrawMode::none), 23);
    EXPECT_EQ(Anchors().size(), 1u);

    // While a nested text is current, the anchor is reported as -1. This statement calls Record()
    // twice, hence the two releases after it.
    Record()->currentNestedText = reinterpret_cast<NestedTextRef>(Record()->docRef);
    Release();
    Release();
    EXPECT_EQ(kxExclusionAnchorOffset(document, 1), -1);
    Record()->currentNestedText = nullptr;
    Release();

    kxRemoveExclusionAnchor(document, 1);
    EXPECT_TRUE(Anchors().empty());
    kxRemoveExclusionAnchor(document, 1);  // none left: nothing happens

    // One exclusion exists, so only number 1 is valid: 0 lies below the range and 9 beyond it.
    SetAnchors({{0, 1, 0}, {5, 0, 0}, {6, 9, 0}});
    DropBadAreaAnchors(Record());
    Release();
    EXPECT_EQ(Anchors(), (std::vector<AreaAnchor>{{0, 1, 0}}));
}

// The embed's procedure is a plain function with no argument for the test's own data, so it finds
// the list through this pointer, which is set only while the test runs.
std::vector<FloatingEmbedVerb>* embedVerbs = nullptr;

int32_t RecordEmbed(DocumentRecord*, FloatingEmbed*, Rectangle*, Point*, FloatingEmbedVerb verb) {
    embedVerbs->push_back(verb);
    return 0;
}

TEST_F(ExclusionsTest, RemovingReleasesTheFloatingEmbed) {
    std::vector<FloatingEmbedVerb> verbs;
    embedVerbs = &verbs;
    DocumentRecord* const record = Record();
    record->attributes2 |= DocumentAttribute2::hasFloatingEmbeds;
    MemoryRef embed = kxAllocateNewRef(&memory, sizeof(FloatingEmbed), 1, 0, true);
    static_cast<FloatingEmbed*>(UseMemory(embed))->proc = &RecordEmbed;
    UnuseMemory(embed);
    Release();
    const Rectangle a{0, 0, 10, 10};
    // The embed travels as the exclusion's host value, and with hasFloatingEmbeds set the removal
    // treats that value as an embed. The single verb expected also shows that inserting calls the
    // procedure for nothing.
    kxInsertExclusion(document, &a, 0, reinterpret_cast<HostValue>(embed), DrawMode::none);
    kxRemoveExclusion(document, 1, DrawMode::none);
    // The fixture's leak check shows that the embed's block was freed.
    EXPECT_EQ(verbs, (std::vector<FloatingEmbedVerb>{FloatingEmbedVerb::release}));
    // The list is local to this test, so the pointer must not outlive it.
    embedVerbs = nullptr;
}

}  // namespace
}  // namespace kx::testing
