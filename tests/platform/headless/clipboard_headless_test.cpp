// The stand-in's clipboard: it holds one handle per format and frees what it held when it is emptied.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Returned unlocked, with room for the closing zero. The caller owns the block until
// SetClipboardData accepts it; from then on the clipboard frees it.
HGLOBAL Text(const char* text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::strcpy(static_cast<char*>(GlobalLock(block)), text);
    GlobalUnlock(block);
    return block;
}

TEST(HeadlessClipboard, HoldsOneHandlePerFormatAndFreesItWhenEmptied) {
    headless::ResetClipboard();
    const int32_t objectsBefore = headless::LiveGdiObjects();
    const int32_t invalidBefore = headless::InvalidGdiCalls();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    UINT wanted[] = {CF_METAFILEPICT, CF_TEXT};
    // The list is in order of preference. The answer is 0 for an empty clipboard, -1 when it holds
    // only formats outside the list, else the first listed format it holds.
    EXPECT_EQ(GetPriorityClipboardFormat(wanted, 2), 0);

    HGLOBAL first = Text("first");
    EXPECT_EQ(SetClipboardData(CF_TEXT, first), first);
    HGLOBAL second = Text("second");
    SetClipboardData(CF_TEXT, second);  // frees the first
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT))), "second");
    // GetClipboardData answered the handle that was set, so unlocking `second` pairs with the lock
    // above.
    GlobalUnlock(second);
    EXPECT_EQ(GetPriorityClipboardFormat(wanted, 2), static_cast<int>(CF_TEXT));
    UINT other[] = {CF_BITMAP};
    EXPECT_EQ(GetPriorityClipboardFormat(other, 1), -1);

    HGLOBAL picture = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    auto* description = static_cast<METAFILEPICT*>(GlobalLock(picture));
    description->mm = MM_ANISOTROPIC;
    // The block only refers to the metafile, so freeing the block alone would leave the metafile
    // alive.
    description->hMF = CloseMetaFile(CreateMetaFileA(nullptr));
    GlobalUnlock(picture);
    SetClipboardData(CF_METAFILEPICT, picture);
    EXPECT_EQ(CountClipboardFormats(), 2);
    // Registering a name again gives the number it already has.
    EXPECT_EQ(RegisterClipboardFormatA("kxtext"), RegisterClipboardFormatA("kxtext"));
    EXPECT_GE(RegisterClipboardFormatA("kxtext"), 0xC000u);

    EXPECT_TRUE(EmptyClipboard());  // frees the text, the picture block and its metafile
    EXPECT_EQ(CountClipboardFormats(), 0);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(headless::LiveGdiObjects(), objectsBefore);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);  // closed: refused and reported
    EXPECT_EQ(headless::InvalidGdiCalls(), invalidBefore + 1);
}

}  // namespace
