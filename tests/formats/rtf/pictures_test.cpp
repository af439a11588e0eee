// The RTF reader's pictures and objects: header words, hexadecimal and raw data, the embeds made of them, and
// groups that end too early or nest where they must not.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "formats/filter/import_checks.h"
#include "formats/filter/import_filter.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/embed.h"
#include "kxtext/import.h"
#include "memory/records.h"
#include "picture_hex.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// The smallest metafile: its header and the end record, as hexadecimal digits and as bytes.
const std::string metafileHex =
    "010009000003"
    "0c000000"
    "0000"
    "03000000"
    "0000"
    "030000000000";
// Turns each pair of digits into one byte, so metafileHex must keep an even number of digits; its
// 48 digits give 24 bytes. Many of those bytes are zero, so the result has to be handled by its
// size and not as a C string.
std::string MetafileBytes() {
    std::string bytes;
    for (size_t i = 0; i < metafileHex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(metafileHex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A copy of the embed fields that the tests compare, taken by value so that it stays usable after
// the embed's record is released. Widths, heights and extents are as the document stores them,
// while the source fields keep the header's numbers unconverted.
struct EmbedView {
    EmbedType type;
    uint32_t flags;
    int32_t width;
    int32_t height;
    int32_t userValue;
    int32_t mapMode;
    int32_t extentX;
    int32_t extentY;
    int32_t sourcePicWidth;
    int32_t sourcePicHeight;
    int32_t sourceGoalWidth;
    int32_t sourceGoalHeight;
    int32_t scaleX;
    bool hasData2;
    bool hasAlternate;
    int32_t alternateWidth;
    int32_t dataBytes;  // of a block, -1 for other data
};

// Each test pastes RTF through the import entry, then compares the document text, where an embed
// shows as "[]", and the embed records that Embeds() copies out.
class RtfPicturesTest : public DocumentFixture {
protected:
    // A new document, so that what one import left in force does not reach the next.
    void Fresh() {
        kxDispose(document);
        document = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
        ASSERT_NE(document, nullptr);
    }

    // Returns the import's result for the caller to judge, but checks the document's consistency
    // after every paste, whatever that result was. The length is passed explicitly because raw
    // picture data may contain zero bytes.
    FailureCode Paste(const std::string& rtf, ImportFlag flags = importDefaults) {
        MemoryRef data = NewMemoryFromBytes(&memory, rtf.data(), 1, static_cast<int32_t>(rtf.size()));
        const FailureCode result = kxXpaste(document, flags, data, PasteKind::rtf);
        DisposeMemory(data);
        ExpectImportConsistent(document, rtf);
        return result;
    }

    // The embeds of the text, in text order.
    std::vector<EmbedView> Embeds() {
        std::vector<EmbedView> found;
        int32_t offset = 0;
        // The search moves offset to the embed it finds. The step of 2 at the end of the loop
        // passes the placeholder; without it the next search would begin at the same embed again.
        while (EmbedRef embed = kxFindNextEmbed(document, &offset, 0, 0)) {
            const EmbedRecord& record = *UseRecord<EmbedRecord>(embed);
            // The values are matched to EmbedView by position, so their order must follow the
            // struct's. Two neighbouring int32_t values swapped here would still compile. The
            // picture fields are copied for objects too, but the tests compare them only for
            // pictures.
            EmbedView view{TypeOfEmbed(record.typeAndFlags),
                           record.typeAndFlags & ~embedTypeMask,
                           record.width,
                           record.height,
                           record.userValue,
                           record.typeData.picture.mapMode,
                           record.pictureExtentX,
                           record.pictureExtentY,
                           record.typeData.picture.sourcePicWidth,
                           record.typeData.picture.sourcePicHeight,
                           record.typeData.picture.sourceGoalWidth,
                           record.sourceGoalHeight,
                           record.typeData.picture.scaleX,
                           record.data2 != nullptr,
                           record.alternate != nullptr,
                           0,
                           -1};
            // Only these two types have their data measured as a memory block; a metafile keeps
            // the -1 set above.
            if (view.type == EmbedType::objectData || view.type == EmbedType::pict) {
                view.dataBytes = GetMemorySize(record.data.block);
            }
            // The alternate is an embed record of its own, so it needs its own use and release,
            // nested inside those of the embed that refers to it.
            if (record.alternate != nullptr) {
                view.alternateWidth = UseRecord<EmbedRecord>(record.alternate)->width;
                UnuseMemory(record.alternate);
            }
            UnuseMemory(embed);
            found.push_back(view);
            offset += 2;
        }
        return found;
    }

    // Expected sizes go through the conversion at the document's own resolution, so the tests need
    // no fixed numbers for the device. The units are computed before Release(), while the record
    // is still held.
    int32_t Units(int16_t twips, bool isUnsigned = false) {
        const int32_t units = TwipsToDocUnits(Record(), twips, isUnsigned);
        Release();
        return units;
    }
};

// The four header numbers land in different places: \picw and \pich give the extents, and the
// goals give the placed width and height. All four are also kept as written, so 2117 stays 2117 in
// sourcePicWidth while extentX holds its converted value.
TEST_F(RtfPicturesTest, MetafileTakesItsSizesFromTheHeader) {
    ASSERT_EQ(Paste("{\\rtf1 text{\\pict\\wmetafile8\\picw2117\\pich1323\\picwgoal1200\\pichgoal750 " + metafileHex +
                    "}more}"),
              FailureCode::none);
    EXPECT_EQ(DocumentText(document), "text[]more");
    const std::vector<EmbedView> embeds = Embeds();
    ASSERT_EQ(embeds.size(), 1u);
    const EmbedView& picture = embeds[0];
    EXPECT_EQ(picture.type, EmbedType::metafile);
    EXPECT_EQ(picture.mapMode, 8);
    EXPECT_EQ(picture.extentX, Units(2117, true));
    EXPECT_EQ(picture.extentY, Units(1323, true));
    EXPECT_EQ(picture.width, Units(1200, true));
    EXPECT_EQ(picture.height, Units(750, true));
    EXPECT_EQ(picture.sourcePicWidth, 2117);
    EXPECT_EQ(picture.sourcePicHeight, 1323);
    EXPECT_EQ(picture.sourceGoalWidth, 1200);
    EXPECT_EQ(picture.sourceGoalHeight, 750);
    // A picture standing directly in the text is not marked as the result of an object.
    EXPECT_EQ(picture.flags & Raw(EmbedFlags::rtfResultPicture), 0u);
}

TEST_F(RtfPicturesTest, ScaleFactorsAndRawData) {
    ASSERT_EQ(Paste("{\\rtf1{\\pict\\picscalex50\\wmetafile8\\picwgoal1200\\pichgoal750 " + metafileHex + "}}"),
              FailureCode::none);
    std::vector<EmbedView> embeds = Embeds();
    ASSERT_EQ(embeds.size(), 1u);
    // \picscalex50 halves the placed width only; the height keeps its full goal because no
    // vertical scale is given.
    EXPECT_EQ(embeds[0].width, Units(1200, true) / 2);
    EXPECT_EQ(embeds[0].height, Units(750, true));
    // The horizontal percentage sits in the upper 16 bits and the vertical one in the lower. The
    // missing vertical scale counts as 100, so the value is 50 * 65536 + 100 = 3276900.
    EXPECT_EQ(embeds[0].scaleX, (50 << 16) | 100);

    // Raw bytes after \bin, braces among them, are data; the text after the group is text again.
    Fresh();
    const std::string raw = MetafileBytes();
    // The count must equal the number of raw bytes, here 24, and the one space after it ends the
    // control word without being data. With a wrong count the closing brace and the "b" would be
    // read at the wrong place.
    ASSERT_EQ(Paste("{\\rtf1 a{\\pict\\wmetafile8\\bin" + std::to_string(raw.size()) + " " + raw + "}b}"),
              FailureCode::none);
    EXPECT_EQ(DocumentText(document), "a[]b");
    embeds = Embeds();
    ASSERT_EQ(embeds.size(), 1u);
    EXPECT_EQ(embeds[0].type, EmbedType::metafile);
}

TEST_F(RtfPicturesTest, QuickDrawPictures) {
    // One the converter reads becomes a metafile; one it cannot read keeps its bytes, sized by the header.
    ASSERT_EQ(Paste("{\\rtf1{\\pict\\macpict\\picw100\\pich50 " + pictHex + "}{\\pict\\macpict\\picw10\\pich20 00}}"),
              FailureCode::none);
    EXPECT_EQ(DocumentText(document), "[][]");
    const std::vector<EmbedView> embeds = Embeds();
    ASSERT_EQ(embeds.size(), 2u);
    EXPECT_EQ(embeds[0].type, EmbedType::metafile);
    EXPECT_EQ(embeds[0].mapMode, 8);
    // These sizes are compared without a conversion from twips, unlike those of the metafile
    // tests. The header and the frame inside pictHex agree on 100 by 50.
    EXPECT_EQ(embeds[0].extentX, 100);
    EXPECT_EQ(embeds[0].extentY, 50);
    EXPECT_EQ(embeds[0].width, 100);
    EXPECT_EQ(embeds[0].height, 50);
    EXPECT_EQ(embeds[1].type, EmbedType::pict);
    EXPECT_EQ(embeds[1].width, 10);
    EXPECT_EQ(embeds[1].height, 20);
    // The two digits "00" make the single byte that is kept.
    EXPECT_EQ(embeds[1].dataBytes, 1);
}

TEST_F(RtfPicturesTest, ObjectWithItsResultPicture) {
    ASSERT_EQ(Paste("{\\rtf1 x{\\object\\objemb{\\*\\objclass Paint}\\objw1440\\objh720{\\*\\objdata 0102030}"
                    "{\\result{\\pict\\wmetafile8\\picwgoal720\\pichgoal360 " +
                    metafileHex + "}}}y}"),
              FailureCode::none);
    EXPECT_EQ(DocumentText(document), "x[]y");
    const std::vector<EmbedView> embeds = Embeds();
    ASSERT_EQ(embeds.size(), 1u);
    const EmbedView& object = embeds[0];
    // One embed stands for the whole object: the picture in \result becomes its alternate instead
    // of a second embed in the text.
    EXPECT_EQ(object.type, EmbedType::objectData);
    EXPECT_EQ(object.userValue, 3);  // the odd last digit is no byte
    EXPECT_EQ(object.dataBytes, 3);
    EXPECT_TRUE(object.hasData2);
    EXPECT_TRUE(object.hasAlternate);
    // The result picture's goal of 720 twips decides the object's width, not the 1440 of \objw.
    EXPECT_EQ(object.width, Units(720, true));
    EXPECT_EQ(object.alternateWidth, Units(720, true));
}

// An object waits for a picture only while its \result group is open. If that wait outlived the
// group, the following picture would be taken as the object's alternate and its own "[]" would be
// lost. The plain text in \result stays in the document.
TEST_F(RtfPicturesTest, ResultWithoutPictureLeavesTheNextPictureAlone) {
    // The next picture at the depth of the closed \result group, or deeper than it was.
    for (const char* around : {"{}", "{{{}}}"}) {
        SCOPED_TRACE(around);
        Fresh();
        std::string picture = around;
        // Half the length is the innermost point of the braces: position 1 in "{}" and 3 in
        // "{{{}}}". The picture thus ends up inside one group or three.
        picture.insert(picture.size() / 2, "\\pict\\wmetafile8 " + metafileHex);
        ASSERT_EQ(Paste("{\\rtf1{\\object{\\*\\objdata 0102}{\\result shown}}" + picture + "}"), FailureCode::none);
        EXPECT_EQ(DocumentText(document), "[]shown[]");
        const std::vector<EmbedView> embeds = Embeds();
        ASSERT_EQ(embeds.size(), 2u);
        EXPECT_EQ(embeds[0].type, EmbedType::objectData);
        EXPECT_FALSE(embeds[0].hasAlternate);
        EXPECT_EQ(embeds[1].type, EmbedType::metafile);
    }
}

// A picture or object that cannot be used, or is not wanted, is not an import failure: the result
// is still none, no embed or stray text is left, and the "b" after the group proves that reading
// resumed at the right place.
TEST_F(RtfPicturesTest, GroupsThatMakeNoPicture) {
    struct Case {
        const char* name;
        std::string rtf;
        ImportFlag flags;
    };
    // The raw byte cases depend on exact counts. After \bin3 the bytes "}{}" are passed over and
    // the next brace closes the picture; outside a picture \bin3 takes "{}\" and leaves the "b";
    // in the header group \bin2 takes "{{", so the single brace after it closes that group.
    const std::vector<Case> cases = {
        {"no pictures wanted", "a{\\pict\\wmetafile8 0102}b", importDefaults & ~ImportFlag::pictures},
        {"raw bytes skipped", "a{\\pict\\wmetafile8\\bin3 }{}}b", importDefaults & ~ImportFlag::pictures},
        // An embed lives in its placeholder's style: without styles it would belong to nothing.
        {"no styles applied", "a{\\object{\\*\\objdata 0102}{\\result{\\pict\\wmetafile8 " + metafileHex + "}}}b",
         importDefaults & ~ImportFlag::styles},
        {"unknown kind", "a{\\pict\\pngblip 0102}b", importDefaults},
        {"no data", "a{\\pict\\wmetafile8}b", importDefaults},
        {"bytes that are no metafile", "a{\\pict\\wmetafile8 0102}b", importDefaults},
        {"nested starts", "a{\\pict{\\pict{\\object\\pict\\wmetafile8}}}b", importDefaults},
        {"object without data", "a{\\object\\objemb{\\*\\objclass X}\\objw20}b", importDefaults},
        {"object with empty data", "a{\\object{\\*\\objdata}}b", importDefaults},
        {"a table word in a header", "a{\\pict{\\fonttbl\\f0 X;}\\wmetafile8}b", importDefaults},
        {"raw bytes outside a picture", "a\\bin3 {}\\b", importDefaults},
        {"raw bytes inside a header group", "a{\\pict{\\*\\x\\bin2 {{}\\wmetafile8}b", importDefaults},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        Fresh();
        ASSERT_EQ(Paste("{\\rtf1 " + entry.rtf + "}", entry.flags), FailureCode::none);
        EXPECT_EQ(DocumentText(document), "ab");
        EXPECT_TRUE(Embeds().empty());
    }
}

TEST_F(RtfPicturesTest, InputEndingInsideAPicture) {
    const std::string whole = "{\\rtf1 a{\\pict\\wmetafile8\\picw100 " + metafileHex + "}}";
    // The first 8 characters are "{\rtf1 a", so even the shortest input holds the letter, and the
    // longest lacks only the last brace. Cuts fall inside control words, numbers and digit pairs.
    for (size_t length = 8; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        Fresh();
        ASSERT_EQ(Paste(whole.substr(0, length)), FailureCode::none);
        const std::string text = DocumentText(document);
        // Whether a cut picture still gives an embed depends on how much of it arrived, so both
        // outcomes pass; part of a control word or a digit showing up as text does not.
        EXPECT_TRUE(text == "a" || text == "a[]") << text;
    }
    // A \bin count beyond the input reads what there is.
    Fresh();
    // The count fits in 32 bits but far exceeds the 24 bytes that follow, and no brace closes the
    // groups. The picture must still be made from those bytes.
    ASSERT_EQ(Paste("{\\rtf1 a{\\pict\\wmetafile8\\bin2000000000 " + MetafileBytes()), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "a[]");
}

TEST_F(RtfPicturesTest, DataStartingWhereTheReadBufferEnds) {
    // The header looks ahead for the first digit, which is the first byte of the second read.
    const std::string head = "{\\rtf1 ";
    const std::string word = "{\\pict\\wmetafile8 ";
    // Head and word take 7 and 18 characters, so the padding is the buffer size less 25 and the
    // first digit falls at exactly the offset filterReadBufferSize. The letters are ordinary text
    // and must come out unchanged before the embed.
    const std::string padding(static_cast<size_t>(filterReadBufferSize) - head.size() - word.size(), 'p');
    ASSERT_EQ(Paste(head + padding + word + metafileHex + "}}"), FailureCode::none);
    EXPECT_EQ(DocumentText(document), padding + "[]");
    EXPECT_EQ(Embeds().size(), 1u);
}

}  // namespace
}  // namespace kx::testing
