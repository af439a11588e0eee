/*
 * Creates, compares, duplicates and disposes embeds, and ties them to styles so that they can
 * stand in the text. An embed is one block holding an EmbedRecord; a style record carries the ref
 * with its callback and match value, and an inserted embed takes two placeholder bytes in the
 * text. Insertion first has kxPrepareEmbedStyle fill a style and its masks, then may swap in an
 * equal embed the document already has, and sets that style before it inserts the bytes. Messages
 * go to the style's callback, or to kxDefaultEmbedCallback when that is null, which frees and
 * copies data and hands other messages to an alternate embed. Code that allocates for an embed
 * switches the current memory ID and puts it back on failure too.
 */
#include "document/embeds/embeds.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/embeds/pictures.h"
#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/text/blocks.h"
#include "kxtext/engine.h"
#include "kxtext/memory.h"
#include "kxtext/try.h"
#include "layout/char_locs.h"
#include "layout/page_areas.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {

namespace {

EmbedCallback CallbackOf(EmbedCallback callback) {
    return callback != nullptr ? callback : &kxDefaultEmbedCallback;
}

// Sends a message with the record in use for the time of the call.
HostValue SendToEmbed(EmbedCallback callback, DocumentRecord* document, EmbedRef embed, EmbedMessage message,
                      HostValue value, intptr_t first, intptr_t second) {
    // callbackStyle is not set here, unlike in SendEmbedStyleMessage, so a callback reached this
    // way cannot count on a style in the record.
    EmbedRecord* const record = UseRecord<EmbedRecord>(embed);
    const HostValue answer =
        CallbackOf(callback)(document, record, TypeOfEmbed(record->typeAndFlags), message, value, first, second);
    UnuseMemory(embed);
    return answer;
}

// The bytes of a text embed, compared whole: two texts of 44 bytes or more are out of line, and their
// per-type bytes say nothing about them.
bool EmbedTextsEqual(EmbedRecord* a, EmbedRecord* b) {
    const std::span<const char> first = UseEmbedText(a);
    const std::span<const char> second = UseEmbedText(b);
    // The sizes of the spans are compared before their bytes, so texts of different lengths are
    // unequal at once and two empty texts are equal.
    const bool equal = std::ranges::equal(first, second);
    ReleaseEmbedText(b);
    ReleaseEmbedText(a);
    return equal;
}

// Adds the two textBytes types to those IsTextEmbedType accepts, because EmbedsEqual has to
// compare their text as well.
bool IsTextKindType(EmbedType type) {
    return IsTextEmbedType(type) || type == EmbedType::textBytes || type == EmbedType::textBytesAlt;
}

// Decides whether one embed can stand in for another, for kxFindEqualEmbed. The cheap fields are
// tested first, so the text is fetched only when all of them agree.
bool EmbedsEqual(EmbedRecord* candidate, EmbedRecord* embed) {
    const EmbedType type = TypeOfEmbed(embed->typeAndFlags);
    if (TypeOfEmbed(candidate->typeAndFlags) != type) return false;
    if (candidate->refCon != embed->refCon || candidate->userValue != embed->userValue) return false;
    // Text and bullet embeds match whatever their sizes: two bullets of widths 10 and 12 can still
    // be equal, while two pictures of those widths cannot.
    const bool sizeFree = IsTextEmbedType(type) || type == EmbedType::bullet;
    if (!sizeFree && (candidate->width != embed->width || candidate->height != embed->height)) return false;
    if (std::memcmp(candidate->typeData.bytes, embed->typeData.bytes, sizeof embed->typeData.bytes) != 0) return false;
    return !IsTextKindType(type) || EmbedTextsEqual(candidate, embed);
}

// Selects the whole field in a mask.
template <typename Field>
void MarkWhole(Field* field) {
    // Every bit is set, so a 16-bit field becomes 0xFFFF. The cast lets the same code fill
    // procedure pointers, refs and integers.
    std::memset(static_cast<void*>(field), 0xFF, sizeof *field);  // NOLINT(bugprone-sizeof-expression)
}

}  // namespace

