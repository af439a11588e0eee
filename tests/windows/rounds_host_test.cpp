// Many rounds of a host's whole cycle, a document made, filled from an RTF block, drawn and disposed of, end with
// the memory and the window-system objects that the first round ended with.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "host_document.h"
#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/engine.h"
#include "kxtext/import.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

constexpr int rounds = 10000;
constexpr int settledRound = 10;
constexpr int width = 200;
constexpr int height = 80;
constexpr char rtf[] = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Round {\\b bold} and {\\i italic}\\par again}";

// The blocks the memory manager holds: the used slots of its chain of master tables, each 255 handles and then
// the handle of the next table.
int32_t CountBlocks(const kx::MemoryGlobals& memory) {
    int32_t blocks = 0;
    HGLOBAL table = static_cast<HGLOBAL>(memory.firstMasterTable);
    while (table != nullptr) {
        auto* const slots = static_cast<HGLOBAL*>(GlobalLock(table));
        for (int i = 0; i < 255; ++i)
            if (slots[i] != nullptr) ++blocks;
        HGLOBAL next = slots[255];
        GlobalUnlock(table);
        table = next;
    }
    return blocks;
}

struct Snapshot {
    int32_t bytes;
    int32_t blocks;
    DWORD gdiObjects;
};

TEST(HostRounds, TenThousandRoundsLeaveWhatTheFirstLeft) {
    kx::MemoryGlobals memory{};
    kx::EngineGlobals globals{};
    kx::kxMemStartup(&memory, 0);
    ASSERT_EQ(kx::Try(&memory, [&] { kx::kxInit(&globals, &memory); }), FailureCode::none);

    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreatePixelSection(dc, width, height, &bits);
    HGDIOBJ previous = SelectObject(dc, bitmap);

    kx::MemoryRef source = nullptr;
    kx::Shape area = nullptr;
    const kx::Rectangle page{4, 4, height - 4, width - 4};
    ASSERT_EQ(kx::Try(&memory,
                      [&] {
                          area = kx::kxRectToShape(&memory, &page);
                          source = kx::kxAllocateNewRef(&memory, 1, sizeof rtf - 1, 0, 0);
                      }),
              FailureCode::none);
    std::memcpy(kx::UseMemory(source), rtf, sizeof rtf - 1);
    kx::UnuseMemory(source);

    Snapshot first{};
    const auto snapshot = [&] {
        return Snapshot{memory.bytesAllocated, CountBlocks(memory),
                        GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)};
    };
    const DWORD start = GetTickCount();
    int failures = 0;
    int32_t textSize = 0;
    for (int round = 1; round <= rounds; ++round) {
        const FailureCode failure = kx::Try(&memory, [&] {
            const kx::DocumentRef document = kx::kxNew(&globals, nullptr, area, area, nullptr, {});
            if (document == nullptr) return;
            if (kx::kxXpaste(document, {}, source, kx::PasteKind::rtf) != FailureCode::none) ++failures;
            textSize = kx::kxTextSize(document);
            // A device the host builds holds a block and a region until it is closed; the host cannot close
            // one itself, so the document takes it over and closes it when it is disposed of.
            kx::DeviceRecord device{};
            kx::kxInitDevice(&globals, nullptr, dc, &device);
            kx::kxSetDefaultDevice(document, &device);
            kx::kxDisplay(document, nullptr, nullptr, nullptr, nullptr, kx::DrawMode::direct);
            kx::kxDispose(document);
        });
        ASSERT_EQ(failure, FailureCode::none) << "round " << round;
        // Blocks are counted from the first round on; the bytes from a later one, since the engine's three
        // character-position slots grow to this text's size as rounds take them in turn.
        if (round == 1) first = snapshot();
        if (round == settledRound) first.bytes = snapshot().bytes;
    }
    const DWORD elapsed = GetTickCount() - start;
    const Snapshot last = snapshot();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(textSize, 27);  // "Round bold and italic", a paragraph end and "again"
    EXPECT_EQ(last.bytes, first.bytes);
    EXPECT_EQ(last.blocks, first.blocks);
    // Wine answers 0 for the count of GDI objects; on Windows it is the process's count.
    EXPECT_EQ(last.gdiObjects, first.gdiObjects);
    std::printf("%d rounds in %lu ms\n", rounds, static_cast<unsigned long>(elapsed));

    kx::DisposeMemory(source);
    kx::kxDisposeShape(area);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    kx::kxShutdown(&globals);
    kx::kxMemShutdown(&memory);
}

}  // namespace
