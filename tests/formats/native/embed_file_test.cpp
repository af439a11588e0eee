// Embeds in the engine's own file: written with the document, read back and linked to the styles that carried
// them, with their shared linked images, alternates and the host's own bytes; damaged records are mended or
// dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "document/embeds/embeds.h"
#include "document/embeds/pictures.h"
#include "document/engine/startup.h"
#include "document/life/document.h"
#include "formats/native/embed_file.h"
#include "formats/native/key_handlers.h"
#include "formats/native/pack.h"
#include "formats/native/reader.h"
#include "formats/native/writer.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"
#include "support/consistency.h"
#include "support/whole_file.h"

namespace kx::testing {
namespace {

// What the host's callback saw: the bytes it was given back, how often a read linked a style, and the records
// the read procedure was told of.
struct HostLog {
    std::string readBack;
    int32_t readMessages = 0;
    int32_t lastReadIndex = -1;
    int32_t linkedRecords = 0;
};
HostLog* hostLog = nullptr;

HostValue HostCallback(DocumentRecord* document, EmbedRecord* embed, EmbedType type, EmbedMessage message,
                       HostValue value, intptr_t first, intptr_t second) {
    switch (message) {
        case EmbedMessage::writeData: {
            const auto block = reinterpret_cast<MemoryRef>(first);
            const std::string saved = "host:" + std::to_string(embed->userValue);
            SetMemorySize(block, static_cast<int32_t>(saved.size()));
            std::memcpy(UseMemory(block), saved.data(), saved.size());
            UnuseMemory(block);
            return 0;
        }
        case EmbedMessage::readData:
            hostLog->readBack += std::string(reinterpret_cast<const char*>(first), static_cast<size_t>(second)) + ";";
            return 0;
        case EmbedMessage::read:
            ++hostLog->readMessages;
            hostLog->lastReadIndex = static_cast<int32_t>(first);
            return 0;
        default: return kxDefaultEmbedCallback(document, embed, type, message, value, first, second);
    }
}

void HostReadProc(DocumentRecord*, EmbedRef, EmbedReadVerb verb) {
    if (verb == EmbedReadVerb::linked) ++hostLog->linkedRecords;
}

class EmbedFileTest : public DocumentFixture {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        kxInitFileKeyHandlers(&globals);
        kxInstallEmbedReaders(&globals, HostCallback, HostReadProc);
        hostLog = &log;
    }
    void TearDown() override {
        if (copy != nullptr) kxDispose(copy);
        DocumentFixture::TearDown();
        hostLog = nullptr;
    }

    EmbedRef NewEmbed(EmbedType type, const void* data, int32_t userValue = 0) {
        EmbedRef embed = nullptr;
        EXPECT_EQ(Try(&memory, [&] { embed = kxNewEmbedRef(&memory, Raw(type), data, userValue, 0, 0, 0, 0); }),
                  FailureCode::none);
        return embed;
    }
    void InsertEmbed(EmbedRef embed, int32_t offset) {
        ASSERT_EQ(Try(&memory, [&] { kxInsertEmbedRef(document, embed, offset, 0, HostCallback, 0, DrawMode::none); }),
                  FailureCode::none);
    }

    // The document, its embeds and the end record, read back into `copy`.
    void WriteAndRead() {
        const MemoryRef file = WriteWholeFile(&memory, document);
        copy = kxNewEmptyDocument(&globals);
        int32_t position = 0;
        EXPECT_EQ(kxReadDocument(copy, &position, nullptr, 0, MemoryReadProc, reinterpret_cast<HostValue>(file)),
                  FailureCode::none);
        DisposeMemory(file);
    }

    static EmbedRecord RecordOf(EmbedRef embed) {
        const EmbedRecord record = *UseRecord<EmbedRecord>(embed);
        UnuseMemory(embed);
        return record;
    }
    static std::string TextOf(EmbedRef embed) {
        EmbedRecord* const record = UseRecord<EmbedRecord>(embed);
        const std::span<const char> text = UseEmbedText(record);
        const std::string result(text.begin(), text.end());
        ReleaseEmbedText(record);
        UnuseMemory(embed);
        return result;
    }

