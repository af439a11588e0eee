// The Windows-to-Mac font-name mapping of the plain-text writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/text/text_writer.h"

namespace kx::testing {
namespace {

// Maps each Windows font name through the export filter and checks the returned length, the text
// and the padding, where a name without a counterpart gives an empty string and length 0.
TEST(TextWriterFontNames, MapsWindowsNamesToMacNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Times New Roman", "Times"},
        {"Arial", "Helvetica"},
        {"Arial Narrow", "Helvetica"},
        {"Courier New", "Courier"},
        {"Roman", "New York"},
        {"WingDings", "Zapf Dingbats"},
        {"Romanesque", ""},
        {"Garamond", ""},
        {"", ""},
        {"arial", ""},  // case counts
    };
    ExportFilter writer;
    for (const auto& [windows, mac] : cases) {
        SCOPED_TRACE(windows);
        FontInfo font{};
        font.name[0] = static_cast<uint8_t>(std::strlen(windows));
        std::memcpy(font.name + 1, windows, font.name[0]);
        char output[64];
        // The filler shows what was really written: without a terminator the comparison would run
        // into x characters, and the last byte is zero only if the mapping clears the 64 bytes to
        // their end.
        std::memset(output, 'x', sizeof output);
        EXPECT_EQ(writer.MapFontNameToMac(&font, output), static_cast<int32_t>(std::strlen(mac)));
        EXPECT_EQ(std::string(output), mac);
        EXPECT_EQ(output[63], 0);
    }
}

}  // namespace
}  // namespace kx::testing
