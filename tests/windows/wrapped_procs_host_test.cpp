// A host that puts a wrapper of its own in every slot of the style, paragraph and document procedure tables,
// each counting its calls and handing them on to the engine's procedure, gets what a host without wrappers gets.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_document.h"
#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/engine.h"
#include "kxtext/import.h"
#include "kxtext/lines.h"
#include "kxtext/selection.h"
#include "kxtext/style.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

// One wrapper per slot: the engine's procedure it replaced and the calls it has had.
template <auto member>
struct Wrapper;
// Matches a pointer to a data member that is itself a function pointer and takes the slot's result
// and argument types from it. The primary template is only declared, so a member of another kind
// fails to compile. A procedure slot holds a bare function pointer with no room for context, so
// the state has to be static; because the member pointer is the template argument, two slots with
// the same signature still get separate state.
template <typename Table, typename Result, typename... Arguments, Result (*Table::*member)(Arguments...)>
struct Wrapper<member> {
    // Stays set after the session ends, which is how Counts can later tell a wrapped slot from one
    // that was empty.
    static inline Result (*saved)(Arguments...) = nullptr;
    static inline int calls = 0;

    static Result Call(Arguments... arguments) {
        ++calls;
        // Never reached with a null pointer, since Install puts Call in the table only when there
        // was a procedure to save.
        return saved(arguments...);
    }
    // Puts the wrapper in `table`'s slot; a slot the engine left empty stays empty.
    static void Install(Table& table) {
        // The old pointer must be read before the slot is overwritten. Installing twice on the
        // same table would save Call as its own target and recurse without end, so each table gets
        // this once, right after its engine globals are initialized.
        saved = table.*member;
        // The counters outlive a session, so they restart here and cover just the latest
        // installation.
        calls = 0;
        if (saved != nullptr) table.*member = &Call;
    }
};

struct SlotCount {
    const char* name;
    int calls;
    bool installed;
};

// The members are given explicitly and Table is deduced from the argument, so one call handles
// slots of one table type. The fold over the comma operator installs them from left to right.
template <auto... members, typename Table>
void InstallAll(Table& table) {
    (Wrapper<members>::Install(table), ...);
}
// Pairs names with members purely by position: the comma fold runs left to right and advances the
// iterator once per member. The list must hold at least as many names as there are members, in the
// same order, or the iterator runs past its end.
template <auto... members>
void Collect(std::vector<SlotCount>& counts, std::initializer_list<const char*> names) {
    auto name = names.begin();
    ((counts.push_back({*name++, Wrapper<members>::calls, Wrapper<members>::saved != nullptr})), ...);
}

using S = kx::StyleProcs;
using P = kx::ParProcs;
using D = kx::DocumentProcs;

// These lists are macros because each is expanded twice, in Counts and in the test, as template
// arguments. A slot added here needs its name added at the same position in Counts.
#define KX_STYLE_SLOTS                                                                                           \
    &S::installProc, &S::selectFontProc, &S::measureProc, &S::transformTextProc, &S::charInfoProc, &S::drawProc, \
        &S::addNotifyProc, &S::removeNotifyProc, &S::changeNotifyProc, &S::prepareSaveProc, &S::copyNotifyProc,  \
        &S::deleteNotifyProc, &S::insertionStyleProc, &S::clickProc, &S::activateProc, &S::textToUnicodeProc,    \
        &S::unicodeToTextProc
#define KX_PAR_SLOTS                                                                                                \
    &P::buildLineProc, &P::drawProc, &P::tabPositionProc, &P::drawTabProc, &P::addNotifyProc, &P::removeNotifyProc, \
        &P::changeNotifyProc