// Sends a message on behalf of one style. Several styles can carry the same embed, so the style
// and its match value are put into the shared record just before the call, to tell the callback
// which one is meant. Answers 0 when there is no style or it has no embed.
HostValue SendEmbedStyleMessage(DocumentRecord* document, StyleInfo* style, EmbedMessage message, intptr_t first,
                                intptr_t second) {
    if (style == nullptr || style->embedRef == nullptr) return 0;
    const EmbedRef embed = style->embedRef;
    EmbedRecord* const record = UseRecord<EmbedRecord>(embed);
    record->callbackStyle = style;
    record->matchValue = style->embedMatchValue;
    const HostValue answer = CallbackOf(style->embedCallback)(document, record, TypeOfEmbed(record->typeAndFlags),
                                                              message, style->embedMatchValue, first, second);
    // The pointer is lent for the call only. Left in place, it would have a later message read
    // embedUniqueId through a style that may have moved or gone.
    record->callbackStyle = nullptr;
    UnuseMemory(embed);
    return answer;
}

// Makes an embed under a new memory ID, so that what SetEmbedData allocates is grouped with the
// record. A failed allocation of the record is answered with null; a failure while the data are
// set disposes of the half-made embed and is then raised again.
extern "C" EmbedRef kxNewEmbedRef(MemoryGlobals* memory, uint32_t type, const void* data, int32_t userValue,
                                  uint32_t moreFlags, Fixed descent, HostValue refCon, Bool16 keep) {
    const int32_t savedId = memory->currentMemoryId;
    NewMemoryID(memory);
    const EmbedRef embed = kxAllocateNewRef(memory, sizeof(EmbedRecord), 1, 0, true);
    if (embed == nullptr) {
        memory->currentMemoryId = savedId;
        return nullptr;
    }
    EmbedRecord* const record = UseRecord<EmbedRecord>(embed);
    record->version = embedRecordVersion;
    // Type and flags share one word and are simply combined, so moreFlags must not touch the
    // type's bits; TypeOfEmbed and FlagsOfEmbed take the word apart again.
    record->typeAndFlags = type | moreFlags;
    record->typeData.picture.firstWord = 1;
    record->fillColor = 0;
    record->userValue = userValue;
    record->refCon = refCon;
    // With keep, the count starts at one before any style record has added its use.
    if (keep != 0) {
        record->useCount = 1;
        record->typeAndFlags |= Raw(EmbedFlags::keep);
    }
    UnuseMemory(embed);
    const FailureCode failure = Try(memory, [&] { SetEmbedData(memory, embed, data, descent); });
    // Restored before the outcome is looked at, so success and failure both leave the caller's ID
    // current.
    memory->currentMemoryId = savedId;
    if (failure != FailureCode::none) {
        // Read before the clean-up, whose own calls could overwrite it.
        const intptr_t detail = memory->failureDetail;
        // The failure may have broken off SetEmbedData while it had the block in use; those uses
        // are dropped before the block is freed.
        UnuseAllMemory(embed);
        kxDisposeEmbedRef(embed);
        RaiseFailure(memory, failure, detail);
        return nullptr;
    }
    return embed;
}

// Frees the embed with its data and its alternate, without looking at the use count. The message
// goes straight to the default callback, with no document, and must come before DisposeMemory
// because the data are reached through the record. Null is accepted, which the disposal of an
// absent alternate relies on.
void kxDisposeEmbedRef(EmbedRef embed) {
    if (embed == nullptr) return;
    SendToEmbed(nullptr, nullptr, embed, EmbedMessage::dispose, 0, 0, 0);
    DisposeMemory(embed);
}

namespace {

// Frees a duplicate whose data may still be shared with its source: its own alternate goes with its data,
// the record alone.
void DisposeDuplicateRecord(EmbedRef copy) {
    UnuseAllMemory(copy);
    EmbedRecord* const record = UseRecord<EmbedRecord>(copy);
    // The alternate is joined to a duplicate only after CopyEmbedData has given it data of its
    // own, so it can be disposed of in full.
    const EmbedRef alternate = record->alternate;
    record->alternate = nullptr;
    UnuseMemory(copy);
    if (alternate != nullptr) UnuseAllMemory(alternate);
    kxDisposeEmbedRef(alternate);
    // The block is freed directly: kxDisposeEmbedRef would send the dispose message and free data
    // the source still uses.
    DisposeMemory(copy);
}

}  // namespace

