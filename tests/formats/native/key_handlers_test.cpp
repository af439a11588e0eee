// The registry of file-key handlers, the key lists of one read or write, and the error filter.
#include <gtest/gtest.h>

#include <vector>

#include "document/engine/startup.h"
#include "formats/native/key_handlers.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

// The host procedures ignore their arguments and return 1; the tests compare only their addresses.
int16_t HostRead(DocumentRecord*, FileKey, MemoryRef, int32_t*, void*, int32_t*) {
    return 1;
}
int16_t HostWrite(DocumentRecord*, FileKey, MemoryRef, int32_t*, void*, int32_t*) {
    return 1;
}

class KeyHandlersTest : public EngineFixture {
protected:
    // The base starts first because kxInit is handed its memory. Try turns an engine failure into
    // a code that the assertion can report.
    void StartEngine() override {
        EngineFixture::StartEngine();
        ASSERT_EQ(Try(&memory,
                      [&] {
                          kxInit(&globals, &memory);
                          kxInitFileKeyHandlers(&globals);
                      }),
                  FailureCode::none);
    }
    // Reverse order of starting: the globals are shut down before the base stops the engine
    // beneath them.
    void StopEngine() override {
        kxShutdown(&globals);
        EngineFixture::StopEngine();
    }

    // Copies the keys out so that the list can be released before returning. The UnuseMemory pairs
    // with UseRecords, and a caller may change or dispose of the list while walking the result.
    std::vector<int16_t> Keys(MemoryRef list) {
        std::vector<int16_t> keys;
        for (const FileKeyHandler& handler : UseRecords<FileKeyHandler>(list)) {
            keys.push_back(static_cast<int16_t>(handler.key));
        }
        UnuseMemory(list);
        return keys;
    }

    // GoogleTest builds a new fixture for each test, so handlers set in one test don't reach the
    // next.
    EngineGlobals globals{};
};

TEST_F(KeyHandlersTest, SettingAKeyInsertsItInOrderAndReplacesOnlyWhatIsGiven) {
    // The defaults have keys 0, 1, 2 and then 4, so blockLines, key 3, has to land between
    // existing entries rather than at the end.
    kxSetFileKeyHandler(&globals, FileKey::blockLines, nullptr, HostWrite, nullptr, nullptr);
    const std::vector<int16_t> keys = Keys(globals.fileKeyHandlers);
    ASSERT_GE(keys.size(), 5u);
    EXPECT_EQ((std::vector<int16_t>(keys.begin(), keys.begin() + 5)), (std::vector<int16_t>{0, 1, 2, 3, 4}));

    // Only the key is input here; kxGetFileKeyHandler fills in the rest.
    FileKeyHandler handler{FileKey::blockLines, {}, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(kxGetFileKeyHandler(&globals, &handler), FailureCode::none);
    // With no read procedure given, a new entry takes the default one and is flagged for it; the
    // null I/O procedure likewise becomes FileReadProc.
    EXPECT_EQ(handler.flags, FileKeyHandlerFlags::defaultRead);
    EXPECT_EQ(handler.readProc, kxDefaultKeyReadProc);
    EXPECT_EQ(handler.writeProc, HostWrite);
    EXPECT_EQ(handler.readIOProc, FileReadProc);

    kxSetFileKeyHandler(&globals, FileKey::blockLines, HostRead, nullptr, MemoryReadProc, nullptr);
    ASSERT_EQ(kxGetFileKeyHandler(&globals, &handler), FailureCode::none);
    // Giving a read procedure of the host's own clears defaultRead.
    EXPECT_EQ(handler.flags, FileKeyHandlerFlags{});
    EXPECT_EQ(handler.writeProc, HostWrite) << "a null procedure leaves the one there";
    EXPECT_EQ(handler.readIOProc, MemoryReadProc);

    const size_t count = Keys(globals.fileKeyHandlers).size();
    kxSetFileKeyHandler(&globals, FileKey::signature, HostRead, HostWrite, nullptr, nullptr);
    EXPECT_EQ(Keys(globals.fileKeyHandlers).size(), count) << "negative keys are never registered";
}

TEST_F(KeyHandlersTest, FindingAMissingKeyGivesItsPlace) {
    kxInitFileKeyHandlers(&globals);
    int32_t index = -1;
    EXPECT_EQ(FindFileKeyHandler(globals.fileKeyHandlers, FileKey::blockLines, &index), nullptr);
    // Keys 0, 1 and 2 sort before blockLines, so a miss reports 3, the index at which it would be
    // inserted.
    EXPECT_EQ(index, 3);
    EXPECT_EQ(GetMemoryAccess(globals.fileKeyHandlers), 0) << "a miss leaves the list alone";
    // Unlike a miss, a hit leaves the list in use, since the result points into it. It is released
    // below, after the last look at the entry.
    const FileKeyHandler* const found = FindFileKeyHandler(globals.fileKeyHandlers, FileKey::hyperlinkTargets, &index);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, FileKey::hyperlinkTargets);
    EXPECT_EQ(index, defaultFileKeyHandlerCount - 1);
    UnuseMemory(globals.fileKeyHandlers);
    EXPECT_EQ(FindFileKeyHandler(nullptr, FileKey::styles, &index), nullptr);
}

