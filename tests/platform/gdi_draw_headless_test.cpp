// The drawing routines of embeds and borders over the stand-in: what reaches the device context, what is
// recorded instead, and bitmap records whose header does not fit their block.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kxtext/engine.h"
#include "memory/blocks.h"
#include "memory/shape.h"
#include "platform/windows/devices.h"
#include "platform/windows/gdi_draw.h"
#include "support/draw_calls.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

// Sets up an engine, a device record over a test context of 96 by 96 dots per inch and 800 by 600,
// and an empty list of draw calls for each test. Teardown also checks that the test left no GDI
// objects behind.
class GdiDrawTest : public EngineFixture {
protected:
    void StartEngine() override {
        EngineFixture::StartEngine();
        globals.memGlobals = &memory;
        globals.displayDC = GetDC(nullptr);
        // Counted before the test context and the device record exist, so that whatever they and
        // the drawing create must be gone again when StopEngine compares.
        objectsBefore = headless::LiveGdiObjects();
        dc = headless::CreateTestDC(96, 96, 800, 600);
        kxInitDeviceRecord(&globals, nullptr, dc, &device);
        // Calls made while the device was being set up are dropped, so a test sees its own drawing
        // only.
        headless::ClearDrawCalls();
    }
    void StopEngine() override {
        // The device record is closed while the context it was made over still exists. The count
        // is compared last, after everything StartEngine made has been released.
        kxCloseDevice(&globals, &device);
        DeleteDC(dc);
        ReleaseDC(nullptr, globals.displayDC);
        EXPECT_EQ(headless::LiveGdiObjects(), objectsBefore) << "GDI objects leaked";
        EngineFixture::StopEngine();
    }

    // The recorded calls of that name, each as its values.
    static std::vector<std::vector<int32_t>> Calls(const char* name) {
        std::vector<std::vector<int32_t>> found;
        for (const headless::DrawCall& call : DrawCallsNamed(name)) found.push_back(call.values);
        return found;
    }

    // The points of a recorded list after its header.
    static std::vector<Point> PointsOf(MemoryRef list) {
        // The number of points comes from the block's size and not from the header's count: 8
        // bytes of header, then 8 for each point, so 88 bytes hold 10 points.
        const int32_t bytes = GetByteSize(list);
        std::vector<Point> points(static_cast<size_t>((bytes - 8) / 8));
        std::memcpy(points.data(), static_cast<uint8_t*>(UseMemory(list)) + 8, points.size() * sizeof(Point));
        UnuseMemory(list);
        return points;
    }

    // Copies the bytes into a new block, which is out of use when returned. The caller disposes of
    // it.
    MemoryRef Bytes(const void* bytes, int32_t size) {
        const MemoryRef block = kxAllocateNewRef(&memory, 1, size, 0, true);
        std::memcpy(UseMemory(block), bytes, static_cast<size_t>(size));
        UnuseMemory(block);
        return block;
    }

    EngineGlobals globals{};
    DeviceRecord device{};
    HDC dc = nullptr;
    int32_t objectsBefore = 0;
};

