/*
 * Turns a style's attribute words and the document's nesting state into what is drawn: a size,
 * changed text, a run length or line bits. The attribute tests go through IsOn, where a nonzero
 * word counts as on. The size depends on the depth found by walking the document's nested texts
 * outwards, and the case change writes into the document's one scratch block. Blocks are put in
 * use only while they are read or written, and each is released before its function returns.
 */
#include "platform/windows/style_routines.h"

#include <algorithm>
#include <span>

#include "memory/geometry.h"
#include "memory/records.h"

namespace kx {
namespace {

constexpr Fixed defaultPointSize = ToFixed(12);
constexpr int32_t twelfths = 12;

bool IsOn(const StyleInfo* style, StyleAttribute attribute) {
    return AttributeWord(*style, attribute) != 0;
}

// The largest relative size a shrinking style keeps at each nesting depth.
int32_t ShrinkCap(int32_t depth) {
    // The caps are in twelfths: the first level keeps the full size, the second 10/12, and the
    // third and deeper ones 9/12. Depth 0 would also get 9, so the caller leaves the cap out
    // there.
    if (depth == 1) return 12;
    if (depth == 2) return 10;
    return 9;
}

}  // namespace

// Zero means unset for both the size and the relative size. A style with neither word set returns
// early, without the depth walk. For example, size 0 with nestedShrink at depth 2 starts from 12
// points and 12 twelfths, is capped to 10, and draws at 10 points.
Fixed kxStylePointSize(DocumentRecord* document, const StyleInfo* style) {
    const Fixed size = style->pointSize == 0 ? defaultPointSize : style->pointSize;
    int32_t relative = AttributeWord(*style, StyleAttribute::relativeSize);
    const bool shrinks = IsOn(style, StyleAttribute::nestedShrink);
    if (relative == 0 && !shrinks) return size;
    if (relative == 0) relative = twelfths;
    if (shrinks) {
        const int32_t depth = kxNestingDepth(document);
        // The cap only lowers: a style already at 8 twelfths stays at 8 at depth 3, where the cap
        // is 9.
        if (depth > 0) relative = std::min(relative, ShrinkCap(depth));
    }
    return FixedMul(FixedRatio(relative, twelfths), size);
}

int32_t kxNestingDepth(DocumentRecord* document) {
    int32_t depth = 0;
    for (NestedTextRef text = document->currentNestedText; text != nullptr;) {
        const NestedTextContext* context = UseRecord<NestedTextContext>(text);
        if (!Has(context->flags, NestedTextFlags::transparent)) ++depth;
        // The link outwards is copied while the context is still in use, because the next line
        // gives the block up. A transparent text adds nothing to the depth, but the walk still
        // goes on through it.
        const NestedTextRef enclosing = context->enclosingText;
        UnuseMemory(text);
        text = enclosing;
    }
    return depth;
}

MemoryRef kxCaseTransformText(DocumentRecord* document, const StyleInfo* style, const uint8_t* text, int32_t length) {
    if (Has(style->flags, StyleFlags::noCaseTransform)) return nullptr;
    const bool lower = IsOn(style, StyleAttribute::lowerCase);
    if (!IsOn(style, StyleAttribute::allCaps) && !lower && !IsOn(style, StyleAttribute::smallCaps)) return nullptr;
    const MemoryRef scratch = document->scratchText;
    SetMemorySize(scratch, length);
    // A refused growth comes back when no failure frame catches it; the text is then drawn unchanged.
    if (GetMemorySize(scratch) != length) return nullptr;
    // Lower case wins when several attributes are set; allCaps and smallCaps both give capitals.
    CopyChangeCase(text, length, static_cast<uint8_t*>(UseMemory(scratch)), lower ? 0 : 1);
    UnuseMemory(scratch);
    return scratch;
}

// Only the ASCII letters change, by 32: 'a' (97) becomes 'A' (65). Other bytes, those above 127
// included, pass through as they are. Each byte is read before its place is written, so source and
// destination may be the same buffer.
void CopyChangeCase(const uint8_t* source, int32_t count, uint8_t* destination, Bool16 upper) {
    constexpr uint8_t caseBit = 'a' - 'A';
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = source[i];
        if (upper != 0 && byte >= 'a' && byte <= 'z') {
            destination[i] = byte - caseBit;
        } else if (upper == 0 && byte >= 'A' && byte <= 'Z') {
            destination[i] = byte + caseBit;
        } else {
            destination[i] = byte;
        }
    }
}