    HostLog log;
    DocumentRef copy = nullptr;
};

TEST_F(EmbedFileTest, EmbedsComeBackLinkedToTheirStylesWithTheirDataAndAlternates) {
    Insert("before after\r", 0);
    const Rectangle size{0, 0, 20, 30};
    const EmbedRef box = NewEmbed(EmbedType::box, &size, 7);
    const Rectangle altSize{0, 0, 5, 6};
    const EmbedRef alternate = NewEmbed(EmbedType::frame, &altSize);
    UseRecord<EmbedRecord>(box)->alternate = alternate;
    UnuseMemory(box);
    const std::string longText(60, 't');
    const EmbedRef text = NewEmbed(EmbedType::text, longText.c_str());
    const std::string object("\x01\x02\x03\x00\x04", 5);
    const MemoryRef objectBytes = NewMemoryFromBytes(&memory, object.data(), 1, static_cast<int32_t>(object.size()));
    const EmbedRef objectEmbed = NewEmbed(EmbedType::objectData, objectBytes);
    LinkedImageRecord image{};
    std::strcpy(image.fileSpec, "pictures/one.png");
    std::strcpy(image.name, "one");
    image.width = 40;
    image.height = 50;
    image.pictureKind = 19;
    MemoryRef shared = nullptr;
    ASSERT_EQ(Try(&memory, [&] { shared = kxShareEmbedData(document, &image, nullptr, -1); }), FailureCode::none);
    const EmbedRef firstImage = NewEmbed(EmbedType::linkedImage, shared);
    // The second image embed shares the record the first one carries into the text.
    InsertEmbed(firstImage, 1);
    ASSERT_EQ(Try(&memory, [&] { shared = kxShareEmbedData(document, &image, nullptr, -1); }), FailureCode::none);
    InsertEmbed(NewEmbed(EmbedType::linkedImage, shared), 12);
    InsertEmbed(box, 8);
    InsertEmbed(objectEmbed, 5);
    InsertEmbed(text, 0);
    ExpectConsistent(document, "before the write");

    WriteAndRead();
    ExpectConsistent(copy, "after the read");
    EXPECT_EQ(DocumentText(copy), DocumentText(document));
    ASSERT_EQ(kxNumEmbeds(copy, nullptr), 5);
    // Each record read is announced, the alternate too; each style hears of its link once, and each record gave
    // back the host's bytes.
    EXPECT_EQ(log.linkedRecords, 6);
    EXPECT_EQ(log.readMessages, 5);
    EXPECT_EQ(std::ranges::count(log.readBack, ';'), 5);
    EXPECT_NE(log.readBack.find("host:7;"), std::string::npos);
    EXPECT_NE(log.readBack.find("host:5;"), std::string::npos);
    const OffsetPair whole{0, kxTextSize(copy)};
    MemoryRef readImage = nullptr;
    for (int32_t n = 1; n <= 5; ++n) {
        int32_t offset = 0;
        int32_t copyOffset = 0;
        StyleInfo style{};
        const EmbedRecord original = RecordOf(kxGetIndEmbed(document, &whole, n, &offset, nullptr));
        const EmbedRef readRef = kxGetIndEmbed(copy, &whole, n, &copyOffset, &style);
        ASSERT_NE(readRef, nullptr) << n;
        const EmbedRecord read = RecordOf(readRef);
        EXPECT_EQ(copyOffset, offset) << n;
        EXPECT_EQ(read.typeAndFlags, original.typeAndFlags) << n;
        EXPECT_EQ(read.width, original.width) << n;
        EXPECT_EQ(read.height, original.height) << n;
        EXPECT_EQ(read.userValue, original.userValue) << n;
        EXPECT_EQ(std::memcmp(&read.typeData, &original.typeData, sizeof read.typeData), 0) << n;
        EXPECT_EQ(style.embedCallback, &HostCallback) << n;
        switch (TypeOfEmbed(read.typeAndFlags)) {
            case EmbedType::text: EXPECT_EQ(TextOf(readRef), longText); break;
            case EmbedType::objectData:
                EXPECT_EQ(std::string(static_cast<const char*>(UseMemory(read.data.block)), 5), object);
                UnuseMemory(read.data.block);
                break;
            case EmbedType::linkedImage: {
                ASSERT_NE(read.data.block, nullptr);
                if (readImage == nullptr) readImage = read.data.block;
                EXPECT_EQ(read.data.block, readImage);  // both embeds share the one image read
                const LinkedImageRecord back = *UseRecord<LinkedImageRecord>(read.data.block);
                UnuseMemory(read.data.block);
                EXPECT_STREQ(back.fileSpec, image.fileSpec);
                EXPECT_STREQ(back.name, image.name);
                EXPECT_EQ(back.width, 40);
                EXPECT_EQ(back.pictureKind, 19);
                EXPECT_EQ(back.useCount, 2);
                break;
            }
            case EmbedType::box: {
                ASSERT_NE(read.alternate, nullptr);
                const EmbedRecord readAlternate = RecordOf(read.alternate);
                EXPECT_EQ(TypeOfEmbed(readAlternate.typeAndFlags), EmbedType::frame);
                EXPECT_EQ(readAlternate.width, 6);
                EXPECT_EQ(readAlternate.alternate, nullptr);
                break;
            }
            default: ADD_FAILURE() << "unexpected type " << Raw(TypeOfEmbed(read.typeAndFlags));
        }
    }
}

class EmbedRecordReadTest : public EmbedFileTest {
protected:
    // A style that carried the embed of id 1 in the file being read, and the read procedure's carry value.
    void SetUp() override {
        EmbedFileTest::SetUp();
        DocumentRecord* const record = Record();
        StyleInfo style = *UseRecords<StyleInfo>(record->styles).data();
        UnuseMemory(record->styles);
        style.embedRef = reinterpret_cast<EmbedRef>(static_cast<intptr_t>(1));
        *static_cast<StyleInfo*>(AppendMemory(record->styles, 1, false)) = style;
        UnuseMemory(record->styles);
        Release();
    }
    // Reads the record `embed` packs with `id` (the embed is freed), as the reader hands it over.
    FailureCode ReadRecord(EmbedRef embed, int32_t id) {
        const MemoryRef data = kxAllocateNewRef(&memory, 1, 0, 0, false);
        PackStream out{};
        OpenPackOutput(&out, data);
        PackEmbedRecord(Record(), &out, nullptr, embed, id);
        Release();
        PackEnd(&out);
        kxDisposeEmbedRef(embed);
        DocumentRecord* const record = Record();
        int32_t header = 0;
        int32_t length = GetMemorySize(data);
        const FailureCode failure =
            Try(&memory, [&] { kxReadEmbedRecord(record, FileKey::embed, data, &header, &carry, &length); });
        Release();
        DisposeMemory(data);
        return failure;
    }
    EmbedRef Carried() {
        DocumentRecord* const record = Record();
        const EmbedRef embed = UseRecords<StyleInfo>(record->styles).back().embedRef;
        UnuseMemory(record->styles);
        Release();
        return embed;
    }

