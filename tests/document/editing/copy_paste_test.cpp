// Copy and paste between documents: the text with its runs, paragraph formats and links, several ranges at
// their old distances, progress for large texts, the filtered bytes of kxCopyText, and pasting into tables.
#include <algorithm>
#include <string>
#include <vector>

#include "document/editing/copy_paste.h"
#include "document/formats/par_info.h"
#include "document/formats/style_info.h"
#include "document/links/links.h"
#include "document/tables/structure.h"
#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/link.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

struct ProgressCall {
    ProgressKind kind;
    int32_t done;
    int32_t total;
};
std::vector<ProgressCall> progressCalls;

void RecordProgress(DocumentRecord*, ProgressKind kind, int32_t done, int32_t total) {
    progressCalls.push_back({kind, done, total});
}

class CopyPasteTest : public DocumentFixture {
protected:
    void TearDown() override {
        for (const DocumentRef other : others) kxDispose(other);
        DocumentFixture::TearDown();
    }
    DocumentRef NewDocument(const std::string& text) {
        const DocumentRef made = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {});
        kxInsert(made, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 0,
                 InsertMode::data, 0, DrawMode::none);
        others.push_back(made);
        return made;
    }
    DocumentRef Copy(DocumentRef from, OffsetPair range) {
        const DocumentRef copy = kxCopy(from, &range);
        if (copy != nullptr) others.push_back(copy);
        return copy;
    }
    static void SetStyle(DocumentRef target, OffsetPair pair, StyleAttribute attribute) {
        StyleInfo style{};
        StyleInfo mask{};
        AttributeWord(style, attribute) = 1;
        AttributeWord(mask, attribute) = -1;
        kxSetStyleInfo(target, &pair, &style, &mask, DrawMode::none);
    }
    static void SetIndent(DocumentRef target, OffsetPair pair, int32_t indent) {
        ParInfo par{};
        ParInfo mask{};
        par.leftIndent = indent;
        mask.leftIndent = -1;
        kxSetParInfo(target, &pair, &par, &mask, DrawMode::none);
    }
    // One letter per byte: B bold, I italic, - plain.
    static std::string Styles(DocumentRef target) {
        std::string letters;
        for (const uint16_t index : StyleIndexes(target)) {
            StyleInfo style{};
            kxGetStyleRecord(target, index, &style);
            letters += AttributeWord(style, StyleAttribute::bold) != 0     ? 'B'
                       : AttributeWord(style, StyleAttribute::italic) != 0 ? 'I'
                                                                           : '-';
        }
        return letters;
    }
    // One digit per byte: the paragraph's indent / 10.
    static std::string Indents(DocumentRef target) {
        std::string digits;
        for (const uint16_t index : ParIndexes(target)) {
            ParInfo par{};
            kxGetParRecord(target, index, &par);
            digits += static_cast<char>('0' + par.leftIndent / 10);
        }
        return digits;
    }
    static std::vector<OffsetPair> Links(DocumentRef target, std::vector<int32_t>* ids = nullptr) {
        std::vector<OffsetPair> spans;
        DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(target));
        const std::span links = UseRecords<HyperlinkRecord>(record->targetLinks);
        for (const HyperlinkRecord& link : links.first(links.size() - 1)) {
            spans.push_back({link.startOffset, link.endOffset});
            if (ids != nullptr) ids->push_back(link.linkId);
        }
        UnuseMemory(record->targetLinks);
        UnuseMemory(target);
        return spans;
    }
    std::vector<DocumentRef> others;
};