TEST_F(KeyHandlersTest, AKeyListKeepsTheOrderAskedForAndOnlyRegisteredKeys) {
    const FileKey keys[] = {FileKey::fonts, FileKey::documentHeader, static_cast<FileKey>(99)};
    const MemoryRef list = kxMakeFileKeyList(&globals, keys, 3);
    // Fonts is key 8 and documentHeader key 0: the request's order stands, unsorted, and 99 drops
    // out because it has no handler.
    EXPECT_EQ(Keys(list), (std::vector<int16_t>{8, 0}));
    DisposeMemory(list);
    // Null keys with a count of 0 ask for every registered key. The caller disposes of either kind
    // of list.
    const MemoryRef whole = kxMakeFileKeyList(&globals, nullptr, 0);
    EXPECT_EQ(Keys(whole), Keys(globals.fileKeyHandlers));
    DisposeMemory(whole);
}

TEST_F(KeyHandlersTest, RemovingEveryHandlerDisposesOfTheListAndTheDefaultsComeBack) {
    kxInitFileKeyHandlers(&globals);
    EXPECT_EQ(kxRemoveFileKeyHandler(&globals, FileKey::blockLines), FailureCode::noKeyHandler);
    // The loop walks a copy of the keys, so removing entries from the list doesn't disturb it.
    for (const int16_t key : Keys(globals.fileKeyHandlers)) {
        ASSERT_EQ(kxRemoveFileKeyHandler(&globals, static_cast<FileKey>(key)), FailureCode::none) << key;
    }
    EXPECT_EQ(globals.fileKeyHandlers, nullptr);
    // Removing from the emptied registry doesn't bring the defaults back, or styles would be found
    // here. The lookup below does, and restores the whole set, not just the key asked for.
    EXPECT_EQ(kxRemoveFileKeyHandler(&globals, FileKey::styles), FailureCode::noKeyHandler);
    FileKeyHandler handler{FileKey::styles, {}, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(kxGetFileKeyHandler(&globals, &handler), FailureCode::none);
    EXPECT_EQ(handler.readProc, kxDefaultKeyReadProc);
    EXPECT_EQ(static_cast<int32_t>(Keys(globals.fileKeyHandlers).size()), defaultFileKeyHandlerCount);
}

TEST_F(KeyHandlersTest, TheDefaultFilterDropsOnlyTheCodesOfItsDirection) {
    struct Case {
        FailureCode code;
        bool writing;
        FailureCode kept;
    };
    // noKeyHandler and hostWrittenRecord each appear in both directions: the first is dropped only
    // when reading, the second only when writing.
    const Case cases[] = {
        {FailureCode::noKeyHandler, false, FailureCode::none},
        {FailureCode::engineSettingsDiffer, false, FailureCode::none},
        {FailureCode::ioFailed, false, FailureCode::ioFailed},
        {FailureCode::badFormat, false, FailureCode::badFormat},
        {FailureCode::hostWrittenRecord, false, FailureCode::hostWrittenRecord},
        {FailureCode::hostWrittenRecord, true, FailureCode::none},
        {FailureCode::noKeyHandler, true, FailureCode::noKeyHandler},
        {FailureCode::ioFailed, true, FailureCode::ioFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultFileErrorFilter(c.code, c.writing), c.kept)
            << static_cast<int>(c.code) << (c.writing ? " writing" : " reading");
    }
}

int32_t filterCalls = 0;
int16_t KeepingFilter(DocumentRecord*, FileKey key, MemoryRef, int32_t* code, void* extra, int32_t*) {
    EXPECT_EQ(key, FileKey::errorFilter);
    // Odd calls return 0 and leave the code alone; even calls add 1 to it and return 1, which ends
    // the calling.
    EXPECT_EQ(extra, nullptr);
    // Asks to be called again once, to show that the filter is called until it is done.
    return ++filterCalls % 2 == 0 ? (*code += 1, 1) : 0;
}

TEST_F(KeyHandlersTest, AHostFilterDecidesWhatIsKeptAndNoFilterDropsEverything) {
    const FileKey keys[] = {FileKey::errorFilter};
    // Installed as the read procedure, which is the one used for the reports below as they pass
    // false for writing. It is registered before the list is made, since lists take only
    // registered keys.
    kxSetFileKeyHandler(&globals, FileKey::errorFilter, KeepingFilter, nullptr, nullptr, nullptr);
    const MemoryRef withFilter = kxMakeFileKeyList(&globals, keys, 1);
    const FileKey none[] = {FileKey::styles};
    const MemoryRef withoutFilter = kxMakeFileKeyList(&globals, none, 1);
    DocumentRecord record{};
    record.globals = &globals;
    // The filter goes by whether the count is odd or even, so it has to start from 0.
    filterCalls = 0;
    // The second call raises the code from 776 to 777, so what comes back is the filter's value,
    // not the code reported.
    EXPECT_EQ(kxReportFileError(&record, withFilter, FailureCode::badFormat, false, nullptr),
              static_cast<FailureCode>(777));
    EXPECT_EQ(filterCalls, 2);
    EXPECT_EQ(memory.failureCode, static_cast<FailureCode>(777));
    EXPECT_EQ(kxReportFileError(&record, withoutFilter, FailureCode::ioFailed, false, nullptr), FailureCode::none);
    // The 777 left by the first report is overwritten: a dropped error also clears the stored
    // code.
    EXPECT_EQ(memory.failureCode, FailureCode::none);
    DisposeMemory(withFilter);
    DisposeMemory(withoutFilter);
}

}  // namespace
}  // namespace kx::testing
