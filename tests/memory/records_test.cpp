// Record counts, insertion and deletion, copies, the byte moves and the stack operations.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/growth.h"
#include "memory/records.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

using Records = EngineFixture;

// Copies the records out so that the block is idle again before the caller compares them or
// changes its size.
std::vector<int32_t> Contents(MemoryRef block) {
    const std::span<int32_t> records = UseRecords<int32_t>(block);
    std::vector<int32_t> values(records.begin(), records.end());
    UnuseMemory(block);
    return values;
}

// A block allocated empty with an extend of 4 starts with room for 4. The fifth record does not
// fit, and the new capacity is the needed count plus the extend, 5 + 4 = 9.
TEST_F(Records, GrowthStepsByTheExtend) {
    const MemoryRef block = kxAllocateNewRef(&memory, 4, 0, 4, 0);
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 6; ++i) {
        *static_cast<int32_t*>(AppendMemory(block, 1, false)) = i;
        UnuseMemory(block);
        capacities.push_back(GetMemoryCapacity(block));
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 4, 4, 4, 9, 9}));
    EXPECT_EQ(Contents(block), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));

    const int32_t before = memory.bytesAllocated;
    // A smaller count keeps the storage; only CompactMemory gives it back, here 9 - 2 = 7 records
    // of 4 bytes.
    SetMemorySize(block, 2);
    EXPECT_EQ(GetMemoryCapacity(block), 9);
    EXPECT_EQ(memory.bytesAllocated, before);
    EXPECT_EQ(CompactMemory(block), block);
    EXPECT_EQ(GetMemoryCapacity(block), 2);
    EXPECT_EQ(memory.bytesAllocated, before - 7 * 4);
    EXPECT_EQ(memory.failureCode, FailureCode::none);
    EXPECT_EQ(Contents(block), (std::vector<int32_t>{0, 1}));
    DisposeMemory(block);
}

TEST_F(Records, AppendingFromEmptyGivesTheCountPlusTheExtend) {
    // Growth from an empty block of extend 4: one record leaves room for five.
    const MemoryRef block = kxAllocateNewRef(&memory, 4, 0, 0, 0);
    // Setting the extend after allocation leaves the capacity at 0, so the first growth gives 1 +
    // 4 = 5, four more records fill it exactly, and the sixth gives 6 + 4 = 10.
    SetMemoryExtend(block, 4);
    AppendMemory(block, 1, true);
    UnuseMemory(block);
    EXPECT_EQ(GetMemoryCapacity(block), 5);
    AppendMemory(block, 4, true);
    UnuseMemory(block);
    EXPECT_EQ(GetMemoryCapacity(block), 5);
    AppendMemory(block, 1, true);
    UnuseMemory(block);
    EXPECT_EQ(GetMemoryCapacity(block), 10);
    // The last argument of AppendMemory was true each time, which asks for the new records to be
    // zeroed.
    EXPECT_EQ(Contents(block), std::vector<int32_t>(6, 0));
    DisposeMemory(block);
}

// Insertions and deletions at random places against a plain vector, with the block sometimes held in use
// by the caller, whose count of uses must come through unchanged.
TEST_F(Records, InsertAndDeleteAgreeWithAModel) {
    // The standard fixes the output of mt19937 for a given seed, so a failing step number can be
    // reached again.
    std::mt19937 random(99);
    const MemoryRef block = kxAllocateNewRef(&memory, 4, 0, 3, 0);
    std::vector<int32_t> model;
    int32_t next = 0;
    for (int step = 0; step < 2000; ++step) {
        const int32_t size = static_cast<int32_t>(model.size());
        const bool held = random() % 3 == 0;
        if (held) UseMemory(block);
        // Three steps in five insert, so the block grows over the run; an empty model forces an
        // insertion because there is nothing to delete.
        if (random() % 5 < 3 || model.empty()) {
            const int32_t index = static_cast<int32_t>(random() % (model.size() + 1));
            const int32_t count = static_cast<int32_t>(random() % 4);
            auto* const inserted = static_cast<int32_t*>(InsertMemory(block, index, count));
            for (int32_t i = 0; i < count; ++i) inserted[i] = next + i;
            if (!held) UnuseMemory(block);  // the insertion left an idle block in use once
            std::vector<int32_t> values(static_cast<size_t>(count));
            std::iota(values.begin(), values.end(), next);
            model.insert(model.begin() + index, values.begin(), values.end());
            next += count;
        } else {
            const int32_t index = static_cast<int32_t>(random() % model.size());
            // The count is cut to what lies behind the index, as DeleteMemory refuses a range past
            // the end: with 5 records and index 4, a drawn 3 becomes 1.
            const int32_t count = std::min<int32_t>(static_cast<int32_t>(random() % 4), size - index);
            DeleteMemory(block, index, count);
            model.erase(model.begin() + index, model.begin() + index + count);
        }
        ASSERT_EQ(GetMemoryAccess(block), held ? 1 : 0);
        if (held) UnuseMemory(block);
        ASSERT_EQ(Contents(block), model) << "step " << step;
    }
    DisposeMemory(block);
}

