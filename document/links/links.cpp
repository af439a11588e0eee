/*
 * Keeps the hyperlinks of a document's texts: records over half-open character ranges, held in one
 * list for source links and one for target links, sorted, without overlaps and closed by a
 * terminator record. Adding, changing or replacing a link goes through absorbing its neighbours
 * and inserting at the place FindLinkRun gives, while text edits come in through kxAdjustLinkRuns.
 * The plain functions work on the document's current text. The ones for nested texts walk the tree
 * of texts with a LinkListWalk, make the wanted text current, call the plain function and put the
 * nesting back. A long link text is a memory block owned by the record in the list, so record
 * copies handed out share it.
 */
#include "document/links/links.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/formats/named_styles.h"
#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/life/document.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/engine.h"
#include "kxtext/lines.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "layout/display.h"
#include "layout/pointing.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/record_array.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "platform/windows/style_routines.h"

namespace kx {
namespace {

constexpr uint32_t underlineBit = 1u << Raw(StyleAttribute::underline);

// The end is exclusive: a link over 5 to 9 holds offsets 5 and 8 but not 9.
bool Holds(const HyperlinkRecord& link, int32_t offset) {
    return link.startOffset <= offset && offset < link.endOffset;
}

// Counts the terminator too, so a list with three links answers 4. Loops over real links stop at
// this count minus one.
int32_t LinkCount(MemoryRef list) {
    return GetMemorySize(list);
}

// Turns an update request into offscreen drawing and passes the other modes through.
DrawMode RedrawMode(DrawMode mode) {
    return mode == DrawMode::update ? DrawMode::offscreen : mode;
}

void Redraw(DocumentRecord* document, int32_t begin, int32_t end, DrawMode mode) {
    kxUpdateText(document, &document->device, begin, end, document->currentNestedText, nullptr, nullptr, mode, 1);
}

// The selection's first range (or the insertion point), without the blanks at either end.
OffsetPair TrimmedSelection(DocumentRecord* document) {
    // Without a selection range the result stays the empty pair at the insertion point.
    OffsetPair range{document->insertionOffset, document->insertionOffset};
    const MemoryRef ranges = kxGetSelectionRanges(document, nullptr, false, false);
    if (ranges != nullptr) {
        // A selection of several ranges is cut down to its first; the rest play no part in where
        // the link goes.
        if (GetMemorySize(ranges) > 0) range = UseRecords<OffsetPair>(ranges)[0];
        UnuseAndDispose(ranges);
    }
    // Looks at one character at a time from both ends. A range of 4 to 7 that holds just blanks
    // shrinks from the front until it is 7 to 7, so the caller gets an empty range.
    const auto blankAt = [&](int32_t offset) {
        return Has(kxCharInfoAt(document->docRef, offset, CharClass::blank), CharClass::blank);
    };
    while (range.begin < range.end && blankAt(range.begin)) ++range.begin;
    while (range.end > range.begin && blankAt(range.end - 1)) --range.end;
    return range;
}

// Both ends are clamped before they are put in order. With a text of 10 characters the range 12 to
// -3 becomes 10 to 0 and then 0 to 10, so the result has begin at or before end.
OffsetPair ClampToText(const DocumentRecord* document, OffsetPair range) {
    const int32_t length = document->textLength;
    range.begin = std::clamp(range.begin, 0, length);
    range.end = std::clamp(range.end, 0, length);
    if (range.end < range.begin) std::swap(range.begin, range.end);
    return range;
}

// Tells the procedure of a copy of `link` that the link goes.
void TellRemoved(DocumentRecord* document, HyperlinkRecord copy) {
    // The record comes by value, so what the procedure writes into its fields does not reach the
    // caller's record. The long text block is shared with it, though, and must still exist when
    // this runs.
    if (copy.callback == nullptr) return;
    const char* const text = UseLinkText(&copy);
    copy.callback(document, &copy, LinkVerb::removed, SelectionModifiers{}, copy.startOffset, text);
    // Gives back the use that UseLinkText took on a long text. A short text lies inside the record
    // and has no use to return.
    if (copy.longText != nullptr) UnuseMemory(copy.longText);
}

// Index of the link that holds the offset, or -1.
int32_t IndexHolding(MemoryRef list, int32_t offset) {
    // FindLinkRun may answer the next link after the offset or the terminator, so both are ruled
    // out here. The test reads the record before the list's use is given back.
    int32_t index = 0;
    const HyperlinkRecord* const link = FindLinkRun(list, offset, &index);
    const bool holds = index < LinkCount(list) - 1 && Holds(*link, offset);
    UnuseMemory(list);
    return holds ? index : -1;
}

// Index of the first link with the id, searched from the text start, or -1.
int32_t IndexWithId(MemoryRef list, int32_t linkId) {
    // The terminator is left out by the bound of the loop. If several links carry the id, the one
    // nearest the text start wins.
    return WithRecords<HyperlinkRecord>(list, [&](std::span<HyperlinkRecord> links) {
        for (size_t i = 0; i + 1 < links.size(); ++i) {
            if (links[i].linkId == linkId) return static_cast<int32_t>(i);
        }
        return -1;
    });
}

template <typename Work>
auto WithDocument(DocumentRef ref, Work&& work) {
    return WithDocumentReleasedOnFailure(ref, work);
}

// The ids of the links of the lists (terminators left out), in a new block of its own.
MemoryRef CollectLinkIds(MemoryGlobals* memory, std::span<const MemoryRef> lists) {
    // A first pass adds up the sizes so that the block can be made at its final length, and the
    // second pass fills it. Lists of 3 and 1 records, terminators included, give 2 ids. The caller
    // disposes the block.
    int32_t count = 0;
    for (const MemoryRef list : lists) count += LinkCount(list) - 1;
    const MemoryRef ids = kxAllocateNewRef(memory, sizeof(int32_t), count, 0, 0);
    const std::span out = UseRecords<int32_t>(ids);
    size_t at = 0;
    for (const MemoryRef list : lists) {
        WithRecords<HyperlinkRecord>(list, [&](std::span<HyperlinkRecord> links) {
            for (const HyperlinkRecord& link : links.first(links.size() - 1)) out[at++] = link.linkId;
        });
    }
    UnuseMemory(ids);
    return ids;
}

// Declared ahead of its body, which stands further down beside the walk, because
// kxNewDocumentLinkID needs it earlier.
template <typename Visit>
bool VisitLinkLists(DocumentRecord* document, LinkKind kind, Visit&& visit);

// The first value from `from` up that `ids` lacks; sorts them.
int32_t FirstFreeId(std::span<int32_t> ids, int32_t from) {
    // Sorting lets a single pass settle it. From 4 with ids 7, 4, 5 the order is 4, 5, 7: the
    // first two push the candidate to 6, and 7 lies above it, so 6 is free. Duplicates and ids
    // below the candidate are simply passed.
    std::ranges::sort(ids);
    int32_t id = from;
    for (const int32_t used : ids) {
        if (used > id) break;
        if (used == id) ++id;
    }
    return id;
}

// Any state other than active and visited falls back to the normal style.
int16_t StyleOfState(const HyperlinkRecord& link, LinkState state) {
    switch (state) {
        case LinkState::active: return link.activeStyle;
        case LinkState::visited: return link.visitedStyle;
        case LinkState::normal: break;
    }
    return link.normalStyle;
}

// A style of 0 stands for one not given and is filled in; other values stay as they came.
// kxMakeLinkStyle may add a style record to the document, so it runs just for the styles that are
// missing.
void DefaultSourceStyles(DocumentRef document, int16_t* normal, int16_t* active, int16_t* visited) {
    const auto make = [&](const EngineColor& color) {
        return kxMakeLinkStyle(document, color.red, color.green, color.blue, underlineBit, 0);
    };
    if (*normal == 0) *normal = make(defaultSourceLinkColor);
    if (*active == 0) *active = make(defaultActiveLinkColor);
    if (*visited == 0) *visited = make(defaultVisitedLinkColor);
}

// Target links are marked by a background colour and no attributes, where the source defaults use
// a text colour and an underline.
int16_t DefaultTargetStyle(DocumentRef document) {
    const EngineColor& color = defaultTargetLinkBackColor;
    return kxMakeLinkStyle(document, color.red, color.green, color.blue, 0, 1);
}

Bool16 GetLinkById(DocumentRef ref, LinkKind kind, int32_t offset, int32_t linkId, Bool16 anyAfter,
                   HyperlinkRecord* out) {
    // Id 0 means the link is looked up by offset. With an id, `offset` and `anyAfter` play no part
    // and the whole list is searched.
    if (linkId == 0) return kxGetLinkAt(ref, kind, offset, anyAfter, out);
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        const MemoryRef list = LinkListOf(document, kind);
        const int32_t index = IndexWithId(list, linkId);
        if (index < 0) return 0;
        // The copy still carries the handle of the list's own long text, so the caller must not
        // dispose it.
        if (out != nullptr) GetRecord(list, index, out);
        return 1;
    });
}