    ReadCarryValue carry = 0;
};

TEST_F(EmbedRecordReadTest, OrphansAreDroppedAndCountsAreCheckedAgainstTheBytes) {
    const Rectangle size{0, 0, 4, 4};
    // An alternate with no record before it, and a record no style carries: both dropped without a trace.
    EXPECT_EQ(ReadRecord(NewEmbed(EmbedType::box, &size), -1), FailureCode::none);
    EXPECT_EQ(ReadRecord(NewEmbed(EmbedType::box, &size), 9), FailureCode::none);
    EXPECT_EQ(carry, 0);
    EXPECT_EQ(Carried(), reinterpret_cast<EmbedRef>(static_cast<intptr_t>(1)));

    // A count of hidden bytes larger than the bytes read is cut to them.
    const EmbedRef hidden = NewEmbed(EmbedType::hiddenData, "abc", 3);
    UseRecord<EmbedRecord>(hidden)->userValue = 100;
    UnuseMemory(hidden);
    ASSERT_EQ(ReadRecord(hidden, 1), FailureCode::none);
    const EmbedRef read = Carried();
    ASSERT_NE(read, reinterpret_cast<EmbedRef>(static_cast<intptr_t>(1)));
    EXPECT_EQ(carry, reinterpret_cast<ReadCarryValue>(read));
    EXPECT_EQ(RecordOf(read).userValue, 3);
    EXPECT_EQ(RecordOf(read).useCount, 1);

    // An alternate now belongs to the record read last.
    ASSERT_EQ(ReadRecord(NewEmbed(EmbedType::frame, &size), -1), FailureCode::none);
    const EmbedRef alternate = RecordOf(read).alternate;
    ASSERT_NE(alternate, nullptr);
    EXPECT_EQ(TypeOfEmbed(RecordOf(alternate).typeAndFlags), EmbedType::frame);
}

// A record of an early file, assembled by hand: no version item, no data2 item, and the border in its old form.
TEST_F(EmbedRecordReadTest, AnEarlyRecordHasItsOwnItemsAndTheOldBorder) {
    const MemoryRef data = kxAllocateNewRef(&memory, 1, 0, 0, false);
    PackStream out{};
    OpenPackOutput(&out, data);
    for (const int32_t value : {1, static_cast<int32_t>(Raw(EmbedType::box)), -10, 20, 5, 0, 0, 0, 0}) {
        PackNumber(&out, PackKind::number32, value);
    }
    for (const int32_t inset : {1, 2, 3, 4, 9}) PackNumber(&out, PackKind::number16, inset);
    const uint8_t typeData[4] = {0, 0, 0, 0};
    PackBytes(&out, typeData, sizeof typeData);
    const uint8_t oldBorder[14] = {1, 1};  // all four sides, style 1, width 0, no colour
    PackBytes(&out, oldBorder, sizeof oldBorder);
    PackEnd(&out);
    DocumentRecord* const record = Record();
    record->recordVersion = 0x00010000;
    int32_t header = 0;
    int32_t length = GetMemorySize(data);
    EXPECT_EQ(Try(&memory, [&] { kxReadEmbedRecord(record, FileKey::embed, data, &header, &carry, &length); }),
              FailureCode::none);
    record->recordVersion = currentRecordVersion;
    Release();
    DisposeMemory(data);
    const EmbedRecord read = RecordOf(Carried());
    EXPECT_EQ(read.width, 10);  // made positive
    EXPECT_EQ(read.height, 20);
    EXPECT_EQ(read.descent, 5);
    EXPECT_EQ(read.insets.right, 4);
    EXPECT_EQ(read.spareValue, 9);
    EXPECT_EQ(read.version, embedRecordVersion);
    // Width 0 counts as 1, style 1 adds 0x40; the side goes to all four bytes.
    EXPECT_EQ(read.border, 0x41414141u);
}

TEST_F(EmbedRecordReadTest, ALinkedImageOutsideTheListReadsAsNoData) {
    LinkedImageRecord image{};
    std::strcpy(image.fileSpec, "a.png");
    image.width = 3;
    image.height = 3;
    const MemoryRef shared = NewMemoryFromBytes(&memory, &image, sizeof image, 1);
    // Written against no list of images: its position is 0, which names none.
    ASSERT_EQ(ReadRecord(NewEmbed(EmbedType::linkedImage, shared), 1), FailureCode::none);
    EXPECT_EQ(RecordOf(Carried()).data.block, nullptr);
}

TEST_F(EmbedRecordReadTest, TextWithoutItsTerminatorGetsOne) {
    const std::string longText(50, 'q');
    const EmbedRef text = NewEmbed(EmbedType::text, longText.c_str());
    // Drop the terminator from the text's block before it is written.
    const MemoryRef block = RecordOf(text).data.block;
    ASSERT_NE(block, nullptr);
    SetMemorySize(block, GetMemorySize(block) - 1);
    ASSERT_EQ(ReadRecord(text, 1), FailureCode::none);
    EXPECT_EQ(TextOf(Carried()), longText);
}

}  // namespace
}  // namespace kx::testing
