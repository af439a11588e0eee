// A host edits through the DLL: copies and pastes between documents, undoes and redoes, imports from a file and
// from memory, scrolls and points at the view, sets its highlight states and works with its embeds.
#include "host_document.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/import.h"
#include "kxtext/lines.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

// The undo verb of a deletion of a range.
constexpr int16_t undoClear = 3;

class HostEditing : public HostDocument {
protected:
    void SetUp() override { Open("alpha beta gamma"); }

    template <typename Work>
    void Run(Work work) {
        ASSERT_EQ(kx::Try(&memory_, work), FailureCode::none);
    }

    // The document's whole text.
    std::string Text(kx::DocumentRef document) {
        const kx::OffsetPair all{0, kx::kxTextSize(document)};
        if (all.end == 0) return {};
        const kx::MemoryRef bytes = kx::kxCopyText(document, &all, 0);
        if (bytes == nullptr) return "(no copy)";
        std::string text(static_cast<const char*>(kx::UseMemory(bytes)), static_cast<size_t>(kx::GetMemorySize(bytes)));
        kx::UnuseMemory(bytes);
        kx::DisposeMemory(bytes);
        return text;
    }

    // A block of one-byte records holding `text`.
    kx::MemoryRef Block(const char* text) {
        const auto length = static_cast<int32_t>(std::strlen(text));
        kx::MemoryRef block = nullptr;
        EXPECT_EQ(kx::Try(&memory_, [&] { block = kx::kxAllocateNewRef(&memory_, 1, length, 0, 0); }),
                  FailureCode::none);
        std::memcpy(kx::UseMemory(block), text, static_cast<size_t>(length));
        kx::UnuseMemory(block);
        return block;
    }

