// Format runs, the style walk over them, and the working record of a format change over ranges.
#pragma once

#include <type_traits>

#include "kxtext/document.h"
#include "kxtext/link.h"
#include "kxtext/style.h"

namespace kx {

// One run of a style or paragraph run list: from `offset` to the next run's offset the text uses record
// `index` of the style or paragraph table. A list is sorted by offset, starts at 0 and ends with a terminator
// at the text length plus 2 (in the style list, with the index of the last real run).
struct FormatRun {
    int32_t offset;
    uint16_t index;  // noFormatIndex in a run that takes no record
    uint16_t spare;
};
static_assert(std::has_unique_object_representations_v<FormatRun>);

// A cursor over a text's formats. Preparing it keeps the document, its tables, the run lists and the link
// lists in use until the walk is released; every pointer points into those blocks, so the walk is valid only
// while the text, the runs and the tables stay as they are.
struct StyleWalk {
    int32_t offset;
    StyleInfo* style;
    ParInfo* par;  // only when the walk includes paragraphs
    FontInfo* font;
    FormatRun* nextStyleRun;
    FormatRun* nextParRun;
    FormatRun* styleRun;
    FormatRun* parRun;
    StyleInfo* styleBase;  // the style table
    ParInfo* parBase;      // the paragraph table; null when the walk does not include paragraphs
    FontInfo* fontBase;
    HyperlinkRecord* sourceLinkBase;
    HyperlinkRecord* sourceLink;  // the first source link that ends after the offset
    HyperlinkRecord* targetLinkBase;
    HyperlinkRecord* targetLink;
    StyleInfo effectiveStyle;  // the style with its overlay laid over, written when the text is measured or drawn
    int32_t hiliteStart;       // the selected part of the current style run; both 0 when none is selected
    int32_t hiliteEnd;
    DocumentRecord* doc;
    int32_t hiliteBrightness;           // grey level of the system highlight colour, while the run is selected
    int32_t fontIndex;                  // of `font`; -3 after preparation, so that the first refresh looks it up
    int32_t textLength;                 // when the walk was prepared
    DocumentAttribute2 docAttributes2;  // when the walk was prepared
    int16_t overlayStyleId;  // the style's overlay, or the style of a link over the offset; 0 for embed styles
};

// FormatChange::mode of a get.
enum class FormatGetMode : uint16_t {
    merge = 0,    // the result keeps what the records of the range agree on
    compare = 1,  // the records are compared with the caller's record
};

// The working record of one get or set over a list of ranges, cleared before use. A non-null `style` marks a
// change that concerns styles; `par` or `tabs` one that concerns paragraphs.
struct FormatChange {
    DocumentRecord* doc;
    StyleInfo* style;  // the new values or the result; FlagOnlyStyleChange() for a change of style flags alone
    StyleInfo* styleMask;
    ParInfo* par;
    ParInfo* parMask;
    FontInfo* font;      // result of a font get
    FontInfo* fontMask;  // mask of a font get
    TabStop* tabs;       // of a tab change
    uint32_t* tabFlags;  // one word per tab stop, or null
    uint16_t tabCount;
    uint16_t spare;
    int32_t lastRunOffset;  // start of the last run visited; the first range's begin to start with
    int32_t changeBegin;    // least begin over the ranges
    int32_t changeEnd;      // greatest end over the ranges
    void* table;            // the style or paragraph table a get reads, in use
    uint16_t changedCount;  // runs that got another record
    FormatGetMode mode;
    StyleFlags keepFlags;  // a change of style flags: the bits kept
    StyleFlags addFlags;   // and the bits added
    Bool16 tablesOnly;     // a paragraph change applies to table paragraphs only
    // A paragraph change widens the ranges to whole tables, and table paragraphs keep their columns.
    Bool16 widenTables;
};

// The marker FormatChange::style holds for a change of style flags alone. Never dereferenced.
inline StyleInfo* FlagOnlyStyleChange() {
    return reinterpret_cast<StyleInfo*>(~uintptr_t{0});
}

}  // namespace kx
