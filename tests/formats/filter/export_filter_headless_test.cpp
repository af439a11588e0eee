// The export walk and plain text through it: the bytes written, the range, read-back through the plain-text
// reader, and failed writes at every position.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "formats/filter/export_filter.h"
#include "formats/filter/import_filter.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// An output that takes `room` bytes and then refuses every transfer; counts the calls it gets.
struct LimitedOutput {
    std::string bytes;
    // At 1 << 30 bytes the limit is out of reach for the texts used here; a test that wants a
    // failure lowers it.
    int32_t room = 1 << 30;
    int32_t transfers = 0;
    int32_t endsSet = 0;
    // Starts at -1 so that an end set at 0, as for an empty text, differs from an end that was not
    // set.
    int32_t endPosition = -1;
};

// Plays the part of a file: refCon carries the LimitedOutput, a transfer appends and advances the
// position, and setting the end is only noted. Other verbs fail, so a writer that began to seek or
// to ask for the end would show up here as ioFailed.
FailureCode LimitedProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    LimitedOutput* const out = reinterpret_cast<LimitedOutput*>(refCon);
    if (verb == FilterIOVerb::ioSetEnd) {
        ++out->endsSet;
        out->endPosition = *position;
        return FailureCode::none;
    }
    if (verb != FilterIOVerb::ioTransfer) return FailureCode::ioFailed;
    ++out->transfers;
    // A transfer is taken whole or not at all: with room 13, a first transfer of 14 bytes leaves
    // `bytes` empty and the position where it was.
    if (static_cast<int32_t>(out->bytes.size()) + *count > out->room) return FailureCode::ioFailed;
    out->bytes.append(static_cast<const char*>(data), static_cast<size_t>(*count));
    *position += *count;
    return FailureCode::none;
}

class ExportFilterTest : public DocumentFixture {
protected:
    // Exports through the base writer into `out`; `range` only with useRange.
    FailureCode Export(LimitedOutput* out, ExportFlag flags, const int32_t* range = nullptr, Bool16 useRange = 0) {
        // The writer lives outside the frames: a raise must not skip its destructor.
        ExportFilter writer;
        writer.exportFlags = flags;
        FailureCode code = FailureCode::none;
        // Two results are told apart: Try answers what was raised, `code` holds what Begin
        // returned. Either one ends the export before WriteDocument.
        const FailureCode begun = Try(&memory, [&] {
            code = writer.Begin(&globals, reinterpret_cast<HostValue>(out), nullptr, &LimitedProc, 0);
        });
        if (begun != FailureCode::none) return begun;
        if (code != FailureCode::none) return code;
        // WriteDocument catches what is raised inside; nothing may reach this frame.
        EXPECT_EQ(Try(&memory, [&] { code = writer.WriteDocument(document, range, flags, useRange); }),
                  FailureCode::none);
        return code;
    }
    // Exports the whole document and checks that the end was set once, at the number of bytes
    // written. It reads the fixture's `document`, so a test can export another document by
    // swapping that member.
    std::string Written(ExportFlag flags) {
        LimitedOutput out;
        EXPECT_EQ(Export(&out, flags), FailureCode::none);
        EXPECT_EQ(out.endsSet, 1);
        EXPECT_EQ(out.endPosition, static_cast<int32_t>(out.bytes.size()));
        return out.bytes;
    }
};