// Duplicates the record under a new memory ID, and its alternate by recursion. The alternate's
// data are copied here, but the copy's own data stay shared with the source until a copy message
// duplicates them, as kxDuplicateStyleEmbed arranges. Until then the result must not go to
// kxDisposeEmbedRef, which would free the source's data.
EmbedRef kxDuplicateEmbedRef(EmbedRef embed) {
    MemoryGlobals* const memory = GetMemoryGlobals(embed);
    const int32_t savedId = memory->currentMemoryId;
    const int32_t memoryId = NewMemoryID(memory);
    EmbedRef copy = nullptr;
    EmbedRef alternate = nullptr;
    bool alternateOwnsData = false;
    bool alternateJoined = false;
    const FailureCode failure = Try(memory, [&] {
        copy = DuplicateMemoryWithID(embed, memoryId);
        EmbedRecord* const record = UseRecord<EmbedRecord>(copy);
        // No style carries the duplicate yet, so it starts without uses, whatever the source's
        // count was.
        record->useCount = 0;
        record->callbackStyle = nullptr;
        const EmbedRef sourceAlternate = record->alternate;
        // The duplicated bytes name the source's alternate. The field is cleared before the steps
        // that allocate, so that a clean-up cannot dispose of an alternate the source still holds.
        record->alternate = nullptr;
        UnuseMemory(copy);
        if (sourceAlternate == nullptr) return;
        alternate = kxDuplicateEmbedRef(sourceAlternate);
        EmbedRecord* const second = UseRecord<EmbedRecord>(alternate);
        // Done here because the default callback answers the copy message for the outer record
        // alone and does not pass it on to the alternate.
        CopyEmbedData(second, TypeOfEmbed(second->typeAndFlags));
        UnuseMemory(alternate);
        alternateOwnsData = true;
        UseRecord<EmbedRecord>(copy)->alternate = alternate;
        UnuseMemory(copy);
        alternateJoined = true;
    });
    memory->currentMemoryId = savedId;
    if (failure != FailureCode::none) {
        const intptr_t detail = memory->failureDetail;
        // An alternate already joined goes with the copy below. One not yet joined is disposed of
        // in full if it has its own data, and as a bare record if its data are still the source's.
        if (alternate != nullptr && !alternateJoined) {
            if (alternateOwnsData) {
                UnuseAllMemory(alternate);
                kxDisposeEmbedRef(alternate);
            } else {
                DisposeDuplicateRecord(alternate);
            }
        }
        if (copy != nullptr) DisposeDuplicateRecord(copy);
        RaiseFailure(memory, failure, detail);
        return nullptr;
    }
    return copy;
}

// Gives the style an embed of its own in place of one it shares. The style's ref changes only at
// the very end, so after a failure it still names the source. A style without an embed is left
// alone.
void kxDuplicateStyleEmbed(DocumentRecord* document, StyleInfo* style, NotifyReason reason) {
    const EmbedRef source = style->embedRef;
    if (source == nullptr) return;
    MemoryGlobals* const memory = GetMemoryGlobals(source);
    const EmbedRef copy = kxDuplicateEmbedRef(source);
    if (copy == nullptr) return;
    // The data the copy message duplicates live with the copy, apart from any document.
    const int32_t savedId = memory->currentMemoryId;
    memory->currentMemoryId = GetMemoryID(copy);
    const FailureCode failure = Try(memory, [&] {
        // The style's own callback gets this message with the reason as its first argument. A
        // callback that does not pass it on to kxDefaultEmbedCallback has to duplicate the data
        // itself, or copy and source go on sharing them.
        SendToEmbed(style->embedCallback, document, copy, EmbedMessage::copy, style->embedMatchValue,
                    static_cast<intptr_t>(reason), 0);
    });
    memory->currentMemoryId = savedId;
    if (failure != FailureCode::none) {
        const intptr_t detail = memory->failureDetail;
        // What the copy message did not duplicate may still be the source's: only the record goes.
        DisposeDuplicateRecord(copy);
        RaiseFailure(memory, failure, detail);
        return;
    }
    style->embedRef = copy;
}