TEST_F(GdiDrawTest, LinesAreFilledRectanglesOfTheirWidth) {
    struct Case {
        Point from, to;
        int32_t width;
        std::vector<int32_t> drawn;  // left, top, right, bottom
    };
    // Points are written vertical coordinate first, while the drawn values are left, top, right,
    // bottom. In the first case the line runs from 5 to 50 across at height 10, and width 2 is
    // added past the far end and downwards: right is 50 + 2 and bottom 10 + 2.
    const Case cases[] = {
        {{10, 5}, {10, 50}, 2, {5, 10, 52, 12}},  // horizontal
        {{40, 5}, {10, 5}, 2, {5, 10, 7, 42}},    // vertical, the points in either order
        {{7, 30}, {7, 20}, 0, {20, 7, 31, 8}},    // width 0 draws one pixel
        {{7, 30}, {9, 20}, 1, {20, 7, 31, 8}},    // not axis-aligned: horizontal at from's height
    };
    for (const Case& each : cases) {
        headless::ClearDrawCalls();
        DrawDeviceLine(&device, &each.from, &each.to, 0x00123456, each.width);
        const auto drawn = Calls("Rectangle");
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0], each.drawn);
    }
    // While a highlight shape is collected, the line goes into it.
    device.hiliteShape = kxRectToShape(&memory, nullptr);
    headless::ClearDrawCalls();
    const Point from{10, 5}, to{10, 50};
    DrawDeviceLine(&device, &from, &to, 0, 2);
    EXPECT_TRUE(headless::DrawCalls().empty());
    Rectangle bounds;
    GetShapeBounds(device.hiliteShape, &bounds);
    // The same area as the first case above, now in the order top, left, bottom, right.
    EXPECT_EQ(bounds, (Rectangle{10, 5, 12, 52}));
    // The test made this shape, so it disposes of it and clears the field, leaving the device no
    // pointer to a shape that is gone.
    kxDisposeShape(device.hiliteShape);
    device.hiliteShape = nullptr;
}

TEST_F(GdiDrawTest, OnlyPlainFramesAndFillsDrawAndRecordingTakesTheirSides) {
    const Rectangle box{10, 20, 30, 60};
    // With no recording under way, none of these kinds reaches the context, whether for a frame or
    // for a fill.
    for (const auto kind : {FrameKind{1}, FrameKind{2}, FrameKind::notRecorded}) {
        FrameDeviceRect(&device, &box, 3, kind, 4);
        FillRectColor(&device, &box, 0, kind, 0x00FF00);
    }
    EXPECT_TRUE(headless::DrawCalls().empty());
    FrameDeviceRect(&device, &box, 3, FrameKind::plain, 4);
    FillRectColor(&device, &box, 0, FrameKind::plain, 0x7F00FF00);
    ASSERT_EQ(Calls("FrameRect").size(), 1u);
    EXPECT_EQ(Calls("FrameRect")[0], (std::vector<int32_t>{20, 10, 60, 30}));
    // The total of two shows that each routine made exactly one call. The fill draws although the
    // top byte of its colour is set.
    ASSERT_EQ(headless::DrawCalls().size(), 2u);
    EXPECT_EQ(Calls("FillRect")[0], (std::vector<int32_t>{20, 10, 60, 30}));

    headless::ClearDrawCalls();
    StartRecordingLines(&memory, &box, &device);
    // While recording, a frame of kind 2 is taken although it did not draw above. The notRecorded
    // frame and the plain fill add nothing, and none of the calls draws.
    FrameDeviceRect(&device, &box, 0, FrameKind{2}, 4);
    FrameDeviceRect(&device, &box, 0, FrameKind::notRecorded, 4);
    FillRectColor(&device, &box, 0, FrameKind::plain, 0);
    const Point from{1, 2}, to{3, 4};
    DrawDeviceLine(&device, &from, &to, 0, 9);
    EXPECT_TRUE(headless::DrawCalls().empty());
    // Taking the list ends the recording and passes the block to the caller, which disposes of it
    // below.
    const MemoryRef list = TakeRecordedLines(&device);
    EXPECT_EQ(device.recordedLines, nullptr);
    int16_t width = 0, height = 0;
    GetPointListSize(list, &width, &height);
    // The size is that of the rectangle the recording was started with: 60 - 20 across and 30 - 10
    // down.
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 20);
    // A frame becomes four sides of two points each. Its width of 4 is taken off the far edges, so
    // the right side lies at 60 - 4 = 56 and the bottom at 30 - 4 = 26. The line then adds its two
    // ends as given, without its width. Coordinates stay as they were passed, not relative to the
    // box.
    const std::vector<Point> expected{{10, 20}, {10, 56}, {10, 56}, {26, 56}, {26, 56},
                                      {26, 20}, {26, 20}, {10, 20}, {1, 2},   {3, 4}};
    EXPECT_EQ(PointsOf(list), expected);
    EmbedPointList header;
    std::memcpy(&header, UseMemory(list), sizeof header);
    UnuseMemory(list);
    EXPECT_EQ(header.count, 10);
    DisposeMemory(list);
}

