// The style procedures that embed styles carry.
#include <algorithm>
#include <cstring>
#include <span>

#include "document/embeds/embeds.h"
#include "document/embeds/pictures.h"
#include "kxtext/engine.h"
#include "kxtext/memory.h"
#include "kxtext/try.h"
#include "layout/page_areas.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "platform/windows/char_classes.h"
#include "platform/windows/draw_text.h"
#include "platform/windows/gdi_draw.h"
#include "platform/windows/measure.h"

namespace kx {

namespace {

// The bytes of a text embed as measuring and drawing take them: the whole text for a text embed, for a textData
// embed what its callback answers, at most the low word of userValue.
int32_t TextEmbedLength(DocumentRecord* document, StyleInfo* style, EmbedRecord* embed, std::span<const char> text) {
    // The cap keeps the length inside an int16_t, which EmbedStyleDrawProc relies on when it
    // narrows the result for the engine's draw procedure. A stored text of 40000 bytes is measured
    // and drawn as 32767.
    const auto available = static_cast<int32_t>(std::min<size_t>(text.size(), 32767));
    if (TypeOfEmbed(embed->typeAndFlags) != EmbedType::textData) return available;
    // The limit holds for what the callback is offered and for what is accepted back. With a low
    // word of 10, 6 bytes stored and an answer of 9, the callback is told 6 and the clamp returns
    // 6; a negative answer becomes 0.
    const int32_t most = embed->userValue & 0xFFFF;
    embed->callbackStyle = style;
    embed->matchValue = style->embedMatchValue;
    const EmbedCallback callback = style->embedCallback != nullptr ? style->embedCallback : &kxDefaultEmbedCallback;
    const HostValue answer = callback(document, embed, EmbedType::textData, EmbedMessage::text, style->embedMatchValue,
                                      reinterpret_cast<intptr_t>(text.data()), std::min(most, available));
    embed->callbackStyle = nullptr;
    return static_cast<int32_t>(std::clamp<HostValue>(answer, 0, std::min(most, available)));
}

// The width of a text embed's text in the run's style, measured by the engine's own procedure into a block of
// positions, since the text may be longer than the run.
int32_t MeasureEmbedText(DocumentRecord* document, StyleWalk* walk, const char* text, int32_t length, RunPlace place,
                         int32_t textOffset, int16_t scalingCode) {
    if (length <= 0) return 0;
    MemoryGlobals* const memory = document->globals->memGlobals;
    // One position more than there are bytes, because the width is read as positions[length] -
    // positions[0]. If no block comes back, the text counts as 0 wide.
    const MemoryRef positionsRef = kxAllocateNewRef(memory, sizeof(int32_t), length + 1, 0, true);
    if (positionsRef == nullptr) return 0;
    int32_t width = 0;
    // A failure while measuring is held back so that the block can be freed before it is raised
    // again. It may have skipped the UnuseMemory in the body, hence the UnuseAllMemory that
    // follows.
    const FailureCode failure = Try(memory, [&] {
        int32_t* const positions = UseRecords<int32_t>(positionsRef).data();
        kxDefaultStyleMeasureProc(document, walk, reinterpret_cast<const uint8_t*>(text), length, 0, place, positions,
                                  nullptr, 0, textOffset, scalingCode, 0);
        width = positions[length] - positions[0];
        UnuseMemory(positionsRef);
    });
    UnuseAllMemory(positionsRef);
    DisposeMemory(positionsRef);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
    return width;
}

// The device width of the blanks that end the run's own bytes, classed one byte at a time.
int32_t TrailingBlanksWidth(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t count,
                            int32_t textOffset) {
    StyleInfo* const style = walk->style;
    const uint16_t unit = style->extraBytesPerChar;
    style->extraBytesPerChar = 0;
    int32_t first = count;
    // Walks back from the end, leaving first at the start of the blank tail. For two letters and
    // two blanks count is 4, first stops at 2 and the last two bytes are measured.
    while (first > 0 &&
           Has(kxDefaultStyleCharInfoProc(document, walk, text, textOffset, 0, count, first - 1, CharClass::blank),
               CharClass::blank)) {
        --first;
    }
    style->extraBytesPerChar = unit;
    if (first == count) return 0;
    return DeviceStringWidth(&document->device, text + first, count - first);
}

// No content: nothing sizes the embed and it holds no data.
bool EmbedIsEmpty(const EmbedRecord* embed) {
    return embed->width == 0 && embed->data.block == nullptr;
}

}  // namespace

// The default install procedure runs first and may overwrite the metrics, which is why the earlier
// ones are read before it. A style without an embed keeps what that procedure set, and so does one
// whose embed is sizedByLine.
void EmbedStyleInstallProc(DocumentRecord* document, StyleInfo* style, FontInfo* font) {
    const bool installed = Has(style->flags, StyleFlags::embedInstalled);
    const int16_t keptAscent = style->ascent;
    const int16_t keptDescent = style->descent;
    const int16_t keptLeading = style->leading;
    document->globals->defaultStyle.procs.installProc(document, style, font);
    if (style->embedRef == nullptr) return;
    EmbedRecord* const embed = UseRecord<EmbedRecord>(style->embedRef);
    const EmbedFlags flags = FlagsOfEmbed(embed->typeAndFlags);
    if (!Has(flags, EmbedFlags::sizedByLine)) {
        if (installed) {
            // Once set, the metrics stay: working them out again from the record they changed would move the
            // object at each format change.
            style->ascent = keptAscent;
            style->descent = keptDescent;
            style->leading = keptLeading;
        } else {
            const int32_t height = embed->height;
            int32_t ascent = style->ascent;
            int32_t descent = 0;  // every placement below sets it
            // The first flag that matches decides. With a font ascent of 12, keepFontAscent turns
            // a height of 20 into a descent of 8 and a height of 10 into -2; centredOnBaseline
            // splits a height of 30 into 15 and 15; onBaseline gives a height of 20 an ascent of
            // 20 and no descent.
            if (Has(flags, EmbedFlags::keepFontAscent)) {
                descent = height - ascent;
            } else if (Has(flags, EmbedFlags::centredOnBaseline)) {
                descent = height / 2;
                ascent = std::max(ascent, descent);
            } else if (Has(flags, EmbedFlags::onBaseline)) {
                descent = 0;
                ascent = std::max(ascent, height);
            } else {
                // Without a placement flag the record's own descent divides the height. For a
                // height of 20, a descent of 4, insets of 1 above and 2 below and a leading of 3,
                // the ascent is 20 - 4 + 1 = 17 and the descent 2 + 4 - 3 = 3.
                ascent = height - embed->descent + embed->insets.top;
                descent = embed->insets.bottom + embed->descent - style->leading;
            }
            style->ascent = static_cast<int16_t>(std::clamp(ascent, -32768, 32767));
            style->descent = static_cast<int16_t>(std::clamp(descent, -32768, 32767));
            // Drawing places the frame by the record's descent, so it has to match the style's.
            // This also changes an input of the sum above: with those numbers a second pass would
            // start from 3 instead of 4, which the embedInstalled flag prevents.
            embed->descent = style->descent;
        }
    }
    style->flags |= StyleFlags::embedInstalled;
    UnuseMemory(style->embedRef);
}

// Gives the run the embed's width in place of the widths of its bytes. In mode 2 positions
// receives count advances; in other modes it needs room for count + 1 running positions, which
// start from the value the caller left in positions[0].
void EmbedStyleMeasureProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t count,
                           int16_t extraWidth, RunPlace place, int32_t* positions, uint16_t* types, int16_t mode,
                           int32_t textOffset, int16_t scalingCode, int16_t endCode) {
    if (count <= 0) return;
    if (types != nullptr) std::fill_n(types, count, uint16_t{0});
    StyleInfo* const style = walk->style;
    if (style->embedRef == nullptr) return;
    const EmbedRef ref = style->embedRef;
    EmbedRecord* const embed = UseRecord<EmbedRecord>(ref);
    const EmbedType type = TypeOfEmbed(embed->typeAndFlags);
    int32_t width = embed->width;
    if (type == EmbedType::bullet) {
        // A bullet's height is written to the record at each measuring, so drawing finds the
        // current value there.
        embed->height = document->globals->fivePointsInPixels;
        width = embed->height + 5;
    } else if (IsTextEmbedType(type)) {
        const std::span<const char> stored = UseEmbedText(embed);
        const int32_t length = TextEmbedLength(document, style, embed, stored);
        width = MeasureEmbedText(document, walk, stored.data(), length, place, textOffset, scalingCode);
        ReleaseEmbedText(embed);
        if (length > 0 && Has(FlagsOfEmbed(embed->typeAndFlags), EmbedFlags::widthTakesTrailingBlanks)) {
            width += TrailingBlanksWidth(document, walk, text, count, textOffset);
        }
    }
    if (mode != 1) {
        MeasureRecord record{walk, text, count, extraWidth, positions, types, scalingCode, mode, textOffset, endCode};
        embed->callbackStyle = style;
        embed->matchValue = style->embedMatchValue;
        const EmbedCallback callback = style->embedCallback != nullptr ? style->embedCallback : &kxDefaultEmbedCallback;
        callback(document, embed, type, EmbedMessage::measure, style->embedMatchValue,
                 reinterpret_cast<intptr_t>(&record), 0);
        embed->callbackStyle = nullptr;
    }
    // An embed with neither width nor data still takes up room in the line. The value goes into
    // the record too, so at the next measuring its width is no longer 0 and this step is passed
    // over.
    if (embed->emptyWidth != 0 && EmbedIsEmpty(embed) && width < embed->emptyWidth) {
        width = embed->emptyWidth;
        embed->width = width;
    }
    int32_t advance = width;
    if (embed->minWidth != 0 && embed->minWidth > advance) advance = embed->minWidth;
    // A run can hold the embed several times, each unit taking extraBytesPerChar + 1 bytes. For 4
    // bytes, an extra of 1, an advance of 11 and insets of 1 and 1, there are 2 units of 13 and
    // the total is 26. The 64-bit product is clamped before it is narrowed.
    const int64_t units = count / (static_cast<int32_t>(style->extraBytesPerChar) + 1);
    const int64_t total64 = (int64_t{advance} + embed->insets.left + embed->insets.right) * units;
    const auto total = static_cast<int32_t>(std::clamp<int64_t>(total64, -0x3FFFFFFF, 0x3FFFFFFF));
    UnuseMemory(ref);
    // The division drops the remainder: 26 over 4 bytes gives steps of 6. In mode 2 the advances
    // become 6, 6, 6 and 8; otherwise the positions lie 0, 6, 12 and 18 past first and the closing
    // one 26 past it, so the full width is exact either way.
    const int32_t step = total / count;
    if (mode == 2) {
        // Advances: the last byte takes what the even steps leave over.
        std::fill_n(positions, count, step);
        positions[count - 1] = total - step * (count - 1);
        return;
    }
    const int32_t first = positions[0];
    for (int32_t i = 1; i < count; ++i) positions[i] = first + i * step;
    positions[count] = first + total;
}