// Answers messages for embeds without a host callback, and for hosts that pass them on. The order
// of the tests matters: dispose and copy concern the record itself and are dealt with before the
// alternate, which would otherwise take them over.
extern "C" HostValue kxDefaultEmbedCallback(DocumentRecord* document, EmbedRecord* embed, EmbedType type,
                                            EmbedMessage message, HostValue value, intptr_t first, intptr_t second) {
    if (embed == nullptr) return 0;
    if (message == EmbedMessage::dispose) {
        DisposeEmbedData(embed, type);
        const EmbedRef alternate = embed->alternate;
        embed->alternate = nullptr;
        kxDisposeEmbedRef(alternate);
        return 0;
    }
    // A duplicate's alternate was duplicated with it; the copy message gives the record itself its own data.
    if (message == EmbedMessage::copy) {
        CopyEmbedData(embed, type);
        return 0;
    }
    // An alternate stands in for the embed in all remaining messages. It borrows callbackStyle for
    // the call, so that a click on it still answers the unique ID of the style that carries the
    // outer embed.
    if (embed->alternate != nullptr) {
        const EmbedRef alternate = embed->alternate;
        EmbedRecord* const record = UseRecord<EmbedRecord>(alternate);
        record->callbackStyle = embed->callbackStyle;
        const HostValue answer =
            kxDefaultEmbedCallback(document, record, TypeOfEmbed(record->typeAndFlags), message, value, first, second);
        record->callbackStyle = nullptr;
        UnuseMemory(alternate);
        return answer;
    }
    // Zero when the message was not sent for a style.
    const int32_t uniqueId = embed->callbackStyle != nullptr ? embed->callbackStyle->embedUniqueId : 0;
    switch (message) {
        case EmbedMessage::draw:
            if (document == nullptr) return 0;
            kxDrawEmbedDefault(document, embed, reinterpret_cast<const Rectangle*>(first),
                               reinterpret_cast<DrawRecord*>(second),
                               document->globals->offscreenActive == OffscreenMode::bitmap ? 1 : 0);
            return 0;
        case EmbedMessage::text: {
            // Here first is the address of a text buffer and second its size. The answer is the
            // length up to the first zero byte, or the whole size without one: "abc" and a zero in
            // a buffer of 10 gives 3, ten bytes with no zero give 10.
            if (first == 0 || second <= 0) return 0;
            const auto* const text = reinterpret_cast<const char*>(first);
            const void* const end = std::memchr(text, 0, static_cast<size_t>(second));
            return end != nullptr ? static_cast<const char*>(end) - text : second;
        }
        case EmbedMessage::click:
            if (document == nullptr) return uniqueId;
            return EmbedDefaultClick(document, embed, type, reinterpret_cast<const EmbedClickRecord*>(first));
        case EmbedMessage::mouseDrag:
        case EmbedMessage::mouseUp:
        case EmbedMessage::wordClick: return uniqueId;
        default: return 0;
    }
}