TEST_F(GdiDrawTest, PointListsScaleIntoTheirRectangleAndReadNoPointBeyondTheirBytes) {
    const Rectangle recordedIn{0, 0, 50, 100};
    StartRecordingLines(&memory, &recordedIn, &device);
    const Point a{10, 10}, b{10, 40}, c{20, 30}, d{45, 30};
    DrawDeviceLine(&device, &a, &b, 0, 1);
    DrawDeviceLine(&device, &c, &d, 0, 1);
    const MemoryRef list = TakeRecordedLines(&device);

    const Rectangle wider{100, 200, 150, 400};
    DrawEmbedPointList(&device, list, &wider, 1);
    // The target is 200 wide for a recorded 100, and 50 high for a recorded 50, so only horizontal
    // distances double. The first line runs from 200 + 2 * 10 = 220 to 200 + 2 * 40 = 280, plus
    // one pixel of width, at height 100 + 10.
    const std::vector<std::vector<int32_t>> doubled{{220, 110, 281, 111}, {260, 120, 261, 146}};
    EXPECT_EQ(Calls("Rectangle"), doubled);

    // A header that claims more points than the block holds draws what is there.
    auto* header = static_cast<EmbedPointList*>(UseMemory(list));
    // The block holds four points, which make the two lines expected below.
    header->count = 3000;
    UnuseMemory(list);
    headless::ClearDrawCalls();
    DrawEmbedPointList(&device, list, &recordedIn, 1);
    EXPECT_EQ(Calls("Rectangle").size(), 2u);
    // An empty area draws nothing.
    header = static_cast<EmbedPointList*>(UseMemory(list));
    header->height = 0;
    UnuseMemory(list);
    headless::ClearDrawCalls();
    DrawEmbedPointList(&device, list, &recordedIn, 1);
    EXPECT_TRUE(headless::DrawCalls().empty());
    DisposeMemory(list);
}

TEST_F(GdiDrawTest, NewBitmapRecordsAreSizedByTheirStoredRowBytesAndFilled) {
    // The vertical resolution goes in first and the horizontal second, as the two resolution
    // checks below read them back.
    device.resolution = JoinHalves(72, 96);
    struct Case {
        int16_t bitsPerPixel;
        int16_t fillIndex;
        int32_t rowBytes;
        int32_t blockBytes;
        uint8_t fill;
    };
    // Each block is 46 bytes of header plus eight rows, for example 46 + 8 * 8 = 110. The fill
    // index is cut to the pixel's size and repeated through the byte: at 4 bits, 0x1A keeps its
    // low digit and gives 0xAA. At 24 bits the index is not used as a fill and the bytes are 0.
    const Case cases[] = {
        {1, 1, 8, 110, 0xFF}, {4, 0x1A, 20, 206, 0xAA}, {8, 0x1A, 36, 334, 0x1A}, {24, 5, 100, 846, 0}};
    for (const Case& each : cases) {
        // The block starts empty and NewBitmapRecord sizes it. The record it returns points into
        // the block, which stays in use until the UnuseMemory below, so the record must not be
        // read after that.
        const MemoryRef block = kxAllocateNewRef(&memory, 1, 0, 0, false);
        const Rectangle bounds{4, 2, 12, 18};  // 16 by 8
        BitmapRecord* record = NewBitmapRecord(&device, &bounds, each.bitsPerPixel, nullptr, 77, each.fillIndex, block);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(GetByteSize(block), each.blockBytes);
        EXPECT_EQ(record->version, bitmapRecordVersion);
        EXPECT_EQ(record->resolutionH, ToFixed(96));
        EXPECT_EQ(record->resolutionV, ToFixed(72));
        EXPECT_EQ(record->bounds, bounds);
        EXPECT_EQ(record->widthInPixels, 16);
        EXPECT_EQ(record->heightInPixels, 8);
        EXPECT_EQ(record->rowBytes, each.rowBytes);
        EXPECT_EQ(record->colorTableSlot, 0u);
        EXPECT_EQ(record->makerValue, 77);
        const auto* pixels = reinterpret_cast<const uint8_t*>(record) + sizeof(BitmapRecord);
        EXPECT_EQ(pixels[0], each.fill);
        // The last byte of the last row, to show that the fill covers all the rows.
        EXPECT_EQ(pixels[each.rowBytes * 8 - 1], each.fill);
        UnuseMemory(block);
        DisposeMemory(block);
    }
}