TEST_F(Records, RequestsOutsideTheBlockAreRefusedAndChangeNothing) {
    const MemoryRef block = kxAllocateNewRef(&memory, 4, 3, 0, 0);
    const std::array<int32_t, 3> values{7, 8, 9};
    std::memcpy(UseMemory(block), values.data(), sizeof values);
    UnuseMemory(block);
    int32_t buffer = 0;
    // The block has 3 records, so index 4 is past the place where an insertion may go, and
    // deleting 2 from index 2 would end at 4. 0x7FFFFFFF records of 4 bytes exceed 32 bits as a
    // byte size, and appending that many to 3 overflows the count itself.
    const std::function<void()> requests[] = {
        [&] { SetMemorySize(block, -1); },
        [&] { SetMemorySize(block, 0x7FFFFFFF); },
        [&] { InsertMemory(block, 4, 1); },
        [&] { InsertMemory(block, -1, 1); },
        [&] { InsertMemory(block, 1, -2); },
        [&] { AppendMemory(block, -1, false); },
        [&] { AppendMemory(block, 0x7FFFFFFF, false); },
        [&] { DeleteMemory(block, 2, 2); },
        [&] { DeleteMemory(block, -1, 1); },
        [&] { DeleteMemory(block, 0, -1); },
        [&] { UseMemoryRecord(block, 4, 0, true); },
        [&] { GetMemoryRecord(block, 3, &buffer); },
        [&] { GetMemoryRecord(block, -1, &buffer); },
        [&] { ResetMemory(block, 4, -1); },
    };
    for (size_t i = 0; i < std::size(requests); ++i) {
        EXPECT_EQ(Try(&memory, requests[i]), FailureCode::outOfMemory) << "request " << i;
        EXPECT_EQ(memory.failureDetail, reinterpret_cast<intptr_t>(block));
        // InsertMemory, AppendMemory and UseMemoryRecord leave the block in use when they succeed;
        // a refused call must not, since the caller gets no pointer to release.
        EXPECT_EQ(GetMemoryAccess(block), 0) << "request " << i;
        EXPECT_EQ(Contents(block), (std::vector<int32_t>{7, 8, 9})) << "request " << i;
    }
    EXPECT_EQ(buffer, 0);
    DisposeMemory(block);
}

TEST_F(Records, InsertAtTheEndAppendsAndDeletingNothingOrTheLastMovesNothingElse) {
    // The final 1 asks for zeroed records, which the comparisons with 0 below depend on.
    const MemoryRef block = kxAllocateNewRef(&memory, 4, 2, 0, 1);
    *static_cast<int32_t*>(InsertMemory(block, 2, 1)) = 5;
    UnuseMemory(block);
    EXPECT_EQ(Contents(block), (std::vector<int32_t>{0, 0, 5}));
    DeleteMemory(block, 1, 0);
    DeleteMemory(block, 2, 1);
    EXPECT_EQ(Contents(block), (std::vector<int32_t>{0, 0}));
    int32_t record = -1;
    GetMemoryRecord(block, 1, &record);
    EXPECT_EQ(record, 0);
    EXPECT_EQ(GetMemoryAccess(block), 0);
    DisposeMemory(block);
}

