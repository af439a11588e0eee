// Embedded objects in the text: the embed record's life (made, carried by styles, shared, duplicated, freed),
// the embed style and the style procedures it installs, and the finders over a document's embed runs. The
// exported calls are declared in kxtext/embed.h; the per-type handling of the data is in pictures.h.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/style.h"

namespace kx {

// The two bytes an embed stands on in the text.
inline constexpr uint8_t embedOpenByte = '[';
inline constexpr uint8_t embedCloseByte = ']';

// Frees the embed: its data through kxDefaultEmbedCallback's dispose message (value 0, no document), whatever
// callback the embed was given, then its alternate and the record itself. Nothing for null. The record must not
// be in use.
void kxDisposeEmbedRef(EmbedRef embed);

// A new record that copies `embed` whole, with a use count of 0 and no carrying style. Its alternate, when it
// has one, is duplicated too and gets its own data (CopyEmbedData), so that the two records share nothing
// through it; the record's own data are still those of `embed` until the copy message is handled. Made under a
// fresh memory id (the current one is put back). Raises outOfMemory, leaving nothing behind.
EmbedRef kxDuplicateEmbedRef(EmbedRef embed);

// Gives an embed style its own duplicate of its embed: the style's embedRef becomes the duplicate (use count
// 0, not raised here), and the style's callback (kxDefaultEmbedCallback when null) gets EmbedMessage::copy with
// `reason` for the duplicate itself, which gives it its own data. `document` is handed to the callback. Raises
// outOfMemory with the style unchanged.
void kxDuplicateStyleEmbed(DocumentRecord* document, StyleInfo* style, NotifyReason reason);

// Sends `message` to the style's callback (kxDefaultEmbedCallback when null) for the style's embed, with the
// style's match value: callbackStyle and matchValue are set around the message as the mouse, drawing and
// measuring messages need. Answers the callback's answer, 0 for a style without embed.
HostValue SendEmbedStyleMessage(DocumentRecord* document, StyleInfo* style, EmbedMessage message, intptr_t first,
                                intptr_t second);

// Builds the embed style for `embed` at `offset` into `style` (and its mask, the font and the font's mask when
// given) as an insertion does (`insertion` 1) or as laying it over a range does (0): the procedures, the
// callback (kxDefaultEmbedCallback for null), the match value, a new unique id and the overlay style id. Sends
// EmbedMessage::prepare. Outside an import the selection becomes an insertion point at the offset, undrawn.
// Answers the embed's type. Raises outOfMemory.
EmbedType kxPrepareEmbedStyle(DocumentRecord* document, int32_t offset, EmbedRef embed, int16_t overlayStyleId,
                              EmbedCallback callback, HostValue matchValue, StyleInfo* style, StyleInfo* styleMask,
                              FontInfo* font, FontInfo* fontMask, Bool16 insertion);

// The embed of the first embed style of the document's table equal to `embed` (type, refCon, userValue, the
// overlay style id of `prepared`, the size unless a text or bullet type, the per-type bytes and an out-of-line
// text); null for none and for `embed` itself. On a find, `prepared` becomes a copy of the found style.
EmbedRef kxFindEqualEmbed(DocumentRef document, EmbedRef embed, StyleInfo* prepared);

// Turns the range (the selection for null) into one embed unit of `embed`. Answers 0 (kxSetStyleInfo answers
// nothing). Raises outOfMemory.
int16_t kxApplyEmbedStyle(DocumentRef document, EmbedRef embed, const OffsetPair* range, int16_t overlayStyleId,
                          EmbedCallback callback, HostValue matchValue, DrawMode mode);

// After the embed at `offset` changed its size: lays the two bytes out again, installs the metrics of the style
// run that starts at the offset anew and, with a draw mode, redraws. Raises outOfMemory.
void kxRefreshEmbedStyle(DocumentRef document, int32_t offset, EmbedRecord* embed, DrawMode mode);

// The object's rectangle on the device for the embed run that starts at `*runStart`, insets applied and the
// device's scaling too. Lays the run's block out.
void kxGetEmbedRect(DocumentRecord* document, EmbedRecord* embed, const int32_t* runStart, Rectangle* out);

// Finders no exported call reaches. Each answers the embed or null.
EmbedRef kxFindEmbedByRefCon(DocumentRef document, HostValue refCon);
EmbedRef kxFindEmbedByUniqueId(DocumentRef document, int32_t uniqueId);
// The 1-based number, in text order over the style runs, of the embed run whose style has style's
// embedUniqueId; 0 when none.
int32_t kxEmbedOrdinal(DocumentRef document, const StyleInfo* style);

// Stores the border, its colour, the fill colour and the first word of the per-type data.
void kxSetEmbedBorder(EmbedRef embed, uint32_t border, ColorRef borderColor, ColorRef fillColor, int16_t firstWord);

// The style procedures of embed styles, in the forms of their StyleProcs slots.
void EmbedStyleInstallProc(DocumentRecord* document, StyleInfo* style, FontInfo* font);
void EmbedStyleMeasureProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t count,
                           int16_t extraWidth, RunPlace place, int32_t* positions, uint16_t* types, int16_t mode,
                           int32_t textOffset, int16_t scalingCode, int16_t endCode);
CharClass EmbedCharInfoProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t textOffset,
                            int32_t boundary, int32_t length, int32_t index, CharClass mask);
void EmbedStyleDrawProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset, int16_t length,
                        DrawRecord* record, int16_t extraWidth, DrawMode mode);
void EmbedStyleDuplicateProc(DocumentRecord* source, DocumentRecord* document, NotifyReason reason, MemoryRef table,
                             StyleInfo* style);
void EmbedStyleReleaseProc(DocumentRecord* document, EngineGlobals* globals, NotifyReason reason, MemoryRef table,
                           StyleInfo* style);
Bool16 EmbedFirstInsertionProc(DocumentRecord* document, StyleInfo* candidate, int32_t insertionOffset);
Bool16 EmbedPlainInsertionProc(DocumentRecord* document, StyleInfo* candidate, int32_t insertionOffset);
HostValue EmbedStyleClickProc(DocumentRecord* document, MouseVerb verb, SelectPoint* downPoint, SelectPoint* hitPoint,
                              StyleWalk* walk, const uint8_t* text, LinePoint* point, SelectionModifiers modifiers,
                              HostValue clickValue);
void EmbedStyleActivateProc(DocumentRecord* document, StyleInfo* style, const OffsetPair* range, const uint8_t* text,
                            int16_t activeState, int16_t deactivatedState, DrawMode mode);

// True for the text embeds, which are measured and drawn as text with their style.
constexpr bool IsTextEmbedType(EmbedType type) {
    return type == EmbedType::text || type == EmbedType::textData;
}

}  // namespace kx
