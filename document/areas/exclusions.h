// Containers and exclusion rectangles. The page area's rectangles are the containers the text flows through,
// the exclusion area's the places it flows around; each area keeps one value per rectangle beside its shape
// (HostValues; for the exclusion area FloatingEmbed refs while the document has floating embeds). Exclusion
// rectangles may be anchored to paragraphs (AreaAnchor records, sorted by offset).
//
// Rectangle numbers count from 1. Operations on a numbered rectangle do nothing (answer 0, -1 or a null value)
// for a number outside 1 to the count. The changing operations count one change, invalidate the text from where
// the layout must be redone and, with a draw mode, update it from there; they raise outOfMemory.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Brings the value lists in step with their shapes: lengthened with zeros or cut to the rectangle count; the
// exclusion list is emptied for an empty exclusion area. Raise outOfMemory.
void SyncContainerRefCons(DocumentRecord* document);
void SyncExclusionRefCons(DocumentRecord* document);

// Containers.
int32_t kxNumContainers(DocumentRef document);
// The rectangle in document coordinates; with `scrolled` moved by minus the draw origin; with `scaled` scaled
// by the view scaling (about minus the draw origin when scrolled, else about 0,0). Zeros for a bad number.
void kxGetContainer(DocumentRef document, int32_t number, int16_t scrolled, int16_t scaled, Rectangle* out);
// The first container that holds the view point (unscaled and moved by the draw origin first), within `slop`
// when given; 0 for none.
int32_t kxPtInContainer(DocumentRef document, const Point* point, const Point* slop);
// The rectangle becomes number after + 1 (after is held within 0 to the count), with `value` beside it.
void kxInsertContainer(DocumentRef document, const Rectangle* rectangle, int32_t after, HostValue value, DrawMode mode);
void kxRemoveContainer(DocumentRef document, int32_t number, DrawMode mode);
void kxReplaceContainer(DocumentRef document, const Rectangle* rectangle, int32_t number, DrawMode mode);
void kxSwapContainers(DocumentRef document, int32_t first, int32_t second, DrawMode mode);
HostValue kxGetContainerRefCon(DocumentRef document, int32_t number);
void kxSetContainerRefCon(DocumentRef document, int32_t number, HostValue value);
// The 1-based container that holds the line of `offset` (currentPosition for the insertion point); the block
// is laid out first.
int32_t kxOffsetToContainer(DocumentRef document, int32_t offset);
// The offset of the first line laid out in container `number`, -1 when none; blocks are laid out on the way.
int32_t kxContainerToOffset(DocumentRef document, int32_t number);

// Exclusion rectangles.
int32_t kxNumExclusions(DocumentRef document);  // 0 for an empty exclusion area
void kxGetExclusion(DocumentRef document, int32_t number, int16_t scrolled, int16_t scaled, Rectangle* out);
int32_t kxPtInExclusion(DocumentRef document, const Point* point, const Point* slop);
// Anchors of rectangles above `after` are renumbered. An empty exclusion area simply takes the rectangle.
void kxInsertExclusion(DocumentRef document, const Rectangle* rectangle, int32_t after, HostValue value, DrawMode mode);
// Inserts every rectangle of the shape, in order, after `after`, each with a zero value.
void kxInsertExclusionShape(DocumentRef document, int32_t after, Shape shape, DrawMode mode);
// Releases a floating embed of the rectangle, removes the rectangle, its value and its anchors, and renumbers
// the anchors above it.
void kxRemoveExclusion(DocumentRef document, int32_t number, DrawMode mode);
void kxReplaceExclusion(DocumentRef document, const Rectangle* rectangle, int32_t number, DrawMode mode);
// The rectangles and values are exchanged; anchors keep their numbers.
void kxSwapExclusions(DocumentRef document, int32_t first, int32_t second, DrawMode mode);
HostValue kxGetExclusionRefCon(DocumentRef document, int32_t number);
void kxSetExclusionRefCon(DocumentRef document, int32_t number, HostValue value);

// Anchors. kxAnchorExclusion anchors rectangle `rectNumber` at the start of the paragraph of `offset` (pinned),
// replacing an equal anchor, and answers that start; number 0 adds nothing but still invalidates and updates.
int32_t kxAnchorExclusion(DocumentRef document, int32_t offset, uint16_t rectNumber, DrawMode mode);
// Removes the first anchor of the rectangle; nothing when it has none.
void kxRemoveExclusionAnchor(DocumentRef document, uint16_t rectNumber);
// The offset of the rectangle's first anchor; -1 when it has none or while a nested text is current.
int32_t kxExclusionAnchorOffset(DocumentRef document, uint16_t rectNumber);
// Drops the anchors whose number is outside 1 to the exclusion rectangle count (as read from a file).
void DropBadAreaAnchors(DocumentRecord* document);

// Where the layout must start again. Both invalidate the text from the answer to the end (when below the text
// length) and set the device's change flag (pageArea, exclusionArea).
int32_t kxInvalidateFromContainer(DocumentRecord* document, int32_t number);
int32_t kxInvalidateNearRect(DocumentRecord* document, const Rectangle* rectangle);
// Sets the device's exclusionArea change flag and takes the exclusion area's bounds again.
void RecomputeExclusionBounds(DocumentRecord* document);

}  // namespace kx