// Fills a style, and the masks when given, so that setting it makes a run carry the embed; answers
// the embed's type. A nonzero insertion means placeholder bytes will be inserted, zero that the
// style goes over existing text.
EmbedType kxPrepareEmbedStyle(DocumentRecord* document, int32_t offset, EmbedRef embed, int16_t overlayStyleId,
                              EmbedCallback callback, HostValue matchValue, StyleInfo* style, StyleInfo* styleMask,
                              FontInfo* font, FontInfo* fontMask, Bool16 insertion) {
    EngineGlobals* const globals = document->globals;
    const EmbedCallback embedCallback = CallbackOf(callback);
    // During an import the style is taken as the caller filled it, and the insertion point stays
    // where it is.
    if (document->importState == nullptr) {
        if (styleMask != nullptr) kxGetStyleInfo(document->docRef, nullptr, 0, style, styleMask);
        kxSetInsertionPoint(document, offset);
    }
    if (font != nullptr) {
        kxGetFontInfo(document->docRef, nullptr, 0, font, fontMask);
        // The whole font is selected, so the embed's run gets exactly the font read here.
        if (fontMask != nullptr) MarkWhole(fontMask);
    }
    // Starts with no procedure selected; those set below are marked one by one further down.
    if (styleMask != nullptr) styleMask->procs = {};
    style->procs.insertionStyleProc = insertion != 0 ? &EmbedFirstInsertionProc : &EmbedPlainInsertionProc;
    // The style just read may belong to another embed and bring its character procedure along, so
    // the default is put back first.
    style->procs.charInfoProc = globals->defaultStyle.procs.charInfoProc;

    EmbedRecord* const record = UseRecord<EmbedRecord>(embed);
    const EmbedType type = TypeOfEmbed(record->typeAndFlags);
    const EmbedFlags flags = FlagsOfEmbed(record->typeAndFlags);
    const HostValue refCon = record->refCon;
    UnuseMemory(embed);
    // Metrics of a style this one was read from belong to another embed.
    Clear(style->flags, StyleFlags::embedInstalled | StyleFlags::embedLinkedByRead);
    // A text embed not flagged as an object is laid out as ordinary text, and only textKeptWhole
    // keeps it from being broken or changed in case. Anything else becomes an object run.
    if (IsTextEmbedType(type) && !Has(flags, EmbedFlags::textAsObject)) {
        if (Has(flags, EmbedFlags::textKeptWhole)) {
            style->flags |= StyleFlags::noCaseTransform | StyleFlags::breaksAtRunEdges | StyleFlags::noBreak;
        }
    } else {
        style->flags |= StyleFlags::noCaseTransform | StyleFlags::objectRun;
        if (!IsTextEmbedType(type) && insertion != 0) style->procs.charInfoProc = &EmbedCharInfoProc;
    }
    // Without the flag, activateProc is neither set here nor selected in the mask.
    const bool ownActivate = Has(flags, EmbedFlags::ownActivateProc);
    if (ownActivate) {
        style->procs.activateProc = &EmbedStyleActivateProc;
        style->flags |= StyleFlags::ownActivateProc;
    }
    style->procs.installProc = &EmbedStyleInstallProc;
    style->procs.measureProc = &EmbedStyleMeasureProc;
    style->procs.drawProc = &EmbedStyleDrawProc;
    style->procs.addNotifyProc = &EmbedStyleDuplicateProc;
    style->procs.removeNotifyProc = &EmbedStyleReleaseProc;
    style->procs.clickProc = &EmbedStyleClickProc;

    style->embedCallback = embedCallback;
    style->embedRef = embed;
    style->embedRefCon = refCon;
    style->embedMatchValue = matchValue;
    // One character of the run covers 1 + 1 = 2 bytes, the opening and closing placeholder.
    // kxApplyEmbedStyle replaces this with a value for its range.
    style->extraBytesPerChar = 1;
    style->embedUniqueId = kxNewUniqueID(document->docRef);
    AttributeWord(*style, StyleAttribute::overlayStyle) = overlayStyleId;

    // Sent once the style is filled and before it is applied, with the style's address as first
    // argument, so the callback can still adjust it.
    SendToEmbed(embedCallback, document, embed, EmbedMessage::prepare, matchValue, reinterpret_cast<intptr_t>(style),
                0);

    if (styleMask != nullptr) {
        StyleProcs& procs = styleMask->procs;
        MarkWhole(&procs.installProc);
        MarkWhole(&procs.drawProc);
        MarkWhole(&procs.insertionStyleProc);
        MarkWhole(&procs.measureProc);
        MarkWhole(&procs.addNotifyProc);
        MarkWhole(&procs.removeNotifyProc);
        MarkWhole(&procs.clickProc);
        MarkWhole(&procs.charInfoProc);
        if (ownActivate) MarkWhole(&procs.activateProc);
        MarkWhole(&styleMask->embedCallback);
        MarkWhole(&styleMask->embedRef);
        MarkWhole(&styleMask->embedRefCon);
        MarkWhole(&styleMask->embedMatchValue);
        MarkWhole(&styleMask->embedUniqueId);
        MarkWhole(&styleMask->extraBytesPerChar);
        // All flag bits are selected, so the flags cleared above are cleared in the target too,
        // not just the new ones set.
        MarkWhole(&styleMask->flags);
        AttributeWord(*styleMask, StyleAttribute::overlayStyle) = -1;
    }
    return type;
}

