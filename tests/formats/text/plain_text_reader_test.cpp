// The plain-text reader through the import driver: line ends, byte-order marks, text left in its source, and
// the base's embed data.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "document/text/blocks.h"
#include "formats/filter/import_checks.h"
#include "formats/filter/import_filter.h"
#include "formats/text/plain_text_reader.h"
#include "kxtext/embed.h"
#include "kxtext/import.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Runs byte strings through the plain-text import filter and compares the document's text, or its
// block records, with what the bytes should give. Utf16 builds input with a byte-order mark, in
// which every character becomes itself and a zero byte, so o is 6F 00 or, big-endian, 00 6F. The
// fixture keeps the source block in a member because imported text may stay in it and be read
// later. Tests with several cases use ImportAfresh, which empties the document before it lets the
// old source go. LoadedText is for text left in its source, since it loads each block as it walks.
std::string Utf16(const std::string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) bytes += bigEndian ? std::string{'\x00', c} : std::string{c, '\x00'};
    return bytes;
}

// The text with every block loaded first, as layout would have it.
std::string LoadedText(DocumentRef document) {
    DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(document));
    std::string text;
    for (int32_t offset = 0; offset < record->textLength;) {
        // The block record is copied before the block list is released, so nothing below depends
        // on a pointer into that list.
        const TextBlock block = *kxFindTextBlock(record, offset, nullptr, false, true);
        UnuseMemory(record->textBlocks);
        // A block that was not loaded, or one that does not end past the offset, would keep the
        // loop from moving on. Stopping returns a shorter text, which the comparison in the test
        // then reports.
        if (block.textRef == nullptr || block.endOffset <= offset) break;
        const std::span bytes = UseRecords<uint8_t>(block.textRef);
        text.append(bytes.begin(), bytes.end());
        UnuseMemory(block.textRef);
        offset = block.endOffset;
    }
    UnuseMemory(document);
    return text;
}

class PlainTextReaderTest : public DocumentFixture {
protected:
    void TearDown() override {
        // The source was made from the fixture's memory, so it has to go before the base class
        // tears down.
        if (source != nullptr) DisposeMemory(source);
        DocumentFixture::TearDown();
    }

    // Imports `bytes` as plain text from a block that stays alive for the test (the text may stay in it).
    FailureCode Import(const std::string& bytes, ImportFlag flags = importDefaults) {
        // Starts as a failure, so an error raised before Begin returns cannot pass for a
        // successful import.
        FailureCode result = FailureCode::badFormat;
        EXPECT_EQ(Try(&memory,
                      [&] {
                          source = NewMemoryFromBytes(&memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
                          ImportFilter reader;
                          result = reader.Begin(&globals, 0, source, nullptr, 0, -1);
                          if (result == FailureCode::none) {
                              result = reader.ImportDocument(document, currentPosition, flags, 1, DrawMode::none);
                          }
                      }),
                  FailureCode::none);
        ExpectImportConsistent(document, "after the import");
        return result;
    }

    // Empties the document and drops the source of the import before, then imports `bytes`.
    FailureCode ImportAfresh(const std::string& bytes, ImportFlag flags = importDefaults) {
        const OffsetPair all{0, Record()->textLength};
        Release();
        // The text goes first and its source after it, because blocks of the old text may still
        // refer to the source. The length was read into `all` while the record was held.
        kxDelete(document, &all, DrawMode::none);
        if (source != nullptr) source = DisposeMemory(source);
        return Import(bytes, flags);
    }

    // Null until the first import. The fixture owns the block and frees it in ImportAfresh or
    // TearDown.
    MemoryRef source = nullptr;
};

// Only a return followed by a line feed counts as one end. In \n\r\r\n the first line feed, the
// return after it and the final pair each give one, three in all.
TEST_F(PlainTextReaderTest, LineEndsBecomeParagraphEnds) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // With 4095 letters the first line-end character is byte 4096 and the second is byte 4097. A
    // pair cut there must still become one return, while two line feeds cut there must stay two.
    const std::string block(4095, 'x');
    const Case cases[] = {
        {"a\r\nb\n\nc", "a\rb\r\rc"},
        {"\n\r\r\n", "\r\r\r"},
        {"\x82\xA0\x93\xFA\r\n\x88\x9F", "\x82\xA0\x93\xFA\r\x88\x9F"},  // double-byte text as it is
        {block + "\r\ny", block + "\ry"},                                // the pair is split between two blocks
        {block + "\n\ny", block + "\r\ry"},
        {"", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bytes.substr(0, 10));
        EXPECT_EQ(ImportAfresh(test.bytes), FailureCode::none);
        EXPECT_EQ(DocumentText(document), test.expected);
    }
}

