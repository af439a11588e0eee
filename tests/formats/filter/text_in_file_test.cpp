// Text that an import leaves in its source: after the import no block holds its text in memory; a block is
// read in when something uses it, and the bytes read are those of the source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/filter/import_checks.h"
#include "formats/filter/import_entry.h"
#include "kxtext/import.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "layout/pointing.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class TextInFileTest : public DocumentFixture {
protected:
    void TearDown() override {
        if (document != nullptr) kxDispose(document);
        document = nullptr;
        if (source != nullptr) DisposeMemory(source);
        DocumentFixture::TearDown();
    }

    // Many paragraphs, so that the text spans several blocks.
    static std::string SourceText() {
        std::string text;
        for (int32_t paragraph = 0; paragraph < 200; ++paragraph) {
            text += "paragraph " + std::to_string(paragraph) + " of the text that stays in its source\r";
        }
        return text;
    }

    void Import(const std::string& text) {
        ASSERT_EQ(Try(&memory,
                      [&] {
                          source = kxAllocateNewRef(&memory, 1, static_cast<int32_t>(text.size()), 0, true);
                          std::memcpy(UseMemory(source), text.data(), text.size());
                          UnuseMemory(source);
                          EXPECT_EQ(
                              kxXpaste(document, importDefaults | ImportFlag::textInFile, source, PasteKind::plainText),
                              FailureCode::none);
                      }),
                  FailureCode::none);
    }

    struct Loaded {
        int32_t blocks = 0;
        int32_t holdingText = 0;
        int32_t holdingTextUnlaidOut = 0;  // blocks read in although no layout needed them
    };
    Loaded LoadedBlocks() {
        DocumentRecord* const record = Record();
        Loaded loaded;
        for (const TextBlock& block : UseRecords<TextBlock>(record->textBlocks)) {
            ++loaded.blocks;
            if (block.textRef == nullptr) continue;
            ++loaded.holdingText;
            if (!Has(block.flags, TextBlockFlags::formatted)) ++loaded.holdingTextUnlaidOut;
        }
        UnuseMemory(record->textBlocks);
        Release();
        return loaded;
    }

    MemoryRef source = nullptr;
};

TEST_F(TextInFileTest, BlocksStayInTheSourceUntilTheyAreUsed) {
    const std::string text = SourceText();
    Import(text);
    const Loaded after = LoadedBlocks();
    ASSERT_GT(after.blocks, 3) << "the text spans several blocks";
    EXPECT_EQ(after.holdingTextUnlaidOut, 0) << "only the blocks laid out for the display were read in";
    EXPECT_LE(after.holdingText, 1) << "the view shows the first block only";
    EXPECT_EQ(WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->textLength; }),
              static_cast<int32_t>(text.size()));

    // Reading a character near the end brings in the block that holds it, and only that one.
    const int32_t nearEnd = static_cast<int32_t>(text.size()) - 20;
    uint8_t byte = 0;
    ASSERT_EQ(Try(&memory, [&] { EXPECT_EQ(kxCopyCharAt(document, nearEnd, &byte, 1), 1); }), FailureCode::none);
    EXPECT_EQ(byte, static_cast<uint8_t>(text[static_cast<size_t>(nearEnd)]));
    EXPECT_EQ(LoadedBlocks().holdingText, after.holdingText + 1);

    // Every block reads back the bytes of the source it stands for, also those the import split.
    std::string read;
    ASSERT_EQ(Try(&memory,
                  [&] {
                      for (int32_t offset = 0; offset < static_cast<int32_t>(text.size()); ++offset) {
                          uint8_t one = 0;
                          kxCopyCharAt(document, offset, &one, 1);
                          read.push_back(static_cast<char>(one));
                      }
                  }),
              FailureCode::none);
    EXPECT_EQ(read, text);
    ExpectImportConsistent(document, "after reading one block");
}

}  // namespace
}  // namespace kx::testing