TEST_F(GdiDrawTest, BitmapRecordsAreCopiedOrStretchedAndRefusedWhenTheyDoNotFitTheirBlock) {
    const MemoryRef block = kxAllocateNewRef(&memory, 1, 0, 0, false);
    const Rectangle bounds{0, 0, 8, 16};
    NewBitmapRecord(&device, &bounds, 1, nullptr, 0, 1, block);
    UnuseMemory(block);
    struct Case {
        const Rectangle* source;
        Rectangle destination;
        TransferMode mode;
        const char* call;
        std::vector<int32_t> values;
    };
    const Rectangle part{0, 0, 4, 8};
    // Where the destination has the source's size the bits are copied, otherwise they are
    // stretched: 16 by 8 into 32 by 16. A null source stands for the whole bitmap, and mode 2
    // draws with the same raster operation as copy.
    const Case cases[] = {
        {nullptr, {10, 20, 18, 36}, TransferMode::copy, "BitBlt", {20, 10, 16, 8, 0, 0, SRCCOPY}},
        {nullptr, {10, 20, 18, 36}, TransferMode{2}, "BitBlt", {20, 10, 16, 8, 0, 0, SRCCOPY}},
        {nullptr, {10, 20, 18, 36}, TransferMode::paint, "BitBlt", {20, 10, 16, 8, 0, 0, SRCPAINT}},
        {nullptr, {0, 0, 16, 32}, TransferMode::invert, "StretchBlt", {0, 0, 32, 16, 0, 0, 16, 8, SRCINVERT}},
        {&part, {0, 0, 4, 8}, TransferMode::copy, "BitBlt", {0, 0, 8, 4, 0, 0, SRCCOPY}},
    };
    for (const Case& each : cases) {
        headless::ClearDrawCalls();
        DrawBitmapRecord(&device, block, each.source, &each.destination, each.mode);
        const auto drawn = Calls(each.call);
        ASSERT_EQ(drawn.size(), 1u) << each.call;
        EXPECT_EQ(drawn[0], each.values);
    }

    // Headers from a file that ask for more than the block holds, or for what no bitmap is, draw nothing.
    BitmapRecord good;
    std::memcpy(&good, UseMemory(block), sizeof good);
    UnuseMemory(block);
    // Changes one field of a header that otherwise fits its block exactly, 46 bytes and 8 rows of
    // 8, so a refusal can come only from that field.
    const auto tampered = [&](auto change) {
        BitmapRecord header = good;
        change(header);
        std::vector<uint8_t> bytes(110, 0);
        std::memcpy(bytes.data(), &header, sizeof header);
        return Bytes(bytes.data(), 110);
    };
    // The first two ask for 8000 bytes of rows where 64 are present. One byte per row is too short
    // because 16 pixels of one bit need two, and the last block ends before the 46 bytes of a
    // header.
    const MemoryRef hostile[] = {
        tampered([](BitmapRecord& h) { h.heightInPixels = 1000; }),
        tampered([](BitmapRecord& h) { h.rowBytes = 1000; }),
        tampered([](BitmapRecord& h) { h.rowBytes = 1; }),  // shorter than a row of pixels
        tampered([](BitmapRecord& h) { h.widthInPixels = -16; }),
        tampered([](BitmapRecord& h) { h.bitsPerPixel = 3; }),
        Bytes(&good, 40),  // not even a header
    };
    headless::ClearDrawCalls();
    const Rectangle anywhere{0, 0, 8, 16};
    for (const MemoryRef record : hostile) {
        DrawBitmapRecord(&device, record, nullptr, &anywhere, TransferMode::copy);
        DisposeMemory(record);
    }
    EXPECT_TRUE(headless::DrawCalls().empty());
    DisposeMemory(block);
}

