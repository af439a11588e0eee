/*
 * Checks the text direction derived from the system's default language and the brush made from a
 * device's background colour. Both tests work on a headless system whose state outlives a single
 * test, so the shared fixture resets it afterwards and a language set by one test can't reach the
 * next.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/colors.h"

namespace kx {
namespace {

class SystemTest : public ::testing::Test {
protected:
    void TearDown() override { headless::ResetSystem(); }
};

TEST_F(SystemTest, DirectionIsRightToLeftForArabicAndHebrewOfAnySubLanguage) {
    struct Case {
        WORD primary;
        WORD sub;
        int16_t direction;
    };
    const Case cases[] = {
        {LANG_ARABIC, 1, -1}, {LANG_ARABIC, 14, -1}, {LANG_HEBREW, 1, -1},
        {LANG_ENGLISH, 1, 1}, {LANG_ENGLISH, 2, 1},  {0x11, 1, 1},  // Japanese
    };
    for (const Case& c : cases) {
        headless::SetSystemDefaultLangID(MAKELANGID(c.primary, c.sub));
        EXPECT_EQ(kxSystemDirection(nullptr), c.direction) << c.primary << "/" << c.sub;
    }
}

TEST_F(SystemTest, DeviceBrushIsSolidInTheBackgroundWithThePaletteFlag) {
    const int32_t objectsBefore = headless::LiveGdiObjects();
    DeviceRecord device{};
    device.backgroundColor = {0xFFFF, 0xFFFF, 0xFFFF, 0};
    for (const ColorRef flag : {ColorRef{0}, ColorRef{0x02000000}}) {
        device.paletteColorFlag = flag;
        HBRUSH const brush = kxMakeDeviceBrush(&device);
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(headless::LiveGdiObjects(), objectsBefore + 1) << "a new brush, the caller's to delete";
        const LOGBRUSH description = headless::LastBrushDescription();
        EXPECT_EQ(description.lbStyle, BS_SOLID);
        // Channels of 0xFFFF narrow to 0xFF, and the flag sits in the byte above them, so the
        // second round expects 0x02FFFFFF.
        EXPECT_EQ(description.lbColor, 0x00FFFFFF | flag);
        DeleteObject(brush);
    }
    EXPECT_EQ(headless::LiveGdiObjects(), objectsBefore);
}

}  // namespace
}  // namespace kx