void ReplaceLink(DocumentRef ref, LinkKind kind, int32_t offset, int32_t linkId, const HyperlinkRecord* link) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const MemoryRef list = LinkListOf(document, kind);
        // An id takes precedence over the offset. Either way an unknown link leaves the list as it
        // was.
        const int32_t index = linkId != 0 ? IndexWithId(list, linkId) : IndexHolding(list, offset);
        if (index < 0) return;
        HyperlinkRecord copy = *link;
        // The record's range is kept inside the text; one over no text would leave a link nobody finds.
        const OffsetPair range = ClampToText(document, {copy.startOffset, copy.endOffset});
        // This is decided before the old record is taken out, so a refused range changes nothing.
        if (range.begin >= range.end) return;
        // The old record is kept aside for two things: its long text, disposed further down, and
        // its range, which has to be redrawn as well. Its procedure is not told of a removal,
        // unlike those of links absorbed below.
        HyperlinkRecord old{};
        RemoveRecord(list, index, &old);
        copy.startOffset = range.begin;
        copy.endOffset = range.end;
        // The record brings its own text: a long text is duplicated so that the list owns what it frees.
        copy.longText = nullptr;
        // The copy's handle was cleared first because kxSetLinkText disposes whatever block it
        // finds in the record, and that one is still the caller's. A short text needs no step
        // here, as it came over with the record itself.
        if (link->longText != nullptr) {
            const char* const text = UseLinkText(const_cast<HyperlinkRecord*>(link));
            kxSetLinkText(document, &copy, text);
            UnuseMemory(link->longText);
        }
        // The old block goes after the new text has been duplicated. `link` may be a copy obtained
        // from this very list, and then both records name the same block.
        DisposeNonNilMemory(old.longText);
        // A range moved over other links takes them in, so that the list stays sorted and without overlaps.
        kxAbsorbOverlappingLinks(document, list, &copy);
        // The index found at the top no longer serves: the range may have moved, and absorbing may
        // have removed records and widened the copy.
        int32_t at = 0;
        FindLinkRun(list, copy.startOffset, &at);
        UnuseMemory(list);
        InsertRecordAt(list, at, &copy);
        // Covers the old and the new place in one span. A link moved from 10 to 14 over to 30 to
        // 35 invalidates 10 to 35.
        kxInvalidateText(ref, std::min(copy.startOffset, old.startOffset), std::max(copy.endOffset, old.endOffset));
        ++document->changeCount;
    });
}

Bool16 SetTextOfLinkAt(DocumentRef ref, LinkKind kind, int32_t offset, const char* text) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        const MemoryRef list = LinkListOf(document, kind);
        const int32_t index = IndexHolding(list, offset);
        if (index < 0) return 0;
        // Works on a copy of the record and puts it back, since kxSetLinkText exchanges the long
        // text handle. The list's record would otherwise keep naming the disposed block.
        HyperlinkRecord link{};
        GetRecord(list, index, &link);
        kxSetLinkText(document, &link, text);
        PutRecord(list, index, &link);
        ++document->changeCount;
        return 1;
    });
}

// An answer of 0 means that no link holds the offset, or that the link there has the id 0, which a
// source link can have.
int32_t LinkIdAt(DocumentRef ref, LinkKind kind, int32_t offset) {
    HyperlinkRecord link{};
    return kxGetLinkAt(ref, kind, offset, 0, &link) != 0 ? link.linkId : 0;
}

Bool16 OffsetInLink(DocumentRef ref, LinkKind kind, int32_t offset) {
    // An offset of -3 is asked about as 0. One past the end is asked about as the text length,
    // which a link ending there does not hold, since ends are exclusive.
    const int32_t length = kxTextSize(ref);
    return kxGetLinkAt(ref, kind, std::clamp(offset, 0, length), 0, nullptr);
}

// Changes a link by taking its record out, editing the copy and adding it again through
// kxAddLinkRecord, so the new range gets the same clamping and absorbing as a new link. A null
// pointer or a style of 0 leaves that part as it was.
void ChangeLink(DocumentRef ref, LinkKind kind, int32_t offset, const OffsetPair* range, const char* text,
                const char* insertText, HyperlinkProc proc, int16_t style, int16_t activeStyle, int16_t visitedStyle,
                DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const MemoryRef list = LinkListOf(document, kind);
        const int32_t index = IndexHolding(list, offset);
        if (index < 0) return;
        HyperlinkRecord link{};
        GetRecord(list, index, &link);
        // The procedure hears of the removal; the copy keeps the text, which goes back with it.
        TellRemoved(document, link);
        // Just the record goes. Its long text is not disposed, because the handle lives on in
        // `link`.
        RemoveRecord(list, index, nullptr);
        // With replacement text the old text is deleted here and the new one is inserted by
        // kxAddLinkRecord. The record is outside the list at this moment, so its end is pulled
        // back to its start by hand.
        if (insertText != nullptr) {
            const OffsetPair old{link.startOffset, link.endOffset};
            kxDelete(ref, &old, DrawMode::none);
            link.endOffset = link.startOffset;
        }
        // Applied after the deletion, so with `insertText` the range counts in the text that the
        // deletion leaves. Its end is then replaced by the end of the inserted text.
        if (range != nullptr) {
            link.startOffset = range->begin;
            link.endOffset = range->end;
        }
        // Null keeps the present text, while an empty string clears it.
        if (text != nullptr) kxSetLinkText(document, &link, text);
        if (proc != nullptr) link.callback = proc;
        // A new normal style also becomes the current one, so a link shown as active or visited
        // goes back to normal.
        if (style != 0) link.normalStyle = link.currentStyle = style;
        if (activeStyle != 0) link.activeStyle = activeStyle;
        if (visitedStyle != 0) link.visitedStyle = visitedStyle;
        const OffsetPair pair{link.startOffset, link.endOffset};
        // The text goes in as null because it was set on the record above. From here the list owns
        // the long text, or kxAddLinkRecord has disposed it if the range came out empty.
        kxAddLinkRecord(document, list, &pair, &link, nullptr, insertText, mode);
    });
}

}  // namespace

// Finds by halving the first link that ends after the offset. With links 2 to 5 and 8 to 10,
// offsets 5 and 6 both answer index 1, so a caller that needs the offset inside the link must test
// that itself. The list is left in use, and the caller has to give that use back once done with
// the pointer.
HyperlinkRecord* FindLinkRun(MemoryRef linkList, int32_t offset, int32_t* index) {
    const std::span links = UseRecords<HyperlinkRecord>(linkList);
    // Lists are sorted and free of overlaps, so their ends rise too.
    const auto found = std::partition_point(links.begin(), links.end() - 1,
                                            [&](const HyperlinkRecord& link) { return link.endOffset <= offset; });
    if (index != nullptr) *index = static_cast<int32_t>(found - links.begin());
    return &*found;
}

// Keeps a list in step with an edit of the text: a positive delta means that many characters were
// inserted at `offset`, a negative one that many were deleted from there on. Links that end at or
// before the offset are not touched.
void kxAdjustLinkRuns(DocumentRecord* document, MemoryRef linkList, int32_t offset, int32_t delta) {
    int32_t index = 0;
    FindLinkRun(linkList, offset, &index);
    // Just the index is needed, so the use taken by the search is returned before the list is used
    // afresh.
    UnuseMemory(linkList);
    const std::span links = UseRecords<HyperlinkRecord>(linkList);
    const size_t last = links.size() - 1;
    if (delta > 0) {
        // Runs through the terminator as well, so that it moves with the text end. Three
        // characters inserted at 5 move a link 5 to 9 to 8 to 12, leaving the new text outside.
        // Inserted at 7 they stretch it to 5 to 12.
        for (size_t i = static_cast<size_t>(index); i < links.size(); ++i) {
            if (links[i].startOffset >= offset) links[i].startOffset += delta;
            if (links[i].endOffset > offset) links[i].endOffset += delta;
        }
        UnuseMemory(linkList);
        return;
    }
    const int32_t count = -delta;
    const int32_t spanEnd = offset + count;
    // An edge inside the deleted span is first moved to the span's end and then back by the count,
    // which lands it on `offset`. Deleting 4 characters at 6 turns 3 to 8 into 3 to 6, 7 to 9 into
    // the empty 6 to 6, and 12 to 15 into 8 to 11. The terminator just slides back, without the
    // first step and without the floor at 0.
    const auto collapse = [&](int32_t& value, bool terminator) {
        if (!terminator && value >= offset && value < spanEnd) value = spanEnd;
        if (value > offset) value -= count;
        if (!terminator && value < 0) value = 0;
    };
    for (size_t i = static_cast<size_t>(index); i < links.size(); ++i) {
        collapse(links[i].startOffset, i == last);
        collapse(links[i].endOffset, i == last);
    }
    UnuseMemory(linkList);
    // Links left without text go, each told; the records after one then move down to its index.
    for (int32_t i = index; i < LinkCount(linkList) - 1;) {
        HyperlinkRecord link{};
        GetRecord(linkList, i, &link);
        if (link.startOffset >= link.endOffset) {
            kxDeleteLinkRecord(document, linkList, i);
        } else {
            ++i;
        }
    }
}

