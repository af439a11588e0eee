/*
 * Checks the values that start-up leaves in the engine's globals: constants, default records,
 * procedure tables, empty caches and the list of file key handlers. The fixture has already run
 * kxInit, so most tests only read. Two go further: one runs the procedure set-up on a second set
 * of globals to watch the order of its steps, and one builds the handler list twice, since
 * start-up leaves it null.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "document/engine/started_engine.h"
#include "document/life/document.h"
#include "formats/native/key_handlers.h"
#include "memory/blocks.h"
#include "memory/record_array.h"
#include "platform/windows/fonts.h"
#include "platform/windows/machine.h"
#include "platform/windows/unicode.h"

namespace kx::testing {
namespace {

using StartupTest = StartedEngineTest;

TEST_F(StartupTest, StoresTheConstantsAndControlCharacters) {
    EXPECT_EQ(globals.memGlobals, &memory);
    EXPECT_EQ(
        (std::array{globals.offscreenBudget, globals.maxBlockSize, globals.defaultTabSpacing, globals.minLineWidth}),
        (std::array{48000, 4096, 24, 16}));
    // The order matches the codes compared below. The soft hyphen and the down arrow share code
    // 31, so the code alone does not tell them apart.
    const std::array<uint16_t, 14> characters = {
        globals.paragraphEndChar,   globals.lineEndChar,   globals.tabChar,
        globals.softHyphenChar,     globals.backspaceChar, globals.pageBreakChar,
        globals.containerBreakChar, globals.leftArrowChar, globals.rightArrowChar,
        globals.upArrowChar,        globals.downArrowChar, globals.deleteChar,
        globals.escapeChar,         globals.ignoredChar,
    };
    EXPECT_EQ(characters, (std::array<uint16_t, 14>{13, 10, 9, 31, 8, 12, 14, 28, 29, 30, 31, 127, 27, 0}));

    // The position in this table is the special character's number, so the order matters. Numbers
    // may share a code: 0x2E, 0xB5 and 0xA5 each stand here twice.
    const std::array<uint8_t, specialCharCount> marks = {0x2D, 0x2E, 0xB6, 0xB5, 0x95, 0xB5, 0xA5, 0xA5, 0x2E,
                                                         0x27, 0x22, 0x91, 0x92, 0x93, 0x94, 0x85, 0x83};
    for (int index = 0; index < specialCharCount; ++index) {
        EXPECT_EQ(CharStringLength(&globals.specialChars[index]), 1);
        EXPECT_EQ(CharStringCode(&globals.specialChars[index]), marks[index]) << "special character " << index;
    }
    EXPECT_EQ(CharStringCode(&globals.bulletString), 0x95);
    EXPECT_EQ(globals.styleColorDefault, (EngineColor{0xC000, 0xC000, 0, 0}));
    EXPECT_EQ(globals.offscreenActive, OffscreenMode::none);
}

TEST_F(StartupTest, DefaultRecordsAreTwelvePointBlackOnWhiteWithTheDefaultProcedures) {
    const EngineColor white{0xFFFF, 0xFFFF, 0xFFFF, 0};
    EXPECT_EQ(globals.defaultBackColor, white);
    EXPECT_EQ(globals.defaultBackColor2, white);

    StyleInfo expected{};
    expected.backColor = white;
    // Point sizes are fixed-point with 16 bits of fraction: 12 * 65536 is 0x000C0000.
    expected.pointSize = 0x000C0000;
    // The procedures are taken from the result so that they compare equal and the other fields
    // decide. Those not set here must be zero, because memcmp looks at the whole record.
    expected.procs = globals.defaultStyle.procs;
    EXPECT_EQ(std::memcmp(&globals.defaultStyle, &expected, sizeof expected), 0);
    EXPECT_EQ(globals.defaultStyle.procs.textToUnicodeProc, kxDefaultStyleTextToUnicodeProc);
    EXPECT_EQ(globals.defaultStyle.procs.installProc, kxDefaultStyleInstallProc);

    ParInfo par{};
    // The same 24 as the default tab spacing in the globals.
    par.tabSpacing = 24;
    par.procs = globals.defaultPar.procs;
    EXPECT_EQ(std::memcmp(&globals.defaultPar, &par, sizeof par), 0);

    const FontInfo& font = globals.defaultFont;
    EXPECT_TRUE(HasAll(font.flags, FontFlags::available | FontFlags::systemFace));
    EXPECT_EQ(font.platformCode, defaultPlatformCode);
    EXPECT_GT(font.name[0], 0) << "the display's face";
    // The name carries both a length in front and a zero behind: with a length of 6, the zero is
    // at index 7.
    EXPECT_EQ(font.name[font.name[0] + 1], 0);
    EXPECT_GE(font.quality, 1);
    EXPECT_GE(font.charSet, 1);
}

TEST_F(StartupTest, EveryProcedureSlotHoldsADefault) {
    // Reads a table as a plain row of pointers, so that a slot added later is checked without
    // being named here. This holds only while a table contains nothing but pointers of the size of
    // void*.
    const auto allSet = [](const auto& table) {
        std::array<void*, sizeof table / sizeof(void*)> slots;
        std::memcpy(slots.data(), &table, sizeof table);
        return std::ranges::none_of(slots, [](void* slot) { return slot == nullptr; });
    };
    EXPECT_TRUE(allSet(globals.defaultStyle.procs));
    EXPECT_TRUE(allSet(globals.defaultPar.procs));
    EXPECT_TRUE(allSet(globals.defaultDocProcs));
    EXPECT_NE(globals.documentNotifyProc, nullptr);
    EXPECT_EQ(memory.freeMemoryProc, kxDefaultFreeMemoryProc);
}

TEST_F(StartupTest, DefaultProceduresAreStoredBeforeTheNotification) {
    // The procedure is stored as a plain function pointer, which a lambda with captures cannot
    // become, so the results come out through statics.
    static EngineGlobals* notified = nullptr;
    static int calls = 0;
    static bool tablesSetWhenTold = false;
    EngineGlobals other{};
    // Set before the call, which has to keep a procedure that is already there and not put the
    // default over it.
    other.documentNotifyProc = [](void* subject, DocumentNotifyVerb verb) {
        ++calls;
        notified = static_cast<EngineGlobals*>(subject);
        // One slot of the document table stands for the rest: if it is filled when the notice
        // comes, the tables were stored first. A host may then replace defaults from inside its
        // procedure without losing the change.
        tablesSetWhenTold = verb == DocumentNotifyVerb::engineReady && notified->defaultDocProcs.caretProc != nullptr;
    };
    kxInitDefaultProcs(&other);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(notified, &other);
    EXPECT_TRUE(tablesSetWhenTold);
    // Setting up the procedures alone gives the same document table as the full start-up.
    EXPECT_EQ(std::memcmp(&other.defaultDocProcs, &globals.defaultDocProcs, sizeof other.defaultDocProcs), 0);
}

TEST_F(StartupTest, MakesTheCachesEmptyAndTheCharacterPositionSlotsFree) {
    EXPECT_EQ(GetMemoryRecSize(globals.fontCache), sizeof(FontCacheEntry));
    // The cache exists from the start but holds no entry, so a first font can be appended without
    // a check for null.
    EXPECT_EQ(GetMemorySize(globals.fontCache), 0);
    EXPECT_EQ(GetMemoryExtend(globals.fontCache), 4);
    EXPECT_EQ(GetMemoryRecSize(globals.charPositionBuffer), 4);
    EXPECT_EQ(GetMemoryExtend(globals.charPositionBuffer), 128);
    ASSERT_NE(globals.emptyShape, nullptr);
    for (const CharLocsSlot& slot : globals.charLocsCache) {
        // A free slot is marked by -1 and not by 0, so zeroing a slot is not enough to free it.
        EXPECT_EQ(slot.blockStart, -1);
        EXPECT_EQ(slot.documentId, 0);
        EXPECT_EQ(slot.lockCount, 0);
        EXPECT_EQ(GetMemoryRecSize(slot.positions), 4);
        EXPECT_EQ(GetMemoryExtend(slot.positions), 16);
        EXPECT_EQ(GetMemoryRecSize(slot.charTypes), 2);
        EXPECT_EQ(GetMemoryExtend(slot.charTypes), 0);
        for (const MemoryRef block : {slot.positions, slot.charTypes}) {
            // Only the priority bits are compared, because the other flags of the block may
            // differ. Both blocks of a slot share one priority.
            EXPECT_EQ(Raw(GetMemoryFlags(block) & MemoryFlags::purgePriority), 224);
            EXPECT_FALSE(Has(GetMemoryFlags(block), MemoryFlags::discardWhenPurged));
        }
    }
    EXPECT_EQ(globals.subDocCharLocs.positions, nullptr);
    EXPECT_EQ(globals.fileKeyHandlers, nullptr) << "made on first use";
}

// Gives the keys in list order and checks on the way that each handler has the default flags and
// its four procedures. The expectations do not stop the walk, so one bad handler does not hide the
// next.
std::vector<int16_t> HandlerKeys(MemoryRef list) {
    return WithRecords<FileKeyHandler>(list, [](std::span<FileKeyHandler> handlers) {
        std::vector<int16_t> keys;
        for (const FileKeyHandler& handler : handlers) {
            keys.push_back(Raw(handler.key));
            EXPECT_EQ(handler.flags, FileKeyHandlerFlags::defaultRead | FileKeyHandlerFlags::defaultWrite);
            EXPECT_NE(handler.readProc, nullptr);
            EXPECT_NE(handler.writeProc, nullptr);
            EXPECT_NE(handler.readIOProc, nullptr);
            EXPECT_NE(handler.writeIOProc, nullptr);
        }
        return keys;
    });
}

TEST_F(StartupTest, FileKeyListHoldsTheDefaultKeysAndIsRebuiltInPlace) {
    // The keys 0 to 26 without three of them make 24, and the two added after the loop bring the
    // list to 26, in ascending order.
    std::vector<int16_t> expected;
    for (int16_t key = 0; key <= 26; ++key)
        if (key != 3 && key != 20 && key != 24) expected.push_back(key);
    expected.push_back(296);
    expected.push_back(297);

    kxInitFileKeyHandlers(&globals);
    // Kept to show below that a rebuild reuses the block, so a reference taken before it stays
    // good.
    const MemoryRef list = globals.fileKeyHandlers;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(HandlerKeys(list), expected);
    EXPECT_EQ(GetMemoryExtend(list), 23);

    // A host's handler goes when the list is rebuilt, and the block is the same one.
    FileKeyHandler extra{};
    // This handler has a key but no flags or procedures. If it outlived the rebuild, both the key
    // comparison and the checks in HandlerKeys would fail.
    extra.key = FileKey::embed;
    AppendRecord(list, &extra);
    kxInitFileKeyHandlers(&globals);
    EXPECT_EQ(globals.fileKeyHandlers, list);
    EXPECT_EQ(HandlerKeys(list), expected);
    // The result is stored back so that the globals do not keep the disposed block, which the
    // shut-down in StopEngine would otherwise find.
    globals.fileKeyHandlers = DisposeMemory(list);
}

}  // namespace
}  // namespace kx::testing