// The copy begins with the style of the byte it starts on; pasted inside a run, the text after the paste keeps
// its style, and paragraph formats come along.
TEST_F(CopyPasteTest, StylesAndParagraphsComeAlong) {
    const DocumentRef source = NewDocument("plain BOLD italic\rnext\r");
    SetStyle(source, {6, 10}, StyleAttribute::bold);
    SetStyle(source, {11, 17}, StyleAttribute::italic);
    SetIndent(source, {18, 18}, 30);
    const DocumentRef copy = Copy(source, {8, 23});
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(DocumentText(copy), "LD italic\rnext\r");
    EXPECT_EQ(Styles(copy), "BB-IIIIII------");
    EXPECT_EQ(Indents(copy), "000000000033333");
    ExpectConsistent(copy, "copy");

    Insert("0123456789", 0);
    SetStyle(document, {2, 8}, StyleAttribute::italic);
    const int32_t changes = WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->changeCount; });
    kxPaste(document, copy, 4, 0, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "0123LD italic\rnext\r456789");
    EXPECT_EQ(Styles(document), "--IIBB-IIIIII------IIII--");
    // The paragraph the paste began in keeps its format; the whole one pasted brings its own.
    EXPECT_EQ(Indents(document), "0000000000000033333000000");
    EXPECT_EQ(WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->changeCount; }), changes + 1);
    ExpectConsistent(document, "paste");
    EXPECT_EQ(DocumentText(copy), "LD italic\rnext\r");  // the pasted document is left as it was
}

// With text only, the bytes join the run before the paste offset and nothing else comes along.
TEST_F(CopyPasteTest, TextOnlyTakesTheBytesAlone) {
    const DocumentRef source = NewDocument("BOLD\rx");
    SetStyle(source, {0, 4}, StyleAttribute::bold);
    SetIndent(source, {0, 0}, 20);
    const OffsetPair linked{0, 4};
    kxAddTargetLink(source, &linked, "t", nullptr, {}, 0, -1, DrawMode::none);
    const DocumentRef copy = Copy(source, {0, 6});
    Insert("abcd", 0);
    SetStyle(document, {0, 2}, StyleAttribute::italic);
    kxPaste(document, copy, 2, 1, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "abBOLD\rxcd");
    EXPECT_EQ(Styles(document), "IIIIIIII--");
    EXPECT_EQ(Indents(document), "0000000000");
    EXPECT_TRUE(Links(document).empty());
    ExpectConsistent(document, "text only");
}

// Several ranges go into the copy back to back, the copied ranges keeping their spacing; a paste puts every
// piece at its old distance from the first.
TEST_F(CopyPasteTest, SeveralRangesKeepTheirDistances) {
    Insert("abcdefghij", 0);
    kxSetSelection(document, 1, 3, SelectionModifiers{}, DrawMode::none);
    kxSetSelection(document, 6, 9, SelectionModifiers::addRange, DrawMode::none);
    const DocumentRef copy = kxCopy(document, nullptr);
    ASSERT_NE(copy, nullptr);
    others.push_back(copy);
    EXPECT_EQ(DocumentText(copy), "bcghi");
    const std::vector<OffsetPair> copied = WithRecord<DocumentRecord>(copy, [](DocumentRecord* d) {
        const std::span pairs = UseRecords<OffsetPair>(d->copiedRanges);
        std::vector<OffsetPair> list(pairs.begin(), pairs.end());
        UnuseMemory(d->copiedRanges);
        return list;
    });
    EXPECT_EQ(copied, (std::vector<OffsetPair>{{0, 2}, {5, 8}}));

    const DocumentRef target = NewDocument("0123456789");
    kxPaste(target, copy, 2, 0, DrawMode::none);
    EXPECT_EQ(DocumentText(target), "01bc234ghi56789");
    ExpectConsistent(target, "pieces");
}

// Only links wholly inside the range are copied, each with an id new to the list it joins.
TEST_F(CopyPasteTest, LinksWhollyInsideAreCopied) {
    const DocumentRef source = NewDocument("one two three four");
    const OffsetPair spans[] = {{0, 3}, {4, 7}, {8, 13}, {14, 18}};
    for (const OffsetPair& span : spans) {
        kxAddTargetLink(source, &span, span.begin == 8 ? std::string(90, 'L').c_str() : "short", nullptr, {}, 0, -1,
                        DrawMode::none);
    }
    const DocumentRef copy = Copy(source, {2, 14});
    EXPECT_EQ(Links(copy), (std::vector<OffsetPair>{{2, 5}, {6, 11}}));
    Insert("abc", 0);
    const OffsetPair own{0, 1};
    kxAddTargetLink(document, &own, "own", nullptr, {}, 0, -1, DrawMode::none);
    kxPaste(document, copy, 2, 0, DrawMode::none);
    std::vector<int32_t> ids;
    EXPECT_EQ(Links(document, &ids), (std::vector<OffsetPair>{{0, 1}, {4, 7}, {8, 13}}));
    std::ranges::sort(ids);
    EXPECT_EQ(std::ranges::adjacent_find(ids), ids.end());
    char text[100] = {};
    ASSERT_NE(kxGetTargetLinkText(document, 8, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), std::string(90, 'L'));
    ExpectConsistent(document, "links");
}

