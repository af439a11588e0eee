// Documents made by random edits survive a write and a read: the same text, the same formats at every byte, a
// consistent document laid out as the original.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "document/engine/startup.h"
#include "document/life/document.h"
#include "formats/native/key_handlers.h"
#include "formats/native/reader.h"
#include "formats/native/writer.h"
#include "kxtext/lines.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"
#include "support/consistency.h"
#include "support/file_keys.h"

namespace kx::testing {
namespace {

// Random edits build a document, which is written to a memory block, read into an empty copy and
// compared with the original. The test parameter seeds the one generator behind every edit, so a
// failing case can be run again by its seed. WriteAll hands the block to the write calls as their
// host value, and the test hands the same block to the reader.
class WriterRoundTripTest : public WithFileKeyHandlers<DocumentFixture>,
                            public ::testing::WithParamInterface<uint32_t> {
protected:
    // The whole file of `source` in a new block.
    MemoryRef WriteAll(DocumentRef source) {
        const MemoryRef file = kxAllocateNewRef(&memory, 1, 0, 128, false);
        int32_t position = 0;
        const auto refCon = reinterpret_cast<HostValue>(file);
        EXPECT_EQ(kxWriteDocument(source, &position, nullptr, 0, MemoryWriteProc, refCon, 0), FailureCode::none);
        // The end record is a separate call. It goes on from the position the document write left,
        // so both calls must share that variable.
        EXPECT_EQ(kxWriteEndKey(source, &position, MemoryWriteProc, refCon), FailureCode::none);
        return file;
    }
};

std::string RandomBytes(std::mt19937& random, int32_t length) {
    static constexpr char alphabet[] = "abcdefghij klmnop\r";
    // The bounds are inclusive and sizeof counts the terminating zero: 19 - 2 = 17 is the index of
    // the last character, the carriage return.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string bytes(static_cast<size_t>(length), ' ');
    for (char& byte : bytes) byte = alphabet[pick(random)];
    return bytes;
}

TEST_P(WriterRoundTripTest, EditedDocumentsComeBackWhole) {
    globals.maxBlockSize = 64;  // many blocks
    std::mt19937 random(GetParam());
    const auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    for (int step = 0; step < 120; ++step) {
        const int32_t length = WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->textLength; });
        const int kind = pick(0, 5);
        // Half of the kinds insert, so the text tends to grow. An empty document takes an insert
        // whatever the kind, as there is nothing to delete or style.
        if (kind < 3 || length == 0) {
            Insert(RandomBytes(random, pick(1, 40)), pick(0, length));
        } else if (kind == 3) {
            const int32_t begin = pick(0, length);
            Delete(begin, begin + pick(1, 30));
        } else {
            const int32_t begin = pick(0, length);
            // The end is held to the text length; a begin equal to the length gives an empty
            // range.
            const OffsetPair range{begin, std::min(length, begin + pick(1, 50))};
            StyleInfo style{};
            StyleInfo mask{};
            AttributeWord(style, StyleAttribute::bold) = static_cast<int16_t>(pick(0, 1));
            AttributeWord(mask, StyleAttribute::bold) = -1;
            // Only the five even sizes from 10 to 18 occur, so the same styles come up again and
            // again.
            style.pointSize = ToFixed(pick(5, 9) * 2);
            mask.pointSize = -1;
            kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
        }
    }
    // Checked before writing, so that damage done by the edits is not blamed on the file.
    ExpectConsistent(document, "before the write");
    const MemoryRef file = WriteAll(document);
    const DocumentRef copy = kxNewEmptyDocument(&globals);
    int32_t position = 0;
    ASSERT_EQ(kxReadDocument(copy, &position, nullptr, 0, MemoryReadProc, reinterpret_cast<HostValue>(file)),
              FailureCode::none);
    // The reader must have consumed the whole block, the end record included.
    EXPECT_EQ(position, GetMemorySize(file));
    ExpectConsistent(copy, "after the read");
    EXPECT_EQ(DocumentText(copy), DocumentText(document));
    EXPECT_EQ(StyleIndexes(copy), StyleIndexes(document));
    EXPECT_EQ(ParIndexes(copy), ParIndexes(document));
    EXPECT_EQ(kxTotalTextHeight(copy, 1), kxTotalTextHeight(document, 1));
    EXPECT_EQ(kxNumLines(copy), kxNumLines(document));
    DisposeMemory(file);
    kxDispose(copy);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WriterRoundTripTest, ::testing::Values(2u, 13u, 77u));

}  // namespace
}  // namespace kx::testing