TEST_F(GdiDrawTest, AClipRectIsTakenBackToTheClipBeforeIt) {
    const Rectangle first{0, 0, 100, 100}, second{50, 20, 200, 80};
    // With no clip before, none after.
    RegionHandle previous = SetDeviceClipRect(&device, &first, &second);
    // Both rectangles apply, so the clip is their intersection: top 50, left 20, bottom 100, right
    // 80, listed here as left, top, right, bottom.
    EXPECT_EQ(Flat(headless::ClipRectsOf(dc)), (Edges{{20, 50, 80, 100}}));
    RestoreDeviceClip(&device, previous);
    EXPECT_FALSE(headless::HasClip(dc));
    // A clip before comes back.
    const HRGN earlier = CreateRectRgn(1, 2, 3, 4);
    SelectClipRgn(dc, earlier);
    // SelectClipRgn works on a copy of the region, so this one can be deleted at once.
    DeleteObject(earlier);
    previous = SetDeviceClipRect(&device, &first, nullptr);
    EXPECT_EQ(Flat(headless::ClipRectsOf(dc)), (Edges{{0, 0, 100, 100}}));
    RestoreDeviceClip(&device, previous);
    EXPECT_EQ(Flat(headless::ClipRectsOf(dc)), (Edges{{1, 2, 3, 4}}));
    // Removes the clip selected by hand, so that the scaled case starts without one and must end
    // without one.
    SelectClipRgn(dc, nullptr);

    // On a scaled view the clip covers the rectangle where it is drawn, not where its numbers would fall
    // unscaled.
    SetMapMode(dc, MM_ISOTROPIC);
    // The extents count only after the mapping mode is set, and in isotropic mode the window's
    // extent has to be set before the viewport's.
    SetWindowExtEx(dc, 1, 1, nullptr);
    SetViewportExtEx(dc, 2, 2, nullptr);
    SetViewportOrgEx(dc, 5, 0, nullptr);
    previous = SetDeviceClipRect(&device, &first, &second);
    // Clip regions are in device units. With a scale of 2 and an origin 5 to the right, left is 20
    // * 2 + 5 = 45, right is 80 * 2 + 5 = 165, and the heights 50 and 100 become 100 and 200.
    EXPECT_EQ(Flat(headless::ClipRectsOf(dc)), (Edges{{45, 100, 165, 200}}));
    RestoreDeviceClip(&device, previous);
    EXPECT_FALSE(headless::HasClip(dc));
}