TEST_F(PlainTextReaderTest, ByteOrderMarksMakeOneBytePerCharacter) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // 6002 characters make 12004 bytes, or 12006 with the mark, so the conversion has to carry on
    // well past a single small read.
    const std::string longText = std::string(3000, 'l') + "\r\n" + std::string(3000, 'm');
    // A mark needs both of its bytes. FF FE alone is an empty text, while FE followed by 41, or a
    // lone FF, is ordinary text and keeps its bytes.
    const Case cases[] = {
        {Utf16("one\r\ntwo", false), "one\rtwo"},
        {Utf16("big\nend", true), "big\rend"},
        {Utf16(longText, false), std::string(3000, 'l') + "\r" + std::string(3000, 'm')},
        {"\xFF\xFE", ""},
        {"\xFE\x41\xFF", "\xFE\x41\xFF"},
        {"\xFF", "\xFF"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.expected.substr(0, 10));
        EXPECT_EQ(ImportAfresh(test.bytes), FailureCode::none);
        EXPECT_EQ(DocumentText(document), test.expected);
    }
}

TEST_F(PlainTextReaderTest, TextLeftInItsSourceKeepsItsLineEndsAndPositions) {
    // Each line is 98 letters and a two-byte line end, so the sources are 3004 and 10004 bytes
    // with the last four.
    for (const int32_t lines : {30, 100}) {
        SCOPED_TRACE(lines);
        std::string bytes;
        for (int32_t line = 0; line < lines; ++line) {
            // The letter changes from line to line, so a block read from the wrong place shows up
            // as different text.
            bytes += std::string(98, static_cast<char>('a' + line % 26)) + "\r\n";
        }
        bytes += "end\n";
        EXPECT_EQ(ImportAfresh(bytes, importDefaults | ImportFlag::textInFile), FailureCode::none);
        DocumentRecord* const record = Record();
        // The source handle is kept as the value for later reads. The length equals the byte count
        // because line ends are not converted when the text stays where it is.
        EXPECT_EQ(record->textReadRefCon, reinterpret_cast<HostValue>(source));
        EXPECT_EQ(record->textLength, static_cast<int32_t>(bytes.size()));
        // Every block is read back from where its text begins in the source.
        WithRecords<TextBlock>(record->textBlocks, [&](std::span<TextBlock> blocks) {
            for (const TextBlock& block : blocks) {
                // Only a block without loaded text depends on its file position. The source has no
                // mark and nothing is removed from it, so position and text offset are equal.
                if (block.textRef == nullptr) {
                    EXPECT_EQ(block.filePosition, block.startOffset);
                }
            }
        });
        Release();
        EXPECT_EQ(LoadedText(document), bytes);
    }
}

// Two source bytes become one character and the line end shrinks, so offsets no longer match the
// source. The reader therefore collects the text and leaves the read value at 0.
TEST_F(PlainTextReaderTest, SixteenBitTextIsCollectedEvenWhenAskedToStayInItsSource) {
    EXPECT_EQ(Import(Utf16("wide\r\ntext", false), importDefaults | ImportFlag::textInFile), FailureCode::none);
    DocumentRecord* const record = Record();
    EXPECT_EQ(record->textReadRefCon, 0);
    Release();
    EXPECT_EQ(DocumentText(document), "wide\rtext");
}

TEST_F(PlainTextReaderTest, EmbedDataByKind) {
    ImportFilter reader;
    MemoryRef block = nullptr;
    ASSERT_EQ(Try(&memory, [&] { block = NewMemoryFromBytes(&memory, "pict", 1, 4); }), FailureCode::none);
    // A picture is answered as the address of its bytes, and the block stays in use so that the
    // address holds. That is why UnuseMemory follows once the bytes are compared. Object data is
    // answered as the block itself.
    const HostValue address = reader.MakeEmbedData(block, EmbedType::pict);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(address), "pict", 4), 0);
    UnuseMemory(block);
    EXPECT_EQ(reader.MakeEmbedData(block, EmbedType::objectData), reinterpret_cast<HostValue>(block));
    // Bytes that are no metafile come back as the block, which stays the caller's.
    EXPECT_EQ(reader.MakeEmbedData(block, EmbedType::metafile), reinterpret_cast<HostValue>(block));
    DisposeMemory(block);

    // A metafile of its header and end record: the block is used up and the handle answered.
    const uint16_t words[] = {1, 9, 0x300, 12, 0, 0, 3, 0, 0, 3, 0, 0};
    ASSERT_EQ(Try(&memory, [&] { block = NewMemoryFromBytes(&memory, words, 1, sizeof words); }), FailureCode::none);
    const HostValue metafile = reader.MakeEmbedData(block, EmbedType::metafile);
    ASSERT_NE(metafile, reinterpret_cast<HostValue>(block));
    ASSERT_NE(metafile, 0);
    // With no buffer the call returns only the size it would need: 12 words, nine of header and
    // three of end record, or 24 bytes.
    EXPECT_EQ(GetMetaFileBitsEx(reinterpret_cast<HMETAFILE>(metafile), 0, nullptr), sizeof words);
    DeleteMetaFile(reinterpret_cast<HMETAFILE>(metafile));
}

}  // namespace
}  // namespace kx::testing
