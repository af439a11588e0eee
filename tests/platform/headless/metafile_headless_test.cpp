// The stand-in's metafiles: what a metafile's device context records comes back, through the bits and through
// playing, as the same calls on the target.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Call {
    std::string name;
    std::vector<int32_t> values;
    std::string text;
    bool operator==(const Call&) const = default;
};

// The calls recorded on `dc` since the record was cleared, without the record of each played metafile record.
std::vector<Call> CallsOn(HDC dc) {
    std::vector<Call> calls;
    for (const headless::DrawCall& call : headless::DrawCalls())
        if (call.dc == dc && call.name != "PlayMetaFileRecord") calls.push_back({call.name, call.values, call.text});
    return calls;
}

TEST(HeadlessMetafile, RecordedDrawingPlaysBackAsTheSameCalls) {
    const int32_t objectsBefore = headless::LiveGdiObjects();
    const int32_t invalidBefore = headless::InvalidGdiCalls();
    HDC recorder = CreateMetaFileA(nullptr);
    ASSERT_NE(recorder, nullptr);
    SetMapMode(recorder, MM_ANISOTROPIC);
    SetWindowExtEx(recorder, 200, 100, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(10, 20, 30));
    HGDIOBJ oldPen = SelectObject(recorder, pen);
    MoveToEx(recorder, 1, 2, nullptr);
    LineTo(recorder, -30, 40);
    const POINT triangle[] = {{0, 0}, {10, 0}, {5, 8}};
    Polygon(recorder, triangle, 3);
    TextOutA(recorder, 7, 9, "odd", 3);
    const RECT box{1, 2, 3, 4};
    const int advances[] = {5, 6};
    ExtTextOutA(recorder, 11, 12, ETO_CLIPPED, &box, "ab", 2, advances);
    SelectObject(recorder, oldPen);
    DeleteObject(pen);
    headless::ClearDrawCalls();  // the recording calls are not what is compared
    HMETAFILE metafile = CloseMetaFile(recorder);
    ASSERT_NE(metafile, nullptr);

    // Through the bits and back, as a reader of a stored picture would get it.
    const UINT size = GetMetaFileBitsEx(metafile, 0, nullptr);
    std::vector<BYTE> bits(size);
    ASSERT_EQ(GetMetaFileBitsEx(metafile, size, bits.data()), size);
    EXPECT_EQ(bits[0] | bits[1] << 8, 1);  // a memory metafile
    HMETAFILE copy = SetMetaFileBitsEx(size, bits.data());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(headless::MetafileRecordCount(copy), headless::MetafileRecordCount(metafile));

    HDC target = headless::CreateTestDC(96, 96, 400, 300);
    ASSERT_TRUE(PlayMetaFile(target, copy));
    const std::vector<Call> expected = {
        {"MoveToEx", {1, 2}, {}},
        {"LineTo", {-30, 40}, {}},
        {"Polygon", {0, 0, 10, 0, 5, 8}, {}},
        {"TextOutA", {7, 9}, "odd"},
        {"ExtTextOutA", {11, 12, static_cast<int32_t>(ETO_CLIPPED), 1, 2, 3, 4, 5, 6}, "ab"},
    };
    EXPECT_EQ(CallsOn(target), expected);
    const headless::DrawCall& line =
        *std::find_if(headless::DrawCalls().begin(), headless::DrawCalls().end(),
                      [](const headless::DrawCall& call) { return call.name == "LineTo"; });
    EXPECT_EQ(line.mapping.mode, MM_ANISOTROPIC);
    EXPECT_EQ(line.mapping.windowExtent.cx, 200);

    DeleteDC(target);
    DeleteMetaFile(copy);
    DeleteMetaFile(metafile);
    EXPECT_EQ(headless::LiveGdiObjects(), objectsBefore);  // the played pen went with the playing
    EXPECT_EQ(headless::InvalidGdiCalls(), invalidBefore);
}

TEST(HeadlessMetafile, DamagedBitsAreRefusedOrStopTheWalk) {
    const BYTE notAMetafile[18] = {7, 0, 9, 0};
    EXPECT_EQ(SetMetaFileBitsEx(sizeof notAMetafile, notAMetafile), nullptr);

    // A header, then a record that claims more words than the data hold.
    BYTE runaway[18 + 8] = {1, 0, 9, 0, 0, 3};
    runaway[18] = 0xFF;
    runaway[19] = 0x7F;
    runaway[22] = 0x13;  // a line
    runaway[23] = 0x02;
    HMETAFILE metafile = SetMetaFileBitsEx(sizeof runaway, runaway);
    ASSERT_NE(metafile, nullptr);
    EXPECT_EQ(headless::MetafileRecordCount(metafile), 0);
    HDC target = headless::CreateTestDC(96, 96, 10, 10);
    headless::ClearDrawCalls();
    EXPECT_TRUE(PlayMetaFile(target, metafile));
    EXPECT_TRUE(CallsOn(target).empty());
    DeleteDC(target);
    DeleteMetaFile(metafile);
}

}  // namespace
