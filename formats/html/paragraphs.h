// Paragraph structure of HTML input: breaks and rules, alignment, block quotes, headings, lists, preformatted
// text and the title. The operations are members of HtmlImportFilter (tokenizer.h); these are their helpers.
#pragma once

#include <cstdint>

namespace kx {

class HtmlImportFilter;

// The deepest list nesting that still indents; deeper lists indent like this level, so that the spaces that
// make a list indent inside a table cell stay in proportion to the input.
inline constexpr int32_t htmlMaxIndentLevel = 16;
// The largest rule value and the rule value of a plain hr.
inline constexpr int16_t htmlMaxRuleValue = 7;

// The left indent of list level `level`: one step per level, levels 1 and 2 indenting alike; level 0 is 0.
int32_t HtmlListIndent(int32_t step, int32_t level);
// The rule value of an hr tag: its size (1 when absent) minus 2 limited to 1 to 7, or with noshade the size
// limited to 1 to 7 and negated.
int16_t HtmlRuleValue(const char* size, bool noshade);

// Records the current paragraph format for the text that follows; nothing while a table is open, where the
// whole row is one paragraph.
void RecordHtmlParagraph(HtmlImportFilter* reader);

}  // namespace kx
