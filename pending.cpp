#include "document/areas/page_drawing.h"
#include "document/embeds/floating.h"
#include "document/links/links.h"
#include "document/nested/nested_layout.h"
#include "document/nested/nested_text.h"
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
#include "platform/windows/gdi_draw.h"
#include "platform/windows/leaders_bullets.h"
#include "platform/windows/offscreen.h"

namespace kx {

Bool16 kxDefaultStyleTransformTextProc(DocumentRecord*, StyleInfo*, const uint8_t*, int16_t, MemoryRef, HostValue) {
    return 0;
}
void kxDefaultParDrawProc(DocumentRecord*, StyleWalk*, int32_t, int32_t, TextBlock*, LinePoint*, LinePoint*, LinePoint*,
                          LinePoint*, const Point*, const Rectangle*, ParagraphDrawVerb) {}
void kxDefaultDocumentDrawPageProc(DocumentRecord*, Rectangle*, int32_t, int32_t, Point*, DrawMode, int32_t) {}
void kxDefaultDocumentPageAreaProc(DocumentRecord*, int16_t, Rectangle*, ScaleRecord*, Point*, PageAreaVerb,
                                   LineDrawContext*) {}
void kxDefaultDocumentUndoNotifyProc(DocumentRecord*, UndoRecord*, void*, UndoNotifyVerb) {}
void kxDefaultDocumentProgressProc(DocumentRecord*, ProgressKind, int32_t, int32_t) {}
void kxDefaultDocumentScrollRedrawNotifyProc(DocumentRecord*, Shape, const Point*, NotifyPhase) {}
void kxDefaultDocumentNotifyProc(void*, DocumentNotifyVerb) {}
HostValue kxDefaultStyleClickProc(DocumentRecord*, MouseVerb, SelectPoint*, SelectPoint*, StyleWalk*, const uint8_t*,
                                  LinePoint*, SelectionModifiers, HostValue) {
    return 0;
}
void kxDefaultDocumentDragSelectNotifyProc(DocumentRecord*, MouseVerb, SelectionModifiers, HostValue, SelectPoint*,
                                           SelectPoint*) {}
void kxDefaultParBuildLineProc(DocumentRecord*, LineLayoutContext*) {}
int32_t kxDefaultParTabPositionProc(DocumentRecord*, StyleWalk*, int32_t, int32_t, int32_t, int32_t, const uint8_t*,
                                    int16_t, int32_t*, uint16_t*) {
    return 0;
}
void kxDefaultDocumentAdjustLineProc(DocumentRecord*, LineLayoutContext*, LinePoint*, uint16_t, Rectangle*, ParInfo*) {}
void kxDefaultDocumentPaginateBlockProc(DocumentRecord*, TextBlock*, LayoutChange*, int32_t, int32_t,
                                        BlockLayoutResult) {}
void kxDefaultParAddNotifyProc(DocumentRecord*, DocumentRecord*, NotifyReason, MemoryRef, ParInfo*) {}
void kxDefaultParRemoveNotifyProc(DocumentRecord*, NotifyReason, MemoryRef, ParInfo*) {}
void kxDefaultParChangeNotifyProc(DocumentRecord*, const ParInfo*, const ParInfo*) {}
Bool16 kxDefaultDocumentFitLineProc(DocumentRecord*, LineLayoutContext*) {
    return 0;
}
int32_t kxDefaultDocumentLineLengthProc(DocumentRecord*, LineLayoutContext*, const uint8_t*, LinePoint*, int32_t,
                                        int32_t) {
    return 0;
}
uint16_t kxDefaultDocumentLineBreakProc(DocumentRecord*, TextBlock*, StyleWalk*, const uint8_t*, int32_t, int32_t*,
                                        int32_t*, uint16_t*, int32_t*, Bool16) {
    return 0;
}
CharClass kxDefaultDocumentLineBreakClassProc(DocumentRecord*, const uint8_t*, int16_t, StyleInfo*, FontInfo*,
                                              CharClass classes) {
    return classes;
}
void kxDefaultDocumentLayoutNotifyProc(DocumentRecord*, LineLayoutContext*, LayoutNotifyVerb) {}
void kxDefaultDocumentPageInsetsProc(DocumentRecord*, int32_t, Rectangle*) {}
void kxDefaultDocumentPointToOffsetProc(DocumentRecord*, Point*, PointHitFlags, SelectPoint*) {}
void kxDefaultDocumentAutoScrollProc(DocumentRecord*, ScrollVerb, ScrollVerb, Point*, DrawMode) {}
Bool16 kxDefaultDocumentFindParagraphProc(DocumentRecord*, OffsetPair*) {
    return 0;
}
void kxDefaultDocumentSmartQuoteProc(DocumentRecord*, int32_t, CharClass, uint8_t*, int16_t*) {}
void kxDefaultDocumentNestedTextNotifyProc(DocumentRecord*, DrawRecord*, Rectangle*, Point*, StyleWalk*) {}
int16_t kxDefaultKeyReadProc(DocumentRecord*, FileKey, MemoryRef, int32_t*, void*, int32_t*) {
    return 0;
}
int16_t kxDefaultKeyWriteProc(DocumentRecord*, FileKey, MemoryRef, int32_t*, void*, int32_t*) {
    return 0;
}

void kxFindPar(DocumentRef, int32_t, int32_t*, int32_t*) {}
void RenumberNestedTextRuns(DocumentRecord*, uint16_t, int32_t, bool) {}
MemoryRef kxSaveNestingPath(DocumentRecord*, bool) {
    return nullptr;
}
void DisposeBlockNestedTexts(MemoryRef) {}
void kxMarkNestedTextChanged(DocumentRecord*) {}
HyperlinkRecord* FindLinkRun(MemoryRef, int32_t, int32_t*) {
    return nullptr;
}
void kxInvalidateText(DocumentRef, int32_t, int32_t) {}
void kxInvalidateSelectPoints(DocumentRecord*, Bool16) {}
bool kxClipRangeToSelection(DocumentRecord*, OffsetPair*, const Rectangle*, Rectangle*) {
    return false;
}
bool kxSnapSelectionOffset(DocumentRecord*, int16_t, int32_t*) {
    return false;
}
int16_t kxDropEmptySelectionRange(DocumentRecord*, int32_t*) {
    return 0;
}
int32_t kxUpdateText(DocumentRecord*, DeviceRecord*, int32_t, int32_t, NestedTextRef, Shape, Point*, DrawMode, Bool16) {
    return 0;
}
void kxDrawPageAreas(DocumentRecord*, DeviceRecord*, Point*, Shape, DrawMode) {}
void kxCallStyleTextProcs(DocumentRecord*, DocumentRecord*, NotifyReason, int32_t, int32_t, StyleTextAction, int16_t,
                          int16_t, DrawMode) {}
void kxNotifyTablesRemoved(DocumentRecord*, EngineGlobals*, NotifyReason, MemoryRef, MemoryRef) {}
void kxUpdateTextBounds(DocumentRecord*, Bool16) {}
void kxInvalidateCharLocs(DocumentRecord*) {}
void kxReleaseFloatingEmbeds(DocumentRecord*) {}
void kxAlignFloatingEmbeds(DocumentRecord*) {}
void kxComputeSelectPoint(DocumentRecord*, SelectPoint*) {}
void kxNotifyAreaRect(DocumentRecord*, int16_t, const Point*, PageAreaVerb, ScaleRecord*, LineDrawContext*) {}
uint16_t kxPageAtPoint(DocumentRef, const Point*, Point*, int32_t*, int32_t*, int32_t*, Bool16) {
    return 0;
}
void kxDrawEtchedLine(DocumentRecord*, const Point*, const Point*, int32_t) {}

}  // namespace kx

