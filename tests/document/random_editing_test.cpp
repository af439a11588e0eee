// Seeded random edits against a plain model of the text: after every step the text reads as the model does and
// the document is consistent.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "document/editing/copy_paste.h"
#include "document/editing/undo.h"
#include "document/formats/par_info.h"
#include "document/formats/style_info.h"
#include "document/links/links.h"
#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/link.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Makes long seeded runs of random edits and compares the document after each step with something
// simpler. The first test keeps only the bytes and the caret, the second also a format for each
// byte, and the last takes a snapshot, undoes the step and redoes it. Each fixture builds on the
// one before and uses its readers. Block sizes are kept small so that edits often cross block
// boundaries, and a run ends at its first failure, since later steps would start from a wrong
// state.
class RandomEditingTest : public DocumentFixture, public ::testing::WithParamInterface<uint32_t> {};

// The bytes include paragraph ends and bare bytes 7, so marks without a nested text turn up
// everywhere. The highest index is the array size less two: one for the closing zero and one
// because the range includes its end.
std::string RandomBytes(std::mt19937& random, int32_t length) {
    static constexpr char alphabet[] = "abcdefghij klmnop\r\x07";
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string bytes(static_cast<size_t>(length), ' ');
    for (char& byte : bytes) byte = alphabet[pick(random)];
    return bytes;
}