// An index outside the links, the terminator's included, is ignored, so the list keeps its closing
// record.
void kxDeleteLinkRecord(DocumentRecord* document, MemoryRef linkList, int32_t index) {
    if (index < 0 || index >= LinkCount(linkList) - 1) return;
    HyperlinkRecord link{};
    GetRecord(linkList, index, &link);
    // The procedure runs first, while the record is still listed and its text still exists. The
    // text block is disposed last, since the local copy holds its handle once the record is gone.
    TellRemoved(document, link);
    RemoveRecord(linkList, index, nullptr);
    DisposeNonNilMemory(link.longText);
}

// Widens `link` over the links it overlaps or touches and deletes them, each being told. The range
// grows, while the text, styles and procedure stay those of `link`. With 2 to 5, 9 to 12 and 14 to
// 20 in the list, a record 5 to 9 becomes 2 to 12 and the last link stays.
void kxAbsorbOverlappingLinks(DocumentRecord* document, MemoryRef linkList, HyperlinkRecord* link) {
    // The first link that ends at or after the record's start; absorbing one may widen the record back over
    // the link before it, when that one touches.
    int32_t index = 0;
    // One less than the start makes the search stop at a link that ends exactly there, so a link
    // that merely touches is found too.
    FindLinkRun(linkList, link->startOffset - 1, &index);
    UnuseMemory(linkList);
    while (index < LinkCount(linkList) - 1) {
        HyperlinkRecord other{};
        GetRecord(linkList, index, &other);
        // Reached after a step back, when the link before does not touch the record after all.
        if (other.endOffset < link->startOffset) {
            ++index;
            continue;
        }
        // The comparison is strict, so a link that begins right at the record's end is still taken
        // in. The list is sorted, so nothing further on can touch it either.
        if (other.startOffset > link->endOffset) break;
        link->startOffset = std::min(link->startOffset, other.startOffset);
        link->endOffset = std::max(link->endOffset, other.endOffset);
        kxDeleteLinkRecord(document, linkList, index);
        // After the deletion the index names the next link. Going one back looks again at the link
        // before, as the record's start may have moved down to it.
        if (index > 0) --index;
    }
}

// Gives a record its text, inline when short and in a block of its own when the length reaches
// inlineLinkTextSize. Null and an empty string both clear it. The record must be the owner of the
// long text it carries, as that block is disposed.
void kxSetLinkText(DocumentRecord* document, HyperlinkRecord* link, const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    MemoryRef longText = nullptr;
    if (length >= inlineLinkTextSize) {
        // The new block is made and filled before the record is touched. It is one byte longer
        // than the text and cleared, which supplies the closing zero.
        longText = AllocateClearedMemoryWithID(document->globals->memGlobals, 1, static_cast<int32_t>(length + 1), 0,
                                               document->memoryId);
        std::memcpy(UseMemory(longText), text, length);
        UnuseMemory(longText);
    }
    DisposeNonNilMemory(link->longText);
    link->longText = longText;
    // Clearing the inline text in both cases leaves no remains of a longer text behind, and leaves
    // it empty when the text went into a block.
    std::memset(link->text, 0, sizeof link->text);
    if (longText == nullptr && length > 0) std::memcpy(link->text, text, length);
}

// A long text is left in use, so the caller owes one UnuseMemory whenever `longText` is set. A
// short text is a pointer into the record itself and lasts just as long as that record does.
const char* UseLinkText(HyperlinkRecord* link) {
    if (link->longText != nullptr) return static_cast<const char*>(UseMemory(link->longText));
    return link->text;
}

// Final step for new and changed links alike. It takes over the long text of `link`: afterwards
// the list owns it or it has been disposed, and the caller must not free it. A null range means
// the trimmed selection.
void kxAddLinkRecord(DocumentRecord* document, MemoryRef linkList, const OffsetPair* range, HyperlinkRecord* link,
                     const char* text, const char* insertText, DrawMode mode) {
    const OffsetPair pair = ClampToText(document, range != nullptr ? *range : TrimmedSelection(document));
    link->startOffset = pair.begin;
    link->endOffset = pair.end;
    // Done before the record is inserted, which is what keeps the list sorted and without
    // overlaps.
    kxAbsorbOverlappingLinks(document, linkList, link);
    if (text != nullptr) kxSetLinkText(document, link, text);
    if (insertText != nullptr) {
        const int32_t length = static_cast<int32_t>(std::strlen(insertText));
        // Nothing is drawn at this point; the finished range is redrawn once at the end.
        kxInsert(document->docRef, reinterpret_cast<const uint8_t*>(insertText), length, link->startOffset,
                 InsertMode::data, 0, DrawMode::none);
        // The link covers exactly the inserted text, whatever range came in.
        link->endOffset = link->startOffset + length;
    }
    if (link->startOffset >= link->endOffset) {
        // A link over no text would never be found; it is told it goes, as any link that loses its text.
        TellRemoved(document, *link);
        link->longText = DisposeNonNilMemory(link->longText);
        return;
    }
    // The place is looked up after the text insertion and not before, because the offsets of other
    // links may have moved by then.
    int32_t index = 0;
    FindLinkRun(linkList, link->startOffset, &index);
    UnuseMemory(linkList);
    InsertRecordAt(linkList, index, link);
    ++document->changeCount;
    kxInvalidateText(document->docRef, link->startOffset, link->endOffset);
    // With the mode none the range is still invalidated, and drawing it is left for later.
    if (mode != DrawMode::none) Redraw(document, link->startOffset, link->endOffset, RedrawMode(mode));
}

// Compares at most `length` characters and ends early when both texts end together. Ignoring case,
// "Home" and "HOMEPAGE" are equal for a length of 4 but not for 8, where the zero of the first
// meets a letter. A length of 0 matches anything.
bool CompareLinkText(const char* a, const char* b, int32_t length, bool ignoreCase) {
    // Folds the letters a to z and nothing else, so accented letters have to match exactly.
    const auto fold = [&](char c) { return ignoreCase && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (int32_t i = 0; i < length; ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

// Answers an id that no link of this one list has. The count includes the terminator, so with
// three links the search starts at 5, and if 5 and 6 are taken the answer is 7.
int32_t NewLinkIdForList(MemoryRef linkList) {
    const int32_t count = LinkCount(linkList);
    const MemoryRef ids = CollectLinkIds(GetMemoryGlobals(linkList), {&linkList, 1});
    const int32_t id = WithRecords<int32_t>(ids, [&](std::span<int32_t> all) { return FirstFreeId(all, count + 1); });
    DisposeMemory(ids);
    return id;
}

// The document's two lists are those of its current text, so the answer changes when a nested text
// is entered or left. Any kind other than target gives the source list.
MemoryRef LinkListOf(DocumentRecord* document, LinkKind kind) {
    return kind == LinkKind::target ? document->targetLinks : document->sourceLinks;
}

// A negative offset sets the state of all links of the kind in the current text; otherwise just
// the link that holds the offset is set, and nothing happens if there is none.
void kxSetLinkState(DocumentRef ref, LinkKind kind, int32_t offset, LinkState state, Bool16 draw) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const MemoryRef list = LinkListOf(document, kind);
        OffsetPair changed{-1, -1};
        const int32_t only = offset < 0 ? -1 : IndexHolding(list, offset);
        if (offset >= 0 && only < 0) return;
        WithRecords<HyperlinkRecord>(list, [&](std::span<HyperlinkRecord> links) {
            for (size_t i = 0; i + 1 < links.size(); ++i) {
                if (only >= 0 && static_cast<int32_t>(i) != only) continue;
                HyperlinkRecord& link = links[i];
                const int16_t style = StyleOfState(link, state);
                // When all links are set, those already in the style do not count as changed. A
                // link named by its offset counts even then, so it is redrawn on request.
                if (style != link.currentStyle || only >= 0) {
                    // The span runs from the first changed link to the end of the last, with the
                    // text between them. Changes at 3 to 6 and 20 to 24 redraw 3 to 24.
                    if (changed.begin < 0) changed.begin = link.startOffset;
                    changed.end = std::max(changed.end, link.endOffset);
                }
                link.currentStyle = style;
            }
        });
        if (draw == 0 || changed.begin < 0) return;
        kxInvalidateText(ref, changed.begin, changed.end);
        // Drawing begins at the start of the line that holds the first changed link, not at the
        // link itself.
        Redraw(document, kxLineStartOffset(document, changed.begin), changed.end, DrawMode::offscreen);
    });
}