TEST_F(ExportFilterTest, PlainTextLineEnds) {
    struct Case {
        std::string text;
        std::string plain;
        std::string crLf;
    };
    const Case cases[] = {
        {"ab\rcd", "ab\rcd", "ab\r\ncd"},
        {"ab\r", "ab\r", "ab\r"},          // a final CR stays bare
        {"a\r\nb", "a\r\nb", "a\r\n\nb"},  // an LF of the text after a CR gets one more
        {"\t1\r\r2\n", "\t1\r\r2\n", "\t1\r\n\r\n2\n"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Delete(0, kxTextSize(document));
        Insert(c.text, 0);
        EXPECT_EQ(Written(ExportFlag::links), c.plain);
        EXPECT_EQ(Written(ExportFlag::crLf), c.crLf);
    }
}

TEST_F(ExportFilterTest, CrAtTheEndOfOneRunGetsItsLfInTheNext) {
    // Links cut the text into runs: "ab\r" and "x".
    Insert("ab\rx", 0);
    ExportFilter writer;
    writer.exportFlags = ExportFlag::crLf;
    LimitedOutput out;
    ASSERT_EQ(
        Try(&memory, [&] { writer.Begin(&globals, reinterpret_cast<HostValue>(&out), nullptr, &LimitedProc, 0); }),
        FailureCode::none);
    // Starts as a failure, so the check after the block passes only if WriteTrailer ran and
    // answered none.
    FailureCode code = FailureCode::badFormat;
    ASSERT_EQ(Try(&memory,
                  [&] {
                      // The text block and its length are set by hand and have to agree; the block
                      // is released before WriteRun or a new size touches it.
                      writer.run.textLength = 3;
                      SetMemorySize(writer.run.text, 3);
                      std::memcpy(UseMemory(writer.run.text), "ab\r", 3);
                      UnuseMemory(writer.run.text);
                      // This run ends in a CR, and whether an LF belongs after it is not known
                      // until more text follows. The LF therefore comes out ahead of the "x" of
                      // the next run.
                      EXPECT_EQ(writer.WriteRun(), 1);
                      SetMemorySize(writer.run.text, 1);
                      std::memcpy(UseMemory(writer.run.text), "x", 1);
                      UnuseMemory(writer.run.text);
                      writer.run.textLength = 1;
                      EXPECT_EQ(writer.WriteRun(), 1);
                      code = writer.WriteTrailer();
                  }),
              FailureCode::none);
    EXPECT_EQ(code, FailureCode::none);
    EXPECT_EQ(out.transfers, 2);
    EXPECT_EQ(out.bytes, std::string("ab\r\nx"));
}

TEST_F(ExportFilterTest, RangeIsPinnedAndOrdered) {
    Insert("0123456789", 0);
    struct Case {
        int32_t begin;
        int32_t end;
        std::string expected;
    };
    // Both ends are pinned to 0..10 and put in order: {1000, -1000} becomes 0 to 10, the whole
    // text. {4, 4} stays empty and writes nothing, yet the end is still set once.
    const Case cases[] = {
        {2, 5, "234"}, {5, 2, "234"}, {-7, 3, "012"}, {8, 1000, "89"}, {1000, -1000, "0123456789"}, {4, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begin);
        const int32_t range[2] = {c.begin, c.end};
        LimitedOutput out;
        EXPECT_EQ(Export(&out, ExportFlag::links, range, 1), FailureCode::none);
        EXPECT_EQ(out.bytes, c.expected);
        EXPECT_EQ(out.endsSet, 1);
    }
}

TEST_F(ExportFilterTest, FailedWriteAtEveryByteIsReported) {
    std::string text;
    // Every seventh byte is a CR, 42 in all, and the last byte is a letter, so the CR LF output
    // has 342 bytes. No room tried below, 0 to 299 in steps of 13, can hold it.
    for (int i = 0; i < 300; ++i) text += static_cast<char>(i % 7 == 6 ? '\r' : 'a' + i % 26);
    Insert(text, 0);
    for (int32_t room = 0; room < 300; room += 13) {
        SCOPED_TRACE(room);
        LimitedOutput out;
        out.room = room;
        EXPECT_EQ(Export(&out, ExportFlag::crLf), FailureCode::ioFailed);
        EXPECT_EQ(out.endsSet, 0);  // no trailer after a failure
        // Record takes one access itself, so a count of 1 means the failed export gave back its
        // own.
        Record();
        EXPECT_EQ(ReadAccessCount(document), 1);
        Release();
    }
}

TEST_F(ExportFilterTest, FailedAllocationsLeaveNothingInUse) {
    Insert(std::string(5000, 'q') + "\rend", 0);
    const std::string whole = std::string(5000, 'q') + "\r\nend";
    bool succeeded = false;
    // Each round allows one more allocation before they fail, which moves the failure through the
    // export until one gets through.
    for (int32_t successes = 0; successes < 200 && !succeeded; ++successes) {
        SCOPED_TRACE(successes);
        LimitedOutput out;
        headless::FailAllocationAfter(successes, 1000);
        const FailureCode code = Export(&out, ExportFlag::crLf);
        headless::StopFailingAllocations();
        if (code == FailureCode::none) {
            succeeded = true;
            EXPECT_EQ(out.bytes, whole);
        } else {
            EXPECT_EQ(code, FailureCode::outOfMemory);
        }
        // 5000 letters, a CR and "end" make 5004; the LF added on export must not enter the
        // document.
        EXPECT_EQ(kxTextSize(document), 5004);
    }
    // Without this the test would pass even if 200 rounds in a row ended in outOfMemory.
    EXPECT_TRUE(succeeded);
}

TEST_F(ExportFilterTest, WrittenAndReadBackGivesTheSameText) {
    const std::string texts[] = {"plain", "two\rparagraphs\r", "tab\tand\rline\r\rend", std::string(9000, 'z') + "\r"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        Delete(0, kxTextSize(document));
        Insert(text, 0);
        for (const ExportFlag flags : {ExportFlag::links, ExportFlag::crLf}) {
            const std::string bytes = Written(flags);
            DocumentRef copy = nullptr;
            ASSERT_EQ(Try(&memory,
                          [&] {
                              copy = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, {});
                              // The written bytes become a block that the reader takes as its
                              // source in place of an I/O procedure; the test owns it and disposes
                              // of it after the import.
                              MemoryRef source =
                                  NewMemoryFromBytes(&memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
                              ImportFilter reader;
                              EXPECT_EQ(reader.Begin(&globals, 0, source, nullptr, 0, -1), FailureCode::none);
                              EXPECT_EQ(reader.ImportDocument(copy, 0, importDefaults & ~ImportFlag::textInFile, 1,
                                                              DrawMode::none),
                                        FailureCode::none);
                              DisposeMemory(source);
                          }),
                      FailureCode::none);
            // Read back (CR LF folds to CR), the text is the text written.
            const DocumentRef kept = document;
            document = copy;
            // Exported without crLf the CRs stay bare, so the bytes can be compared with the text
            // directly.
            const std::string again = Written(ExportFlag::links);
            // Restored before the copy is disposed of, so the fixture's member does not name a
            // dead document.
            document = kept;
            EXPECT_EQ(again, text);
            kxDispose(copy);
        }
    }
}

TEST_F(ExportFilterTest, EntryRefusesUnknownFormats) {
    Insert("abc", 0);
    // The file is invalid too; badFormat shows that the format is what gets refused.
    EXPECT_EQ(kxExportFileFromC(document, static_cast<FilterFormat>(7), {}, 0, nullptr, 0, invalidFile),
              FailureCode::badFormat);
    EXPECT_EQ(kxExportFileFromC(document, static_cast<FilterFormat>(0), {}, 0, nullptr, 0, invalidFile),
              FailureCode::badFormat);
}

}  // namespace
}  // namespace kx::testing