#define KX_DOCUMENT_SLOTS                                                                                              \
    &D::layoutNotifyProc, &D::adjustLineProc, &D::fitLineProc, &D::lineLengthProc, &D::lineBreakProc,                  \
        &D::loadTextBlockProc, &D::splitTextBlockProc, &D::caretProc, &D::idleProc, &D::pointToOffsetProc,             \
        &D::initFontProc, &D::drawInvisiblesProc, &D::autoScrollProc, &D::scrollNotifyProc,                            \
        &D::scrollRedrawNotifyProc, &D::drawPageProc, &D::drawNotifyProc, &D::progressProc, &D::undoNotifyProc,        \
        &D::findParagraphProc, &D::pageAreaProc, &D::smartQuoteProc, &D::paginateBlockProc, &D::textChangeNotifyProc,  \
        &D::dragSelectNotifyProc, &D::prepareDeviceProc, &D::pageInsetsProc, &D::lineBreakClassProc, &D::charTypeProc, \
        &D::keysPendingProc, &D::nestedTextNotifyProc, &D::drawAttachedProc

// Reads the static state of the wrappers, so it is meaningful only after the wrapped session has
// run. The result has 17 style, 7 paragraph and 32 document entries, 56 in all.
std::vector<SlotCount> Counts() {
    std::vector<SlotCount> counts;
    Collect<KX_STYLE_SLOTS>(
        counts, {"style install", "style selectFont", "style measure", "style transformText", "style charInfo",
                 "style draw", "style addNotify", "style removeNotify", "style changeNotify", "style prepareSave",
                 "style copyNotify", "style deleteNotify", "style insertionStyle", "style click", "style activate",
                 "style textToUnicode", "style unicodeToText"});
    Collect<KX_PAR_SLOTS>(counts, {"par buildLine", "par draw", "par tabPosition", "par drawTab", "par addNotify",
                                   "par removeNotify", "par changeNotify"});
    Collect<KX_DOCUMENT_SLOTS>(counts, {"layoutNotify",     "adjustLine",    "fitLine",
                                        "lineLength",       "lineBreak",     "loadTextBlock",
                                        "splitTextBlock",   "caret",         "idle",
                                        "pointToOffset",    "initFont",      "drawInvisibles",
                                        "autoScroll",       "scrollNotify",  "scrollRedrawNotify",
                                        "drawPage",         "drawNotify",    "progress",
                                        "undoNotify",       "findParagraph", "pageArea",
                                        "smartQuote",       "paginateBlock", "textChangeNotify",
                                        "dragSelectNotify", "prepareDevice", "pageInsets",
                                        "lineBreakClass",   "charType",      "keysPending",
                                        "nestedTextNotify", "drawAttached"});
    return counts;
}

constexpr int width = 320;
constexpr int height = 160;
constexpr char rtf[] =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}\\f0\\fs22 A first paragraph with {\\b bold} and "
    "{\\i italic} words that wraps onto a second line.\\par\\f1\\fs28 A second one\\tab after a tab.\\par}";

// What a session leaves: the text, the lines with their bounds, and the pixels drawn.
struct Outcome {
    // Raw bytes as kxCopyText hands them over, with the length taken from the memory block and not
    // from a terminator.
    std::string text;
    std::vector<kx::Rectangle> lines;
    std::vector<uint32_t> pixels;
};