void kxRemoveLinkAt(DocumentRef ref, LinkKind kind, int32_t offset, Bool16 draw) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const MemoryRef list = LinkListOf(document, kind);
        const int32_t index = IndexHolding(list, offset);
        if (index < 0) return;
        // The copy is taken for its range, which is needed after the record is gone. Its long text
        // has been disposed by then and must not be read.
        HyperlinkRecord link{};
        GetRecord(list, index, &link);
        kxDeleteLinkRecord(document, list, index);
        kxInvalidateText(ref, link.startOffset, link.endOffset);
        if (draw != 0) Redraw(document, link.startOffset, link.endOffset, DrawMode::offscreen);
    });
}

// Looks up the link at an offset, or with `anyAfter` the first one that ends after it. For a link
// 8 to 12, offset 3 finds it just with `anyAfter`. `out` stays as it was when nothing is found.
Bool16 kxGetLinkAt(DocumentRef ref, LinkKind kind, int32_t offset, Bool16 anyAfter, HyperlinkRecord* out) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        const MemoryRef list = LinkListOf(document, kind);
        const HyperlinkRecord link = *FindLinkRun(list, offset, nullptr);
        UnuseMemory(list);
        // The terminator starts at or past the text end, and the first test keeps it from being
        // taken for a link.
        const bool found = link.startOffset < document->textLength && (Holds(link, offset) || anyAfter != 0);
        if (found && out != nullptr) *out = link;
        return found ? 1 : 0;
    });
}

// Copies as much of the text as fits and closes it with a zero: a size of 5 gives "Home" for
// "Homepage". The buffer is not written when the size is below 1 or no link holds the offset.
Bool16 kxGetLinkText(DocumentRef ref, LinkKind kind, int32_t offset, char* buffer, int32_t size) {
    HyperlinkRecord link{};
    if (size < 1 || kxGetLinkAt(ref, kind, offset, 0, &link) == 0) return 0;
    const char* const text = UseLinkText(&link);
    const size_t count = std::min(std::strlen(text), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text, count);
    buffer[count] = 0;
    if (link.longText != nullptr) UnuseMemory(link.longText);
    return 1;
}

// Answers the start of the first link at or after `from` that has the id or the text, or -1. An id
// other than 0 takes precedence over the text. With neither, nothing matches.
int32_t kxFindLink(DocumentRef ref, LinkKind kind, int32_t from, int32_t* end, int32_t linkId, const char* text,
                   int32_t length, Bool16 ignoreCase, Bool16 scroll, HyperlinkRecord* out) {
    const int32_t found = WithDocument(ref, [&](DocumentRecord* document) {
        const MemoryRef list = LinkListOf(document, kind);
        const std::span links = UseRecords<HyperlinkRecord>(list);
        int32_t start = -1;
        for (HyperlinkRecord& link : links) {
            // Ends the loop at the terminator, whose start lies at or past the text end.
            if (link.startOffset >= document->textLength) break;
            // The start counts here, so a link that begins before `from` is skipped even if it
            // holds it. Searching on from the end of the last hit therefore does not find that
            // link again.
            if (link.startOffset < from) continue;
            bool match = false;
            if (linkId != 0) {
                match = link.linkId == linkId;
            } else if (text != nullptr) {
                // Compared over `length` characters, so a link whose text merely begins with the
                // wanted one matches when `length` leaves out the closing zero.
                match = CompareLinkText(UseLinkText(&link), text, length, ignoreCase != 0);
                if (link.longText != nullptr) UnuseMemory(link.longText);
            }
            if (!match) continue;
            start = link.startOffset;
            if (end != nullptr) *end = link.endOffset;
            if (out != nullptr) *out = link;
            break;
        }
        UnuseMemory(list);
        return start;
    });
    // Scrolling waits until the list is no longer in use.
    if (found >= 0 && scroll != 0) kxScrollToLink(ref, found);
    return found;
}

// Answers the start of the laid-out line that holds the offset. With a block at 100 and lines
// starting at 0, 40 and 80 inside it, offset 150 is 50 in the block and gives 140. A block without
// line points answers its own start.
int32_t kxLineStartOffset(DocumentRecord* document, int32_t offset) {
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, false);
    int32_t start = block->startOffset;
    if (block->linePoints != nullptr) {
        const int32_t inBlock = offset - block->startOffset;
        for (const LinePoint& point : UseRecords<LinePoint>(block->linePoints)) {
            // Points are in rising order, so the first one past the offset ends the search, as
            // does the terminating point.
            if (point.flags == terminatorFlags || point.offset > inBlock) break;
            if (Has(point.flags, LinePointFlags::lineStart)) start = block->startOffset + point.offset;
        }
        UnuseMemory(block->linePoints);
    }
    // Gives back the use of the block array that came with the block found above, so `block` must
    // not be read after this.
    UnuseMemory(document->textBlocks);
    return start;
}

HostValue kxDefaultSourceLinkProc(DocumentRecord* document, HyperlinkRecord*, LinkVerb verb, SelectionModifiers,
                                  int32_t startOffset, const char*) {
    // On a press all source links go back to normal before the pressed one becomes active, which
    // leaves one active at a time. In the other order the reset would undo it. The remaining verbs
    // are ignored.
    if (verb == LinkVerb::mouseDown) {
        kxSetLinkState(document->docRef, LinkKind::source, -1, LinkState::normal, 1);
        kxSetLinkState(document->docRef, LinkKind::source, startOffset, LinkState::active, 1);
    }
    return 0;
}

// Target links get a procedure that ignores whatever it is told, so their callback is set without
// doing anything.
HostValue kxDefaultTargetLinkProc(DocumentRecord*, HyperlinkRecord*, LinkVerb, SelectionModifiers, int32_t,
                                  const char*) {
    return 0;
}

// Overwrites the whole record without looking at what it held, so it must not own a long text.
// kxInitTargetLink does the same.
void kxInitSourceLink(DocumentRef document, HyperlinkRecord* link) {
    *link = HyperlinkRecord{};
    DefaultSourceStyles(document, &link->normalStyle, &link->activeStyle, &link->visitedStyle);
    link->callback = kxDefaultSourceLinkProc;
}

void kxInitTargetLink(DocumentRef document, HyperlinkRecord* link) {
    *link = HyperlinkRecord{};
    link->normalStyle = DefaultTargetStyle(document);
    link->callback = kxDefaultTargetLinkProc;
}

// Looks for a style of the document with just this colour and these attributes and adds one if
// there is none, so repeated calls with the same values can share a style record.
int16_t kxMakeLinkStyle(DocumentRef ref, uint16_t red, uint16_t green, uint16_t blue, uint32_t attributes,
                        Bool16 background) {
    StyleInfo style{};
    StyleInfo mask{};
    int16_t found = 0;
    WithDocument(ref, [&](DocumentRecord* document) {
        style.procs = document->globals->defaultStyle.procs;
        const EngineColor color{red, green, blue, 0};
        (background != 0 ? style.backColor : style.foreColor) = color;
        MaskToBooleans(attributes, &style);
        // The mask is filled with ones for the attributes and both colours. Both colours take part
        // so that a style which also sets the other one is not taken for a match.
        std::ranges::fill(mask.styles, int16_t{-1});
        std::memset(&mask.foreColor, 0xFF, sizeof mask.foreColor);
        std::memset(&mask.backColor, 0xFF, sizeof mask.backColor);
        WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
            for (const StyleInfo& record : styles) {
                // Records whose id is not above 0 are passed over, and the comparison stops short
                // of the runtime flags.
                if (record.styleId > 0 &&
                    MaskedWordsMatch(&record, &style, &mask, nullptr, offsetof(StyleInfo, runtimeFlags))) {
                    found = static_cast<int16_t>(record.styleId);
                    break;
                }
            }
        });
    });
    if (found != 0) return found;
    return kxNewStyleRecord(ref, &style, nullptr);
}