TEST_F(Records, BlockMoveCopiesUpAndDownAsSpecified) {
    // A positive count behaves like a copy through a separate buffer, whatever the overlap.
    for (const int shift : {-3, -1, 0, 1, 3}) {
        std::array<uint8_t, 24> bytes;
        std::iota(bytes.begin(), bytes.end(), uint8_t{1});
        std::array<uint8_t, 24> expected = bytes;
        std::array<uint8_t, 10> buffer;
        // The expected bytes are built through a separate buffer, so an overlap cannot disturb
        // them. Shifts of -3 to 3 keep the 10 bytes from index 8 inside the 24.
        std::copy_n(bytes.begin() + 8, 10, buffer.begin());
        std::copy(buffer.begin(), buffer.end(), expected.begin() + 8 + shift);
        kxBlockMove(bytes.data() + 8, bytes.data() + 8 + shift, 10);
        EXPECT_EQ(bytes, expected) << "shift " << shift;
    }

    // A negative count copies the bytes just below both addresses, from the top down: up by 2 here, which
    // opens a gap in place.
    alignas(4) std::array<uint8_t, 16> bytes;
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    // Bytes 2 to 11 move to 4 to 13. Going from the top down reads each byte before it is
    // overwritten, and bytes 2 and 3 keep their old values as the gap.
    kxBlockMove(bytes.data() + 12, bytes.data() + 14, -10);
    EXPECT_EQ(bytes, (std::array<uint8_t, 16>{1, 2, 3, 4, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16}));

    // Odd addresses go byte by byte; nothing moves for a count of 0.
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    // The three bytes below index 5, which hold 3, 4 and 5, land just below index 9, at 6 to 8.
    kxBlockMove(bytes.data() + 5, bytes.data() + 9, -3);
    EXPECT_EQ(bytes, (std::array<uint8_t, 16>{1, 2, 3, 4, 5, 6, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16}));
    kxBlockMove(bytes.data(), bytes.data() + 1, 0);
    EXPECT_EQ(bytes[1], 2);
}

// The arrays differ only at index 6. Lengths 6 and 7 both compare three 16-bit words and stop
// before it; length 8 adds the fourth word and finds it.
TEST_F(Records, BlockEqualComparesWholeWords) {
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t b[8] = {1, 2, 3, 4, 5, 6, 0, 8};
    EXPECT_TRUE(kxBlockEqual(a, b, 6));
    EXPECT_TRUE(kxBlockEqual(a, b, 7));  // three words; the odd byte is not compared
    EXPECT_FALSE(kxBlockEqual(a, b, 8));
    EXPECT_TRUE(kxBlockEqual(a, b, 0));
}

TEST_F(Records, CopiesDuplicatesAndBlocksFromBytes) {
    const std::array<int16_t, 100> shorts = [] {
        std::array<int16_t, 100> values;
        std::iota(values.begin(), values.end(), int16_t{-50});
        return values;
    }();
    const MemoryRef source = NewMemoryFromBytes(&memory, shorts.data(), 2, 100);
    EXPECT_EQ(GetMemoryExtend(source), 0);
    const MemoryRef destination = kxAllocateNewRef(&memory, 1, 120, 0, 0);

    // The destination takes over the record size of the source as well as its records, so its
    // capacity is recounted in shorts before it is compared with the 100 needed.
    CopyMemoryBlock(source, destination);
    EXPECT_EQ(GetMemoryRecSize(destination), 2);
    EXPECT_EQ(GetMemorySize(destination), 100);
    EXPECT_EQ(GetMemoryCapacity(destination), 100);  // 120 bytes held 60 shorts, too few: it grew
    EXPECT_TRUE(EqualMemory(source, destination));

    // Moves the current id on, so the checks can tell that an id argument of 0 keeps the source's
    // id and does not take the current one.
    const int32_t id = NewMemoryID(&memory);
    const MemoryRef copy = DuplicateMemoryWithID(source, 0);
    EXPECT_EQ(GetMemoryID(copy), GetMemoryID(source));
    EXPECT_NE(GetMemoryID(copy), id);
    EXPECT_TRUE(EqualMemory(copy, source));
    *static_cast<int16_t*>(UseMemoryRecord(copy, 99, 0, true)) = 0;
    UnuseMemory(copy);
    // The last short was 49, so writing 0 makes a real difference, and in the final record, which
    // the comparison must therefore reach.
    EXPECT_FALSE(EqualMemory(copy, source));
    EXPECT_EQ(DuplicateNonNilMemory(nullptr), nullptr);

    // Resetting drops the records and sets a new record size and extend; the capacity becomes the
    // extend, 3 records of 8 bytes.
    ResetMemory(copy, 8, 3);
    EXPECT_EQ(GetMemorySize(copy), 0);
    EXPECT_EQ(GetMemoryRecSize(copy), 8);
    EXPECT_EQ(GetMemoryCapacity(copy), 3);

    for (const MemoryRef block : {source, destination, copy}) DisposeMemory(block);
}