// Imports, edits, lays out, draws, copies and pastes, and undoes, with the procedures `wrap` installs.
template <typename Prepare>
Outcome Session(Prepare wrap) {
    // Memory has to start before the engine, which is initialized on top of it. Each session
    // builds its own globals, so wrappers installed in one do not carry over to the next session's
    // tables.
    Outcome outcome;
    kx::MemoryGlobals memory{};
    kx::EngineGlobals globals{};
    kx::kxMemStartup(&memory, 0);
    EXPECT_EQ(kx::Try(&memory, [&] { kx::kxInit(&globals, &memory); }), FailureCode::none);
    // Runs after kxInit, so there are engine procedures to save, and before kxNew, so the document
    // is created with the wrappers already in the defaults.
    wrap(globals);

    HDC dc = CreateCompatibleDC(nullptr);
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreatePixelSection(dc, width, height, reinterpret_cast<void**>(&bits));
    HGDIOBJ previous = SelectObject(dc, bitmap);
    const RECT all{0, 0, width, height};
    // The background must be white, because the test counts every pixel other than 0xFFFFFF as
    // ink. FillRect leaves out the right and bottom edges, so this rectangle covers exactly the
    // whole bitmap.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

    // Declared outside the Try so that the reading and cleanup below can still reach them when a
    // call inside fails partway.
    kx::Shape area = nullptr;
    kx::DocumentRef document = nullptr;
    const FailureCode failure = kx::Try(&memory, [&] {
        // The order is top, left, bottom, right, hence height before width: 8, 8, 152, 312 leaves
        // a margin of 8 on every side.
        const kx::Rectangle page{8, 8, height - 8, width - 8};
        area = kx::kxRectToShape(&memory, &page);
        document = kx::kxNew(&globals, nullptr, area, area, nullptr, kx::DocumentAttribute::keepsLineNumbers);
        kx::DeviceRecord device{};
        kx::kxInitDevice(&globals, nullptr, dc, &device);
        kx::kxSetDefaultDevice(document, &device);

        // One byte less than the array, so the terminating zero is not imported as part of the
        // RTF.
        const kx::MemoryRef source = kx::kxAllocateNewRef(&memory, 1, sizeof rtf - 1, 0, 0);
        std::memcpy(kx::UseMemory(source), rtf, sizeof rtf - 1);
        kx::UnuseMemory(source);
        EXPECT_EQ(kx::kxXpaste(document, {}, source, kx::PasteKind::rtf), FailureCode::none);
        kx::DisposeMemory(source);

        // Typing, a deletion and a format change.
        kx::kxSetSelection(document, 2, 2, {}, kx::DrawMode::none);
        const char typed[] = "very ";
        // Goes in at the empty selection set above, after "A ", so the text now starts "A very
        // first paragraph". The 5 is the length of "very " without its terminator.
        kx::kxInsert(document, reinterpret_cast<const uint8_t*>(typed), 5, kx::currentPosition,
                     kx::InsertMode::typedAtOnce, 0, kx::DrawMode::none);
        // Offsets count the text after the insertion: 30 to 36 is "ld and", so the deletion starts
        // inside the bold word and ends in plain text, crossing a style boundary.
        const kx::OffsetPair cut{30, 36};
        kx::kxDelete(document, &cut, kx::DrawMode::none);
        kx::StyleInfo underline{};
        kx::StyleInfo mask{};
        underline.styles[static_cast<int>(kx::StyleAttribute::underline)] = 1;
        // Only the underline entry of the mask has its bits set; the rest stays zero, which limits
        // the change to that attribute. The range 0 to 12 covers "A very first".
        std::memset(&mask.styles[static_cast<int>(kx::StyleAttribute::underline)], 0xFF, sizeof mask.styles[0]);
        const kx::OffsetPair first{0, 12};
        kx::kxSetStyleInfo(document, &first, &underline, &mask, kx::DrawMode::none);

        // A copy pasted at the end, and an undone deletion.
        const kx::OffsetPair word{7, 13};
        const kx::DocumentRef copy = kx::kxCopy(document, &word);
        kx::kxPaste(document, copy, kx::kxTextSize(document), 0, kx::DrawMode::none);
        kx::kxDispose(copy);
        kx::OffsetPair doomed{40, 50};
        // Must come before the deletion, while the text to be restored is still there.
        const kx::UndoRef undo = kx::kxPrepareUndo(document, 3, &doomed);
        kx::kxDelete(document, &doomed, kx::DrawMode::none);
        // kxUndo returns an undo record of its own, which is released here; the one passed in is
        // released separately below.
        kx::kxDisposeUndo(kx::kxUndo(document, undo, 0, kx::DrawMode::none));
        kx::kxDisposeUndo(undo);

        kx::kxTotalTextHeight(document, 1);
        kx::kxDisplay(document, nullptr, nullptr, nullptr, nullptr, kx::DrawMode::direct);
        // Drawn directly, after the display, so whatever the selection changes on screen is part
        // of the compared pixels.
        kx::kxSetSelection(document, 3, 9, {}, kx::DrawMode::direct);
    });
    EXPECT_EQ(failure, FailureCode::none);
    // GDI may batch drawing calls, so they must be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();

    if (document != nullptr) {
        const kx::OffsetPair everything{0, kx::kxTextSize(document)};
        const kx::MemoryRef text = kx::kxCopyText(document, &everything, 0);
        if (text != nullptr) {
            outcome.text.assign(static_cast<const char*>(kx::UseMemory(text)),
                                static_cast<size_t>(kx::GetMemorySize(text)));
            kx::UnuseMemory(text);
            kx::DisposeMemory(text);
        }
        const int32_t lines = kx::kxNumLines(document);
        // Line numbers start at 1 and the last one is included.
        for (int32_t line = 1; line <= lines; ++line) {
            kx::Rectangle bounds{};
            kx::kxLineNumToBounds(document, line, 0, 0, &bounds);
            outcome.lines.push_back(bounds);
        }
    }
    // Copies 320 by 160, or 51200, pixels while the bitmap still exists, since bits points into
    // its memory.
    outcome.pixels.assign(bits, bits + width * height);
    // Drops the top byte, which holds no colour, so that it can neither cause a difference nor
    // keep white from matching 0xFFFFFF.
    for (uint32_t& pixel : outcome.pixels) pixel &= 0xFFFFFF;

    // Teardown runs in reverse: the document before the shape it was created with, and both before
    // the engine and its memory. The bitmap has to be deselected before it can be deleted.
    kx::kxDispose(document);
    kx::kxDisposeShape(area);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    kx::kxShutdown(&globals);
    kx::kxMemShutdown(&memory);
    return outcome;
}

