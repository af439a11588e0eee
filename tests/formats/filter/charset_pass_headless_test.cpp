// Font names from a Macintosh source given installed faces, with the stand-in's families (Arial, Times New
// Roman, Courier New, System, Symbol and a few of its own).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/filter/import_filter.h"
#include "kxtext/style.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

std::string NameOf(const uint8_t (&field)[fontNameSize]) {
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

void SetName(uint8_t (&field)[fontNameSize], const std::string& name) {
    std::memset(field, 0, fontNameSize);
    field[0] = static_cast<uint8_t>(name.size());
    std::memcpy(field + 1, name.data(), name.size());
}

class MapFontTest : public DocumentFixture {
protected:
    // The names a font comes out of MapFont with, and whether it became the default font.
    struct Mapped {
        std::string name;
        std::string alternate;
        bool isDefault;
    };
    Mapped Map(const std::string& name, const std::string& alternate, bool withList = true) {
        ImportFilter filter;
        filter.globals = &globals;
        if (!withList) filter.fontNameMap = nullptr;
        FontInfo font{};
        SetName(font.name, name);
        SetName(font.alternateName, alternate);
        filter.MapFont(&font, CharSetKind::macintosh, CharSetKind::engine);
        FontInfo defaultFont = globals.defaultFont;
        std::memcpy(defaultFont.alternateName, font.alternateName, fontNameSize);
        return {NameOf(font.name), NameOf(font.alternateName), std::memcmp(&font, &defaultFont, sizeof font) == 0};
    }
};

TEST_F(MapFontTest, MapFontGivesAnInstalledFaceAndKeepsTheOldName) {
    const std::string fallback = NameOf(globals.defaultFont.name);
    struct Case {
        const char* name;
        const char* alternate;
        Mapped expected;
    };
    const Case cases[] = {
        {"Arial", "", {"Arial", "", false}},
        {"Helvetica", "", {"Arial", "Helvetica", false}},
        {"N Helvetica Narrow", "", {"Arial", "N Helvetica Narrow", false}},
        {"Times", "", {"Times New Roman", "Times", false}},
        // Matched by no entry: the default font, carrying the name on.
        {"Helvetica Narrow", "", {fallback, "Helvetica Narrow", true}},
        {"helvetica", "", {fallback, "helvetica", true}},
        {"\xC0pfel", "", {fallback, "\xC0pfel", true}},
        {"Zzyzx", "", {fallback, "Zzyzx", true}},
        // A replacement that is not installed either.
        {"Geneva", "", {fallback, "MS Sans Serif", true}},
        // A missing name with an installed alternate: the two change places.
        {"Nowhere", "Courier New", {"Courier New", "Nowhere", false}},
        {"Nowhere", "Elsewhere", {fallback, "Nowhere", true}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Mapped got = Map(test.name, test.alternate);
        EXPECT_EQ(got.name, test.expected.name);
        EXPECT_EQ(got.alternate, test.expected.alternate);
        EXPECT_EQ(got.isDefault, test.expected.isDefault);
    }
    const Mapped unmapped = Map("Helvetica", "", false);
    EXPECT_EQ(unmapped.name, "Helvetica");
    EXPECT_EQ(unmapped.alternate, "");
}

}  // namespace
}  // namespace kx::testing