// Answers an id that no link of the kind has in any text of the document, where NewLinkIdForList
// looks at one list. The search starts one above the number of links: ids 1, 2 and 3 give 4, while
// a single id 9 gives 2.
int32_t kxNewDocumentLinkID(DocumentRef ref, LinkKind kind) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        MemoryGlobals* const memory = document->globals->memGlobals;
        // Every text's ids in one sorted block, so that each candidate is a step along it.
        MemoryRef ids = nullptr;
        MemoryRef one = nullptr;
        const FailureCode failure = Try(memory, [&] {
            ids = kxAllocateNewRef(memory, sizeof(int32_t), 0, 64, 0);
            VisitLinkLists(document, kind, [&](MemoryRef list) {
                one = CollectLinkIds(memory, {&list, 1});
                const int32_t count = GetMemorySize(one);
                // The size before the append is where this list's ids are copied to.
                const int32_t at = GetMemorySize(ids);
                // The append leaves the ids in use, and so does the copy's own use of them.
                AppendMemory(ids, count, false);
                std::memcpy(UseRecords<int32_t>(ids).data() + at, UseRecords<int32_t>(one).data(),
                            sizeof(int32_t) * static_cast<size_t>(count));
                UnuseMemory(ids);
                UnuseMemory(ids);
                UnuseAndDispose(one);
                // Cleared at once, or a failure in a later list would dispose the same block a
                // second time.
                one = nullptr;
                // False keeps the walk going, since the ids of all texts are wanted.
                return false;
            });
        });
        if (failure != FailureCode::none) {
            DisposeNonNilMemory(one);
            DisposeNonNilMemory(ids);
            RaiseFailure(memory, failure, 0);
            return int32_t{0};
        }
        const int32_t id = WithRecords<int32_t>(
            ids, [](std::span<int32_t> all) { return FirstFreeId(all, static_cast<int32_t>(all.size()) + 1); });
        DisposeMemory(ids);
        return id;
    });
}

// Zero styles get the defaults and a null procedure the default one. The id is stored as given, 0
// included, and comes back whether or not the range left a link in the list.
int32_t kxAddSourceLink(DocumentRef ref, const OffsetPair* range, const char* text, const char* insertText,
                        HyperlinkProc proc, LinkType linkType, int32_t linkId, int16_t normalStyle, int16_t activeStyle,
                        int16_t visitedStyle, DrawMode mode) {
    HyperlinkRecord link{};
    link.callback = proc != nullptr ? proc : kxDefaultSourceLinkProc;
    link.linkType = linkType;
    link.linkId = linkId;
    link.normalStyle = normalStyle;
    link.activeStyle = activeStyle;
    link.visitedStyle = visitedStyle;
    DefaultSourceStyles(ref, &link.normalStyle, &link.activeStyle, &link.visitedStyle);
    link.currentStyle = link.normalStyle;
    WithDocument(ref, [&](DocumentRecord* document) {
        kxAddLinkRecord(document, document->sourceLinks, range, &link, text, insertText, mode);
    });
    return link.linkId;
}

int32_t kxAddTargetLink(DocumentRef ref, const OffsetPair* range, const char* text, HyperlinkProc proc,
                        LinkType linkType, int32_t linkId, int16_t style, DrawMode mode) {
    HyperlinkRecord link{};
    link.callback = proc != nullptr ? proc : kxDefaultTargetLinkProc;
    link.linkType = linkType;
    // Unlike a source link, a target link given the id 0 receives one that is new in the whole
    // document.
    link.linkId = linkId != 0 ? linkId : kxNewDocumentLinkID(ref, LinkKind::target);
    if (style == 0) style = DefaultTargetStyle(ref);
    // A style of 0 has become the default by now, and a negative one turns into 0. Passing -1 thus
    // gives a link without a style of its own.
    link.normalStyle = link.currentStyle = std::max<int16_t>(style, 0);
    WithDocument(ref, [&](DocumentRecord* document) {
        kxAddLinkRecord(document, document->targetLinks, range, &link, text, nullptr, mode);
    });
    return link.linkId;
}

void kxChangeSourceLink(DocumentRef document, int32_t offset, const OffsetPair* range, const char* text,
                        const char* insertText, HyperlinkProc proc, int16_t style, int16_t activeStyle,
                        int16_t visitedStyle, DrawMode mode) {
    ChangeLink(document, LinkKind::source, offset, range, text, insertText, proc, style, activeStyle, visitedStyle,
               mode);
}

void kxChangeTargetLink(DocumentRef document, int32_t offset, const OffsetPair* range, const char* text,
                        HyperlinkProc proc, int16_t style, DrawMode mode) {
    // The zeros leave the active and visited styles of the link as they are, and the null means
    // its text is not replaced.
    ChangeLink(document, LinkKind::target, offset, range, text, nullptr, proc, style, 0, 0, mode);
}

// The functions from here on mostly fix the kind of link and pass the rest through; the rules are
// those of the shared functions above.
void kxSetSourceLinkState(DocumentRef document, int32_t offset, LinkState state, Bool16 draw) {
    kxSetLinkState(document, LinkKind::source, offset, state, draw);
}
void kxSetTargetLinkState(DocumentRef document, int32_t offset, LinkState state, Bool16 draw) {
    kxSetLinkState(document, LinkKind::target, offset, state, draw);
}
void kxRemoveSourceLink(DocumentRef document, int32_t offset, Bool16 draw) {
    kxRemoveLinkAt(document, LinkKind::source, offset, draw);
}
void kxRemoveTargetLink(DocumentRef document, int32_t offset, Bool16 draw) {
    kxRemoveLinkAt(document, LinkKind::target, offset, draw);
}
Bool16 kxGetSourceLink(DocumentRef document, int32_t offset, int32_t linkId, Bool16 anyAfter, HyperlinkRecord* link) {
    return GetLinkById(document, LinkKind::source, offset, linkId, anyAfter, link);
}
Bool16 kxGetTargetLink(DocumentRef document, int32_t offset, int32_t linkId, Bool16 anyAfter, HyperlinkRecord* link) {
    return GetLinkById(document, LinkKind::target, offset, linkId, anyAfter, link);
}
void kxReplaceSourceLink(DocumentRef document, int32_t offset, int32_t linkId, const HyperlinkRecord* link) {
    ReplaceLink(document, LinkKind::source, offset, linkId, link);
}
void kxReplaceTargetLink(DocumentRef document, int32_t offset, int32_t linkId, const HyperlinkRecord* link) {
    ReplaceLink(document, LinkKind::target, offset, linkId, link);
}
Bool16 kxOffsetInSourceLink(DocumentRef document, int32_t offset) {
    return OffsetInLink(document, LinkKind::source, offset);
}
Bool16 kxOffsetInTargetLink(DocumentRef document, int32_t offset) {
    return OffsetInLink(document, LinkKind::target, offset);
}
Bool16 kxGetSourceLinkText(DocumentRef document, int32_t offset, char* buffer, int32_t size) {
    return kxGetLinkText(document, LinkKind::source, offset, buffer, size);
}
Bool16 kxGetTargetLinkText(DocumentRef document, int32_t offset, char* buffer, int32_t size) {
    return kxGetLinkText(document, LinkKind::target, offset, buffer, size);
}
Bool16 kxSetSourceLinkText(DocumentRef document, int32_t offset, const char* text) {
    return SetTextOfLinkAt(document, LinkKind::source, offset, text);
}
Bool16 kxSetTargetLinkText(DocumentRef document, int32_t offset, const char* text) {
    return SetTextOfLinkAt(document, LinkKind::target, offset, text);
}
int32_t kxGetSourceLinkId(DocumentRef document, int32_t offset) {
    return LinkIdAt(document, LinkKind::source, offset);
}
int32_t kxGetTargetLinkId(DocumentRef document, int32_t offset) {
    return LinkIdAt(document, LinkKind::target, offset);
}
int32_t kxFindSourceLinkByText(DocumentRef document, int32_t from, int32_t* end, const char* text, int32_t length,
                               Bool16 ignoreCase, Bool16 scroll) {
    // The id 0 is what makes kxFindLink compare texts.
    return kxFindLink(document, LinkKind::source, from, end, 0, text, length, ignoreCase, scroll, nullptr);
}
int32_t kxFindTargetLinkByText(DocumentRef document, int32_t from, int32_t* end, const char* text, int32_t length,
                               Bool16 ignoreCase, Bool16 scroll) {
    return kxFindLink(document, LinkKind::target, from, end, 0, text, length, ignoreCase, scroll, nullptr);
}
int32_t kxFindSourceLinkWithId(DocumentRef document, int32_t from, int32_t* end, int32_t linkId, Bool16 scroll) {
    // There is no text to fall back on, so asking for the id 0 finds nothing and answers -1.
    return kxFindLink(document, LinkKind::source, from, end, linkId, nullptr, 0, 0, scroll, nullptr);
}
int32_t kxFindTargetLinkWithId(DocumentRef document, int32_t from, int32_t* end, int32_t linkId, Bool16 scroll) {
    return kxFindLink(document, LinkKind::target, from, end, linkId, nullptr, 0, 0, scroll, nullptr);
}