#include "document/formats/ranges.h"
#include "document/nested/nested_text.h"
#include "document/tables/structure.h"
#include "formats/filter/charset_pass.h"
#include "layout/format_block.h"
#include "layout/hilite_caret.h"
#include "layout/pointing.h"

namespace kx {

void kxFormatBlock(DocumentRecord*, TextBlock*, LayoutChange*, int16_t) {}
void kxHideCaret(DocumentRecord*, bool) {}
CharClass kxCharInfoAt(DocumentRef, int32_t, CharClass) {
    return CharClass{};
}
void kxTranslateBlockCharSet(DocumentRecord*, TextBlock*, MemoryRef) {}
int32_t kxMarkLinesChanged(DocumentRecord*, TextBlock*, int32_t, int32_t) {
    return 0;
}
void kxUpdateCharLocsInsert(DocumentRecord*, TextBlock*, int32_t, int32_t) {}
void kxUpdateCharLocsDelete(DocumentRecord*, TextBlock*, int32_t, int32_t) {}
void kxInvalidateCharLocsRange(DocumentRecord*, int32_t, int32_t) {}
void kxUpdatePageCount(DocumentRecord*, DrawMode) {}
void kxSetInsertionPoint(DocumentRecord*, int32_t) {}
void kxInsertTypedKeys(DocumentRecord*, const uint8_t*, int32_t, uint16_t, DrawMode) {}
bool kxHasEditKeys(DocumentRecord*, const uint8_t*, int32_t) {
    return false;
}
void kxCheckInPlaceDraw(DocumentRecord*, TextBlock*, int32_t, int32_t, LayoutChange*) {}
void kxClearCaretLineEnd(DocumentRecord*) {}
void kxAdjustLinkRuns(DocumentRecord*, MemoryRef, int32_t, int32_t) {}
NestedTextRef kxLeaveNestedText(DocumentRecord*) {
    return nullptr;
}
void kxRestoreNestingPath(DocumentRecord*, MemoryRef) {}
void DisposeNestedTextsInRange(TextBlock*, int32_t, int32_t) {}
void kxLayoutBlockNestedTexts(DocumentRecord*, TextBlock*) {}
MemoryRef kxTableDeleteRanges(DocumentRecord* document, const OffsetPair* range) {
    return kxGetSelectionRanges(document, range, false, false);
}

void SpreadExtraWidth(const uint8_t*, int32_t, int16_t, Bool16, Fixed* perBlank, Fixed* perChar) {
    *perBlank = 0;
    *perChar = 0;
}
MemoryRef kxCharLocsForLine(DocumentRecord*, TextBlock*, LinePoint*, int16_t, int16_t, int16_t) {
    return nullptr;
}
int32_t LineMaxDescent(TextBlock*, LinePoint*, StyleWalk*) {
    return 0;
}

void kxGetTableRange(DocumentRef, int32_t, OffsetPair* range) {
    *range = {};
}
Bool16 kxOffsetInTable(DocumentRef, int32_t) {
    return 0;
}
int32_t kxGetTableColumnIndex(DocumentRef, int32_t) {
    return -1;
}

}  // namespace kx