int32_t CountSameCaseRun(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t, int32_t length,
                         CharClass* caseBit) {
    const StyleCharInfoProc charInfo = walk->style->procs.charInfoProc;
    const auto classAt = [&](int32_t index) {
        return charInfo(document, walk, text, -1, 0, length, index, CharClass::upperCase);
    };
    // The guard keeps the procedure from being asked about a byte of an empty text. With a
    // procedure that marks capitals, "abCD" gives 2 and an empty class.
    const CharClass first = length > 0 ? classAt(0) : CharClass{};
    *caseBit = first;
    int32_t count = 0;
    while (count < length && classAt(count) == first) ++count;
    return count;
}

// The fallback to a plain underline applies only when no other line was chosen. With
// engineUnderline set, wordUnderline alone becomes a plain underline, but wordUnderline with
// overline gives the overline alone. An underline attribute without engineUnderline or an embed
// adds no bit.
LineKinds LineDecorationBits(const StyleInfo* effective, const StyleInfo* run) {
    const bool embedRun = run->embedRef != nullptr;
    const bool engine = Has(effective->flags, StyleFlags::engineUnderline) || embedRun;
    LineKinds kinds{};
    if (IsOn(effective, StyleAttribute::doubleUnderline)) kinds = kinds | LineKinds::doubleUnderline;
    if (IsOn(effective, StyleAttribute::dottedUnderline)) kinds = kinds | LineKinds::dotted;
    if (IsOn(effective, StyleAttribute::wordUnderline) && !engine) kinds = kinds | LineKinds::wordUnderline;
    if (IsOn(effective, StyleAttribute::overline)) kinds = kinds | LineKinds::overline;
    if (kinds == LineKinds{} && engine) {
        // An embed run is asked for its own underline words, not those of the effective style.
        const StyleInfo* source = embedRun ? run : effective;
        if (IsOn(source, StyleAttribute::underline) || IsOn(source, StyleAttribute::wordUnderline))
            kinds = LineKinds::underline;
    }
    return kinds;
}

Bool16 ColorsEqual(const EngineColor* first, const EngineColor* second) {
    return first->red == second->red && first->green == second->green && first->blue == second->blue ? 1 : 0;
}

Bool16 kxIsBackgroundColor(const EngineGlobals* globals, const EngineColor* color) {
    return ColorsEqual(color, &globals->defaultBackColor2);
}

// The bit is shifted within 32 bits, so styleAttributeCount must not exceed 32. Any nonzero word
// sets its bit, so a word of 1 comes back from MaskToBooleans as 0xFFFF, which reads as -1 in its
// signed field.
uint32_t BooleansToMask(const StyleInfo* style) {
    uint32_t mask = 0;
    for (int i = 0; i < styleAttributeCount; ++i)
        if (style->styles[i] != 0) mask |= uint32_t{1} << i;
    return mask;
}

void MaskToBooleans(uint32_t mask, StyleInfo* style) {
    for (int i = 0; i < styleAttributeCount; ++i)
        style->styles[i] = (mask >> i & 1) != 0 ? static_cast<int16_t>(0xFFFF) : int16_t{0};
}

uint16_t CountByteInBlock(const TextBlock* block, uint8_t byte) {
    const std::span bytes = UseRecords<uint8_t>(block->textRef);
    // The count is finished before the block is released, since the span points into it. The cast
    // then keeps the low 16 bits: 65536 matches answer 0.
    const auto count = std::ranges::count(bytes, byte);
    UnuseMemory(block->textRef);
    return static_cast<uint16_t>(count);
}

}  // namespace kx