// Looks for the first style in the document with the same overlay style whose embed is this one or
// equals it. Answers that embed, which stays the document's, or null with `prepared` untouched.
EmbedRef kxFindEqualEmbed(DocumentRef document, EmbedRef embed, StyleInfo* prepared) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const int16_t overlay = AttributeWord(*prepared, StyleAttribute::overlayStyle);
    EmbedRecord* const wanted = UseRecord<EmbedRecord>(embed);
    EmbedRef found = nullptr;
    const std::span styles = UseRecords<StyleInfo>(record->styles);
    for (const StyleInfo& style : styles) {
        if (style.embedRef == nullptr || AttributeWord(style, StyleAttribute::overlayStyle) != overlay) continue;
        // The same ref needs no comparison, and its record is already in use as `wanted`.
        bool equal = style.embedRef == embed;
        if (!equal) {
            EmbedRecord* const candidate = UseRecord<EmbedRecord>(style.embedRef);
            equal = EmbedsEqual(candidate, wanted);
            UnuseMemory(style.embedRef);
        }
        if (!equal) continue;
        // The whole style record found replaces the prepared one, its callback, match value and
        // unique ID included.
        found = style.embedRef;
        *prepared = style;
        break;
    }
    UnuseMemory(record->styles);
    UnuseMemory(embed);
    UnuseMemory(document);
    return found;
}

// Inserts the embed as two placeholder bytes in place of any selection and answers what kxInsert
// answers. The document takes the embed over: when an equal one is found for a shareable embed,
// the ref passed in may be disposed of here, so the caller must not go on using it.
extern "C" int16_t kxInsertEmbedRef(DocumentRef document, EmbedRef embed, int32_t offset, int16_t overlayStyleId,
                                    EmbedCallback callback, HostValue matchValue, DrawMode mode) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    if (record->rangeCount != 0) kxDelete(document, nullptr, DrawMode::none);
    // Pinned after the deletion, so the offset counts in the text that is left: with 5 of 20 bytes
    // deleted, an offset of 18 becomes 15.
    const int32_t position = kxPinOffset(record, offset);
    StyleInfo style{};
    StyleInfo styleMask{};
    FontInfo font{};
    FontInfo fontMask{};
    kxPrepareEmbedStyle(record, position, embed, overlayStyleId, callback, matchValue, &style, &styleMask, &font,
                        &fontMask, 1);
    bool shared = false;
    // The use taken in this test is given back in both branches, before kxFindEqualEmbed takes its
    // own.
    if (Has(FlagsOfEmbed(UseRecord<EmbedRecord>(embed)->typeAndFlags), EmbedFlags::share)) {
        UnuseMemory(embed);
        const EmbedRef found = kxFindEqualEmbed(document, embed, &style);
        if (found != nullptr) {
            shared = true;
            // The found record's uses are counted by the style records that carry it, as the add notifications
            // raise them; a use raised here would stand for no holder and the record would never be freed.
            style.procs.insertionStyleProc = &EmbedFirstInsertionProc;
            // The ref given may be the very record found, which the document holds.
            if (found != embed) kxDisposeEmbedRef(embed);
        }
    } else {
        UnuseMemory(embed);
    }
    // Font and style are set without drawing and before the bytes go in, so that kxInsert places
    // them with the embed's format and does the only drawing.
    kxSetFontInfo(document, nullptr, &font, &fontMask, DrawMode::none);
    kxSetStyleInfo(document, nullptr, &style, &styleMask, DrawMode::none);
    kxInvalidateCharLocsRange(record, record->insertionOffset, record->insertionOffset + 2);
    static constexpr uint8_t placeholder[2] = {embedOpenByte, embedCloseByte};
    const int16_t answer = kxInsert(document, placeholder, 2, currentPosition, InsertMode::data, 0, mode);
    if (shared) kxRefreshInsertionStyle(record);
    UnuseMemory(document);
    return answer;
}