TEST_P(RandomEditingTest, AgreesWithAPlainModel) {
    globals.maxBlockSize = 64;  // many block boundaries
    std::mt19937 random(GetParam());
    std::string model;
    int32_t caret = 0;
    for (int step = 0; step < 1500; ++step) {
        const auto length = static_cast<int32_t>(model.size());
        // Offsets reach two past either end of the text, so the document's own clamping is
        // compared with the model's.
        std::uniform_int_distribution<int32_t> position(-2, length + 2);
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        std::string what;
        if (kind < 5 || model.empty()) {
            // One kind in ten inserts 65 to 300 bytes, more than a block of 64 can hold.
            const int32_t count = kind == 0 ? std::uniform_int_distribution<int32_t>(65, 300)(random)
                                            : std::uniform_int_distribution<int32_t>(1, 20)(random);
            const std::string bytes = RandomBytes(random, count);
            const int32_t at = position(random);
            Insert(bytes, at);
            // The caret moves on with insertions at or before it; currentPosition inserts at the caret.
            const int32_t pinned = at == currentPosition ? caret : std::clamp(at, 0, length);
            model.insert(static_cast<size_t>(pinned), bytes);
            // An insertion exactly at the caret pushes it on as well: with the caret at 3, five
            // bytes at 3 move it to 8, while five bytes at 4 leave it at 3.
            if (pinned <= caret) caret += count;
            what = "insert " + std::to_string(count) + " at " + std::to_string(pinned);
        } else {
            int32_t begin = position(random);
            // The end may lie up to five before the begin, so reversed ranges are tried too.
            int32_t end = begin + std::uniform_int_distribution<int32_t>(-5, 150)(random);
            // The document gets the raw offsets; only the model works with the clamped and ordered
            // ones.
            Delete(begin, end);
            begin = std::clamp(begin, 0, length);
            end = std::clamp(end, 0, length);
            if (end < begin) std::swap(begin, end);
            model.erase(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
            // A deletion that takes bytes out puts a caret beyond its begin at the begin: with the
            // caret at 8, deleting 2 to 5 leaves it at 2, not 5. A caret before the range stays,
            // and so does any caret when the range is empty.
            if (begin < end) caret = std::min(caret, begin);
            what = "delete " + std::to_string(begin) + " to " + std::to_string(end);
        }
        ASSERT_EQ(DocumentText(document), model) << "step " << step << ": " << what;
        ExpectConsistent(document, "step " + std::to_string(step) + ": " + what);
        // ExpectConsistent may fail without ending the test, so the loop has to stop here itself.
        if (HasFailure()) return;
    }
}

// The seeds are fixed so that a failure comes back when the test is run again with the same
// standard library.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomEditingTest, ::testing::Values(1u, 7u, 2024u));

// The few fields the format steps change, as the plain model keeps them per byte.
struct CharFormat {
    int16_t bold = 0;
    int16_t italic = 0;
    int16_t underline = 0;
    Fixed pointSize = 0;
    friend bool operator==(const CharFormat&, const CharFormat&) = default;
};
struct ParFormat {
    int32_t leftIndent = 0;
    int32_t spaceBefore = 0;
    Justification justification{};
    friend bool operator==(const ParFormat&, const ParFormat&) = default;
};

// The braces fill the fields by position, so the order must follow CharFormat. A field added there
// is compared only if it is filled here too.
CharFormat FormatOf(const StyleInfo& style) {
    return {AttributeWord(style, StyleAttribute::bold), AttributeWord(style, StyleAttribute::italic),
            AttributeWord(style, StyleAttribute::underline), style.pointSize};
}
ParFormat FormatOf(const ParInfo& par) {
    return {par.leftIndent, par.spaceBefore, par.justification};
}

// All three have one entry per byte of the text, so every insertion and deletion must change them
// together.
struct Model {
    std::string text;
    std::vector<CharFormat> chars;
    std::vector<ParFormat> pars;
};

// Takes the seed parameter and the byte generator from RandomEditingTest. That fixture's own test
// is not run again under this name, since TEST_P ties a test to its suite.
class RandomFormattingTest : public RandomEditingTest {
protected:
    // The formats in force at each byte, read through the runs and the tables.
    std::vector<CharFormat> DocumentChars() {
        // Many bytes share a format record, so each record is read once and kept. That holds for a
        // single call, in which nothing changes the document.
        std::map<uint16_t, CharFormat> records;
        std::vector<CharFormat> formats;
        for (const uint16_t index : StyleIndexes(document)) {
            if (!records.contains(index)) {
                StyleInfo style{};
                kxGetStyleRecord(document, index, &style);
                records[index] = FormatOf(style);
            }
            formats.push_back(records[index]);
        }
        return formats;
    }
    std::vector<ParFormat> DocumentPars() {
        std::map<uint16_t, ParFormat> records;
        std::vector<ParFormat> formats;
        for (const uint16_t index : ParIndexes(document)) {
            if (!records.contains(index)) {
                ParInfo par{};
                kxGetParRecord(document, index, &par);
                records[index] = FormatOf(par);
            }
            formats.push_back(records[index]);
        }
        return formats;
    }

    // A deletion that began inside a paragraph leaves the bytes after it, up to the next paragraph end, in that
    // paragraph, which keeps its format. One that began at a paragraph start leaves every byte its own.
    static void JoinParagraphAt(Model& model, int32_t begin) {
        // Must run after the bytes are erased, when the byte before `begin` is the last one that
        // stayed. Deleting 2 to 7 in "aaaa\rbbbb\r" leaves "aabb\r", and bytes 2 to 4 take the
        // format of byte 1. Within one paragraph this writes the same format again.
        const auto at = static_cast<size_t>(begin);
        // The check for 0 comes first, as there is no byte before the first one.
        if (at == 0 || model.text[at - 1] == '\r') return;
        for (size_t i = at; i < model.text.size(); ++i) {
            model.pars[i] = model.pars[at - 1];
            if (model.text[i] == '\r') break;
        }
    }

    // The paragraphs of the model as [start, end) pairs, each end just past its paragraph end.
    static std::vector<OffsetPair> Paragraphs(const std::string& text) {
        std::vector<OffsetPair> paragraphs;
        int32_t start = 0;
        for (int32_t i = 0; i < static_cast<int32_t>(text.size()); ++i) {
            if (text[static_cast<size_t>(i)] != '\r') continue;
            paragraphs.push_back({start, i + 1});
            start = i + 1;
        }
        // Bytes after the last paragraph end form a paragraph too: "ab\rcd" gives 0 to 3 and 3 to
        // 5, while "ab\r" gives only 0 to 3. An empty text gives one empty pair, so the result is
        // never empty.
        if (start < static_cast<int32_t>(text.size()) || paragraphs.empty())
            paragraphs.push_back({start, static_cast<int32_t>(text.size())});
        return paragraphs;
    }
};

// Inserted bytes all take one format, that of a neighbour or of the insertion style; bytes outside keep theirs.
template <typename Format>
void ExpectInsertedFormat(const std::vector<Format>& before, const std::vector<Format>& after, size_t at, size_t count,
                          const std::vector<Format>& allowed, const std::string& what) {
    // A failed ASSERT leaves only this function. The caller carries on with its step and stops at
    // its own HasFailure check.
    ASSERT_EQ(after.size(), before.size() + count) << what;
    for (size_t i = 0; i < at; ++i) ASSERT_TRUE(after[i] == before[i]) << what << ": byte " << i << " before";
    for (size_t i = at; i < before.size(); ++i)
        ASSERT_TRUE(after[i + count] == before[i]) << what << ": byte " << i << " after";
    for (size_t i = at; i < at + count; ++i) ASSERT_TRUE(after[i] == after[at]) << what << ": inserted byte " << i;
    // With no bytes before there was no neighbour to take a format from, so only the uniformity
    // checked above is asked for.
    if (before.empty()) return;
    EXPECT_TRUE(std::ranges::find(allowed, after[at]) != allowed.end()) << what << ": the inserted format";
}

TEST_P(RandomFormattingTest, FormatChangesAgreeWithAPlainModel) {
    globals.maxBlockSize = 48;  // many block boundaries
    std::mt19937 random(GetParam());
    Model model;
    // True once in `in` calls on average.
    const auto chance = [&](int in) { return std::uniform_int_distribution<int>(0, in - 1)(random) == 0; };
    const auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    for (int step = 0; step < 1200; ++step) {
        const auto length = static_cast<int32_t>(model.text.size());
        // Deletions take over from insertions once the text is long, so that it stays a few blocks long.
        const int kind = length > 400 ? pick(4, 9) : pick(0, 9);
        std::string what;
        if (kind < 4 || length == 0) {
            // About one insertion in eight is longer than a block of 48.
            const int32_t count = chance(8) ? pick(49, 200) : pick(1, 20);
            const std::string bytes = RandomBytes(random, count);
            const auto at = static_cast<size_t>(pick(0, length));
            std::vector<CharFormat> allowedChars;
            std::vector<ParFormat> allowedPars;
            // The model doesn't say which neighbour gives its format, so both are allowed. At
            // either end of the text there is only one.
            if (at > 0) allowedChars.push_back(model.chars[at - 1]), allowedPars.push_back(model.pars[at - 1]);
            if (at < model.text.size()) allowedChars.push_back(model.chars[at]), allowedPars.push_back(model.pars[at]);
            // Read before the insertion, so that the list describes the document the insertion
            // finds.
            const uint16_t insertionStyle =
                WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->insertionStyle; });
            if (insertionStyle != noFormatIndex) {
                StyleInfo style{};
                kxGetStyleRecord(document, insertionStyle, &style);
                allowedChars.push_back(FormatOf(style));
            }
            Insert(bytes, static_cast<int32_t>(at));
            model.text.insert(at, bytes);
            what = "insert " + std::to_string(count) + " at " + std::to_string(at);
            const std::vector<CharFormat> chars = DocumentChars();
            const std::vector<ParFormat> pars = DocumentPars();
            ExpectInsertedFormat(model.chars, chars, at, bytes.size(), allowedChars, what + " (style)");
            ExpectInsertedFormat(model.pars, pars, at, bytes.size(), allowedPars, what + " (paragraph)");
            // The check above only narrowed the new format down, so the model takes over what the
            // document chose. From here on it can again be compared exactly.
            model.chars = chars;
            model.pars = pars;
        } else if (kind < 6) {
            int32_t begin = pick(-2, length + 2);
            int32_t end = begin + pick(-5, 60);
            Delete(begin, end);
            begin = std::clamp(begin, 0, length);
            end = std::clamp(end, 0, length);
            if (end < begin) std::swap(begin, end);
            model.text.erase(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
            model.chars.erase(model.chars.begin() + begin, model.chars.begin() + end);
            model.pars.erase(model.pars.begin() + begin, model.pars.begin() + end);
            // Comes after the erasing, because it looks at the bytes that now meet at `begin`.
            JoinParagraphAt(model, begin);
            what = "delete " + std::to_string(begin) + " to " + std::to_string(end);
        } else if (kind < 8) {
            // Ends anywhere, in either order and past the text; an empty range would change the insertion style.
            int32_t begin = pick(-2, length + 2);
            int32_t end = pick(-2, length + 2);
            // Built before the clamping, so the document receives the ends as picked, possibly
            // reversed or outside the text.
            const OffsetPair pair{begin, end};
            begin = std::clamp(begin, 0, length);
            end = std::clamp(end, 0, length);
            if (end < begin) std::swap(begin, end);
            if (begin == end) continue;
            StyleInfo style{};
            StyleInfo mask{};
            CharFormat value{static_cast<int16_t>(pick(0, 1)), static_cast<int16_t>(pick(0, 1)),
                             static_cast<int16_t>(pick(0, 2)), ToFixed(pick(5, 7) * 2)};
            const bool bold = chance(2), italic = chance(2), underline = chance(2), size = chance(2);
            // All four values are filled in whether or not their mask is set. A field that the
            // mask leaves out must therefore be ignored by the call, even though it holds a value.
            AttributeWord(style, StyleAttribute::bold) = value.bold;
            AttributeWord(style, StyleAttribute::italic) = value.italic;
            AttributeWord(style, StyleAttribute::underline) = value.underline;
            style.pointSize = value.pointSize;
            // A field with all bits set in the mask is changed, one left at zero is not. If none
            // of the four is picked, the call must change nothing.
            if (bold) AttributeWord(mask, StyleAttribute::bold) = -1;
            if (italic) AttributeWord(mask, StyleAttribute::italic) = -1;
            if (underline) AttributeWord(mask, StyleAttribute::underline) = -1;
            if (size) mask.pointSize = -1;
            kxSetStyleInfo(document, &pair, &style, &mask, DrawMode::none);
            for (int32_t i = begin; i < end; ++i) {
                CharFormat& format = model.chars[static_cast<size_t>(i)];
                if (bold) format.bold = value.bold;
                if (italic) format.italic = value.italic;
                if (underline) format.underline = value.underline;
                if (size) format.pointSize = value.pointSize;
            }
            what = "style " + std::to_string(begin) + " to " + std::to_string(end);
        } else {
            // Whole paragraphs, so that the change covers the range given whether or not it is widened.
            const std::vector<OffsetPair> paragraphs = Paragraphs(model.text);
            // Paragraphs always answers at least one pair, so `last` is never below 0.
            const auto last = static_cast<int32_t>(paragraphs.size()) - 1;
            const int32_t first = pick(0, last);
            const OffsetPair pair{paragraphs[static_cast<size_t>(first)].begin,
                                  paragraphs[static_cast<size_t>(pick(first, last))].end};
            ParInfo par{};
            ParInfo mask{};
            const ParFormat value{pick(0, 2) * 10, pick(0, 1) * 6, static_cast<Justification>(pick(0, 3))};
            const bool left = chance(2), before = chance(2), justification = chance(2);
            par.leftIndent = value.leftIndent;
            par.spaceBefore = value.spaceBefore;
            par.justification = value.justification;
            if (left) mask.leftIndent = -1;
            if (before) mask.spaceBefore = -1;
            // The field is an enumeration, so all bits set has to be written as a cast value
            // instead of -1.
            if (justification) mask.justification = static_cast<Justification>(0xFFFF);
            kxSetParInfo(document, &pair, &par, &mask, DrawMode::none);
            for (int32_t i = pair.begin; i < pair.end; ++i) {
                ParFormat& format = model.pars[static_cast<size_t>(i)];
                if (left) format.leftIndent = value.leftIndent;
                if (before) format.spaceBefore = value.spaceBefore;
                if (justification) format.justification = value.justification;
            }
            what = "paragraphs " + std::to_string(pair.begin) + " to " + std::to_string(pair.end);
        }
        ASSERT_EQ(DocumentText(document), model.text) << "step " << step << ": " << what;
        ASSERT_TRUE(DocumentChars() == model.chars) << "step " << step << ": " << what;
        const std::vector<ParFormat> pars = DocumentPars();
        // Looked up before the assertion, so that its message can name the first byte that
        // differs.
        const auto differ = std::ranges::mismatch(pars, model.pars);
        ASSERT_TRUE(pars == model.pars) << "step " << step << ": " << what << ", first at byte "
                                        << (differ.in1 - pars.begin()) << " of " << pars.size();
        ExpectConsistent(document, "step " + std::to_string(step) + ": " + what);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomFormattingTest, ::testing::Values(3u, 11u, 4242u));

// Three paragraphs "aaaa\r", "bbbb\r", "cccc\r" with left indents 10, 20 and 20 or 30; a deletion that joins
// paragraphs leaves each byte the indent the rule gives it, one digit (indent / 10) per byte.
TEST_F(DocumentFixture, DeletionJoiningParagraphsKeepsOneFormatEach) {
    // `begin` and `end` count in the 15 bytes of the starting text, where the paragraphs start at
    // 0, 5 and 10. `text` and `indents` describe what is left, with one digit for each byte.
    struct Case {
        int32_t thirdIndent;
        int32_t begin, end;
        const char* text;
        const char* indents;
    };
    const Case cases[] = {
        // Inside the first through inside the second: the first's format; the third keeps its own, also
        // when it shares the second's record.
        {20, 2, 7, "aabb\rcccc\r", "1111122222"},
        {30, 2, 7, "aabb\rcccc\r", "1111133333"},
        // The first's end alone: the second's bytes join the first.
        {20, 2, 5, "aabbbb\rcccc\r", "111111122222"},
        // From a paragraph start: what is left of the second keeps its format.
        {20, 0, 7, "bb\rcccc\r", "22222222"},
        {30, 0, 7, "bb\rcccc\r", "22233333"},
        {30, 5, 12, "aaaa\rcc\r", "11111333"},
        // Whole paragraphs.
        {30, 0, 5, "bbbb\rcccc\r", "2222233333"},
        {30, 5, 10, "aaaa\rcccc\r", "1111133333"},
        // Inside the second through inside the third.
        {30, 7, 12, "aaaa\rbbcc\r", "1111122222"},
        // Inside one paragraph: nothing joins.
        {30, 6, 8, "aaaa\rbb\rcccc\r", "1111122233333"},
    };
    for (const Case& c : cases) {
        const std::string what = "third " + std::to_string(c.thirdIndent) + ", delete " + std::to_string(c.begin) +
                                 " to " + std::to_string(c.end);
        // The end lies far beyond the text and is cut to its length, so each case starts from an
        // empty document.
        Delete(0, 1 << 20);
        Insert("aaaa\rbbbb\rcccc\r", 0);
        const int32_t indents[] = {10, 20, c.thirdIndent};
        for (int32_t i = 0; i < 3; ++i) {
            // Each pair covers five bytes, four letters and the paragraph end: 0 to 5, 5 to 10 and
            // 10 to 15.
            const OffsetPair pair{i * 5, i * 5 + 5};
            ParInfo par{};
            ParInfo mask{};
            par.leftIndent = indents[i];
            mask.leftIndent = -1;
            kxSetParInfo(document, &pair, &par, &mask, DrawMode::none);
        }
        Delete(c.begin, c.end);
        EXPECT_EQ(DocumentText(document), c.text) << what;
        std::string digits;
        for (const uint16_t index : ParIndexes(document)) {
            ParInfo par{};
            kxGetParRecord(document, index, &par);
            // Dividing by ten gives one digit, so an indent of 30 reads as 3. This needs indents
            // that are multiples of ten and below 100.
            digits += static_cast<char>('0' + par.leftIndent / 10);
        }
        EXPECT_EQ(digits, c.indents) << what;
        ExpectConsistent(document, what);
    }
}

// What undo must bring back exactly: the bytes and the formats of every byte. Links ride along but are not
// compared: one that only partly lies in a deleted range shrinks, and a copy of the range leaves it out.
struct Snapshot {
    std::string text;
    std::vector<CharFormat> chars;
    std::vector<ParFormat> pars;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Where two snapshots first differ, for the failure message.
std::string Difference(const Snapshot& got, const Snapshot& want) {
    // The text comes first, because the formats can only be matched byte by byte when both texts
    // are the same.
    if (got.text != want.text) return "text \"" + got.text + "\", not \"" + want.text + "\"";
    const auto chars = std::ranges::mismatch(got.chars, want.chars);
    if (chars.in1 != got.chars.end()) return "style of byte " + std::to_string(chars.in1 - got.chars.begin());
    const auto pars = std::ranges::mismatch(got.pars, want.pars);
    if (pars.in1 != got.pars.end()) {
        const auto indents = [](const std::vector<ParFormat>& formats) {
            std::string digits;
            // Written as one digit per byte like the cases above; the indents used here are 0 to
            // 40 in steps of ten.
            for (const ParFormat& format : formats) digits += static_cast<char>('0' + format.leftIndent / 10);
            return digits;
        };
        return "paragraph of byte " + std::to_string(pars.in1 - got.pars.begin()) + " in \"" + got.text +
               "\": indents " + indents(got.pars) + ", not " + indents(want.pars);
    }
    return "nothing";
}

// Adds the snapshot and a second document to the readers it inherits, and needs no model, as the
// state before a step is itself the expected result of undoing it.
class RandomUndoTest : public RandomFormattingTest {
protected:
    Snapshot Take() { return {DocumentText(document), DocumentChars(), DocumentPars()}; }
    void Select(int32_t anchor, int32_t other) {
        kxSetSelection(document, anchor, other, SelectionModifiers{}, DrawMode::none);
    }
    // How many bytes the record holds as typed away. Read before and after a key is recorded, it
    // tells how many bytes that key is to take.
    static int32_t TypedAwayCount(UndoRef record) {
        UndoRecord copy{};
        GetMemoryRecord(record, 0, &copy);
        return copy.typedAway != nullptr ? GetMemorySize(copy.typedAway) : 0;
    }
    // A second document with formatted text and a link, for pastes from outside.
    DocumentRef MakeSource() {
        // The document shares the fixture's globals, but it belongs to the caller, who has to
        // dispose of it.
        const DocumentRef source = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {});
        const std::string text = "Other text\rwith two paragraphs\r";
        kxInsert(source, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 0,
                 InsertMode::data, 0, DrawMode::none);
        StyleInfo style{};
        StyleInfo mask{};
        AttributeWord(style, StyleAttribute::italic) = 1;
        AttributeWord(mask, StyleAttribute::italic) = -1;
        // Starts inside the first paragraph and ends inside the second, so a pasted piece may
        // bring a change of style with it as well as a paragraph end.
        const OffsetPair italic{2, 15};
        kxSetStyleInfo(source, &italic, &style, &mask, DrawMode::none);
        ParInfo par{};
        ParInfo parMask{};
        par.leftIndent = 40;
        parMask.leftIndent = -1;
        // "Other text\r" is 11 bytes long, so this is the start of the second paragraph.
        const OffsetPair second{11, 11};
        kxSetParInfo(source, &second, &par, &parMask, DrawMode::none);
        // The word "text" of the first paragraph.
        const OffsetPair linked{6, 10};
        kxAddTargetLink(source, &linked, "target", nullptr, {}, 0, -1, DrawMode::none);
        return source;
    }
};

// Every step is made under an undo record; undoing it must give back the state before exactly, and redoing
// the undo the state after.
TEST_P(RandomUndoTest, UndoAndRedoRestoreEveryStepExactly) {
    globals.maxBlockSize = 48;  // many block boundaries
    std::mt19937 random(GetParam());
    const auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    const DocumentRef source = MakeSource();
    Insert("Some first text\rand a second paragraph\r", 0);
    for (int step = 0; step < 400; ++step) {
        const std::string text = DocumentText(document);
        const auto length = static_cast<int32_t>(text.size());
        const Snapshot before = Take();
        // Never between the two bytes of an embed.
        const auto whole = [&](int32_t offset) {
            // The random bytes contain no '[', so one in the text is the first byte of an embed.
            // An offset just behind it moves back by one: with '[' at 4, offset 5 becomes 4.
            return offset > 0 && offset < length && text[static_cast<size_t>(offset) - 1] == '[' ? offset - 1 : offset;
        };
        // A selection in either direction, sometimes empty.
        const int32_t a = whole(pick(0, length));
        // One time in four the selection is empty. Otherwise its other end lies up to 30 bytes
        // away on either side.
        const int32_t b = pick(0, 3) == 0 ? a : whole(std::clamp(a + pick(-30, 30), 0, length));
        // A text over 300 bytes gets no more plain insertions, which add the most bytes at a time.
        const int kind = length > 300 ? pick(1, 9) : pick(0, 9);
        std::string what;
        UndoRef record = nullptr;
        if (kind == 0) {
            Select(a, b);
            std::string bytes = RandomBytes(random, pick(1, 60));
            int32_t count = static_cast<int32_t>(bytes.size());
            // The record is made before the change, while the bytes about to be replaced are still
            // there. The count tells it how long the insertion will be.
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::insert), &count);
            Insert(bytes, currentPosition);
            what = "insert " + std::to_string(count) + " over " + std::to_string(a) + "," + std::to_string(b);
        } else if (kind == 1) {
            if (a == b) continue;
            Select(a, b);
            // One time in three a second range joins the selection, so the record has to hold
            // pieces that don't touch. It starts at least one byte past the first range.
            if (pick(0, 2) == 0 && std::max(a, b) + 3 < length) {
                const int32_t c = whole(std::max(a, b) + 2);
                kxSetSelection(document, c, whole(std::min(c + pick(1, 10), length)), SelectionModifiers::addRange,
                               DrawMode::none);
            }
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::clear), nullptr);
            // No range is given, so the selection is what goes.
            kxDelete(document, nullptr, DrawMode::none);
            what = "clear " + std::to_string(a) + "," + std::to_string(b);
        } else if (kind == 2) {
            const bool outside = pick(0, 1) == 0;
            const DocumentRef from = outside ? source : document;
            const int32_t fromLength = kxTextSize(from);
            if (fromLength == 0) continue;
            const int32_t begin = outside ? pick(0, fromLength - 1) : whole(pick(0, fromLength - 1));
            const int32_t end = std::min(begin + pick(1, 40), fromLength);
            const OffsetPair range{begin, outside ? end : std::max(whole(end), begin + 1)};
            const DocumentRef copy = kxCopy(from, &range);
            ASSERT_NE(copy, nullptr);
            Select(a, b);
            // The record is given the copy that is about to be pasted, before the paste itself.
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::paste), copy);
            kxPaste(document, copy, currentPosition, 0, DrawMode::none);
            // The copy is gone before the undo and the redo run, so both have to manage with what
            // the records hold.
            kxDispose(copy);
            what = std::string("paste from ") + (outside ? "the other" : "itself") + " over " + std::to_string(a) +
                   "," + std::to_string(b);
        } else if (kind == 3 || kind == 4) {
            // A format set on an empty selection would change the insertion style and no byte,
            // which a snapshot doesn't show.
            if (a == b) continue;
            Select(a, b);
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::format), nullptr);
            if (kind == 3) {
                StyleInfo style{};
                StyleInfo mask{};
                AttributeWord(style, StyleAttribute::bold) = static_cast<int16_t>(pick(0, 1));
                AttributeWord(mask, StyleAttribute::bold) = -1;
                style.pointSize = ToFixed(pick(5, 7) * 2);
                // Bold is always changed, the point size only half the time, though a value for it
                // is there in either case.
                if (pick(0, 1) == 0) mask.pointSize = -1;
                kxSetStyleInfo(document, nullptr, &style, &mask, DrawMode::none);
            } else {
                ParInfo par{};
                ParInfo mask{};
                par.leftIndent = pick(0, 3) * 10;
                mask.leftIndent = -1;
                kxSetParInfo(document, nullptr, &par, &mask, DrawMode::none);
            }
            what = "format " + std::to_string(a) + "," + std::to_string(b);
        } else if (kind == 5) {
            Select(a, b);
            const std::string keys = RandomBytes(random, pick(1, 6));
            for (const char key : keys) {
                // Each key passes the record of the one before, so up to six keys gather in one
                // record and a single undo takes them all back.
                record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::typing), record);
                Insert(std::string(1, key), currentPosition);
            }
            what = "type " + std::to_string(keys.size()) + " over " + std::to_string(a) + "," + std::to_string(b);
        } else if (kind == 6 || kind == 7) {
            Select(a, a);
            const auto verb = kind == 6 ? UndoVerb::backspace : UndoVerb::forwardDelete;
            const int keys = pick(1, 6);
            for (int k = 0; k < keys; ++k) {
                const int32_t typedBefore = record != nullptr ? TypedAwayCount(record) : 0;
                record = kxPrepareUndo(document, static_cast<int16_t>(verb), record);
                // The number of bytes is read from the record instead of being taken as one, so
                // the deletion below covers exactly the bytes that were recorded.
                const int32_t count = record != nullptr ? TypedAwayCount(record) - typedBefore : 0;
                // At the edge of the text the key takes nothing. Keys before it stay recorded and
                // are undone as usual.
                if (count == 0) break;
                int32_t caret = 0;
                int32_t ignored = 0;
                // Asked for on each key, since the deletion before it may have moved the caret.
                kxGetSelection(document, &caret, &ignored);
                if (kind == 6) {
                    // Backspace takes the bytes before the caret, forward delete those after it:
                    // with the caret at 7 and one byte, 6 to 7 or 7 to 8.
                    Delete(caret - count, caret);
                } else {
                    Delete(caret, caret + count);
                }
            }
            what = std::string(kind == 6 ? "backspace" : "forward delete") + " at " + std::to_string(a);
        } else if (kind == 8) {
            Select(a, a);
            const Rectangle box{0, 0, 10, 12};
            const EmbedRef embed = kxNewEmbedRef(&memory, static_cast<uint32_t>(EmbedType::box), &box, 0, 0, 0, 0, 0);
            ASSERT_NE(embed, nullptr);
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::insertEmbed), nullptr);
            kxInsertEmbedRef(document, embed, currentPosition, 0, nullptr, 0, DrawMode::none);
            what = "embed at " + std::to_string(a);
        } else {
            // A link rides along with the text that later steps copy, paste and undo.
            if (a == b) continue;
            const OffsetPair range{std::min(a, b), std::max(a, b)};
            // Target links without a style, so that no link style holds a use of its own.
            kxAddTargetLink(document, &range, pick(0, 1) == 0 ? "short" : std::string(80, 'x').c_str(), nullptr, {}, 0,
                            -1, DrawMode::none);
            ExpectConsistent(document, "link");
            // Adding a link has no undo record here and leaves the snapshot as it was, so the
            // checks below are skipped.
            continue;
        }
        const std::string where = "step " + std::to_string(step) + ": " + what;
        if (record == nullptr) {
            // Nothing to record: a key at the edge of the text changed nothing.
            EXPECT_TRUE(Take() == before) << where;
            continue;
        }
        ExpectConsistent(document, where);
        // Taken before the undo, as this is the state the redo has to reach.
        const Snapshot after = Take();
        // The call answers a record that takes the undo back. Undoing that one is the redo, which
        // gives a third record in turn.
        const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
        ExpectConsistent(document, where + ", undone");
        EXPECT_TRUE(Take() == before) << where << ", undone: " << Difference(Take(), before);
        EXPECT_NE(redo, nullptr) << where;
        const UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
        ExpectConsistent(document, where + ", redone");
        EXPECT_TRUE(Take() == after) << where << ", redone: " << Difference(Take(), after);
        // Using a record doesn't free it, so all three are disposed of here.
        kxDisposeUndo(record);
        kxDisposeUndo(redo);
        kxDisposeUndo(again);
        // Leaves the loop and not the function, so that the source document is still disposed of
        // below.
        if (HasFailure()) break;
    }
    kxDispose(source);
}

// A derived suite needs seeds of its own; those given to RandomFormattingTest don't run this test.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomUndoTest, ::testing::Values(5u, 17u, 99u));

}  // namespace
}  // namespace kx::testing
