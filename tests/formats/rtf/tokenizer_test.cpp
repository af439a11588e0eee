// The RTF reader's tokenizer, groups, text bytes, special characters, skipped destinations and anchors: the
// words as the tokenizer reads them, and whole inputs pasted into a document.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/filter/filter_marks.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/import.h"
#include "kxtext/link.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "support/consistency.h"
#include "support/format_probes.h"

namespace kx::testing {
namespace {

// The caller owns the block and must dispose of it. The size comes from the string, so a zero byte
// in a std::string would be carried along, while a C string passed here ends at its first zero.
MemoryRef BytesBlock(MemoryGlobals* memory, const std::string& bytes) {
    return NewMemoryFromBytes(memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
}

// The tests work at two levels. Those about words, or about state the reader keeps, drive an
// RtfImportFilter directly; the others go through Paste and look only at the resulting document.
class RtfTokenizerTest : public DocumentFixture {
protected:
    // Pastes `rtf` into the document with `flags` and answers the result.
    FailureCode Paste(const std::string& rtf, ImportFlag flags = importDefaults) {
        MemoryRef data = BytesBlock(&memory, rtf);
        const FailureCode result = kxXpaste(document, flags, data, PasteKind::rtf);
        // The block goes before the document is looked at, so the checks below see only what the
        // import itself stored.
        DisposeMemory(data);
        // The import makes the link styles of its anchors, which hold uses of their own: only the text is
        // checked against the blocks here.
        EXPECT_EQ(DocumentText(document).size(), static_cast<size_t>(Record()->textLength));
        // Balances the Record() call inside the check above.
        Release();
        return result;
    }

    // The bold word of the style in force at `offset`.
    int16_t BoldAt(int32_t offset) {
        return StyleOver(document, offset).styles[static_cast<int>(StyleAttribute::bold)];
    }

    // Copies the records out while the block is in use, so callers can go on looking at them after
    // both the block and the document record have been given back.
    std::vector<HyperlinkRecord> TargetLinks() {
        std::vector<HyperlinkRecord> links;
        DocumentRecord* record = Record();
        const int32_t count = GetMemorySize(record->targetLinks);
        const auto* all = static_cast<const HyperlinkRecord*>(UseMemory(record->targetLinks));
        for (int32_t i = 0; i < count; ++i) {
            // Entries with an empty range or no link type are passed over, so a test counts only
            // anchors that cover text: a range of 1 to 2 is kept, one of 2 to 2 is not.
            if (all[i].endOffset > all[i].startOffset && all[i].linkType != LinkType::none) links.push_back(all[i]);
        }
        UnuseMemory(record->targetLinks);
        Release();
        return links;
    }
};

// The defaults keep hidden text; most cases here read it as a file written for display would be.
ImportFlag WithoutHidden() {
    // Clears a single bit and leaves the rest of the defaults alone. The anchor test depends on
    // this, since it expects index and contents anchors from these same flags.
    return static_cast<ImportFlag>(static_cast<uint32_t>(importDefaults) &
                                   ~static_cast<uint32_t>(ImportFlag::hiddenText));
}

// One call of ReadControlWord and the state it leaves behind. The parameter is 16 bits wide, and
// hasParameter tells an explicit zero, as in "b0", from no number at all, as in "par".
struct WordCase {
    const char* input;  // after the backslash
    int32_t code;
    int16_t parameter;
    bool hasParameter;
    char next;  // the byte read after the word; 0 for the end of the input
};

constexpr int32_t Code(RtfWordList list, int16_t index) {
    return RtfWordCode(list, index);
}

TEST_F(RtfTokenizerTest, ReadsWordsSymbolsAndParameters) {
    // Each word list has its own enumeration, so the lambda is generic and turns any of them into
    // the index that Code expects.
    const auto index = [](auto word) { return static_cast<int16_t>(word); };
    // Numbers beyond 16 bits wrap: "fs40000" gives 40000 - 65536 = -25536. For a symbol or a hex
    // escape the parameter carries the byte itself with hasParameter off, so "'e9z" gives 0xE9 and
    // leaves "z" unread. "u8217" is answered with the escape code and parameter 0, yet its digits
    // are consumed and hasParameter is set, which leaves "?" as the next byte.
    const std::vector<WordCase> cases = {
        {"fs24\\b", Code(RtfWordList::character, index(RtfCharacterWord::fs)), 24, true, '\\'},
        {"b0 x", Code(RtfWordList::character, index(RtfCharacterWord::b)), 0, true, 'x'},
        {"li-360 x", Code(RtfWordList::paragraph, index(RtfParagraphWord::li)), -360, true, 'x'},
        {"fs40000", Code(RtfWordList::character, index(RtfCharacterWord::fs)), -25536, true, 0},
        // The byte after a word is read on unless it is the one blank that ends the word.
        {"par.", Code(RtfWordList::special, index(RtfSpecialWord::par)), 0, false, '.'},
        {"i0,", Code(RtfWordList::character, index(RtfCharacterWord::i)), 0, true, ','},
        {"par  x", Code(RtfWordList::special, index(RtfSpecialWord::par)), 0, false, ' '},
        {"par\r\n", Code(RtfWordList::special, index(RtfSpecialWord::par)), 0, false, '\r'},
        {"pichgoal1440 ", Code(RtfWordList::document, index(RtfDocumentWord::pichgoal)), 1440, true, 0},
        {"pich720}", Code(RtfWordList::document, index(RtfDocumentWord::pich)), 720, true, '}'},
        {"header{", Code(RtfWordList::destination, index(RtfDestinationWord::header)), 0, false, '{'},
        {"operator x", Code(RtfWordList::information, index(RtfInfoWord::operatorWord)), 0, false, 'x'},
        {"u8217?s", rtfEscapeCode, 0, true, '?'},
        {"'e9z", rtfEscapeCode, 0xE9, false, 'z'},
        {"'C4", rtfEscapeCode, 0xC4, false, 0},
        {"{", rtfEscapeCode, '{', false, 0},
        {"}", rtfEscapeCode, '}', false, 0},
        {"\\", rtfEscapeCode, '\\', false, 0},
        {":", rtfEscapeCode, ':', false, 0},
        {"*\\x", rtfIgnorableDestination, 0, false, '\\'},
        // A backslash before a line end is a paragraph end.
        {"\nx", Code(RtfWordList::special, index(RtfSpecialWord::par)), 0, false, 'x'},
        {"\r\n", Code(RtfWordList::special, index(RtfSpecialWord::par)), 0, false, '\n'},
        {"~x", rtfOtherSymbol, 0, false, 'x'},
        {"-", rtfOtherSymbol, 0, false, 0},
        {"", rtfEscapeCode, 0, false, 0},
    };
    for (const WordCase& entry : cases) {
        SCOPED_TRACE(entry.input);
        // A new reader for each case, so that hasParameter and the read position cannot carry over
        // from the case before.
        RtfImportFilter reader;
        MemoryRef data = BytesBlock(&memory, entry.input);
        int32_t code = 0;
        int16_t parameter = 0;
        uint8_t delimiter = 0;
        uint8_t next = 0;
        // The results live outside the lambda so that they can be checked after Try returns. A
        // failed ASSERT inside leaves only the lambda; the checks below would then run on the
        // zeros set above.
        const FailureCode failure = Try(&memory, [&] {
            ASSERT_EQ(reader.Begin(&globals, 0, data, nullptr, 0, -1), FailureCode::none);
            // ReadControlWord starts just after the backslash, which is why the inputs are given
            // without one.
            code = reader.ReadControlWord(&parameter, &delimiter);
            if (reader.GetByte(&next) != FailureCode::none) next = 0;
        });
        ASSERT_EQ(failure, FailureCode::none);
        EXPECT_EQ(code, entry.code);
        EXPECT_EQ(parameter, entry.parameter);
        EXPECT_EQ(reader.hasParameter != 0, entry.hasParameter);
        EXPECT_EQ(next, static_cast<uint8_t>(entry.next));
        DisposeMemory(data);
    }
}

TEST_F(RtfTokenizerTest, UnknownAndLongWords) {
    RtfImportFilter reader;
    const std::string letters40 = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
    // The input is read front to back in one pass, so each step below depends on where the one
    // before it stopped.
    MemoryRef data = BytesBlock(&memory, "u8217?\\" + letters40 + " \\footer x\\bin100000 ");
    const FailureCode failure = Try(&memory, [&] {
        ASSERT_EQ(reader.Begin(&globals, 0, data, nullptr, 0, -1), FailureCode::none);
        int16_t parameter = 0;
        uint8_t delimiter = 0;
        uint8_t byte = 0;
        EXPECT_EQ(reader.ReadControlWord(&parameter, &delimiter), rtfEscapeCode);
        EXPECT_EQ(reader.GetByte(&byte), FailureCode::none);
        EXPECT_EQ(byte, '?');
        // Takes the backslash in front of the forty letters, because ReadControlWord expects it to
        // be gone already.
        EXPECT_EQ(reader.GetByte(&byte), FailureCode::none);
        EXPECT_EQ(reader.ReadControlWord(&parameter, &delimiter), rtfEscapeCode);
        // The 32nd letter on is text.
        EXPECT_EQ(reader.GetByte(&byte), FailureCode::none);
        EXPECT_EQ(byte, letters40[rtfMaxWordLength]);
        while (byte != '\\') reader.GetByte(&byte);
        EXPECT_EQ(reader.ReadControlWord(&parameter, &delimiter),
                  RtfWordCode(RtfWordList::destination, static_cast<int16_t>(RtfDestinationWord::footer)));
        while (byte != '\\' || reader.PeekByte() != 'b') reader.GetByte(&byte);
        EXPECT_EQ(reader.ReadControlWord(&parameter, &delimiter),
                  RtfWordCode(RtfWordList::document, static_cast<int16_t>(RtfDocumentWord::bin)));
        // The same digits are kept twice: whole in longParameter, and cut to 16 bits in the
        // parameter, where 100000 - 65536 = 34464 becomes -31072.
        EXPECT_EQ(reader.longParameter, 100000);
        EXPECT_EQ(parameter, static_cast<int16_t>(100000 - 65536));
    });
    ASSERT_EQ(failure, FailureCode::none);
    DisposeMemory(data);
}

TEST_F(RtfTokenizerTest, NumbersAndHexDigits) {
    // The second argument is the number of characters to read, sign included. The short form
    // wraps, so 32768 becomes -32768, while the long form stops at INT32_MAX.
    EXPECT_EQ(ParseRtfNumber("-360", 4), -360);
    EXPECT_EQ(ParseRtfNumber("32768", 5), -32768);
    EXPECT_EQ(ParseRtfNumber("12345", 3), 123);
    EXPECT_EQ(ParseRtfLongNumber("99999999999", 11), INT32_MAX);
    EXPECT_EQ(ParseRtfLongNumber("-70000", 6), -70000);
    for (const char* digits : {"0123456789", "abcdef", "ABCDEF"}) {
        for (const char* p = digits; *p != 0; ++p) {
            EXPECT_TRUE(IsHexChar(static_cast<uint8_t>(*p)));
            // Setting bit 0x20 folds capitals onto small letters, so "A" and "a" both give 10 and
            // "F" gives 15.
            const int expected = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
            EXPECT_EQ(HexDigitValue(static_cast<uint8_t>(*p)), expected) << *p;
        }
    }
    EXPECT_FALSE(IsHexChar('g'));
    // Even a byte that is no hex digit must give a value that fits in four bits; which value it is
    // does not matter here.
    EXPECT_LT(HexDigitValue('}'), 16);
    // The array has to be writable, because FindControlWord cuts the word off where its digits
    // begin: the 12 characters come back as the 8 of "pichgoal", with 1440 in the parameter.
    char word[] = "pichgoal1440";
    int16_t parameter = 0;
    Bool16 has = 0;
    int32_t whole = 0;
    // "pich" is passed over because a letter follows it.
    EXPECT_EQ(FindControlWord(RtfWordList::document, word, 12, &parameter, &has, &whole),
              static_cast<int16_t>(RtfDocumentWord::pichgoal));
    EXPECT_EQ(parameter, 1440);
    EXPECT_EQ(has, 1);
    EXPECT_STREQ(word, "pichgoal");
    char unknown[] = "zz";
    // Zero is the answer for a word that is not in the list.
    EXPECT_EQ(FindControlWord(RtfWordList::character, unknown, 2, &parameter, &has, &whole), 0);
}

struct TextCase {
    const char* rtf;
    std::string text;
    ImportFlag flags;
};

TEST_F(RtfTokenizerTest, TextBytesSpecialsAndDestinations) {
    const ImportFlag defaults = WithoutHidden();
    // A backslash before CR LF makes one paragraph end: the CR ends it and the LF is dropped like
    // any raw line break. After "\bin3 " three braces are skipped and the fourth closes the group;
    // a negative count skips nothing. A surplus closing brace does not end the reading, so the "b"
    // after it is still text. The expected string around 0x0C is split in two because "e" and "f"
    // would otherwise be read as further hex digits of the escape.
    const std::vector<TextCase> cases = {
        {"{\\rtf1 a\\par b}", "a\rb", defaults},
        {"{\\rtf1 \\par.}", "\r.", defaults},
        {"{\\rtf1 x\\i0, y}", "x, y", defaults},
        {"{\\rtf1 it\\u8217?s}", "it?s", defaults},
        {"{\\rtf1 \\'e9\\{\\}\\\\\\:\\'00}", "\xE9{}\\:", defaults},
        {"{\\rtf1 a\\~\\-\\_\\|b}", "ab", defaults},
        {"{\\rtf1 a\r\nb\\line c\\tab d\\page e\\sect f}",
         "ab\nc\td\x0C"
         "ef",
         defaults},
        {"{\\rtf1 A\\\nB\\\r\nC\\\n}", "A\rB\rC\r", defaults},
        {"{\\rtf1 \\emdash\\endash\\bullet}", "\x97\x96\x95", defaults},
        {"{\\rtf1 \\lquote\\rquote\\ldblquote\\rdblquote}", "\x91\x92\x93\x94", defaults},
        {"{\\rtf1 a{\\*\\shppict x}{\\footnote y}{\\comment z}{\\info{\\title T}{\\author A}}b}", "ab", defaults},
        {"{\\rtf1 a{\\field{\\*\\fldinst HYPERLINK}{\\fldrslt shown}}b}", "ashownb", defaults},
        {"{\\rtf1 {\\header h}{\\footerl f}x}", "x", defaults},
        {"{\\rtf1 a{\\v hidden}b}", "ab", defaults},
        {"{\\rtf1 a{\\v hidden}b}", "ahiddenb", importDefaults},
        // Raw bytes after \bin are skipped by their count, braces and all.
        {"{\\rtf1 a{\\*\\blob \\bin3 }}}}b}", "ab", defaults},
        {"{\\rtf1 a{\\*\\blob \\bin-3 x}b}", "ab", defaults},
        {"{\\rtf1 a}}b", "ab", defaults},
        {"{\\rtf1 {\\b abc", "abc", defaults},
        {"{\\rtf1 abc{def}ghi}", "abcdefghi", defaults},
        {"", "", defaults},
    };
    for (const TextCase& entry : cases) {
        SCOPED_TRACE(entry.rtf);
        // All cases share one document, so whatever the last one left is cleared first; the huge
        // count stands for the whole text.
        Delete(0, 1 << 30);
        EXPECT_EQ(Paste(entry.rtf, entry.flags), FailureCode::none);
        EXPECT_EQ(DocumentText(document), entry.text);
    }
}

TEST_F(RtfTokenizerTest, MacSourceDashesComeOutAsTheWindowsDashes) {
    // The dashes are named by words, not given as bytes of the source's character set. They must
    // therefore not be converted from the Macintosh set, in which 0x97 is an accented letter.
    EXPECT_EQ(Paste("{\\rtf1\\mac \\emdash\\endash}"), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "\x97\x96");
}

TEST_F(RtfTokenizerTest, HeaderLeavesOneMark) {
    // The marks belong to the reader and not to the document, so this test runs the import itself
    // and looks at markList afterwards.
    RtfImportFilter reader;
    MemoryRef data = BytesBlock(&memory, "{\\rtf1 {\\header h}{\\headerl g}x}");
    const FailureCode failure = Try(&memory, [&] {
        ASSERT_EQ(reader.Begin(&globals, 0, data, nullptr, 0, -1), FailureCode::none);
        EXPECT_EQ(reader.ImportDocument(document, -1, importDefaults, 0, DrawMode::none), FailureCode::none);
    });
    EXPECT_EQ(failure, FailureCode::none);
    int32_t headerMarks = 0;
    // With no list the count stays zero, and the test then fails on the expected number instead of
    // using a null block.
    const int32_t count = reader.markList != nullptr ? GetMemorySize(reader.markList) : 0;
    if (count > 0) {
        const auto* marks = static_cast<const FilterMarkRecord*>(UseMemory(reader.markList));
        for (int32_t i = 0; i < count; ++i) {
            // Two header groups stand at the start of the text, and together they must leave a
            // single mark with the bounds 0 and 1.
            if (marks[i].type == static_cast<int32_t>(FilterMarkType::headerFooter) && marks[i].begin == 0 &&
                marks[i].end == 1) {
                ++headerMarks;
            }
        }
        UnuseMemory(reader.markList);
    }
    EXPECT_EQ(headerMarks, 1);
    EXPECT_EQ(DocumentText(document), "x");
    DisposeMemory(data);
}

TEST_F(RtfTokenizerTest, GroupsRestoreFormatsAtAnyDepth) {
    EXPECT_EQ(Paste("{\\rtf1 {\\b bold} plain}"), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "bold plain");
    // "bold" takes offsets 0 to 3, so offset 4 is the blank that follows the closed group.
    EXPECT_NE(BoldAt(0), 0);
    EXPECT_NE(BoldAt(3), 0);
    EXPECT_EQ(BoldAt(4), 0);

    // Deeper than the reader keeps formats for: the bold set inside lasts until a kept group closes.
    Delete(0, 1 << 30);
    const int32_t deep = rtfMaxGroupDepth + 50;
    std::string rtf = "{\\rtf1 a";
    // Bold is set in the innermost group, past the depth at which formats are kept. Closing all
    // the groups must still bring back the plain format for "y", at offset 2.
    rtf += std::string(static_cast<size_t>(deep), '{') + "\\b x" + std::string(static_cast<size_t>(deep), '}');
    rtf += "y}";
    EXPECT_EQ(Paste(rtf), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "axy");
    EXPECT_EQ(BoldAt(0), 0);
    EXPECT_NE(BoldAt(1), 0);
    EXPECT_EQ(BoldAt(2), 0);

    // A hundred thousand open groups read in one pass, the text kept.
    Delete(0, 1 << 30);
    // None of these groups is ever closed, so the import also has to finish properly when the
    // input ends inside them.
    EXPECT_EQ(Paste("{\\rtf1 " + std::string(100000, '{') + "end"), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "end");
}

TEST_F(RtfTokenizerTest, LongTextGoesOnInTheNextRun) {
    std::string body(10000, 'a');
    // A "b" at every 97th place makes position visible: a stretch lost, repeated or swapped where
    // one run passes into the next would shift the pattern, which plain "a"s would show only as a
    // wrong length.
    for (size_t i = 0; i < body.size(); i += 97) body[i] = 'b';
    EXPECT_EQ(Paste("{\\rtf1 " + body + "}"), FailureCode::none);
    EXPECT_EQ(DocumentText(document), body);
}

TEST_F(RtfTokenizerTest, IndexAndContentsEntriesBecomeAnchors) {
    const ImportFlag anchors = WithoutHidden();
    EXPECT_EQ(Paste("{\\rtf1 x{\\xe {\\v entry}}y{\\tc T;}z}", anchors), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "xyT;z");
    const std::vector<HyperlinkRecord> links = TargetLinks();
    // This has to be an ASSERT, since the lines below index both links.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_STREQ(links[0].text, "entry");
    EXPECT_EQ(links[0].linkType, LinkType::rtfIndexEntry);
    // The index entry's own text is hidden and never reaches the document, so its anchor covers
    // the character after it, the "y" at offset 1. The contents entry is visible, and its anchor
    // covers its own "T;" from 2 to 4.
    EXPECT_EQ(links[0].startOffset, 1);
    EXPECT_EQ(links[0].endOffset, 2);
    EXPECT_STREQ(links[1].text, "T;");
    EXPECT_EQ(links[1].linkType, LinkType::rtfContentsEntry);
    EXPECT_EQ(links[1].startOffset, 2);
    EXPECT_EQ(links[1].endOffset, 4);

    Delete(0, 1 << 30);
    // With both anchor flags off the text must come out the same and only the anchors go missing.
    // The deletion above matters here too, as anchors left from the first paste would be counted.
    const ImportFlag linksOnly =
        static_cast<ImportFlag>(static_cast<uint32_t>(WithoutHidden()) &
                                ~static_cast<uint32_t>(ImportFlag::indexAnchors | ImportFlag::tocAnchors));
    EXPECT_EQ(Paste("{\\rtf1 x{\\xe {\\v entry}}y{\\tc T;}z}", linksOnly), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "xyT;z");
    EXPECT_TRUE(TargetLinks().empty());
}

TEST_F(RtfTokenizerTest, OlderDocumentIsRefused) {
    Insert("kept", 0);
    DocumentRecord* record = Record();
    // The two versions used in this test are neighbours and pin the limit: 0x00010014 is refused
    // with the text untouched, and 0x00010015 is accepted.
    record->recordVersion = 0x00010014;
    Release();
    EXPECT_EQ(Paste("{\\rtf1 text}"), FailureCode::documentTooOld);
    EXPECT_EQ(DocumentText(document), "kept");
    // The record is fetched again because the pointer from before was given back with Release.
    record = Record();
    record->recordVersion = 0x00010015;
    Release();
    Delete(0, 4);
    EXPECT_EQ(Paste("{\\rtf1 text}"), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "text");
}

TEST_F(RtfTokenizerTest, TwipsBecomeDocumentUnits) {
    DocumentRecord* record = Record();
    // The upper 16 bits of the resolution hold the dots per inch.
    const int32_t dpi = record->resolution >> 16;
    struct Case {
        int16_t twips;
        // Decides how the same 16 bits are read: -28800 as unsigned is 65536 - 28800 = 36736
        // twips, about 25.5 inches.
        bool isUnsigned;
        int32_t expected;
    };
    // An inch is 1440 twips and a point is 20, so 1420 twips are 71 points. The 36 added before
    // dividing by 72 rounds to the nearest unit: at 96 dots per inch, (71 * 96 + 36) / 72 gives
    // 95.
    const std::vector<Case> cases = {
        {1440, false, dpi},
        {720, false, dpi / 2},
        {-1440, false, -dpi},
        {0, false, 0},
        // One inch less a point: 71 points.
        {1420, false, (71 * dpi + 36) / 72},
        {static_cast<int16_t>(28800), false, 20 * dpi},
        {static_cast<int16_t>(-28800), false, -20 * dpi},
        {static_cast<int16_t>(-28800), true, (65536 - 28800) * dpi / 1440},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.twips);
        // One unit of leeway, because the expected values are themselves rounded or cut by integer
        // division.
        EXPECT_NEAR(TwipsToDocUnits(record, entry.twips, entry.isUnsigned), entry.expected, 1);
    }
    // The record is given back only after the loop, since every conversion reads from it.
    Release();
}

}  // namespace
}  // namespace kx::testing
