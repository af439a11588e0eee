/*
 * Builds the benchmark inputs in memory as strings. Reports and linked pages are put together
 * paragraph by paragraph through AppendParagraph, with a callback deciding how a word is marked,
 * while the table writes its cells directly. All of them draw from one shared vocabulary, and each
 * call starts its own generator from a fixed seed, so equal arguments give equal output regardless
 * of earlier calls.
 */
#include "report.h"

#include <array>
#include <string_view>
#include <vector>

namespace bench {
namespace {

// A small fixed generator, so that every build and every run sees the same input.
class Random {
public:
    // Adding 1 gives seed 0 a nonzero state. A zero state would stay zero through the shifts and
    // exclusive ors below and yield nothing but zeros.
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<uint32_t>(state_ >> 16);
    }
    // A value from `low` to `high`, both included.
    int32_t Between(int32_t low, int32_t high) { return low + static_cast<int32_t>(Next() % (high - low + 1)); }

private:
    uint64_t state_;
};

// Entries of open and close belong together by index, so the same index must be used for both.
struct Dialect {
    std::string_view head;
    std::array<std::string_view, 3> open;  // the three marks of a formatted word
    std::array<std::string_view, 3> close;
    std::string_view paragraphEnd;
    std::string_view tail;
};

constexpr Dialect rtfDialect{R"({\rtf1\ansi{\fonttbl{\f0\fswiss Arial;}}\f0\fs22 )",
                             {R"({\b )", R"({\i )", R"({\fs28 )"},
                             {"}", "}", "}"},
                             "\\par\n",
                             "}"};
constexpr Dialect htmlDialect{
    "<html><body>", {"<b>", "<i>", "<u>"}, {"</b>", "</i>", "</u>"}, "<p>\n", "</body></html>"};
// The marks are empty but the callback still makes its draws, which keeps the stream of words the
// same as in the other formats.
constexpr Dialect textDialect{"", {"", "", ""}, {"", "", ""}, "\r\n", ""};

const Dialect& DialectOf(ReportFormat format) {
    switch (format) {
        case ReportFormat::rtf: return rtfDialect;
        case ReportFormat::html: return htmlDialect;
        case ReportFormat::text: break;
    }
    return textDialect;
}

// The vocabulary: 3000 words of 2 to 10 letters drawn from the most frequent ones.
const std::vector<std::string>& Words() {
    static const std::vector<std::string> words = [] {
        constexpr std::string_view letters = "etaoinshrdlucmfw";
        // The vocabulary has its own generator, so building it on first use does not disturb the
        // caller's sequence.
        Random random(7);
        std::vector<std::string> made(3000);
        for (std::string& word : made) {
            const int32_t length = random.Between(2, 10);
            for (int32_t i = 0; i < length; ++i) word += letters[random.Next() % letters.size()];
        }
        return made;
    }();
    return words;
}

// Appends one paragraph of 30 to 90 words; `mark` decides, word by word, whether and how it is formatted.
template <typename Mark>
void AppendParagraph(std::string& out, Random& random, const Dialect& dialect, Mark mark) {
    const std::vector<std::string>& words = Words();
    const int32_t count = random.Between(30, 90);
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        const std::string& word = words[random.Next() % words.size()];
        // The callback gets the generator too, and what it draws shifts the words that follow.
        // Spaces are added outside it, so they stay unformatted.
        mark(out, random, word, i);
    }
    out += dialect.paragraphEnd;
}

}  // namespace

std::string MakeReport(ReportFormat format, size_t bytes) {
    const Dialect& dialect = DialectOf(format);
    Random random(11);
    std::string out;
    // Leaves room for the paragraph that crosses the limit; a longer overshoot merely reallocates.
    out.reserve(bytes + 1024);
    out += dialect.head;
    while (out.size() < bytes) {
        AppendParagraph(out, random, dialect, [&](std::string& to, Random& r, const std::string& word, int32_t) {
            // The second draw happens only for a formatted word. A draw of 40 followed by one of 7
            // picks index 1, italic.
            if (r.Next() % 20 == 0) {
                const size_t which = r.Next() % 3;
                to += dialect.open[which];
                to += word;
                to += dialect.close[which];
            } else {
                to += word;
            }
        });
    }
    out += dialect.tail;
    return out;
}

std::string MakeLinkedHtml(int32_t links) {
    Random random(13);
    std::string out(htmlDialect.head);
    int32_t made = 0;
    while (made < links) {
        AppendParagraph(out, random, htmlDialect, [&](std::string& to, Random&, const std::string& word, int32_t i) {
            // Links fall on words 3, 11, 19 and so on, so even the shortest paragraph of 30 words
            // has four places for them. The second test stops in mid-paragraph once enough are
            // made, which keeps the count exact.
            if (i % 8 == 3 && made < links) {
                to += "<a href=\"#n" + std::to_string(made++) + "\">" + word + "</a>";
            } else {
                to += word;
            }
        });
    }
    out += htmlDialect.tail;
    return out;
}

std::string MakeTableRtf(int32_t rows) {
    const std::vector<std::string>& words = Words();
    Random random(17);
    std::string out(rtfDialect.head);
    for (int32_t row = 0; row < rows; ++row) {
        // The three cell edges must match the three cells written below.
        out += R"(\trowd\cellx2000\cellx4000\cellx6000 )";
        for (int32_t cell = 0; cell < 3; ++cell) {
            // The space ends the control word; without it the letters of the first word would be
            // read as part of its name.
            out += "\\intbl ";
            for (int32_t word = random.Between(1, 4); word > 0; --word) {
                out += words[random.Next() % words.size()];
                out += ' ';
            }
            out += "\\cell ";
        }
        out += "\\row\n";
    }
    // Resets the paragraph properties, so what follows the last row is no longer in the table.
    out += "\\pard ";
    out += rtfDialect.tail;
    return out;
}

}  // namespace bench