// Finds the first target link of the given type in the current text. The type 0 accepts any link.
Bool16 kxFindTargetLinkByType(DocumentRef ref, int32_t type, HyperlinkRecord* out) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        return WithRecords<HyperlinkRecord>(document->targetLinks, [&](std::span<HyperlinkRecord> links) -> Bool16 {
            for (const HyperlinkRecord& link : links.first(links.size() - 1)) {
                // Just the low 16 bits are compared, so a type of 0x10002 matches a link of type
                // 2.
                if (type != 0 && (static_cast<int32_t>(link.linkType) & 0xFFFF) != (type & 0xFFFF)) continue;
                if (out != nullptr) *out = link;
                return 1;
            }
            return 0;
        });
    });
}

}  // namespace kx

namespace kx {
namespace {

// One level of a LinkListWalk: where the walk stands in one text.
struct WalkCursor {
    // Names the next nested text to enter, counted within its block, so the walk can go on from
    // here after coming back up.
    int32_t blockIndex;
    int32_t nestedIndex;
};

// Has to run after each change of the current text, because the document's lists change with it.
// The count leaves out the terminator.
void LoadWalkList(DocumentRecord* document, LinkListWalk* walk) {
    walk->linkList = LinkListOf(document, walk->kind);
    walk->linkCount = LinkCount(walk->linkList) - 1;
}

// The nested texts anchored in block `index` of the current text, 0 past its last block.
int32_t NestedCountOfBlock(DocumentRecord* document, int32_t index, TextBlock** block) {
    return WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        // An index outside the blocks gives -1, which sets the end of the text apart from a block
        // that merely has no nested texts, which gives 0.
        if (index < 0 || static_cast<size_t>(index) >= blocks.size()) return -1;
        *block = &blocks[static_cast<size_t>(index)];
        const MemoryRef list = blocks[static_cast<size_t>(index)].nestedTextList;
        return list != nullptr ? GetMemorySize(list) : 0;
    });
}

// Runs `visit(list)` for the link list of the kind of every text in document order, the current text being the
// one visited, until it answers true. The nesting is put back afterwards, also when something raises (which is
// raised again). Answers whether a visit answered true.
template <typename Visit>
bool VisitLinkLists(DocumentRecord* document, LinkKind kind, Visit&& visit) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    LinkListWalk walk{};
    // Tells the cleanup whether there is a walk to end; a failure in the beginning leaves nothing
    // for EndLinkListWalk to work on.
    bool begun = false;
    bool stopped = false;
    const FailureCode failure = Try(memory, [&] {
        BeginLinkListWalk(document, &walk, kind);
        begun = true;
        // The visit comes before the step because BeginLinkListWalk already stands on the first
        // list.
        do {
            if (visit(walk.linkList)) {
                stopped = true;
                return;
            }
        } while (NextLinkList(document, &walk));
    });
    // Runs ahead of raising the failure again, so that the caller sees the nesting it had before.
    if (begun) EndLinkListWalk(document, &walk);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
    return stopped;
}

// Runs `work(document)` with the position's text current and answers what it answers; `none` when the text is
// not one of the document's.
template <typename Result, typename Work>
Result InTextOf(DocumentRef ref, const TextPosition* position, Result none, Work&& work) {
    if (position == nullptr) return none;
    return WithDocument(ref, [&](DocumentRecord* document) {
        // When the wanted text is already current, the work runs straight away without a walk.
        if (position->nestedText == document->currentNestedText) return work(document);
        Result result = none;
        // The walk serves here just to make one text after the other current. The kind makes no
        // difference, as the visit ignores the list.
        VisitLinkLists(document, LinkKind::source, [&](MemoryRef) {
            if (document->currentNestedText != position->nestedText) return false;
            result = work(document);
            // Stops the walk with the work done. VisitLinkLists then puts the nesting back, so the
            // work must finish all it needs the text for.
            return true;
        });
        return result;
    });
}

Bool16 FindNestedAs(DocumentRef ref, LinkKind kind, TextPosition* position, TextPosition* end, int32_t linkId,
                    const char* text, int32_t length, Bool16 ignoreCase, Bool16 scroll) {
    return kxFindLinkNested(ref, kind, linkId, position, end, text, length, ignoreCase, scroll);
}

// With the id 0 this reads the link at `position`. With an id, `position` is purely an output: the
// document is searched from its start and the place found is written there.
Bool16 GetNested(DocumentRef ref, LinkKind kind, TextPosition* position, int32_t linkId, Bool16 anyAfter,
                 HyperlinkRecord* out) {
    if (linkId == 0) {
        return InTextOf<Bool16>(ref, position, 0, [&](DocumentRecord* document) {
            return kxGetLinkAt(document->docRef, kind, position->offset, anyAfter, out);
        });
    }
    TextPosition found{};
    if (kxFindLinkNested(ref, kind, linkId, &found, nullptr, nullptr, 0, 0, 0) == 0) return 0;
    if (position != nullptr) *position = found;
    // The search has put the nesting back, so the text has to be made current again to read the
    // record. The offset found is the link's start, which the link holds, hence no `anyAfter`.
    return InTextOf<Bool16>(ref, &found, 0, [&](DocumentRecord* document) {
        return kxGetLinkAt(document->docRef, kind, found.offset, 0, out);
    });
}

void ReplaceNested(DocumentRef ref, LinkKind kind, const TextPosition* position, int32_t linkId,
                   const HyperlinkRecord* link) {
    // A copy, because the search writes the place it finds into it while the caller's position
    // stays unchanged. With an id the search begins at the given position and not at the
    // document's start.
    TextPosition at = position != nullptr ? *position : TextPosition{};
    if (linkId != 0 && kxFindLinkNested(ref, kind, linkId, &at, nullptr, nullptr, 0, 0, 0) == 0) return;
    InTextOf<int>(ref, &at, 0, [&](DocumentRecord* document) {
        // The offset now names the link, so the id is passed as 0.
        ReplaceLink(document->docRef, kind, at.offset, 0, link);
        return 0;
    });
}

// Answers the start of the link under the point, not the offset that was hit, or -1. It looks in
// the current text alone.
int32_t LinkAtWindowPoint(DocumentRecord* document, LinkKind kind, const Point* window) {
    const int32_t offset = kxPtToChar(document->docRef, window, nullptr);
    const MemoryRef list = LinkListOf(document, kind);
    const int32_t index = IndexHolding(list, offset);
    if (index < 0) return -1;
    HyperlinkRecord link{};
    GetRecord(list, index, &link);
    return link.startOffset;
}

Bool16 PtInLink(DocumentRef ref, LinkKind kind, const Point* window, TextPosition* position) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        MemoryGlobals* const memory = document->globals->memGlobals;
        MemoryRef path = nullptr;
        int32_t start = -1;
        NestedTextRef text = nullptr;
        const FailureCode failure = Try(memory, [&] {
            // Enters the nested texts that lie under the point, so the lookup after it uses the
            // links of the text actually pointed at.
            path = kxEnterNestedTextsAtPoint(ref, 0, window);
            start = LinkAtWindowPoint(document, kind, window);
            // Has to be read before the nesting is restored, which makes another text current.
            text = document->currentNestedText;
        });
        // The nesting goes back to what it was, the path with it.
        kxRestoreNestingPath(document, path);
        // Done on success and failure alike, and before the failure is raised again.
        if (failure != FailureCode::none) {
            RaiseFailure(memory, failure, 0);
            return 0;
        }
        if (start < 0) return 0;
        if (position != nullptr) *position = {text, start};
        return 1;
    });
}

}  // namespace

// Stays in the current text; the functions kxPtInSourceLink and kxPtInTargetLink go down into
// nested texts.
int32_t kxLinkAtPoint(DocumentRef ref, LinkKind kind, const Point* window) {
    return WithDocument(ref, [&](DocumentRecord* document) { return LinkAtWindowPoint(document, kind, window); });
}
int32_t kxSourceLinkAtPoint(DocumentRef document, const Point* window) {
    return kxLinkAtPoint(document, LinkKind::source, window);
}
int32_t kxTargetLinkAtPoint(DocumentRef document, const Point* window) {
    return kxLinkAtPoint(document, LinkKind::target, window);
}
Bool16 kxPtInSourceLink(DocumentRef document, const Point* window, TextPosition* position) {
    return PtInLink(document, LinkKind::source, window, position);
}
Bool16 kxPtInTargetLink(DocumentRef document, const Point* window, TextPosition* position) {
    return PtInLink(document, LinkKind::target, window, position);
}