CharClass EmbedCharInfoProc(DocumentRecord*, StyleWalk*, const uint8_t* text, int32_t, int32_t, int32_t length,
                            int32_t index, CharClass mask) {
    constexpr CharClass closing =
        CharClass::lastByte | CharClass::printable | CharClass::wordChar | CharClass::wordBreak | CharClass::breakAfter;
    constexpr CharClass opening = CharClass::firstByte | CharClass::wordBreak | CharClass::breakAfter;
    static_assert(Raw(closing) == 0x1036 && Raw(opening) == 0x0806);
    // An index outside the text is not read and counts as an opening byte, like any byte other
    // than embedCloseByte.
    const bool isClosing = index >= 0 && index < length && text[index] == embedCloseByte;
    return (isClosing ? closing : opening) & mask;
}

void EmbedStyleDrawProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset, int16_t length,
                        DrawRecord* record, int16_t extraWidth, DrawMode mode) {
    StyleInfo* const style = walk->style;
    if (style->embedRef == nullptr) return;
    const EmbedRef ref = style->embedRef;
    EmbedRecord* const embed = UseRecord<EmbedRecord>(ref);
    const EmbedType type = TypeOfEmbed(embed->typeAndFlags);
    const int32_t factor = document->device.scale.factor;
    int32_t width = embed->width;
    int32_t height = embed->height;
    int32_t descent = embed->descent;
    // The scaling works on copies, so the record keeps its unscaled sizes and repeated draws do
    // not add up.
    ScaleLong(factor, 0, &width);
    ScaleLong(factor, 0, &height);
    ScaleLong(factor, 0, &descent);
    Rectangle frame{};
    frame.left = record->pen.h + embed->insets.left;
    frame.right = frame.left + width;
    if (!Has(FlagsOfEmbed(embed->typeAndFlags), EmbedFlags::sizedByLine)) {
        // The pen stands on the baseline: with a height of 20, a descent of 5 and pen.v at 100,
        // the frame runs from 85 to 105. An embed sized by the line takes its extent from the draw
        // record instead.
        frame.top = record->pen.v - (height - descent);
        frame.bottom = frame.top + height;
    } else {
        frame.top = record->pen.v - record->aboveText;
        frame.bottom = record->pen.v + record->textHeight;
    }
    // Text embeds end here. The engine's draw procedure gets the stored text in place of the run's
    // bytes, and neither the draw message nor kxDrawTextLines follows.
    if (IsTextEmbedType(type)) {
        const std::span<const char> stored = UseEmbedText(embed);
        const int32_t textLength = TextEmbedLength(document, style, embed, stored);
        const Point start = record->pen;
        const int32_t units = std::max(length / (static_cast<int32_t>(style->extraBytesPerChar) + 1), 1);
        for (int32_t unit = 0; unit < units && textLength > 0; ++unit) {
            record->pen = start;
            kxDefaultStyleDrawProc(document, walk, reinterpret_cast<const uint8_t*>(stored.data()), 0,
                                   static_cast<int16_t>(textLength), record, extraWidth, mode);
        }
        ReleaseEmbedText(embed);
        UnuseMemory(ref);
        return;
    }
    if (type == EmbedType::linkedImage && embed->data.block != nullptr) {
        const MemoryRef imageRef = embed->data.block;
        LinkedImageRecord* const image = UseRecord<LinkedImageRecord>(imageRef);
        // A linked picture is asked for at drawing time, and just while there is no picture block
        // and loadState is 0. The use of the image record is given back before the callback
        // receives its ref.
        const bool missing = image->picture.block == nullptr && image->loadState == 0;
        UnuseMemory(imageRef);
        if (missing) {
            embed->callbackStyle = style;
            embed->matchValue = style->embedMatchValue;
            const EmbedCallback callback =
                style->embedCallback != nullptr ? style->embedCallback : &kxDefaultEmbedCallback;
            callback(document, embed, type, EmbedMessage::loadPicture, style->embedMatchValue,
                     reinterpret_cast<intptr_t>(imageRef), 0);
            embed->callbackStyle = nullptr;
        }
    }
    UnuseMemory(ref);
    SendEmbedStyleMessage(document, style, EmbedMessage::draw, reinterpret_cast<intptr_t>(&frame),
                          reinterpret_cast<intptr_t>(record));
    kxDrawTextLines(document, walk, text, offset, length, record, extraWidth, width, mode);
}

