/*
 * Checks the conversions between 16-bit engine channels and packed 8-bit system colours, and the
 * flag a device adds on top. The two helpers fill their result beforehand with values that no test
 * expects, so a channel the conversion forgot to write shows up as a mismatch.
 */
#include "platform/windows/colors.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

EngineColor FromOS(ColorRef color) {
    EngineColor result{1, 1, 1, 1};
    kxOSToKxColor(&color, &result);
    return result;
}

ColorRef ToOS(EngineColor color) {
    ColorRef result = 0xFFFFFFFF;
    kxColorToOS(&color, &result);
    return result;
}

TEST(Colors, WideningFillsTheLowByteExceptForZero) {
    // Red is the lowest byte and blue the third: 0x00FF8000 has red 0x00, green 0x80 and blue
    // 0xFF, and 0x80 widens to 0x80FF.
    EXPECT_EQ(FromOS(0x00FF8000), (EngineColor{0, 0x80FF, 0xFFFF, 0}));
    EXPECT_EQ(FromOS(0x00FFFFFF), (EngineColor{0xFFFF, 0xFFFF, 0xFFFF, 0}));
    EXPECT_EQ(FromOS(0x00010203), (EngineColor{0x03FF, 0x02FF, 0x01FF, 0}));
    EXPECT_EQ(FromOS(0x02FF8000), FromOS(0x00FF8000)) << "the flag byte is not read";
    EXPECT_EQ(FromOS(0), (EngineColor{0, 0, 0, 0}));
}

TEST(Colors, NarrowingTakesTheHighByteOfEachChannel) {
    EXPECT_EQ(ToOS({0xFFFF, 0xFFFF, 0xFFFF, 0}), 0x00FFFFFFu);
    EXPECT_EQ(ToOS({0x1234, 0x00FF, 0, 0}), 0x00000012u);
    EXPECT_EQ(ToOS({0, 0, 0xAB00, 0xFFFF}), 0x00AB0000u) << "the reserved word is not read";
}

TEST(Colors, EveryByteSurvivesTheRoundTrip) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
        const ColorRef color = 0x02000000 | byte << 16 | (255 - byte) << 8 | byte;
        EXPECT_EQ(ToOS(FromOS(color)), color & 0x00FFFFFF);
        // The low byte 0x35 is lost in narrowing: 0x1235 becomes 0x12 and comes back as 0x12FF.
        const EngineColor channels = FromOS(ToOS({static_cast<uint16_t>(byte << 8 | 0x35), 0, 0, 0}));
        EXPECT_EQ(channels.red, byte == 0 ? 0 : (byte << 8 | 0xFF));
    }
}

TEST(Colors, DeviceColorCarriesThePaletteFlag) {
    DeviceRecord device{};
    const EngineColor white{0xFFFF, 0xFFFF, 0xFFFF, 0};
    EXPECT_EQ(DeviceColor(&device, &white), 0x00FFFFFFu);
    device.paletteColorFlag = 0x02000000;
    EXPECT_EQ(DeviceColor(&device, &white), 0x02FFFFFFu);
}

}  // namespace
}  // namespace kx