TEST(HostWrappedProcedures, EveryProcedureWrappedGivesTheSameDocumentAndPixels) {
    // The unwrapped run is the reference, and nothing is installed during it.
    const Outcome plain = Session([](kx::EngineGlobals&) {});
    const Outcome wrapped = Session([](kx::EngineGlobals& globals) {
        InstallAll<KX_STYLE_SLOTS>(globals.defaultStyle.procs);
        InstallAll<KX_PAR_SLOTS>(globals.defaultPar.procs);
        InstallAll<KX_DOCUMENT_SLOTS>(globals.defaultDocProcs);
    });

    // Guards against two sessions that agree only because both came out empty; the line and ink
    // minimums below do the same for layout and drawing.
    ASSERT_GT(plain.text.size(), 60u);
    EXPECT_EQ(wrapped.text, plain.text);
    // Fatal on a mismatch, because the loop below indexes both vectors by the size of the first.
    ASSERT_EQ(wrapped.lines.size(), plain.lines.size());
    EXPECT_GE(plain.lines.size(), 3u);
    for (size_t i = 0; i < plain.lines.size(); ++i) EXPECT_EQ(wrapped.lines[i], plain.lines[i]) << "line " << i + 1;
    int differing = 0;
    int inked = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i) {
        if (plain.pixels[i] != wrapped.pixels[i]) ++differing;
        if (plain.pixels[i] != 0xFFFFFF) ++inked;
    }
    EXPECT_GT(inked, 500);
    EXPECT_EQ(differing, 0);

    // The wrappers were in use: the procedures that any such session needs were reached through them.
    const std::vector<SlotCount> counts = Counts();
    int installed = 0;
    int called = 0;
    for (const SlotCount& slot : counts) {
        installed += slot.installed ? 1 : 0;
        called += slot.calls > 0 ? 1 : 0;
        if (!slot.installed) std::printf("  no default to wrap: %s\n", slot.name);
    }
    std::printf("%d of %d slots wrapped, %d of them called\n", installed, static_cast<int>(counts.size()), called);
    // Slots outside this list may stay at zero calls, as the session does not exercise all of
    // them. The names must be spelled as in Counts, since they are matched by text.
    for (const char* needed :
         {"style install", "style measure", "style draw", "style charInfo", "par buildLine", "par draw", "lineBreak",
          "prepareDevice", "drawPage", "pageArea", "textChangeNotify", "caret", "undoNotify"}) {
        for (const SlotCount& slot : counts)
            if (std::strcmp(slot.name, needed) == 0) {
                EXPECT_GT(slot.calls, 0) << needed;
            }
    }
}

#undef KX_STYLE_SLOTS
#undef KX_PAR_SLOTS
#undef KX_DOCUMENT_SLOTS

}  // namespace
