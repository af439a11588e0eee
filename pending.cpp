#include "document/areas/page_drawing.h"
#include "document/embeds/floating.h"
#include "document/links/links.h"
#include "document/nested/nested_layout.h"
#include "document/nested/nested_text.h"
#include "document/tables/geometry.h"
#include "document/text/typed_keys.h"
#include "formats/native/key_handlers.h"
#include "layout/adjust_paginate.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/drag_select.h"
#include "layout/fit_lines.h"
#include "layout/hit_test.h"
#include "layout/line_break.h"
#include "layout/line_builder.h"
#include "layout/lines.h"
#include "layout/page_areas.h"
#include "layout/scroll.h"
#include "layout/selection.h"
#include "layout/walks.h"
#include "platform/windows/caret_idle.h"
#include "platform/windows/devices.h"
#include "platform/windows/gdi_draw.h"
#include "platform/windows/leaders_bullets.h"
#include "platform/windows/offscreen.h"

namespace kx {

void kxDefaultDocumentNestedTextNotifyProc(DocumentRecord*, DrawRecord*, Rectangle*, Point*, StyleWalk*) {}
int16_t kxDefaultKeyReadProc(DocumentRecord*, FileKey, MemoryRef, int32_t*, void*, int32_t*) {
    return 0;
}
int16_t kxDefaultKeyWriteProc(DocumentRecord*, FileKey, MemoryRef, int32_t*, void*, int32_t*) {
    return 0;
}

void RenumberNestedTextRuns(DocumentRecord*, uint16_t, int32_t, bool) {}
MemoryRef kxSaveNestingPath(DocumentRecord*, bool) {
    return nullptr;
}
void DisposeBlockNestedTexts(MemoryRef) {}
void kxMarkNestedTextChanged(DocumentRecord*) {}
void kxReleaseFloatingEmbeds(DocumentRecord*) {}
void kxAlignFloatingEmbeds(DocumentRecord*) {}

void kxAddCellBorderSpace(DocumentRecord*, LineLayoutContext*) {}
void GetCellBorderWidths(const ParInfo*, int32_t, Rectangle* out) {
    *out = {};
}
Bool16 kxGetParBorders(DocumentRecord*, TextBlock*, LinePoint*, const ParBorderOutputs&) {
    return 0;
}
void kxParBorderRect(DocumentRecord*, const LinePoint*, const ParInfo*, Rectangle* out) {
    *out = {};
}
int32_t GetParagraphPointBounds(const LinePoint*, Rectangle* out) {
    *out = {};
    return 0;
}

}  // namespace kx

#include "document/formats/ranges.h"
#include "document/nested/nested_text.h"
#include "document/tables/structure.h"
#include "formats/filter/charset_pass.h"
#include "layout/format_block.h"
#include "layout/hilite_caret.h"
#include "layout/pointing.h"

namespace kx {

void kxTranslateBlockCharSet(DocumentRecord*, TextBlock*, MemoryRef) {}
NestedTextRef kxLeaveNestedText(DocumentRecord*) {
    return nullptr;
}
void kxEnterNestedText(DocumentRecord*, NestedTextRef) {}
void kxRestoreNestingPath(DocumentRecord*, MemoryRef) {}
void DisposeNestedTextsInRange(TextBlock*, int32_t, int32_t) {}
void kxLayoutBlockNestedTexts(DocumentRecord*, TextBlock*) {}
int32_t FindNestedTextMark(const uint16_t*, int32_t count) {
    return count;
}
NestedTextRef NestedTextOfMark(LineLayoutContext*, int32_t) {
    return nullptr;
}
MemoryRef kxTableDeleteRanges(DocumentRecord* document, const OffsetPair* range) {
    return kxGetSelectionRanges(document, range, false, false);
}

void kxGetTableRange(DocumentRef, int32_t, OffsetPair* range) {
    *range = {};
}
Bool16 kxPtInSourceLink(DocumentRef, const Point*, int32_t*) {
    return 0;
}
Bool16 kxPtInTargetLink(DocumentRef, const Point*, int32_t*) {
    return 0;
}
int32_t kxPtInTable(DocumentRef, const Point*, Rectangle*, OffsetPair*) {
    return 0;
}
Bool16 FindTableCell(DocumentRecord*, int32_t, OffsetPair*) {
    return 0;
}
Bool16 ClipToTableCell(DocumentRecord*, int32_t*, int32_t*) {
    return 0;
}
void kxMoveToTableCell(DocumentRecord*, Bool16) {}
Bool16 kxOffsetInTable(DocumentRef, int32_t) {
    return 0;
}
int32_t kxGetTableColumnIndex(DocumentRef, int32_t) {
    return -1;
}

}  // namespace kx

#include "document/areas/page_drawing.h"
#include "document/nested/nested_layout.h"
#include "document/tables/geometry.h"
#include "layout/char_locs.h"

namespace kx {

void kxSetTableCellArea(DocumentRecord*, TableAreaVerb, LineLayoutContext*) {}
Bool16 kxIsNestedTextGrid(DocumentRecord*) {
    return 0;
}
void kxMeasureNestedText(DocumentRecord*) {}
int32_t* kxBuildLayoutCharLocs(DocumentRecord* document, TextBlock* block, MemoryRef* positions, MemoryRef* classes) {
    return kxBuildCharLocs(document, block, positions, classes);
}

}  // namespace kx

#include "document/embeds/floating.h"
#include "document/nested/nested_layout.h"
#include "document/nested/nested_text.h"
#include "document/tables/geometry.h"

namespace kx {

void kxDrawNestedTextAtMark(DocumentRecord*, StyleWalk*, Rectangle*, DrawRecord*, int32_t, Point*) {}
Bool16 BlockHasNestedTextAt(TextBlock*, int32_t) {
    return 0;
}
int32_t kxTopLevelSelectionOffset(DocumentRecord*) {
    return 0;
}
int32_t kxGetTableColumnEdges(DocumentRecord*, const ParInfo*, int32_t, int32_t, Rectangle* rect) {
    return rect->right - rect->left;
}
int32_t GetTableIndent(const ParInfo*, int32_t) {
    return 0;
}
void kxCallFloatingEmbedProcs(DocumentRecord*, FloatingEmbedVerb) {}

}  // namespace kx

#include "document/links/links.h"
#include "document/nested/nested_text.h"
#include "document/tables/geometry.h"

namespace kx {

int32_t kxSourceLinkAtPoint(DocumentRef, const Point*) {
    return -1;
}
int32_t kxTargetLinkAtPoint(DocumentRef, const Point*) {
    return -1;
}
MemoryRef kxMakeNestedTextCurrent(DocumentRecord*, NestedTextRef, Bool16) {
    return nullptr;
}
Bool16 kxDragSelectNested(DocumentRef, const Point*) {
    return 0;
}
int32_t kxFindTableCellAtPoint(DocumentRecord*, const Point*, OffsetPair*, Rectangle*, SelectPoint*) {
    return 0;
}

}  // namespace kx