// Gives a duplicated style its own unique id and counts one more use of the embed, the use that
// EmbedStyleReleaseProc later gives back.
void EmbedStyleDuplicateProc(DocumentRecord* source, DocumentRecord* document, NotifyReason reason, MemoryRef,
                             StyleInfo* style) {
    if (reason == NotifyReason::ownStyleId || style->embedRef == nullptr) return;
    DocumentRecord* const owner = document != nullptr ? document : source;
    if (owner != nullptr) style->embedUniqueId = kxNewUniqueID(owner->docRef);
    if (reason == NotifyReason::copied || reason == NotifyReason::pasted) {
        const bool copies =
            Has(FlagsOfEmbed(UseRecord<EmbedRecord>(style->embedRef)->typeAndFlags), EmbedFlags::copyOnDuplicate);
        UnuseMemory(style->embedRef);
        if (copies) kxDuplicateStyleEmbed(owner, style, reason);
    }
    // embedRef is read afresh, since kxDuplicateStyleEmbed works on the style and may have given
    // it another embed; the use must be counted on the one it now carries.
    UseRecord<EmbedRecord>(style->embedRef)->useCount += 1;
    UnuseMemory(style->embedRef);
}

void EmbedStyleReleaseProc(DocumentRecord* document, EngineGlobals*, NotifyReason reason, MemoryRef, StyleInfo* style) {
    const EmbedRef ref = style->embedRef;
    if (ref == nullptr) return;
    EmbedRecord* const embed = UseRecord<EmbedRecord>(ref);
    // Only the use that goes from 1 to 0 frees: a record whose count is already 0 is not this style's to free.
    const bool last = embed->useCount == 1;
    if (embed->useCount > 0) embed->useCount -= 1;
    if (!last) {
        UnuseMemory(ref);
        return;
    }
    embed->callbackStyle = style;
    const EmbedCallback callback = style->embedCallback != nullptr ? style->embedCallback : &kxDefaultEmbedCallback;
    // The dispose message goes out while the record is still in use, since the callback gets a
    // pointer to it. Only then is the block freed, and embedRef is cleared so that the style does
    // not lead to freed memory.
    callback(document, embed, TypeOfEmbed(embed->typeAndFlags), EmbedMessage::dispose, style->embedMatchValue,
             static_cast<intptr_t>(reason), 0);
    embed->callbackStyle = nullptr;
    UnuseMemory(ref);
    DisposeMemory(ref);
    style->embedRef = nullptr;
}

