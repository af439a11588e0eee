// Document-wide walks: the style procedures of the runs of a range, the removal of whole format tables, the
// page-area procedure for one rectangle, the text bounds after layout, and rescaling to a new resolution.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/style.h"

namespace kx {

// What kxCallStyleTextProcs calls for the style runs of a range.
enum class StyleTextAction : int16_t {
    copied = 0,     // StyleProcs::copyNotifyProc, for runs of styles with textNotifications
    deleted = 1,    // StyleProcs::deleteNotifyProc, likewise
    activated = 2,  // StyleProcs::activateProc, for runs of styles with ownActivateProc
};
// Calls the procedure of `action` for the style runs of [offset, offset + length), each with the text of its
// share within one block. `other` is the document copied from (copied only). Raises what loading text raises.
void kxCallStyleTextProcs(DocumentRecord* document, DocumentRecord* other, NotifyReason reason, int32_t offset,
                          int32_t length, StyleTextAction action, int16_t activeState, int16_t deactivatedState,
                          DrawMode mode);
// The remove notification of every style and paragraph record of the two tables, in table order. Either table
// may be null.
void kxNotifyTablesRemoved(DocumentRecord* document, EngineGlobals* globals, NotifyReason reason, MemoryRef styles,
                           MemoryRef pars);
// Brings the document's text bounds up to date from its blocks, in the main text, with `layOutLast` laying
// the whole text out first; the last page-area rectangle follows the text unless the page area is bounded.
void kxUpdateTextBounds(DocumentRecord* document, Bool16 layOutLast);

// Rescales the document from resolution `oldResolution` to `newResolution`: the exclusion area, the page area
// with `includePageArea`, every style and paragraph record; every block is marked for layout. Nothing when the
// two are equal or either is 0. Raises outOfMemory.
void kxRescaleDocument(DocumentRecord* document, int16_t newResolution, int16_t oldResolution, Bool16 includePageArea);
// Scales the style's extra ascent, extra leading, spareLong1 and overhang by numerator / denominator; for an
// embed style also its embed's width, minimum width, descent and insets, unless `scaledEmbeds` (EmbedRef
// records, when given) already lists that embed, which is then added to it. `style->embedRef` must be a live
// embed block whenever it is not null. Raises outOfMemory (growing the list).
void ScaleStyleInfo(DocumentRecord* document, StyleInfo* style, int16_t numerator, int16_t denominator,
                    MemoryRef scaledEmbeds = nullptr);

}  // namespace kx

namespace kx {

// Tells DocumentProcs::pageAreaProc about page-area rectangle `rectNumber` (from 0, counted over repeated
// pages): its template rectangle, and its page's offset plus `offset` when that is given. Nothing for a page
// area without rectangles.
void kxNotifyAreaRect(DocumentRecord* document, int16_t rectNumber, const Point* offset, PageAreaVerb verb,
                      ScaleRecord* scale, LineDrawContext* context);

}  // namespace kx

// The host's own value on a document, which the engine keeps (and saves with the file) but never uses.
namespace kx {
extern "C" {

int32_t kxGetDocumentValue(DocumentRef document);
void kxSetDocumentValue(DocumentRef document, int32_t value);

}  // extern "C"
}  // namespace kx