TEST_F(GdiDrawTest, ShapeListsPlaceEachRecordAndDrawItByType) {
    // A list of a 100 by 50 area: a frame, a width change, a fill stretched to the right edge, a diagonal.
    struct Record {
        ShapeListRecord fields;
    };
    // The first number is the record's type and the last its length in bytes, by which the walk
    // steps on. Type 0 is a frame with flag 0x0001 and a fill without it. The record of type 10
    // draws nothing itself but sets the line width for those after it.
    const Record records[] = {
        {{0, 0x0001, 0, {0, 0, 10, 10}, 28}},
        {{10, 0, 0, {3, 0, 0, 0}, 28}},
        {{0, Raw(ShapeListFlags::extendToRight), 0, {20, 10, 30, 20}, 28}},
        {{5, Raw(ShapeListFlags::fixedAcross), 0, {40, 60, 40, 90}, 28}},
        {{99, 0, 0, {0, 0, 1, 1}, 5000}},  // runs past the list: the walk ends
    };
    // The first 8 bytes are kept for the header, which gives the area's size and a count of 5, and
    // the records follow without gaps.
    std::vector<uint8_t> bytes(8);
    const EmbedPointList header{100, 50, 0, 5};
    std::memcpy(bytes.data(), &header, sizeof header);
    for (const Record& each : records) {
        const auto* raw = reinterpret_cast<const uint8_t*>(&each.fields);
        bytes.insert(bytes.end(), raw, raw + sizeof each.fields);
    }
    const MemoryRef list = Bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    const Rectangle destination{100, 0, 150, 200};  // twice as wide
    // Horizontal positions double and vertical ones move down by 100, so the frame's right edge
    // goes from 10 to 20 and its top from 0 to 100. The fill's left edge becomes 20, but its right
    // is the destination's own, 200. The diagonal's width comes to 103, hence 90 + 103 = 193 and
    // 140 + 103 = 243.
    DrawRecordedShapes(&device, list, &destination, 1, 1, 1);
    EXPECT_EQ(Calls("FrameRect"), (std::vector<std::vector<int32_t>>{{0, 100, 20, 110}}));
    EXPECT_EQ(Calls("FillRect"), (std::vector<std::vector<int32_t>>{{20, 120, 200, 130}}));
    // The diagonal keeps its own left and right, at the line width the list set: the destination's top plus 3.
    EXPECT_EQ(Calls("Rectangle"), (std::vector<std::vector<int32_t>>{{60, 140, 193, 243}}));
    EXPECT_FALSE(headless::HasClip(dc));
    DisposeMemory(list);
}

TEST_F(GdiDrawTest, ColourArithmeticOfBorders) {
    struct Shade {
        EngineColor color;
        int16_t percent;
        ColorRef shaded;
    };
    // Engine colours have 16 bits a channel with red first, while a ColorRef has red in its lowest
    // byte. Positive percentages lighten mid grey from 0x80 to 0xC0 and negative ones darken white
    // to 0x7F, but the ends of the range do not simply stay put: black at -54 comes out as 0x18,
    // and full red at 13 as 0xE7.
    const Shade shades[] = {
        {{0, 0, 0, 0}, -54, 0x00181818},
        {{0, 0, 0, 0}, 13, 0x00242424},
        {{0xFF00, 0, 0, 0}, 13, 0x002424E7},
        {{0x8000, 0x8000, 0x8000, 0}, 50, 0x00C0C0C0},
        {{0xFFFF, 0xFFFF, 0xFFFF, 0}, -50, 0x007F7F7F},
    };
    for (const Shade& each : shades) EXPECT_EQ(ShadeEngineColor(&each.color, each.percent), each.shaded);

    // The fourth field is set to a recognisable value because the conversion must leave it alone.
    // Each byte is repeated in both halves of its channel, 0x56 becoming 0x5656, so converting
    // back gives the same colour.
    EngineColor color{1, 2, 3, 0xBEEF};
    ColorRefToEngineColor(0x00123456, &color);
    EXPECT_EQ(color, (EngineColor{0x5656, 0x3434, 0x1212, 0xBEEF}));
    EXPECT_EQ(EngineColorToColorRef(&color), 0x00123456u);
    EXPECT_EQ(ColorGreyLevel(0x00010203), 2);
    // The sum 255 + 255 + 254 divided by 3 is 254.67, and the level is cut down to 254, not
    // rounded up.
    EXPECT_EQ(ColorGreyLevel(0x00FFFFFE), 254);
}

}  // namespace
}  // namespace kx::testing