// Accepts the candidate with its embed but swaps in EmbedPlainInsertionProc, so that the next
// insertion made with this style drops the embed.
Bool16 EmbedFirstInsertionProc(DocumentRecord*, StyleInfo* candidate, int32_t) {
    candidate->procs.insertionStyleProc = &EmbedPlainInsertionProc;
    return 1;
}

// Makes the candidate a plain text style. Replacing the whole set of procedures also replaces
// insertionStyleProc, so this step happens once.
Bool16 EmbedPlainInsertionProc(DocumentRecord* document, StyleInfo* candidate, int32_t) {
    candidate->embedRef = nullptr;
    candidate->embedRefCon = 0;
    candidate->embedUniqueId = 0;
    candidate->flags = StyleFlags::none;
    candidate->extraBytesPerChar = 0;
    AttributeWord(*candidate, StyleAttribute::overlayStyle) = 0;
    candidate->procs = document->globals->defaultStyle.procs;
    return 1;
}

HostValue EmbedStyleClickProc(DocumentRecord* document, MouseVerb verb, SelectPoint* downPoint, SelectPoint* hitPoint,
                              StyleWalk* walk, const uint8_t*, LinePoint*, SelectionModifiers modifiers, HostValue) {
    StyleInfo* const style = walk->style;
    if (style->embedRef == nullptr) return 0;
    const int32_t runStart = walk->styleRun != nullptr ? walk->styleRun->offset : downPoint->offset;
    Rectangle frame{};
    EmbedRecord* const embed = UseRecord<EmbedRecord>(style->embedRef);
    kxGetEmbedRect(document, embed, &runStart, &frame);
    UnuseMemory(style->embedRef);
    const DeviceRecord& device = document->device;
    auto toDevice = [&](const SelectPoint* point) {
        // Takes a document point into the device space in which the frame is tested: off the draw
        // origin, onto the device origin, then scaled. Point lists v before h.
        Point mouse{point->point.v - document->drawOrigin.v + device.origin.v,
                    point->point.h - document->drawOrigin.h + device.origin.h};
        ScaleLong(device.scale.factor, device.scale.origin.v, &mouse.v);
        ScaleLong(device.scale.factor, device.scale.origin.h, &mouse.h);
        return mouse;
    };
    const bool wordClick = Has(modifiers, SelectionModifiers::wordUnit);
    Point mouse{};
    // Only the press is tested against the frame. Other verbs reach the object wherever the mouse
    // is, so it can follow a drag that leaves it.
    if (verb == MouseVerb::buttonDown) {
        mouse = toDevice(downPoint);
        // Only the word modifier may come with a click that the object takes.
        const bool otherModifier = Has(modifiers, ~SelectionModifiers::wordUnit);
        if (otherModifier || !PointInRectangle(&mouse, &frame)) return 0;
    } else {
        mouse = toDevice(hitPoint);
    }
    EmbedMessage message = EmbedMessage::mouseUp;
    // The word modifier outranks the verb: with it a drag also arrives as wordClick. Without it, a
    // verb other than press or drag counts as mouseUp.
    if (wordClick) {
        message = EmbedMessage::wordClick;
    } else if (verb == MouseVerb::buttonDown) {
        message = EmbedMessage::click;
    } else if (verb == MouseVerb::drag) {
        message = EmbedMessage::mouseDrag;
    }
    EmbedClickRecord click{downPoint, hitPoint, mouse, frame, modifiers};
    const HostValue answer = SendEmbedStyleMessage(document, style, message, reinterpret_cast<intptr_t>(&click), 0);
    // The answer is also left in the flags of the first two selection points, set for nonzero and
    // cleared for 0. A press refused above leaves them as they were.
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    for (size_t i = 0; i < std::min<size_t>(points.size(), 2); ++i) {
        Assign(points[i].flags, SelectPointFlags::leftBoundaryHit, answer != 0);
    }
    UnuseMemory(document->selectPoints);
    return answer;
}

void EmbedStyleActivateProc(DocumentRecord* document, StyleInfo* style, const OffsetPair* range, const uint8_t* text,
                            int16_t activeState, int16_t deactivatedState, DrawMode mode) {
    const bool hilite = Raw(document->attributes) &
                        Raw(DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inactiveHiliteAlternate);
    // The record lives on the stack, so its address is good only until the message returns.
    EmbedActivateRecord record{style, range, text, activeState, deactivatedState, mode};
    SendEmbedStyleMessage(document, style, hilite ? EmbedMessage::activateWithHilite : EmbedMessage::activate,
                          reinterpret_cast<intptr_t>(&record), 0);
}

}  // namespace kx
