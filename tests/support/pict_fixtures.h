// The QuickDraw pictures made by other writers and the pixel maps they were made from, kept as files beside
// the tests of the picture converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kx::testing {

// A picture file begins with a header of its own that a picture in a document does not carry.
inline constexpr size_t pictFileHeaderBytes = 512;

// The bytes of the fixture file `name`; none when it cannot be read.
inline std::vector<uint8_t> ReadPictFixture(const std::string& name) {
    std::string path = __FILE__;
    path.erase(path.find_last_of("/\\") + 1);
    path += "../formats/pict/fixtures/" + name;
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + count);
        std::fclose(file);
    }
    return bytes;
}

// The pictures of other writers, each with the pixel map it was made from.
struct PictFixture {
    const char* picture;
    const char* source;
};
inline constexpr PictFixture pictFixtures[] = {
    {"bars_netpbm.pict", "bars.ppm"},         {"bars_magick8.pict", "bars.ppm"},
    {"gradient_magick.pict", "gradient.ppm"}, {"shapes_netpbm.pict", "shapes.ppm"},
    {"shapes_magick.pict", "shapes.ppm"},     {"shapes_magick_mono.pict", "shapes_mono.ppm"},
};

// Pixels as 0x00RRGGBB, rows top first.
struct SourceImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int v, int h) const { return pixels[static_cast<size_t>(v * width + h)]; }
};

// The fixture file `name`, a binary pixel map of 8-bit channels; an empty image when it is none.
inline SourceImage ReadPpmFixture(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadPictFixture(name);
    const std::string text(bytes.begin(), bytes.end());
    SourceImage image;
    int maximum = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maximum, &consumed) != 3) return {};
    const uint8_t* pixel = bytes.data() + consumed + 1;
    for (int index = 0; index < image.width * image.height; ++index, pixel += 3)
        image.pixels.push_back(static_cast<uint32_t>(pixel[0] << 16 | pixel[1] << 8 | pixel[2]));
    return image;
}

}  // namespace kx::testing
