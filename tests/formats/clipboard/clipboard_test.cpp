// The clipboard in each of its formats: what a copy puts there, what a paste makes of it, and the unit
// conversions of metafile pictures. Runs over the stand-in and, in the Windows builds, over the real clipboard.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "document/engine/startup.h"
#include "document/life/document.h"
#include "document/life/settings.h"
#include "formats/clipboard/clipboard.h"
#include "formats/native/key_handlers.h"
#include "kxtext/embed.h"
#include "support/consistency.h"
#include "support/file_keys.h"
#include "support/metafile_embeds.h"

namespace kx::testing {
namespace {

// Keeps the clipboard open from SetUp to TearDown, as the Windows calls that read and set its data
// need it open. Tests fill it by copying the fixture's document or by setting foreign data, then
// paste into a second document, which the fixture also owns.
class ClipboardTest : public WithFileKeyHandlers<DocumentFixture> {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        ownFormat = RegisterClipboardFormatA("kxtext document");
        ASSERT_NE(OpenClipboard(nullptr), FALSE);
        // Formats left by an earlier test or another program would otherwise be found by the
        // paste.
        EmptyClipboard();
    }
    void TearDown() override {
        EmptyClipboard();
        CloseClipboard();
        // The pasted document was made from the fixture's globals, so it has to go before the base
        // class tears down.
        if (pasted != nullptr) kxDispose(pasted);
        DocumentFixture::TearDown();
    }

    std::string ClipboardText() {
        const HANDLE data = GetClipboardData(CF_TEXT);
        // This marker tells a missing text format from a text that is there but empty.
        if (data == nullptr) return "<none>";
        // The handle still belongs to the clipboard: it is locked to copy the text out and must
        // not be freed here.
        const std::string text(static_cast<const char*>(GlobalLock(data)));
        GlobalUnlock(data);
        return text;
    }
    void PutText(const std::string& text) {
        // The extra byte holds the terminator that CF_TEXT calls for. Once SetClipboardData
        // succeeds the system owns the block, so it is not freed here.
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
        std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
        GlobalUnlock(block);
        ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
    }
    DocumentRef Paste() {
        // The member holds a single document for TearDown to dispose of, so a test should paste
        // successfully no more than once.
        pasted = PasteFromClipboard(&globals, ownFormat, nullptr);
        return pasted;
    }
    EmbedRecord FirstEmbed(DocumentRef from) {
        int32_t offset = 0;
        const EmbedRef embed = kxFindNextEmbed(from, &offset, 0, 0);
        EXPECT_NE(embed, nullptr);
        EmbedRecord record{};
        if (embed != nullptr) {
            // The record is copied out while the embed's memory is in use, so the result stays
            // valid afterwards. With no embed found, the expectation fails and a zeroed record
            // comes back.
            record = *static_cast<EmbedRecord*>(UseMemory(embed));
            UnuseMemory(embed);
        }
        return record;
    }

    uint32_t ownFormat = 0;
    DocumentRef pasted = nullptr;
};

TEST_F(ClipboardTest, TextGoesOutWithLineFeedsAndComesBackWithout) {
    Insert("one\rtwo\r\nthree\r", 0);
    CopyToClipboard(document, ownFormat, ClipboardChoice::text);
    // A lone paragraph end gains a line feed, while the pair already in the text stays one pair
    // and does not become "\r\r\n".
    EXPECT_EQ(ClipboardText(), "one\r\ntwo\r\nthree\r\n");
    EXPECT_FALSE(IsClipboardFormatAvailable(ownFormat));
    ASSERT_NE(Paste(), nullptr);
    EXPECT_EQ(DocumentText(pasted), "one\rtwo\rthree\r");
    // The reference value tells which format the paste used: -2 for text here, -1 for the
    // program's own format and -4 for a picture in the tests below.
    EXPECT_EQ(kxGetRefCon(pasted), -2);
    ExpectConsistent(pasted, "pasted text");
}

TEST_F(ClipboardTest, ForeignTextIsReadWithinItsBlock) {
    PutText("a\r\nb");
    ClipboardKind kind{};
    int32_t size = 0;
    // The final true asks for the data itself, which the caller must free. The bitmap test passes
    // false and gets the kind and type but a null handle.
    const GlobalMemory taken = GetClipboardItem(&globals, ownFormat, &kind, nullptr, &size, true);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(kind, ClipboardKind::text);
    // Four bytes became three, as the line feed is dropped; the size does not count a terminator.
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(taken)), 3), "a\rb");
    GlobalUnlock(taken);
    GlobalFree(taken);
    // A block without its terminator ends where the block does.
    const HGLOBAL unended = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(unended), "wxyz", 4);
    GlobalUnlock(unended);
    int32_t kept = 0;
    const GlobalMemory copy = CopyTextWithoutLF(unended, &kept);
    EXPECT_EQ(kept, 4);
    GlobalFree(copy);
    GlobalFree(unended);
    EXPECT_EQ(CopyTextWithoutLF(nullptr, &kept), nullptr);
    EXPECT_EQ(kept, 0);
}

TEST_F(ClipboardTest, TheOwnFormatIsPreferredAndKeepsTheFormats) {
    Insert("plain bold\r", 0);
    CopyToClipboard(document, ownFormat, ClipboardChoice::all);
    EXPECT_TRUE(IsClipboardFormatAvailable(ownFormat));
    EXPECT_EQ(ClipboardText(), "plain bold\r\n");
    // Both formats are present, and the paste below has to choose the program's own, since plain
    // text would lose the style indexes.
    EXPECT_EQ(ClipboardHasItem(ownFormat), 1);
    ASSERT_NE(Paste(), nullptr);
    EXPECT_EQ(kxGetRefCon(pasted), -1);
    EXPECT_EQ(DocumentText(pasted), "plain bold\r");
    EXPECT_EQ(StyleIndexes(pasted), StyleIndexes(document));
    ExpectConsistent(pasted, "pasted document");
}

