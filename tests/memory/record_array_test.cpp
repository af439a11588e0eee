// The list interface over a block of records.
#include <gtest/gtest.h>

#include <vector>

#include "memory/blocks.h"
#include "memory/record_array.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

// key comes first because FindRecord is used with EqualLongs below, which compares the 32-bit
// value at the start of a record.
struct Entry {
    int32_t key;
    int16_t tag;
    int16_t spare;
};

class RecordArrays : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        list = kxAllocateNewRef(&memory, sizeof(Entry), 0, 2, 0);
    }
    void TearDown() override {
        DisposeMemory(list);
        EngineFixture::TearDown();
    }

    // Copies the keys out so that the block can be released before they are compared. The access
    // check also catches an earlier list call that left the block in use.
    std::vector<int32_t> Keys() {
        std::vector<int32_t> keys;
        for (const Entry& entry : UseRecords<Entry>(list)) keys.push_back(entry.key);
        UnuseMemory(list);
        EXPECT_EQ(GetMemoryAccess(list), 0);
        return keys;
    }

    // Entry{key, tag}, for the calls that copy a record in.
    static const Entry* With(int32_t key, int16_t tag = 0) {
        // One static record serves all calls, so the pointer is good only until the next call; two
        // results must not be used side by side.
        static Entry entry;
        entry = {key, tag, 0};
        return &entry;
    }

    MemoryRef list = nullptr;
};

TEST_F(RecordArrays, IndexesResolveAndOutsideOnesAreRefused) {
    Entry out{-1, -1, 0};
    EXPECT_EQ(GetRecord(list, 0, &out), notFound);
    EXPECT_EQ(PopFrontRecord(list, &out), notFound);
    EXPECT_EQ(InsertRecordAt(list, 0, With(10)), 0);
    EXPECT_EQ(InsertRecordAt(list, 1, With(30)), 1);           // the count appends
    // lastRecord stands for count - 1. With {10, 30} that is index 1, so 20 goes in front of 30
    // and does not become the last.
    EXPECT_EQ(InsertRecordAt(list, lastRecord, With(20)), 1);  // before the last
    EXPECT_EQ(Keys(), (std::vector<int32_t>{10, 20, 30}));

    EXPECT_EQ(GetRecord(list, lastRecord, &out), 2);
    EXPECT_EQ(out.key, 30);
    // -1 is refused, so lastRecord must be passed by name. 3 equals the count, which an insertion
    // accepts but these calls do not.
    for (const int32_t refused : {-1, 3, -3}) {
        EXPECT_EQ(GetRecord(list, refused, &out), notFound) << refused;
        EXPECT_EQ(PutRecord(list, refused, &out), notFound) << refused;
        EXPECT_EQ(RemoveRecord(list, refused, &out), notFound) << refused;
    }
    EXPECT_EQ(InsertRecordAt(list, 4, &out), notFound);
    EXPECT_EQ(InsertRecordAt(list, -1, &out), notFound);
    EXPECT_EQ(Keys(), (std::vector<int32_t>{10, 20, 30}));

    EXPECT_EQ(RemoveRecord(list, lastRecord, &out), 2);
    EXPECT_EQ(out.key, 30);
    EXPECT_EQ(PutRecord(list, 0, With(11)), 0);
    // A null record still resolves the index but copies nothing: the key at 1 stays 20.
    EXPECT_EQ(PutRecord(list, 1, nullptr), 1);
    EXPECT_EQ(GetRecord(list, 1, nullptr), 1);
    EXPECT_EQ(Keys(), (std::vector<int32_t>{11, 20}));
}

TEST_F(RecordArrays, PushingFindingAndRemoving) {
    for (int16_t i = 0; i < 5; ++i) EXPECT_EQ(AppendRecord(list, With(i * 10, i)), i);
    EXPECT_EQ(PushFrontRecord(list, With(-10, 9)), 0);
    EXPECT_EQ(Keys(), (std::vector<int32_t>{-10, 0, 10, 20, 30, 40}));

    Entry found{};
    const int32_t key = 30;
    // The -10 pushed in front moved key 30 from index 3 to 4, while its tag is still 3.
    EXPECT_EQ(FindRecord(list, &found, EqualLongs, &key), 4);
    EXPECT_EQ(found.tag, 3);
    const int32_t missing = 35;
    found = {};
    EXPECT_EQ(FindRecord(list, &found, EqualLongs, &missing), notFound);
    EXPECT_EQ(found.key, 0);  // nothing copied
    const int16_t nine = 9;
    const int16_t eight = 8;
    EXPECT_EQ(EqualShorts(&nine, &nine), 1);
    EXPECT_EQ(EqualShorts(&eight, &nine), 0);

    // A lambda that captures nothing converts to a function pointer, and a static can be reached
    // without capture. The record at 1 has key 0, so the + 1 tells a call from no call.
    static int32_t disposedKey;
    disposedKey = 0;
    EXPECT_EQ(RemoveRecordWithProc(list, 1, [](void* record) { disposedKey = static_cast<Entry*>(record)->key + 1; }),
              1);
    EXPECT_EQ(disposedKey, 1);
    EXPECT_EQ(RemoveRecordWithProc(list, 0, nullptr), 0);
    EXPECT_EQ(PopFrontRecord(list, &found), 0);
    EXPECT_EQ(found.key, 10);
    EXPECT_EQ(Keys(), (std::vector<int32_t>{20, 30, 40}));
}

}  // namespace
}  // namespace kx::testing