// Scrolls until the character at `offset` stands near the top of the visible area and within its
// width, first vertically and then horizontally.
void kxScrollToLink(DocumentRef ref, int32_t offset) {
    constexpr int32_t steps = 3;
    constexpr int32_t topMargin = 8;
    constexpr int32_t bottomMargin = 32;
    // Both rectangles are measured anew after each scroll, since the next decision depends on
    // where the character really ended up.
    const auto place = [&](Rectangle* character, Rectangle* visible) {
        kxCharacterRect(ref, offset, 1, 0, character);
        WithDocument(ref, [&](DocumentRecord* document) { GetShapeBounds(document->visArea, visible); });
    };
    Rectangle character{};
    Rectangle visible{};
    place(&character, &visible);
    // The character is in place when its top is at least 8 below the visible top and its bottom at
    // most 32 below it. One taller than 24 cannot meet both, so the number of steps is what ends
    // the loop then.
    for (int32_t i = 0; i < steps; ++i) {
        if (character.top >= visible.top + topMargin && character.bottom <= visible.top + bottomMargin) break;
        // Brings the character's top to 8 below the visible top: with the area at 100 and the
        // character at 300 the distance is -192.
        kxScrollPixels(ref, 0, visible.top + topMargin - character.top, DrawMode::update);
        place(&character, &visible);
    }
    for (int32_t i = 0; i < steps; ++i) {
        if (character.left >= visible.left && character.right <= visible.right) break;
        // Lines up the left edges, so a character at 500 with the area starting at 0 scrolls by
        // -500.
        kxScrollPixels(ref, visible.left - character.left, 0, DrawMode::update);
        place(&character, &visible);
    }
}

// Starts a walk over the link lists of the document's texts and stands on the first one at once,
// ready to be read. Each begun walk needs EndLinkListWalk, which puts back the nesting saved here.
void BeginLinkListWalk(DocumentRecord* document, LinkListWalk* walk, LinkKind kind) {
    *walk = LinkListWalk{};
    walk->kind = kind;
    walk->savedNesting = kxSaveNestingPath(document, true);
    // The cursors form a stack with one entry for each text entered. The first entry comes
    // cleared, at block 0 and nested text 0 of the outermost text.
    walk->savedCursors =
        AllocateClearedMemoryWithID(document->globals->memGlobals, sizeof(WalkCursor), 1, 4, document->memoryId);
    LoadWalkList(document, walk);
    walk->nestedCount = NestedCountOfBlock(document, 0, &walk->block);
}

// Steps to the next text, a text coming before those nested in it. If the outer text holds A and
// then B, and A holds C, the order is outer, A, C, B. False means that no text is left; the walk
// must still be ended.
bool NextLinkList(DocumentRecord* document, LinkListWalk* walk) {
    for (;;) {
        const int32_t depth = GetMemorySize(walk->savedCursors);
        WalkCursor cursor{};
        GetRecord(walk->savedCursors, depth - 1, &cursor);
        TextBlock* block = nullptr;
        int32_t count = NestedCountOfBlock(document, cursor.blockIndex, &block);
        // Passes blocks whose nested texts are used up or that have none. It ends with a nested
        // text still to enter or with -1 past the last block.
        while (count >= 0 && cursor.nestedIndex >= count) {
            ++cursor.blockIndex;
            cursor.nestedIndex = 0;
            count = NestedCountOfBlock(document, cursor.blockIndex, &block);
        }
        if (count > 0) {
            NestedTextRef text = nullptr;
            GetRecord(block->nestedTextList, cursor.nestedIndex, &text);
            // The cursor is moved on and stored before going down, so that coming back to this
            // level continues with the next nested text and does not enter the same one again.
            ++cursor.nestedIndex;
            PutRecord(walk->savedCursors, depth - 1, &cursor);
            kxEnterNestedText(document, text);
            // The text just entered gets its own cursor at its beginning, which keeps the stack as
            // deep as the nesting.
            const WalkCursor fresh{};
            AppendRecord(walk->savedCursors, &fresh);
            LoadWalkList(document, walk);
            walk->nestedIndex = 0;
            walk->nestedCount = NestedCountOfBlock(document, 0, &walk->block);
            return true;
        }
        // The outermost text is used up, so the walk is over. At any deeper level the cursor is
        // dropped, the text left, and the loop goes on in the text around it.
        if (depth <= 1) return false;
        RemoveRecord(walk->savedCursors, depth - 1, nullptr);
        kxLeaveNestedText(document);
        LoadWalkList(document, walk);
    }
}

// Works after a complete walk and after one stopped midway, and clears the walk at the end.
void EndLinkListWalk(DocumentRecord* document, LinkListWalk* walk) {
    if (walk->savedCursors != nullptr) {
        // Leaves the texts still entered, one for each cursor above the first: a depth of 3 means
        // two steps out. The saved nesting is restored from the outermost text.
        for (int32_t depth = GetMemorySize(walk->savedCursors); depth > 1; --depth) kxLeaveNestedText(document);
        DisposeMemory(walk->savedCursors);
    }
    kxRestoreNestingPath(document, walk->savedNesting);
    *walk = LinkListWalk{};
}

// Searches the texts in walk order for a link by id or text. `position` is where the search begins
// and also receives the result. A null position, or one without a nested text, begins at the first
// text of the walk.
Bool16 kxFindLinkNested(DocumentRef ref, LinkKind kind, int32_t linkId, TextPosition* position, TextPosition* end,
                        const char* text, int32_t length, Bool16 ignoreCase, Bool16 scroll) {
    TextPosition found{nullptr, -1};
    TextPosition foundEnd{nullptr, -1};
    bool reached = position == nullptr || position->nestedText == nullptr;
    const int32_t from = position != nullptr ? position->offset : 0;
    bool first = true;
    WithDocument(ref, [&](DocumentRecord* document) {
        VisitLinkLists(document, kind, [&](MemoryRef) {
            // Texts before the starting one are passed without a search.
            if (!reached) {
                reached = document->currentNestedText == position->nestedText;
                if (!reached) return false;
            }
            int32_t linkEnd = -1;
            // The starting offset counts in the first text searched; the ones after it are
            // searched from 0. Scrolling is held back, because the nesting during the walk is
            // temporary.
            const int32_t start =
                kxFindLink(ref, kind, first ? from : 0, &linkEnd, linkId, text, length, ignoreCase, 0, nullptr);
            first = false;
            // Written for a miss as well, so after a search without a result `position` holds the
            // last text searched and the offset -1.
            found = {document->currentNestedText, start};
            foundEnd = {document->currentNestedText, linkEnd};
            return start >= 0;
        });
    });
    // The starting text is not one of the document's. The caller's positions are left as they
    // were, unlike after a search that found nothing.
    if (!reached) return 0;
    if (position != nullptr) *position = found;
    if (end != nullptr) *end = foundEnd;
    if (found.offset < 0) return 0;
    // Comes after the walk has restored the nesting, since showing the link changes the current
    // text for good.
    if (scroll != 0) kxShowLinkPosition(ref, &found);
    return 1;
}

void kxShowLinkPosition(DocumentRef ref, const TextPosition* position) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // The path back is disposed and not restored, so the link's text stays the current one.
        // kxScrollToLink relies on that, as its offset counts in that text.
        const MemoryRef path = kxMakeNestedTextCurrent(document, position->nestedText, 0);
        DisposeNonNilMemory(path);
    });
    kxScrollToLink(ref, position->offset);
}

// Gives the links that exist now in all texts a new procedure, with null meaning the default for
// that kind. Links added later bring their own.
void kxSetLinkCallbacks(DocumentRef ref, HyperlinkProc source, HyperlinkProc target) {
    const auto give = [&](DocumentRecord* document, LinkKind kind, HyperlinkProc proc) {
        VisitLinkLists(document, kind, [&](MemoryRef list) {
            WithRecords<HyperlinkRecord>(list, [&](std::span<HyperlinkRecord> links) {
                for (HyperlinkRecord& link : links.first(links.size() - 1)) link.callback = proc;
            });
            return false;
        });
    };
    WithDocument(ref, [&](DocumentRecord* document) {
        give(document, LinkKind::source, source != nullptr ? source : kxDefaultSourceLinkProc);
        give(document, LinkKind::target, target != nullptr ? target : kxDefaultTargetLinkProc);
    });
}

