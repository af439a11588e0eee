// In a real window: after each step of typing, editing keys, a drag, a format change and a scroll, the window
// holds the same pixels as a full redraw of the document.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_document.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/engine.h"
#include "kxtext/selection.h"
#include "kxtext/style.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

// Compares what the engine's updates leave on the screen with a fresh drawing of the same
// document. The fixture makes a window and a document shown in it; Type and Run change the
// document, and ExpectSameAsFullRedraw captures the window, blanks it, has everything drawn again
// and captures it once more. Because each comparison ends with the redrawn picture in the window,
// the next one judges only the steps made since. The steps build on each other's text and
// selection, so their order matters.
constexpr int width = 360;
constexpr int height = 200;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Default handling only erases and validates, so the document appears in the window only when
    // the test asks for it.
    return DefWindowProcA(window, message, wParam, lParam);
}

class HostWindow : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = HostWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "kxtext host window";
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClassA(&windowClass);
        // A popup without a border or caption has a client area as large as the window, so
        // captures and document coordinates match the constants.
        window_ = CreateWindowExA(0, windowClass.lpszClassName, "kxtext", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
        // Has the pending paint done now, so the background is not erased later over the
        // document's drawing.
        UpdateWindow(window_);

        kx::kxMemStartup(&memory_, 0);
        ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxInit(&globals_, &memory_); }), FailureCode::none);
        const kx::Rectangle view{0, 0, height, width};
        // The page reaches down to 2000 while the window ends at 200, which leaves room for text
        // below the window's bottom and for a scroll.
        const kx::Rectangle page{8, 8, 2000, width - 8};
        ASSERT_EQ(kx::Try(&memory_,
                          [&] {
                              visible_ = kx::kxRectToShape(&memory_, &view);
                              page_ = kx::kxRectToShape(&memory_, &page);
                              document_ = kx::kxNew(&globals_, window_, visible_, page_, nullptr, {});
                          }),
                  FailureCode::none);
        ASSERT_NE(document_, nullptr);
        Run([&] { kx::kxDisplay(document_, nullptr, nullptr, nullptr, nullptr, kx::DrawMode::direct); });
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the document before the shapes it was made with, the engine
        // before the memory manager it was started with, and the window last.
        kx::kxDispose(document_);
        kx::kxDisposeShape(visible_);
        kx::kxDisposeShape(page_);
        kx::kxShutdown(&globals_);
        kx::kxMemShutdown(&memory_);
        DestroyWindow(window_);
    }

    template <typename Work>
    void Run(Work work) {
        ASSERT_EQ(kx::Try(&memory_, work), FailureCode::none);
    }

    void Type(const std::string& keys) {
        Run([&] {
            // Editing keys travel as control characters in the same bytes as the text, so a single
            // call can insert, delete or move the caret.
            kx::kxInsert(document_, reinterpret_cast<const uint8_t*>(keys.data()), static_cast<int32_t>(keys.size()),
                         kx::currentPosition, kx::InsertMode::typedAtOnce, 0, kx::DrawMode::update);
        });
    }

    // The client area's pixels.
    std::vector<uint32_t> Capture() {
        HDC windowDc = GetDC(window_);
        HDC memoryDc = CreateCompatibleDC(windowDc);
        void* bits = nullptr;
        HBITMAP bitmap = CreatePixelSection(memoryDc, width, height, &bits);
        HGDIOBJ previous = SelectObject(memoryDc, bitmap);
        BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
        // The copy may still be waiting in GDI's batch, and the bits are read directly on the next
        // line.
        GdiFlush();
        // Copied out here because the bits belong to the bitmap and are gone once it is deleted.
        std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                                     static_cast<const uint32_t*>(bits) + width * height);
        // A bitmap has to be out of the device context before it can be deleted.
        SelectObject(memoryDc, previous);
        DeleteObject(bitmap);
        DeleteDC(memoryDc);
        ReleaseDC(window_, windowDc);
        return pixels;
    }

    static void Dump(const char* name, const std::vector<uint32_t>& pixels) {
        BITMAPFILEHEADER file{};
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = width;
        // A negative height marks the rows as running from the top down, the order in which they
        // were captured.
        header.biHeight = -height;
        header.biPlanes = 1;
        header.biBitCount = 32;
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof header;
        // Pixels of four bytes need no padding at the end of a row: 360 * 200 * 4 = 288,000 bytes
        // after the two headers.
        file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size() * 4);
        FILE* out = std::fopen(name, "wb");
        std::fwrite(&file, sizeof file, 1, out);
        std::fwrite(&header, sizeof header, 1, out);
        std::fwrite(pixels.data(), 4, pixels.size(), out);
        std::fclose(out);
    }

    // The window as the step left it, against the same document drawn again from scratch.
    // The window system lays the caret over the window's pixels: it is hidden for the whole comparison.
    void ExpectSameAsFullRedraw(const char* step) {
        HideCaret(window_);
        // Has to be taken before the window is blanked, as it is the only record of what the
        // updates left.
        const std::vector<uint32_t> updated = Capture();
        HDC windowDc = GetDC(window_);
        const RECT all{0, 0, width, height};
        FillRect(windowDc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(window_, windowDc);
        // What a host's paint does: its window erased to its background, then every line drawn.
        Run([&] { kx::kxDisplay(document_, nullptr, nullptr, nullptr, nullptr, kx::DrawMode::directLinesOnly); });
        const std::vector<uint32_t> redrawn = Capture();
        // Hiding is counted by the system, so each HideCaret needs one ShowCaret.
        ShowCaret(window_);
        int differing = 0;
        for (size_t i = 0; i < updated.size(); ++i)
            if ((updated[i] & 0xFFFFFF) != (redrawn[i] & 0xFFFFFF)) ++differing;
        EXPECT_EQ(differing, 0) << "after " << step;
        // The variable only has to exist; its value is not read. The two pictures are named after
        // the step and go to the current directory.
        if (differing != 0 && std::getenv("KX_DUMP") != nullptr) {
            Dump((std::string(step) + "-updated.bmp").c_str(), updated);
            Dump((std::string(step) + "-redrawn.bmp").c_str(), redrawn);
        }
    }

    HWND window_ = nullptr;
    kx::MemoryGlobals memory_{};
    kx::EngineGlobals globals_{};
    kx::Shape visible_ = nullptr;
    kx::Shape page_ = nullptr;
    kx::DocumentRef document_ = nullptr;
};

