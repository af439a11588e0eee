// The inputs of the benchmark: deterministic reports of paragraphs of 30 to 90 words with one word in twenty
// formatted, written as RTF, HTML or plain text from the same stream of words, and the small fixtures of the
// figures that count objects (links, table rows, small documents).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

enum class ReportFormat { rtf, html, text };

// A report of at least `bytes` bytes (the last paragraph is finished) in `format`. The same seed gives the same
// words in every format, so the three inputs of one size hold the same text.
std::string MakeReport(ReportFormat format, size_t bytes);

// An HTML report whose paragraphs hold `links` links in all, one every few words.
std::string MakeLinkedHtml(int32_t links);
// An RTF table of `rows` rows of three cells, each holding a few words.
std::string MakeTableRtf(int32_t rows);

}  // namespace bench