// Recolours the source links in all texts, a null colour meaning the default. The three styles are
// made once before the walk and shared by the links.
void kxSetSourceLinkColors(DocumentRef ref, const EngineColor* normal, const EngineColor* active,
                           const EngineColor* visited) {
    const auto make = [&](const EngineColor* color, const EngineColor& fallback) {
        const EngineColor& chosen = color != nullptr ? *color : fallback;
        return kxMakeLinkStyle(ref, chosen.red, chosen.green, chosen.blue, underlineBit, 0);
    };
    const int16_t normalStyle = make(normal, defaultSourceLinkColor);
    const int16_t activeStyle = make(active, defaultActiveLinkColor);
    const int16_t visitedStyle = make(visited, defaultVisitedLinkColor);
    WithDocument(ref, [&](DocumentRecord* document) {
        VisitLinkLists(document, LinkKind::source, [&](MemoryRef list) {
            WithRecords<HyperlinkRecord>(list, [&](std::span<HyperlinkRecord> links) {
                for (HyperlinkRecord& link : links.first(links.size() - 1)) {
                    // The current style is reset along with the normal one, so links shown as
                    // active or visited look normal afterwards.
                    link.normalStyle = link.currentStyle = normalStyle;
                    link.activeStyle = activeStyle;
                    link.visitedStyle = visitedStyle;
                }
            });
            // The style walk reads currentStyle, so the text under the links is laid out again.
            kxInvalidateText(ref, 0, document->textLength);
            return false;
        });
    });
}

// The functions for nested texts from here on make the position's text current through InTextOf
// and then call the plain function for it. A null position, or a text that is not in the document,
// does nothing and answers 0 where there is an answer.
void kxChangeSourceLinkNested(DocumentRef ref, const TextPosition* position, const OffsetPair* range, const char* text,
                              const char* insertText, HyperlinkProc proc, int16_t style, int16_t activeStyle,
                              int16_t visitedStyle, DrawMode mode) {
    InTextOf<int>(ref, position, 0, [&](DocumentRecord*) {
        kxChangeSourceLink(ref, position->offset, range, text, insertText, proc, style, activeStyle, visitedStyle,
                           mode);
        return 0;
    });
}
void kxChangeTargetLinkNested(DocumentRef ref, const TextPosition* position, const OffsetPair* range, const char* text,
                              HyperlinkProc proc, int16_t style, DrawMode mode) {
    InTextOf<int>(ref, position, 0, [&](DocumentRecord*) {
        kxChangeTargetLink(ref, position->offset, range, text, proc, style, mode);
        return 0;
    });
}
void kxSetSourceLinkStateNested(DocumentRef ref, const TextPosition* position, LinkState state, Bool16 draw) {
    InTextOf<int>(ref, position, 0, [&](DocumentRecord*) {
        // A negative offset in the position sets all links of that one text, as in kxSetLinkState.
        kxSetLinkState(ref, LinkKind::source, position->offset, state, draw);
        return 0;
    });
}
void kxSetTargetLinkStateNested(DocumentRef ref, const TextPosition* position, LinkState state, Bool16 draw) {
    InTextOf<int>(ref, position, 0, [&](DocumentRecord*) {
        kxSetLinkState(ref, LinkKind::target, position->offset, state, draw);
        return 0;
    });
}
void kxRemoveSourceLinkNested(DocumentRef ref, const TextPosition* position, Bool16 draw) {
    InTextOf<int>(ref, position, 0, [&](DocumentRecord*) {
        kxRemoveLinkAt(ref, LinkKind::source, position->offset, draw);
        return 0;
    });
}
void kxRemoveTargetLinkNested(DocumentRef ref, const TextPosition* position, Bool16 draw) {
    InTextOf<int>(ref, position, 0, [&](DocumentRecord*) {
        kxRemoveLinkAt(ref, LinkKind::target, position->offset, draw);
        return 0;
    });
}
// With an id other than 0 the position receives the place of the link and need not be set before.
Bool16 kxGetSourceLinkNested(DocumentRef ref, TextPosition* position, int32_t linkId, Bool16 anyAfter,
                             HyperlinkRecord* link) {
    return GetNested(ref, LinkKind::source, position, linkId, anyAfter, link);
}
Bool16 kxGetTargetLinkNested(DocumentRef ref, TextPosition* position, int32_t linkId, Bool16 anyAfter,
                             HyperlinkRecord* link) {
    return GetNested(ref, LinkKind::target, position, linkId, anyAfter, link);
}
void kxReplaceSourceLinkNested(DocumentRef ref, const TextPosition* position, int32_t linkId,
                               const HyperlinkRecord* link) {
    ReplaceNested(ref, LinkKind::source, position, linkId, link);
}
void kxReplaceTargetLinkNested(DocumentRef ref, const TextPosition* position, int32_t linkId,
                               const HyperlinkRecord* link) {
    ReplaceNested(ref, LinkKind::target, position, linkId, link);
}
Bool16 kxOffsetInSourceLinkNested(DocumentRef ref, const TextPosition* position) {
    // The answer 0 also stands for a position whose text was not found.
    return InTextOf<Bool16>(ref, position, 0,
                            [&](DocumentRecord*) { return OffsetInLink(ref, LinkKind::source, position->offset); });
}
Bool16 kxOffsetInTargetLinkNested(DocumentRef ref, const TextPosition* position) {
    return InTextOf<Bool16>(ref, position, 0,
                            [&](DocumentRecord*) { return OffsetInLink(ref, LinkKind::target, position->offset); });
}
Bool16 kxGetSourceLinkTextNested(DocumentRef ref, const TextPosition* position, char* buffer, int32_t size) {
    return InTextOf<Bool16>(ref, position, 0, [&](DocumentRecord*) {
        return kxGetLinkText(ref, LinkKind::source, position->offset, buffer, size);
    });
}
Bool16 kxGetTargetLinkTextNested(DocumentRef ref, const TextPosition* position, char* buffer, int32_t size) {
    return InTextOf<Bool16>(ref, position, 0, [&](DocumentRecord*) {
        return kxGetLinkText(ref, LinkKind::target, position->offset, buffer, size);
    });
}
Bool16 kxSetSourceLinkTextNested(DocumentRef ref, const TextPosition* position, const char* text) {
    return InTextOf<Bool16>(ref, position, 0, [&](DocumentRecord*) {
        return SetTextOfLinkAt(ref, LinkKind::source, position->offset, text);
    });
}
Bool16 kxSetTargetLinkTextNested(DocumentRef ref, const TextPosition* position, const char* text) {
    return InTextOf<Bool16>(ref, position, 0, [&](DocumentRecord*) {
        return SetTextOfLinkAt(ref, LinkKind::target, position->offset, text);
    });
}
int32_t kxGetSourceLinkIdNested(DocumentRef ref, const TextPosition* position) {
    return InTextOf<int32_t>(ref, position, 0,
                             [&](DocumentRecord*) { return LinkIdAt(ref, LinkKind::source, position->offset); });
}
int32_t kxGetTargetLinkIdNested(DocumentRef ref, const TextPosition* position) {
    return InTextOf<int32_t>(ref, position, 0,
                             [&](DocumentRecord*) { return LinkIdAt(ref, LinkKind::target, position->offset); });
}
// The position is both the start and the result, so after a hit its offset has to be moved on
// before searching again, or the same link is found once more.
Bool16 kxFindSourceLinkByTextNested(DocumentRef ref, TextPosition* position, TextPosition* end, const char* text,
                                    int32_t length, Bool16 ignoreCase, Bool16 scroll) {
    return FindNestedAs(ref, LinkKind::source, position, end, 0, text, length, ignoreCase, scroll);
}
Bool16 kxFindTargetLinkByTextNested(DocumentRef ref, TextPosition* position, TextPosition* end, const char* text,
                                    int32_t length, Bool16 ignoreCase, Bool16 scroll) {
    return FindNestedAs(ref, LinkKind::target, position, end, 0, text, length, ignoreCase, scroll);
}
Bool16 kxFindSourceLinkWithIdNested(DocumentRef ref, TextPosition* position, TextPosition* end, int32_t linkId,
                                    Bool16 scroll) {
    return FindNestedAs(ref, LinkKind::source, position, end, linkId, nullptr, 0, 0, scroll);
}
Bool16 kxFindTargetLinkWithIdNested(DocumentRef ref, TextPosition* position, TextPosition* end, int32_t linkId,
                                    Bool16 scroll) {
    return FindNestedAs(ref, LinkKind::target, position, end, linkId, nullptr, 0, 0, scroll);
}

Bool16 kxFindTargetLinkByTypeNested(DocumentRef ref, int32_t type, HyperlinkRecord* link, TextPosition* position) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        HyperlinkRecord found{};
        NestedTextRef text = nullptr;
        const bool any = VisitLinkLists(document, LinkKind::target, [&](MemoryRef) {
            // Noted during the visit, because the nesting is back to its former state when the
            // walk returns. The walk stops at the first match, so the last value stored is the
            // text of the link found.
            text = document->currentNestedText;
            return kxFindTargetLinkByType(ref, type, &found) != 0;
        });
        if (!any) return 0;
        // Outputs are written for a match alone. The copied record shares its long text with the
        // list, which still owns it.
        if (link != nullptr) *link = found;
        if (position != nullptr) *position = {text, found.startOffset};
        return 1;
    });
}

}  // namespace kx
