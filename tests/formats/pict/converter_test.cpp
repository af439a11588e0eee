// The picture converter against pictures made by independent writers (drawn and compared with their source
// pixels, where the window system draws), against small hand-made pictures (read back as metafile records),
// and against damaged input, which must fail cleanly.
#include "formats/pict/converter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kxtext/try.h"
#include "support/engine_fixture.h"
#include "support/pict_fixtures.h"
#include "support/pixel_surface.h"

namespace kx {
namespace {

// A picture built word by word, version 2 unless it starts with the version 1 header.
struct PictBuilder {
    std::vector<uint8_t> bytes;
    PictBuilder& Word(int value) {
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    PictBuilder& Byte(int value) {
        bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    PictBuilder& Long(int32_t value) { return Word(value >> 16).Word(value & 0xFFFF); }
    PictBuilder& Rect(int top, int left, int bottom, int right) {
        return Word(top).Word(left).Word(bottom).Word(right);
    }
    // A version 2 header of that frame, with the resolution and source rectangle given.
    static PictBuilder Version2(int bottom, int right, int resolution = 72, int sourceBottom = 0, int sourceRight = 0) {
        PictBuilder picture;
        picture.Word(0).Rect(0, 0, bottom, right).Word(0x0011).Word(0x02FF).Word(0x0C00).Long(-1);
        picture.Word(resolution).Word(0).Word(resolution).Word(0).Rect(0, 0, sourceBottom, sourceRight).Long(0);
        return picture;
    }
    static PictBuilder Version1(int bottom, int right) {
        PictBuilder picture;
        picture.Word(0).Rect(0, 0, bottom, right).Word(0x1101);
        return picture;
    }
};

// One record of a metafile: its function and its parameter words.
struct Record {
    uint16_t function;
    std::vector<int16_t> parameters;
};

class PictConverter : public testing::EngineFixture {
protected:
    // Converts the bytes; the cursor variable must come back where it was.
    HMETAFILE Convert(const std::vector<uint8_t>& bytes, PictExtent* extent = nullptr) {
        PictExtent ignored{};
        const uint8_t* cursor = bytes.data();
        HMETAFILE metafile = nullptr;
        const FailureCode failure = Try(&memory, [&] {
            metafile = ConvertPictToMetafile(&memory, &cursor, static_cast<int32_t>(bytes.size()),
                                             extent != nullptr ? extent : &ignored, nullptr);
        });
        EXPECT_EQ(failure, FailureCode::none);
        EXPECT_EQ(cursor, bytes.data());
        return metafile;
    }

    // The records of a converted picture, the header and the end record left out; the metafile is deleted.
    std::vector<Record> Records(const std::vector<uint8_t>& bytes) {
        const HMETAFILE metafile = Convert(bytes);
        if (metafile == nullptr) return {};
        std::vector<uint8_t> bits(GetMetaFileBitsEx(metafile, 0, nullptr));
        GetMetaFileBitsEx(metafile, static_cast<UINT>(bits.size()), bits.data());
        DeleteMetaFile(metafile);
        std::vector<Record> records;
        const auto word = [&](size_t at) { return static_cast<uint16_t>(bits[at] | bits[at + 1] << 8); };
        for (size_t at = 18; at + 6 <= bits.size();) {
            const uint32_t size = word(at) | static_cast<uint32_t>(word(at + 2)) << 16;
            if (size < 3 || word(at + 4) == 0 || at + size * 2 > bits.size()) break;
            Record record{word(at + 4), {}};
            for (uint32_t index = 3; index < size; ++index)
                record.parameters.push_back(static_cast<int16_t>(word(at + index * 2)));
            records.push_back(record);
            at += size * 2;
        }
        return records;
    }

    static std::vector<Record> Only(const std::vector<Record>& records, uint16_t function) {
        std::vector<Record> found;
        for (const Record& record : records)
            if (record.function == function) found.push_back(record);
        return found;
    }
};

// Record functions of the metafile layout.
constexpr uint16_t setWindowOrg = 0x020B;
constexpr uint16_t setWindowExt = 0x020C;
constexpr uint16_t restoreDC = 0x0127;
constexpr uint16_t rectangleRecord = 0x041B;
constexpr uint16_t polylineRecord = 0x0325;
constexpr uint16_t arcRecord = 0x0817;
constexpr uint16_t extTextOut = 0x0A32;
constexpr uint16_t createFont = 0x02FB;
constexpr uint16_t lineToRecord = 0x0213;
constexpr uint16_t polygonRecord = 0x0324;
constexpr uint16_t ellipseRecord = 0x0418;
constexpr uint16_t roundRectRecord = 0x061C;
constexpr uint16_t pieRecord = 0x081A;
constexpr uint16_t stretchDibRecord = 0x0F43;

TEST_F(PictConverter, TheHeaderGivesTheExtentAndWindow) {
    struct Case {
        const char* what;
        PictBuilder picture;
        int width, height;
    };
    const Case cases[] = {
        {"version 1 takes the frame", PictBuilder::Version1(50, 80).Byte(0xFF), 80, 50},
        {"a resolution of 288 takes the source", PictBuilder::Version2(10, 10, 288, 400, 300).Word(0xFF), 300, 400},
        {"72 takes the frame", PictBuilder::Version2(10, 20, 72, 400, 300).Word(0xFF), 20, 10},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PictExtent extent{};
        const HMETAFILE metafile = Convert(test.picture.bytes, &extent);
        ASSERT_NE(metafile, nullptr);
        DeleteMetaFile(metafile);
        EXPECT_EQ(extent.width, test.width);
        EXPECT_EQ(extent.height, test.height);
        const std::vector<Record> records = Records(test.picture.bytes);
        ASSERT_EQ(Only(records, setWindowExt).size(), 1u);
        EXPECT_EQ(Only(records, setWindowExt)[0].parameters,
                  (std::vector<int16_t>{int16_t(test.height), int16_t(test.width)}));
        EXPECT_EQ(Only(records, setWindowOrg)[0].parameters, (std::vector<int16_t>{0, 0}));
        EXPECT_EQ(records.back().function, restoreDC);
    }
}

TEST_F(PictConverter, ShapesGoToTheWindowSystemsCalls) {
    // frameRect (10, 20, 30, 40); an arc of the square 100 from 12 to 3 o'clock; short lines drawn only
    // at the end; text after a size and a ratio.
    PictBuilder picture = PictBuilder::Version2(200, 200);
    picture.Word(0x0030).Rect(10, 20, 30, 40);
    picture.Word(0x0060).Rect(0, 0, 100, 100).Word(0).Word(90);
    picture.Word(0x0022).Word(10).Word(20).Byte(3).Byte(0xFE);
    picture.Word(0x000D).Word(12).Word(0x0010).Word(2).Word(1).Word(1).Word(1);
    picture.Word(0x0028).Word(100).Word(20).Byte(2).Byte('h').Byte('i').Byte(0);
    picture.Word(0x0029).Byte(10).Byte(1).Byte(0x21).Byte(0);
    picture.Word(0x00FF);
    const std::vector<Record> records = Records(picture.bytes);
    ASSERT_FALSE(records.empty());
    // Rectangles are recorded bottom, right, top, left.
    EXPECT_EQ(Only(records, rectangleRecord).at(0).parameters, (std::vector<int16_t>{30, 40, 10, 20}));
    // Arc: end point, start point, then the rectangle, all in reverse order.
    EXPECT_EQ(Only(records, arcRecord).at(0).parameters, (std::vector<int16_t>{0, 50, 50, 100, 100, 100, 0, 0}));
    EXPECT_EQ(Only(records, polylineRecord).at(0).parameters, (std::vector<int16_t>{2, 20, 10, 23, 8}));
    const std::vector<Record> texts = Only(records, extTextOut);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].parameters[0], 100);  // y, then x
    EXPECT_EQ(texts[0].parameters[1], 20);
    EXPECT_EQ(texts[1].parameters[0], 100);
    EXPECT_EQ(texts[1].parameters[1], 30);
    EXPECT_EQ(Only(records, createFont).at(0).parameters[0], -24);
}

TEST_F(PictConverter, MalformedPicturesFail) {
    struct Case {
        const char* what;
        PictBuilder picture;
    };
    const Case cases[] = {
        {"an unknown version", PictBuilder{}.Word(0).Rect(0, 0, 10, 10).Word(0x2222).Word(0xFF)},
        {"a bad version 2 check word",
         [] {
             PictBuilder picture = PictBuilder::Version2(10, 10);
             picture.bytes[12] = 0x03;
             return picture.Word(0xFF);
         }()},
        {"no end opcode", PictBuilder::Version2(10, 10).Word(0x0030).Rect(0, 0, 5, 5)},
        {"the version opcode in the stream", PictBuilder::Version2(10, 10).Word(0x0011).Word(0xFF)},
        {"an unknown classic colour", PictBuilder::Version2(10, 10).Word(0x000E).Long(1234).Word(0xFF)},
        {"a moving text of no bytes", PictBuilder::Version2(10, 10).Word(0x0029).Byte(1).Byte(0).Word(0xFF)},
        {"a short line continued before it began",
         PictBuilder::Version2(10, 10).Word(0x0023).Byte(1).Byte(1).Word(0xFF)},
        {"a ratio over zero", PictBuilder::Version2(10, 10).Word(0x0010).Word(1).Word(1).Word(0).Word(1).Word(0xFF)},
        {"a region smaller than its header",
         PictBuilder::Version2(10, 10).Word(0x0001).Word(4).Rect(0, 0, 1, 1).Word(0xFF)},
        {"a polygon smaller than its header",
         PictBuilder::Version2(10, 10).Word(0x0070).Word(6).Rect(0, 0, 1, 1).Word(0xFF)},
        {"a comment longer than the picture", PictBuilder::Version2(10, 10).Word(0x00A1).Word(0).Word(500).Word(0xFF)},
        {"a direct image with a bad base address", PictBuilder::Version2(10, 10).Word(0x009A).Long(0).Word(0xFF)},
        {"an image claiming two gigabytes", PictBuilder::Version2(10, 10)
                                                .Word(0x0098)
                                                .Word(0x7FFF)
                                                .Rect(0, 0, 32767, 32767)
                                                .Rect(0, 0, 1, 1)
                                                .Rect(0, 0, 1, 1)
                                                .Word(0)
                                                .Word(0xFF)},
        {"a pixel map whose row cannot hold its width",
         [] {
             PictBuilder picture = PictBuilder::Version2(10, 10);
             picture.Word(0x009A).Long(0xFF).Word(0x8000 | 8).Rect(0, 0, 1, 4).Word(0).Word(4).Long(0);
             picture.Long(0x00480000).Long(0x00480000).Word(16).Word(32).Word(3).Word(8).Long(0).Long(0).Long(0);
             return picture.Rect(0, 0, 1, 4).Rect(0, 0, 1, 4).Word(0).Byte(4).Byte(0).Word(0xFF);
         }()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(Convert(test.picture.bytes), nullptr);
    }
}

// The fuzzer's seed pictures, assembled opcode by opcode from the format's rules, use every opcode family in
// both versions, and all the packings of bitmaps and pixel maps. A length rule read wrong would lose the place
// in the stream and fail the picture or drop its later shapes, so each must convert and draw what it holds.
TEST_F(PictConverter, SeedPicturesDrawEveryShapeTheyHold) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, size_t>> counts;  // record function, how many
    };
    const Case cases[] = {
        {"v1_shapes.pict",
         {{rectangleRecord, 2},
          {roundRectRecord, 1},
          {ellipseRecord, 1},
          {arcRecord, 1},
          {pieRecord, 1},
          {polylineRecord, 2},
          {extTextOut, 1}}},
        {"v2_shapes_text.pict",
         {{rectangleRecord, 4},
          {roundRectRecord, 2},
          {ellipseRecord, 2},
          {pieRecord, 1},
          {arcRecord, 1},
          {polygonRecord, 1},
          {polylineRecord, 2},
          {lineToRecord, 2},
          {extTextOut, 4}}},
        {"v2_bitmaps.pict", {{stretchDibRecord, 4}}},
        {"v2_pixmaps.pict", {{stretchDibRecord, 2}}},
        {"v2_direct.pict", {{stretchDibRecord, 4}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string path = __FILE__;
        path.erase(path.find_last_of("/\\") + 1);
        path += std::string("../../fuzz/seeds/pict/") + test.name;
        std::vector<uint8_t> bytes;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            for (int byte; (byte = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(byte));
            std::fclose(file);
        }
        const std::vector<Record> records = Records(bytes);
        EXPECT_FALSE(records.empty()) << "the picture does not convert";
        for (const auto& [function, count] : test.counts)
            EXPECT_EQ(Only(records, function).size(), count) << "record 0x" << std::hex << function;
    }
}

// Every cut of a real picture, and the picture with each byte in turn made 0xFF, converts or fails without
// a fault or a leak (the fixture counts blocks and GDI objects).
TEST_F(PictConverter, DamagedPicturesFailCleanly) {
    for (const char* name : {"bars_netpbm.pict", "gradient_magick.pict"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = testing::ReadPictFixture(name);
        ASSERT_GT(file.size(), testing::pictFileHeaderBytes);
        const std::vector<uint8_t> picture(file.begin() + testing::pictFileHeaderBytes, file.end());
        for (size_t length = 0; length < picture.size(); ++length) {
            const std::vector<uint8_t> cut(picture.begin(), picture.begin() + static_cast<ptrdiff_t>(length));
            EXPECT_EQ(Convert(cut), nullptr) << "cut at " << length;
        }
        for (size_t at = 0; at < picture.size(); ++at) {
            std::vector<uint8_t> changed = picture;
            changed[at] = 0xFF;
            if (const HMETAFILE metafile = Convert(changed)) DeleteMetaFile(metafile);
        }
    }
}

#ifdef _WIN32
// Pictures written by two independent tools, drawn 1:1 and compared with the pixels they were made from.
TEST_F(PictConverter, PicturesOfOtherWritersLookLikeTheirSource) {
    for (const testing::PictFixture& test : testing::pictFixtures) {
        SCOPED_TRACE(test.picture);
        const std::vector<uint8_t> file = testing::ReadPictFixture(test.picture);
        const testing::SourceImage source = testing::ReadPpmFixture(test.source);
        ASSERT_GT(file.size(), testing::pictFileHeaderBytes);
        ASSERT_GT(source.width, 0);
        PictExtent extent{};
        const HMETAFILE metafile = Convert({file.begin() + testing::pictFileHeaderBytes, file.end()}, &extent);
        ASSERT_NE(metafile, nullptr);
        EXPECT_EQ(extent.width, source.width);
        EXPECT_EQ(extent.height, source.height);
        testing::PixelSurface surface;
        surface.Create(nullptr, source.width, source.height);
        SetMapMode(surface.dc(), MM_ANISOTROPIC);
        SetViewportExtEx(surface.dc(), source.width, source.height, nullptr);
        PlayMetaFile(surface.dc(), metafile);
        int wrong = 0;
        for (int v = 0; v < source.height; ++v)
            for (int h = 0; h < source.width; ++h)
                if (surface.Pixel(v, h) != source.pixels[v * source.width + h]) ++wrong;
        EXPECT_EQ(wrong, 0) << "pixels differ from the source";
        surface.Destroy();
        DeleteMetaFile(metafile);
    }
}
#endif

}  // namespace
}  // namespace kx