// Beyond 24000 bytes copying reports with kind 1 and pasting with kind 2, each ending with done equal to the
// total; 24000 bytes make no report.
TEST_F(CopyPasteTest, ProgressForLargeTexts) {
    for (const int32_t size : {24000, 24001}) {
        progressCalls.clear();
        const DocumentRef source = NewDocument(std::string(static_cast<size_t>(size), 'x'));
        WithRecord<DocumentRecord>(source, [](DocumentRecord* d) { d->procs.progressProc = &RecordProgress; });
        const DocumentRef copy = Copy(source, {0, size});
        WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { d->procs.progressProc = &RecordProgress; });
        kxPaste(document, copy, 0, 0, DrawMode::none);
        if (size == 24000) {
            EXPECT_TRUE(progressCalls.empty());
            continue;
        }
        ASSERT_GE(progressCalls.size(), 4u);
        EXPECT_EQ(progressCalls.front().kind, ProgressKind::copy);
        EXPECT_EQ(progressCalls.back().kind, ProgressKind::paste);
        EXPECT_EQ(progressCalls.back().done, size);
        EXPECT_EQ(progressCalls.back().total, size);
        const auto firstPaste = std::ranges::find_if(
            progressCalls, [](const ProgressCall& call) { return call.kind == ProgressKind::paste; });
        ASSERT_NE(firstPaste, progressCalls.begin());
        EXPECT_EQ((firstPaste - 1)->done, size);         // the copy's last report
        EXPECT_EQ(firstPaste->done, 0);                  // the paste's range begins
        EXPECT_GT(progressCalls.end() - firstPaste, 2);  // and reports after its pieces
        EXPECT_TRUE(std::all_of(firstPaste, progressCalls.end(),
                                [](const ProgressCall& call) { return call.kind == ProgressKind::paste; }));
    }
}

// kxCopyText filters by the style of each run: hidden text under the hiding attribute, embed placeholders for
// the one-byte kinds. Nothing selected gives null.
TEST_F(CopyPasteTest, CopyTextFiltersRuns) {
    Insert("shown hidden shown", 0);
    SetStyle(document, {6, 13}, StyleAttribute::hidden);
    const Rectangle box{0, 0, 10, 10};
    const EmbedRef embed = kxNewEmbedRef(&memory, static_cast<uint32_t>(EmbedType::box), &box, 0, 0, 0, 0, 0);
    kxInsertEmbedRef(document, embed, 5, 0, nullptr, 0, DrawMode::none);
    const auto text = [&](CopyTextKind kind) {
        const OffsetPair all{0, kxTextSize(document)};
        const MemoryRef bytes = kxCopyText(document, &all, static_cast<int16_t>(kind));
        if (bytes == nullptr) return std::string("(null)");
        const std::span view = UseRecords<char>(bytes);
        std::string result(view.begin(), view.end());
        UnuseMemory(bytes);
        DisposeMemory(bytes);
        return result;
    };
    const std::string all = DocumentText(document);
    EXPECT_EQ(text(CopyTextKind::all), all);
    EXPECT_EQ(text(CopyTextKind::visible), all);  // hidden text is shown
    EXPECT_EQ(text(CopyTextKind::singleByteUnits), "shown hidden shown");
    WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { d->attributes |= DocumentAttribute::hideHiddenText; });
    EXPECT_EQ(text(CopyTextKind::visible), all.substr(0, 8) + all.substr(15));
    EXPECT_EQ(text(CopyTextKind::singleByteVisible), "shown shown");
    EXPECT_EQ(text(CopyTextKind::noWideChars), all);
    kxSetSelection(document, 3, 3, SelectionModifiers{}, DrawMode::none);
    EXPECT_EQ(kxCopyText(document, nullptr, 0), nullptr);
    EXPECT_EQ(kxCopy(document, nullptr), nullptr);
}