TEST_F(HostWindow, EveryStepLeavesWhatAFullRedrawDraws) {
    Type("The quick brown fox jumps over the lazy dog.\r");
    ExpectSameAsFullRedraw("typing");
    Type("A second paragraph, typed one run after another, long enough to wrap onto a second line.");
    ExpectSameAsFullRedraw("typing a wrapped paragraph");
    Type("\b\b\b");
    ExpectSameAsFullRedraw("backspaces");
    Type("\x1C\x1C\x1C\x1C");  // left arrows
    Type("X");
    ExpectSameAsFullRedraw("arrows and an insertion in mid-line");

    // Points hold the vertical part first: both are 14 down, inside the first line, and the drag
    // runs from 30 to 120 across.
    const kx::Point from{14, 30};
    const kx::Point to{14, 120};
    Run([&] {
        // Press, move and release go in as three calls in the order a mouse would send them; the
        // selection they leave is what the next step makes bold.
        kx::kxDragSelect(document_, &from, kx::MouseVerb::buttonDown, {}, 0, 0);
        kx::kxDragSelect(document_, &to, kx::MouseVerb::drag, {}, 0, 0);
        kx::kxDragSelect(document_, &to, kx::MouseVerb::buttonUp, {}, 0, 0);
    });
    ExpectSameAsFullRedraw("a drag");

    kx::StyleInfo bold{};
    kx::StyleInfo mask{};
    bold.styles[static_cast<int>(kx::StyleAttribute::bold)] = 1;
    // Only the bold entry of the mask is set, so the other attributes of the selected text stay as
    // they are.
    std::memset(&mask.styles[static_cast<int>(kx::StyleAttribute::bold)], 0xFF, sizeof mask.styles[0]);
    // A null range stands for the current selection, here the one made by the drag.
    Run([&] { kx::kxSetStyleInfo(document_, nullptr, &bold, &mask, kx::DrawMode::update); });
    ExpectSameAsFullRedraw("making the selection bold");

    // Sets an empty selection at 60, inside the second paragraph, which starts at 45. Otherwise
    // the typing would replace the bold text instead of adding to the document.
    Run([&] { kx::kxSetSelection(document_, 60, 60, {}, kx::DrawMode::update); });
    for (int i = 0; i < 6; ++i) Type("More text to make the document taller than its window. \r");
    ExpectSameAsFullRedraw("typing past the window's bottom");
    Run([&] { kx::kxScrollPixels(document_, 0, -30, kx::DrawMode::update); });
    ExpectSameAsFullRedraw("a scroll");
}

}  // namespace