TEST_F(Records, StackOperations) {
    const MemoryRef stack = kxAllocateNewRef(&memory, 4, 0, 2, 0);
    // A push returns the index of the new record, while the pops below return the count that is
    // left.
    EXPECT_EQ(PushMemoryRecord(stack), 0);
    EXPECT_EQ(PushMemoryRecord(stack), 1);
    // The pointer is to the start of the block and not to the pushed record, which is why the
    // third record is written as top[2].
    auto* const top = static_cast<int32_t*>(PushAndUseMemory(stack));
    top[2] = 42;
    UnuseAndPopFirstMemory(stack);
    EXPECT_EQ(Contents(stack), (std::vector<int32_t>{0, 42}));
    EXPECT_EQ(PopMemoryRecord(stack), 1);
    EXPECT_EQ(PopFirstMemoryRecord(stack), 0);
    // Popping an empty stack is allowed and answers 0 again.
    EXPECT_EQ(PopMemoryRecord(stack), 0);
    UseMemory(stack);
    UnuseAndClearMemory(stack);
    EXPECT_EQ(GetMemoryAccess(stack), 0);
    DisposeMemory(stack);
}

TEST_F(Records, RecordCountsPushedInFrontOfBytes) {
    const MemoryRef bytes = NewMemoryFromBytes(&memory, "abc", 1, 3);
    EXPECT_EQ(PushRecordCount(bytes), 3);
    EXPECT_EQ(GetMemorySize(bytes), 4);
    // The octal escape ends before the a, so the literal is the byte 3 followed by the three
    // letters; a hexadecimal escape would have taken the letters as digits.
    EXPECT_EQ(std::memcmp(UseMemory(bytes), "\3abc", 4), 0);
    UnuseMemory(bytes);
    EXPECT_EQ(GetMemoryAccess(bytes), 0);

    const MemoryRef shorts = kxAllocateNewRef(&memory, 2, 3, 0, 1);
    EXPECT_EQ(PushRecordCount(shorts), 3);
    // Records of 2 bytes get no count in front: the call reports 3 and leaves the size alone.
    EXPECT_EQ(GetMemorySize(shorts), 3);

    const MemoryRef many = kxAllocateNewRef(&memory, 1, 256, 0, 1);
    // A count of 256 does not fit in the single byte in front, whose highest value is 255. The
    // failure leaves the block idle.
    EXPECT_EQ(Try(&memory, [&] { UseMemoryChecked(many); }), FailureCode::tooManyRecords);
    EXPECT_EQ(GetMemoryAccess(many), 0);
    EXPECT_NE(UseMemoryChecked(bytes), nullptr);
    UnuseMemory(bytes);
    // UseMemoryChecked also pushes a count, so the size went from 4 to 5; a second call on the
    // same block adds a second count.
    EXPECT_EQ(GetMemorySize(bytes), 5);

    for (const MemoryRef block : {bytes, shorts, many}) DisposeMemory(block);
}

TEST_F(Records, ReservingAheadKeepsReallocationsFew) {
    const MemoryRef block = kxAllocateNewRef(&memory, 1, 0, 16, 0);
    int32_t growths = 0;
    int32_t capacity = GetMemoryCapacity(block);
    for (int32_t size = 1; size <= 100000; ++size) {
        // Reserving comes first so that SetMemorySize finds the room already there. Growing by the
        // extend alone would give 17 more records each time, nearly 6000 growths; to stay within
        // 30, the capacity has to rise by about a third per growth on average.
        ReserveRecords(block, size);
        SetMemorySize(block, size);
        if (GetMemoryCapacity(block) != capacity) ++growths;
        capacity = GetMemoryCapacity(block);
        ASSERT_GE(capacity, size);
    }
    EXPECT_LE(growths, 30);
    EXPECT_EQ(GetMemorySize(block), 100000);
    ReserveRecords(block, 10);  // never shrinks
    EXPECT_EQ(GetMemoryCapacity(block), capacity);
    DisposeMemory(block);
}

}  // namespace
}  // namespace kx::testing