// Lays the embed's style over existing text without inserting anything; a null range means the
// selection. The font is left alone, and the answer is always 0.
int16_t kxApplyEmbedStyle(DocumentRef document, EmbedRef embed, const OffsetPair* range, int16_t overlayStyleId,
                          EmbedCallback callback, HostValue matchValue, DrawMode mode) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    OffsetPair pair{};
    if (range != nullptr) {
        // The ends may come in either order and lie outside the text: {12, 3} in a text of 10
        // bytes becomes {3, 10}.
        pair = {std::clamp(std::min(range->begin, range->end), 0, record->textLength),
                std::clamp(std::max(range->begin, range->end), 0, record->textLength)};
    } else {
        // Read before kxPrepareEmbedStyle, which moves the insertion point to the start of the
        // range; the pair is therefore also passed on explicitly below.
        kxGetSelection(document, &pair.begin, &pair.end);
    }
    StyleInfo style{};
    StyleInfo styleMask{};
    kxPrepareEmbedStyle(record, pair.begin, embed, overlayStyleId, callback, matchValue, &style, &styleMask, nullptr,
                        nullptr, 0);
    const int32_t length = pair.end - pair.begin;
    // The range counts as a single character: 8 bytes give 7 extra ones, and an empty range gives
    // 0.
    style.extraBytesPerChar = static_cast<uint16_t>(std::max(length - 1, 0));
    style.flags |= StyleFlags::embedOverRange;
    UnuseMemory(document);
    kxSetStyleInfo(document, &pair, &style, &styleMask, mode);
    return 0;
}

// Has the embed at the offset measured again after a change to it, and redraws its two bytes
// unless the mode is none. The style is installed anew only when a run starts exactly at the
// offset.
void kxRefreshEmbedStyle(DocumentRef document, int32_t offset, EmbedRecord* embed, DrawMode mode) {
    (void)embed;
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    kxInvalidateText(document, offset, offset + 2);
    const FormatRun* const run = kxFindStyleRun(record, offset, nullptr);
    const bool startsHere = run->offset == offset;
    // Copied out first, because `run` points into the style runs, which are released on the next
    // line.
    const uint16_t index = run->index;
    UnuseMemory(record->styleRuns);
    if (startsHere) {
        const std::span styles = UseRecords<StyleInfo>(record->styles);
        if (index < styles.size()) {
            StyleInfo& style = styles[index];
            // Marks the stored metrics as out of date before the install procedure is called
            // directly.
            Clear(style.flags, StyleFlags::embedInstalled);
            const std::span fonts = UseRecords<FontInfo>(record->fonts);
            // A font index outside the table falls back to the first font: with 3 fonts, both -1
            // and 3 give 0. The table must therefore hold at least one.
            const size_t fontIndex = style.fontIndex >= 0 && static_cast<size_t>(style.fontIndex) < fonts.size()
                                         ? static_cast<size_t>(style.fontIndex)
                                         : 0;
            EmbedStyleInstallProc(record, &style, &fonts[fontIndex]);
            UnuseMemory(record->fonts);
        }
        UnuseMemory(record->styles);
    }
    if (mode != DrawMode::none) {
        kxRedrawChangedText(record, offset, offset + 2, false, mode == DrawMode::update ? DrawMode::offscreen : mode);
    }
    UnuseMemory(document);
}

// Changes the record only, without measuring or drawing. Styles that carry this embed share the
// record, so the new border and colours apply to all of them; kxRefreshEmbedStyle brings a place
// in the text up to date.
void kxSetEmbedBorder(EmbedRef embed, uint32_t border, ColorRef borderColor, ColorRef fillColor, int16_t firstWord) {
    EmbedRecord* const record = UseRecord<EmbedRecord>(embed);
    record->border = border;
    record->borderColor = borderColor;
    record->fillColor = fillColor;
    record->typeData.picture.firstWord = firstWord;
    UnuseMemory(embed);
}

}  // namespace kx