    // A file in the temporary folder holding `text`, opened for reading.
    kx::FileHandle OpenFile(const char* text) {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        GetTempFileNameA(folder, "kxh", 0, path_);
        HANDLE out = CreateFileA(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(out, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
        CloseHandle(out);
        return static_cast<kx::FileHandle>(_lopen(path_, OF_READ));
    }
    void CloseFile(kx::FileHandle file) {
        _lclose(static_cast<HFILE>(file));
        DeleteFileA(path_);
    }

    char path_[MAX_PATH] = {};
};

TEST_F(HostEditing, ACopyPastesIntoAnotherPlaceWithItsText) {
    const kx::OffsetPair beta{6, 10};
    kx::DocumentRef copy = kx::kxCopy(document_, &beta);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Text(copy), "beta");
    Run([&] { kx::kxPaste(document_, copy, 0, 0, kx::DrawMode::none); });
    EXPECT_EQ(Text(document_), "betaalpha beta gamma");
    // Pasting over a selection replaces it; the pasted document stays as it was.
    Run([&] {
        kx::kxSetSelection(document_, 14, 15, {}, kx::DrawMode::none);
        kx::kxPaste(document_, copy, kx::currentPosition, 1, kx::DrawMode::none);
    });
    EXPECT_EQ(Text(document_), "betaalpha betabetagamma");
    EXPECT_EQ(Text(copy), "beta");
    kx::kxDispose(copy);

    // Nothing selected and no range: nothing to copy.
    Run([&] { kx::kxSetSelection(document_, 3, 3, {}, kx::DrawMode::none); });
    EXPECT_EQ(kx::kxCopy(document_, nullptr), nullptr);
    EXPECT_EQ(kx::kxCopyText(document_, nullptr, 0), nullptr);
}

TEST_F(HostEditing, AnUndoneDeletionComesBackAndItsRedoTakesItAgain) {
    kx::OffsetPair beta{5, 10};
    const kx::UndoRef undo = kx::kxPrepareUndo(document_, undoClear, &beta);
    ASSERT_NE(undo, nullptr);
    Run([&] { kx::kxDelete(document_, &beta, kx::DrawMode::none); });
    EXPECT_EQ(Text(document_), "alpha gamma");

    const kx::UndoRef redo = kx::kxUndo(document_, undo, 1, kx::DrawMode::none);
    EXPECT_EQ(Text(document_), "alpha beta gamma");
    ASSERT_NE(redo, nullptr);
    kx::kxDisposeUndo(kx::kxUndo(document_, redo, 0, kx::DrawMode::none));
    EXPECT_EQ(Text(document_), "alpha gamma");
    kx::kxDisposeUndo(redo);
    kx::kxDisposeUndo(undo);
    kx::kxDisposeUndo(nullptr);
}

TEST_F(HostEditing, ImportsReadFilesAndBlocksAtTheSelection) {
    Run([&] { kx::kxDelete(document_, nullptr, kx::DrawMode::none); });
    const kx::OffsetPair all{0, kx::kxTextSize(document_)};
    Run([&] { kx::kxDelete(document_, &all, kx::DrawMode::none); });

    // Plain text from byte 4 of a file.
    kx::FileHandle file = OpenFile("skipplain words");
    ASSERT_NE(file, kx::invalidFile);
    EXPECT_EQ(kx::kxImportFileFromC(document_, kx::FilterFormat::plainText, {}, 4, file), FailureCode::none);
    CloseFile(file);
    EXPECT_EQ(Text(document_), "plain words");

    // An RTF file, its format found from its bytes; it goes in at the selection.
    Run([&] { kx::kxSetSelection(document_, 5, 5, {}, kx::DrawMode::none); });
    file = OpenFile("{\\rtf1\\ansi { \\b bold}}");
    EXPECT_EQ(kx::kxXimportFile(document_, {}, file), FailureCode::none);
    CloseFile(file);
    EXPECT_EQ(Text(document_), "plain bold words");
    kx::StyleInfo style{};
    kx::StyleInfo agreed{};
    const kx::OffsetPair bold{6, 10};
    Run([&] { kx::kxGetStyleInfo(document_, &bold, 0, &style, &agreed); });
    EXPECT_NE(style.styles[static_cast<int>(kx::StyleAttribute::bold)], 0);

    // HTML from a block, at the end, which stays the host's.
    const kx::MemoryRef html = Block("<p>and <i>more</i></p>");
    Run([&] { kx::kxSetSelection(document_, 16, 16, {}, kx::DrawMode::none); });
    EXPECT_EQ(kx::kxXpaste(document_, {}, html, kx::PasteKind::html), FailureCode::none);
    EXPECT_EQ(kx::GetMemorySize(html), 22);
    kx::DisposeMemory(html);
    EXPECT_NE(Text(document_).find("and more"), std::string::npos) << Text(document_);

    // The engine's own format without its signature is refused, and nothing changes.
    const std::string before = Text(document_);
    file = OpenFile("not a document of the engine");
    EXPECT_NE(kx::kxImportFileFromC(document_, kx::FilterFormat::native, {}, 0, file), FailureCode::none);
    CloseFile(file);
    EXPECT_EQ(Text(document_), before);
}

class HostView : public HostEditing {
protected:
    void SetUp() override {
        std::string text;
        for (int i = 1; i <= 20; ++i) text += "Line " + std::to_string(i) + "\r";
        Open(text.c_str(), kx::DocumentAttribute::keepsLineNumbers);
    }
    // The first line's top in window coordinates.
    int32_t FirstLineTop() {
        kx::Rectangle bounds{};
        EXPECT_EQ(kx::Try(&memory_, [&] { kx::kxLineNumToBounds(document_, 1, 1, 0, &bounds); }), FailureCode::none);
        return bounds.top;
    }
};

TEST_F(HostView, ScrollingMovesTheLinesAndComesBack) {
    const int32_t top = FirstLineTop();
    EXPECT_EQ(top, 10);
    Run([&] { kx::kxScrollPixels(document_, 0, -25, kx::DrawMode::none); });
    EXPECT_EQ(FirstLineTop(), top - 25);
    Run([&] { kx::kxScroll(document_, kx::ScrollVerb::none, kx::ScrollVerb::toStart, kx::DrawMode::none); });
    EXPECT_EQ(FirstLineTop(), top);

    // The last line is below the view; bringing it into view scrolls, a second time does not.
    const int32_t end = kx::kxTextSize(document_) - 1;
    kx::Bool16 moved = 0;
    Run([&] { moved = kx::kxScrollToView(document_, end, 0, 0, 0, kx::DrawMode::none); });
    EXPECT_EQ(moved, 1);
    EXPECT_LT(FirstLineTop(), top);
    Run([&] { moved = kx::kxScrollToView(document_, end, 0, 0, 0, kx::DrawMode::none); });
    EXPECT_EQ(moved, 0);
    Run([&] { kx::kxScroll(document_, kx::ScrollVerb::none, kx::ScrollVerb::unitTowardStart, kx::DrawMode::none); });
    Run([&] { kx::kxSetScrollValues(document_, 0, 0, 0, kx::DrawMode::none); });
    EXPECT_EQ(FirstLineTop(), top);
}

TEST_F(HostView, PointsAreFoundInsideAndOutsideTheView) {
    const kx::Point inText{15, 15};
    const kx::ViewHit inside = kx::kxPtInView(document_, &inText, nullptr);
    EXPECT_TRUE(
        kx::HasAll(inside, kx::ViewHit::inVisibleArea | kx::ViewHit::inPageArea | kx::ViewHit::aboveTextBottom));
    EXPECT_FALSE(kx::Has(inside, kx::ViewHit::aboveText));
    const kx::Point corner{2, 2};
    const kx::ViewHit outside = kx::kxPtInView(document_, &corner, nullptr);
    EXPECT_FALSE(kx::Has(outside, kx::ViewHit::inVisibleArea));
    EXPECT_TRUE(kx::Has(outside, kx::ViewHit::aboveText));
    EXPECT_TRUE(kx::Has(outside, kx::ViewHit::leftOfText));
}

TEST_F(HostView, HighlightStatesAreKeptApart) {
    kx::HiliteState active = kx::HiliteState::unchanged;
    kx::HiliteState deactivated = kx::HiliteState::unchanged;
    kx::kxGetHiliteStates(document_, &active, &deactivated);
    EXPECT_EQ(active, kx::HiliteState::normal);
    Run([&] {
        kx::kxSetHiliteStates(document_, kx::HiliteState::alternate, kx::HiliteState::unchanged, kx::DrawMode::none);
    });
    kx::kxGetHiliteStates(document_, &active, nullptr);
    kx::HiliteState untouched = kx::HiliteState::unchanged;
    kx::kxGetHiliteStates(document_, nullptr, &untouched);
    EXPECT_EQ(active, kx::HiliteState::alternate);
    EXPECT_EQ(untouched, deactivated);
    Run([&] {
        kx::kxSetHiliteStates(document_, kx::HiliteState::normal, kx::HiliteState::alternate, kx::DrawMode::none);
    });
    kx::kxGetHiliteStates(document_, &active, &deactivated);
    EXPECT_EQ(active, kx::HiliteState::normal);
    EXPECT_EQ(deactivated, kx::HiliteState::alternate);
}

// An embed callback of the host's: it counts what it hears and leaves everything to the engine's default,
// except drawing while `swallowDrawing` is set.
int drawsHeard = 0;
bool swallowDrawing = false;
kx::HostValue CountingCallback(kx::DocumentRecord* document, kx::EmbedRecord* embed, kx::EmbedType type,
                               kx::EmbedMessage message, kx::HostValue value, intptr_t first, intptr_t second) {
    if (message == kx::EmbedMessage::draw) {
        ++drawsHeard;
        if (swallowDrawing) return 0;
    }
    return kx::kxDefaultEmbedCallback(document, embed, type, message, value, first, second);
}

class HostEmbeds : public HostEditing {
protected:
    void SetUp() override {
        Open("one two three");
        const kx::Rectangle box{0, 0, 20, 30};
        Run([&] {
            for (int32_t offset : {8, 4}) {
                const kx::EmbedRef embed =
                    kx::kxNewEmbedRef(&memory_, static_cast<uint32_t>(kx::EmbedType::box), &box, 0, 0, 0, 0, 0);
                kx::kxInsertEmbedRef(document_, embed, offset, 0, CountingCallback, 0, kx::DrawMode::none);
            }
        });
    }
    int InkWithin(const kx::Rectangle& r) const {
        int inked = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (Pixel(x, y) != 0xFFFFFF) ++inked;
        return inked;
    }
};

TEST_F(HostEmbeds, EmbedsAreCountedFoundAndResized) {
    // "one ", embed, "two ", embed, "three": the embeds sit at 4 and 10, two bytes each.
    const kx::OffsetPair all{0, kx::kxTextSize(document_)};
    EXPECT_EQ(all.end, 13 + 4);
    EXPECT_EQ(kx::kxNumEmbeds(document_, &all), 2);
    int32_t offset = 0;
    EXPECT_NE(kx::kxFindNextEmbed(document_, &offset, 0, 0), nullptr);
    EXPECT_EQ(offset, 4);
    offset = 6;
    const kx::EmbedRef second = kx::kxFindNextEmbed(document_, &offset, 0, 0);
    EXPECT_EQ(offset, 10);
    offset = 12;
    EXPECT_EQ(kx::kxFindNextEmbed(document_, &offset, 0, 0), nullptr);
    EXPECT_EQ(offset, all.end);

    int32_t at = -1;
    kx::StyleInfo style{};
    EXPECT_EQ(kx::kxGetIndEmbed(document_, &all, 2, &at, &style), second);
    EXPECT_EQ(at, 10);
    EXPECT_EQ(kx::kxGetIndEmbed(document_, &all, 3, &at, &style), nullptr);

    const kx::Rectangle wider{0, 0, 25, 50};
    kx::Rectangle bounds{};
    Run([&] {
        kx::kxSetEmbedBounds(document_, 2, &all, &wider, nullptr, kx::DrawMode::none);
        EXPECT_EQ(kx::kxGetEmbedBounds(document_, 2, &all, &bounds, nullptr, nullptr), 10);
    });
    EXPECT_EQ(bounds.Width(), 50);
}

TEST_F(HostEmbeds, TheHostsCallbackDrawsThroughTheDefault) {
    kx::DeviceRecord device{};
    kx::Rectangle first{};
    drawsHeard = 0;
    swallowDrawing = true;
    const kx::OffsetPair all{0, kx::kxTextSize(document_)};
    Run([&] {
        kx::kxInitDevice(&globals_, nullptr, dc_, &device);
        kx::kxDisplay(document_, &device, nullptr, nullptr, nullptr, kx::DrawMode::direct);
        kx::kxGetEmbedBounds(document_, 1, &all, &first, nullptr, nullptr);
    });
    GdiFlush();
    EXPECT_EQ(drawsHeard, 2);
    EXPECT_EQ(InkWithin(first), 0);

    swallowDrawing = false;
    Run([&] { kx::kxDisplay(document_, &device, nullptr, nullptr, nullptr, kx::DrawMode::direct); });
    GdiFlush();
    EXPECT_EQ(drawsHeard, 4);
    EXPECT_GT(InkWithin(first), 0);
    // The default draws a box as a one-pixel frame of its full 30 by 20; the bounds answered are the object
    // rectangle, one unit inside the line box at the top and the bottom, so the frame's top and bottom edges lie
    // just outside them.
    const kx::Rectangle drawn{first.top - 1, first.left, first.bottom + 1, first.right};
    const kx::Rectangle inside{drawn.top + 1, drawn.left + 1, drawn.bottom - 1, drawn.right - 1};
    EXPECT_EQ(drawn.Width(), 30);
    EXPECT_EQ(drawn.Height(), 20);
    EXPECT_EQ(InkWithin(drawn), 2 * 30 + 2 * (20 - 2));
    EXPECT_EQ(InkWithin(inside), 0);
}

}  // namespace