TEST_F(ClipboardTest, AnEmptyDocumentCopiesAsEmptyText) {
    CopyToClipboard(document, ownFormat, ClipboardChoice::textToo);
    EXPECT_EQ(ClipboardText(), "");
    EmptyClipboard();
    EXPECT_EQ(ClipboardHasItem(ownFormat), 0);
    EXPECT_EQ(Paste(), nullptr);
}

TEST_F(ClipboardTest, AMetafilePictureGoesOutInHimetricAndComesBackInPixels) {
    InsertMetafilePicture(&memory, document, 0, 96, 48);
    CopyToClipboard(document, ownFormat, ClipboardChoice::picture);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    const HANDLE data = GetClipboardData(CF_METAFILEPICT);
    ASSERT_NE(data, nullptr);
    const METAFILEPICT picture = *static_cast<METAFILEPICT*>(GlobalLock(data));
    GlobalUnlock(data);
    const int dpi = GetDeviceCaps(globals.displayDC, LOGPIXELSX);
    EXPECT_EQ(picture.mm, MM_ANISOTROPIC);
    // An inch has 2540 hundredths of a millimetre, so at 96 dots per inch 96 pixels become 2540
    // and 48 become 1270.
    EXPECT_EQ(picture.xExt, 96 * 2540 / dpi);
    EXPECT_EQ(picture.yExt, 48 * 2540 / dpi);
    ASSERT_NE(Paste(), nullptr);
    EXPECT_EQ(kxGetRefCon(pasted), -4);
    const EmbedRecord embed = FirstEmbed(pasted);
    // The type is in the low 16 bits; the mask removes the flags stored above it.
    EXPECT_EQ(embed.typeAndFlags & 0xFFFF, static_cast<uint32_t>(EmbedType::metafile));
    EXPECT_NE(embed.data.metafile, nullptr);
    // The expected size is worked out from the extent on the clipboard, not from 96, because the
    // whole-number division on the way out may already have cost a fraction.
    EXPECT_EQ(embed.width, MetaExtentToPixels(globals.displayDC, MM_ANISOTROPIC, picture.xExt));
    EXPECT_EQ(embed.height, MetaExtentToPixels(globals.displayDC, MM_ANISOTROPIC, picture.yExt));
}

TEST_F(ClipboardTest, ABitmapPastesAsOneMetafileEmbed) {
    const HBITMAP bitmap = CreateCompatibleBitmap(globals.displayDC, 40, 20);
    // After this succeeds the clipboard owns the bitmap, so the test does not delete it.
    ASSERT_NE(SetClipboardData(CF_BITMAP, bitmap), nullptr);
    ClipboardKind kind{};
    int32_t type = 0;
    EXPECT_EQ(GetClipboardItem(&globals, ownFormat, &kind, &type, nullptr, false), nullptr);
    EXPECT_EQ(kind, ClipboardKind::picture);
    EXPECT_EQ(type, static_cast<int32_t>(EmbedType::metafile));
    ASSERT_NE(Paste(), nullptr);
    EXPECT_EQ(kxGetRefCon(pasted), -4);
    EXPECT_EQ(DocumentText(pasted).size(), 2u);
    const EmbedRecord embed = FirstEmbed(pasted);
    EXPECT_EQ(embed.typeAndFlags & 0xFFFF, static_cast<uint32_t>(EmbedType::metafile));
    // To hundredths of a millimetre and back costs at most a pixel.
    EXPECT_NEAR(embed.width, 40, 1);
    EXPECT_NEAR(embed.height, 20, 1);
}

TEST_F(ClipboardTest, ExtentsConvertByTheirMappingMode) {
    const HDC dc = globals.displayDC;
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    struct Case {
        int32_t mode;
        int32_t extent;
        int32_t pixels;
    };
    // At 96 dots per inch, 720 twips are half an inch and give 48 pixels, and 5080 in mode 3 is
    // two inches and gives 192.
    const Case cases[] = {
        {MM_TEXT, 0, 0},
        {6, 1440, dpi},  // twips
        {6, 720, dpi / 2},
        {MM_ANISOTROPIC, 2540, dpi},  // hundredths of a millimetre
        {MM_ISOTROPIC, -2540, dpi},   // by the absolute value
        {3, 5080, 2 * dpi},
        {5, 1000, dpi},  // thousandths of an inch
        {MM_TEXT, 75, 75},
        {MM_ANISOTROPIC, 2000000000, 32767},  // beyond 16 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(MetaExtentToPixels(dc, c.mode, c.extent), c.pixels) << c.mode << " " << c.extent;
    EXPECT_EQ(PixelsToHimetric(dc, dpi), 2540);
    EXPECT_EQ(PixelsToHimetric(dc, -dpi), 2540);
    EXPECT_EQ(PixelsToHimetric(dc, 0), 0);
    // This is pinned to the largest signed 16-bit value. The product 1048576 * 2540 is 2663383040,
    // which is more than a signed 32-bit number holds, so the conversion must not overflow before
    // it is pinned.
    EXPECT_EQ(PixelsToHimetric(dc, 1 << 20), 32767);
}

}  // namespace
}  // namespace kx::testing