// Pasting into a table row spreads the bytes over the cells and drops what does not fit; the runs, formats and
// links of the paste cover only what went in.
TEST_F(CopyPasteTest, PastingIntoATableCoversOnlyWhatWentIn) {
    TableDescriptor table{};
    table.tableColumns = 2;
    kxInsertTable(document, 0, &table, 1, DrawMode::none);
    const int32_t tableLength = kxTextSize(document);
    ASSERT_GT(tableLength, 0);
    const DocumentRef source = NewDocument("ab\tcd\tef\rgh\rij kl mn");
    SetStyle(source, {0, 20}, StyleAttribute::bold);
    const OffsetPair linked{12, 20};
    kxAddTargetLink(source, &linked, "x", nullptr, {}, 0, -1, DrawMode::none);
    const DocumentRef copy = Copy(source, {0, 20});
    kxPaste(document, copy, 0, 0, DrawMode::none);
    ExpectConsistent(document, "table paste");
    const int32_t length = kxTextSize(document);
    EXPECT_LT(length, tableLength + 20);
    for (const OffsetPair& link : Links(document)) EXPECT_LE(link.end, length);
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// Calls the byte 'W' the first byte of a double-byte character.
CharClass WideW(DocumentRecord*, StyleWalk*, const uint8_t* text, int32_t, int32_t, int32_t, int32_t index,
                CharClass mask) {
    return text[index] == 'W' ? CharClass::doubleByte & mask : CharClass{};
}

// The filter of one piece, by kind: hidden text only while the document hides it, embeds and wide styles
// left out of the one-byte kinds, and for the no-wide kinds any piece with a byte the style calls wide.
TEST_F(CopyPasteTest, CopyTextFilterDecidesEachPiece) {
    Insert("x", 0);
    DocumentRecord* const d = Record();
    StyleInfo plain = *static_cast<StyleInfo*>(UseMemory(d->styles));
    UnuseMemory(d->styles);
    plain.procs.charInfoProc = &WideW;
    StyleInfo hidden = plain;
    AttributeWord(hidden, StyleAttribute::hidden) = 1;
    StyleInfo wideUnits = plain;
    wideUnits.extraBytesPerChar = 1;
    using K = CopyTextKind;
    struct Case {
        const char* what;
        const StyleInfo* style;
        const char* piece;
        bool hiding;
        std::vector<K> taken;
    };
    const Case cases[] = {
        {"plain text",
         &plain,
         "abc",
         true,
         {K::all, K::singleByteUnits, K::noWideChars, K::visible, K::singleByteVisible, K::noWideCharsVisible}},
        {"a wide byte", &plain, "aWc", true, {K::all, K::singleByteUnits, K::visible, K::singleByteVisible}},
        {"hidden and hiding", &hidden, "abc", true, {K::all, K::singleByteUnits, K::noWideChars}},
        {"hidden, not hiding",
         &hidden,
         "abc",
         false,
         {K::all, K::singleByteUnits, K::noWideChars, K::visible, K::singleByteVisible, K::noWideCharsVisible}},
        {"two bytes a character",
         &wideUnits,
         "abcd",
         true,
         {K::all, K::noWideChars, K::visible, K::noWideCharsVisible}},
    };
    const DocumentAttribute kept = d->attributes;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Clear(d->attributes, DocumentAttribute::hideHiddenText);
        if (test.hiding) d->attributes |= DocumentAttribute::hideHiddenText;
        StyleWalk walk{};
        walk.style = const_cast<StyleInfo*>(test.style);
        const std::string text = std::string("--") + test.piece;
        const auto* const bytes = reinterpret_cast<const uint8_t*>(text.data());
        for (const K kind :
             {K::all, K::singleByteUnits, K::noWideChars, K::visible, K::singleByteVisible, K::noWideCharsVisible}) {
            const bool expected = std::ranges::find(test.taken, kind) != test.taken.end();
            EXPECT_EQ(CopyTextFilter(d, &walk, bytes, static_cast<int16_t>(kind), 100, 2,
                                     static_cast<int32_t>(text.size()) - 2) != 0,
                      expected)
                << "kind " << static_cast<int>(kind);
        }
    }
    d->attributes = kept;
    Release();
}

}  // namespace
}  // namespace kx::testing
