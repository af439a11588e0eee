// What the measure and draw procedures read of a style: point sizes, case changes, small-capitals pieces, line
// kinds, colours, attribute masks and byte counts.
#include <windows.h>

#include <vector>

#include "kxtext/document.h"
#include "memory/records.h"
#include "platform/windows/style_routines.h"
#include "tests/platform/text_fixture.h"

namespace kx::testing {
namespace {

// Adds chains of nested texts to the hand-built document, for the sizes that depend on nesting
// depth.
class StyleRoutinesTest : public TextFixture {
protected:
    // Makes the document's current text a nested text `depth` levels down, the innermost `transparent`.
    void Nest(int depth, bool innermostTransparent = false) {
        // The chain is built from the outermost text inwards, each new one pointing at the one
        // before. At depth 0 the loop does not run and the document's current nested text becomes
        // null.
        NestedTextRef enclosing = nullptr;
        for (int i = 0; i < depth; ++i) {
            NestedTextRef text = kxAllocateNewRef(&memory, sizeof(NestedTextContext), 1, 0, 1);
            auto* context = static_cast<NestedTextContext*>(UseMemory(text));
            context->enclosingText = enclosing;
            if (innermostTransparent && i == depth - 1) context->flags = NestedTextFlags::transparent;
            UnuseMemory(text);
            // Kept for TearDown only: a later Nest replaces the document's chain without disposing
            // of the earlier one.
            nested.push_back(text);
            enclosing = text;
        }
        document->currentNestedText = enclosing;
    }
    void TearDown() override {
        // Disposed of before the base teardown, while the engine memory they came from still
        // exists.
        for (MemoryRef text : nested) DisposeMemory(text);
        TextFixture::TearDown();
    }
    std::vector<MemoryRef> nested;
};

TEST_F(StyleRoutinesTest, PointSizeShrinksWithTheNestingDepth) {
    StyleInfo style{};
    // With no point size of its own, the style takes 6 points from relativeSize; with neither set,
    // it comes out at 12.
    AttributeWord(style, StyleAttribute::relativeSize) = 6;
    EXPECT_EQ(kxStylePointSize(document.get(), &style), ToFixed(6));
    style = StyleInfo{};
    EXPECT_EQ(kxStylePointSize(document.get(), &style), ToFixed(12));
    style.pointSize = ToFixed(24);
    AttributeWord(style, StyleAttribute::nestedShrink) = 1;
    // Ten twelfths is 0xD555 in 16.16 (truncated), so depth 2 gives 24 x 0xD555, a hair under 20 points.
    const Fixed expected[] = {ToFixed(24), ToFixed(24), 24 * 0xD555, ToFixed(18), ToFixed(18)};
    for (int depth = 0; depth <= 4; ++depth) {
        Nest(depth);
        EXPECT_EQ(kxNestingDepth(document.get()), depth);
        EXPECT_EQ(kxStylePointSize(document.get(), &style), expected[depth]) << "depth " << depth;
    }
    // Three levels are linked but only the two outer ones are counted.
    Nest(3, true);
    EXPECT_EQ(kxNestingDepth(document.get()), 2) << "a transparent nested text does not count";
}

TEST_F(StyleRoutinesTest, CaseTransformationUsesTheScratchText) {
    const uint8_t text[] = {0x61, 0x42, 0x63, 0xE9};
    StyleInfo style{};
    EXPECT_EQ(kxCaseTransformText(document.get(), &style, text, 4), nullptr) << "no case attribute";
    AttributeWord(style, StyleAttribute::smallCaps) = smallCapsDefault;
    // Captures the style by reference, so each call sees the attributes set since the last one.
    // The vector's length comes from the block's size, which checks that the scratch text is sized
    // to exactly the run.
    const auto copy = [&] {
        const MemoryRef block = kxCaseTransformText(document.get(), &style, text, 4);
        EXPECT_EQ(block, document->scratchText);
        EXPECT_EQ(GetMemoryAccess(block), 0) << "the block is not left in use";
        const auto* bytes = static_cast<const uint8_t*>(UseMemory(block));
        std::vector<uint8_t> result(bytes, bytes + GetMemorySize(block));
        UnuseMemory(block);
        return result;
    };
    // Small capitals are made from capital letters: 0x61 becomes 0x41, 0x42 is one already, and
    // 0xE9 is left as it is.
    EXPECT_EQ(copy(), (std::vector<uint8_t>{0x41, 0x42, 0x43, 0xE9}));
    // All three case attributes are now set, and lowerCase wins over allCaps and smallCaps.
    AttributeWord(style, StyleAttribute::lowerCase) = 1;
    AttributeWord(style, StyleAttribute::allCaps) = 1;
    EXPECT_EQ(copy(), (std::vector<uint8_t>{0x61, 0x62, 0x63, 0xE9}));
    // The flag overrides the attributes, which are all still set, and the null result means the
    // caller's own text is to be used.
    style.flags = StyleFlags::noCaseTransform;
    EXPECT_EQ(kxCaseTransformText(document.get(), &style, text, 4), nullptr);
}

// Without a failure frame a refused growth of the scratch text comes back; the run is then drawn as it
// stands rather than copied past the end of the block.
TEST_F(StyleRoutinesTest, CaseTransformationGivesNothingWhenTheScratchTextCannotGrow) {
    // Far more than the scratch text holds at the start of a test, so the call has to grow the
    // block.
    const std::vector<uint8_t> text(64 * 1024, 'a');
    StyleInfo style{};
    AttributeWord(style, StyleAttribute::allCaps) = 1;
    // A precondition of the test: with a frame in place the refusal would not come back as a
    // result.
    ASSERT_EQ(memory.tryFrames, nullptr);
    headless::FailAllocationAfter(0, -1);
    const MemoryRef block = kxCaseTransformText(document.get(), &style, text.data(), static_cast<int32_t>(text.size()));
    headless::StopFailingAllocations();
    // Shows that the null came from a refused allocation and not from the style having nothing to
    // change.
    EXPECT_GT(headless::RefusedAllocations(), 0);
    EXPECT_EQ(block, nullptr);
    // The same call succeeds once memory is available again, so the refusal left the scratch text
    // usable.
    EXPECT_NE(kxCaseTransformText(document.get(), &style, text.data(), static_cast<int32_t>(text.size())), nullptr);
}

TEST_F(StyleRoutinesTest, SameCaseRunsCountCapitals) {
    CharClass caseBit{};
    // The run ends at the first character of the other case: A and B are counted and c stops it.
    // The temporary from Bytes lives until the end of the statement, so its pointer is valid
    // during the call.
    EXPECT_EQ(CountSameCaseRun(document.get(), &walk, Bytes("ABc").data(), 0, 3, &caseBit), 2);
    EXPECT_EQ(caseBit, CharClass::upperCase);
    EXPECT_EQ(CountSameCaseRun(document.get(), &walk, Bytes("cA").data(), 0, 2, &caseBit), 1);
    EXPECT_EQ(caseBit, CharClass{});
    // Digits and spaces do not end a run that is not capitals, so all four characters are one
    // piece.
    EXPECT_EQ(CountSameCaseRun(document.get(), &walk, Bytes("c1 d").data(), 0, 4, &caseBit), 4);
    EXPECT_EQ(CountSameCaseRun(document.get(), &walk, Bytes("").data(), 0, 0, &caseBit), 0);
}

TEST_F(StyleRoutinesTest, LineKindsOfARun) {
    StyleInfo effective{};
    StyleInfo run{};
    AttributeWord(effective, StyleAttribute::underline) = 1;
    EXPECT_EQ(LineDecorationBits(&effective, &run), LineKinds{}) << "the window system draws a plain underline";
    // With this flag the engine draws the underline itself, so the kind is now reported.
    effective.flags = StyleFlags::engineUnderline;
    EXPECT_EQ(LineDecorationBits(&effective, &run), LineKinds::underline);
    // The double underline takes the place of the plain one, although both attributes are set.
    AttributeWord(effective, StyleAttribute::doubleUnderline) = 1;
    EXPECT_EQ(LineDecorationBits(&effective, &run), LineKinds::doubleUnderline);
    effective = StyleInfo{};
    // A word underline is reported without the engineUnderline flag and combines with an overline.
    AttributeWord(effective, StyleAttribute::wordUnderline) = 1;
    AttributeWord(effective, StyleAttribute::overline) = 1;
    EXPECT_EQ(LineDecorationBits(&effective, &run), LineKinds::wordUnderline | LineKinds::overline);
    // An embed run is underlined by the engine, from its own style.
    effective = StyleInfo{};
    // Any reference that is not null marks the run as an embed; the styles block is simply one at
    // hand. The effective style is empty here, and the run's word underline is reported as a plain
    // one.
    run.embedRef = document->styles;
    AttributeWord(run, StyleAttribute::wordUnderline) = 1;
    EXPECT_EQ(LineDecorationBits(&effective, &run), LineKinds::underline);
}

TEST_F(StyleRoutinesTest, ColoursMasksAndCounts) {
    const EngineColor white{0xFFFF, 0xFFFF, 0xFFFF, 7};
    const EngineColor grey{0x8000, 0x8000, 0x8000, 0};
    EXPECT_EQ(ColorsEqual(&white, &globals->defaultBackColor2), 1) << "the reserved word is not compared";
    EXPECT_EQ(kxIsBackgroundColor(globals.get(), &grey), 0);
    EXPECT_EQ(kxIsBackgroundColor(globals.get(), &white), 1);

    StyleInfo style{};
    style.fontIndex = 3;
    // A leftover value that must be overwritten: the mask sets all the words, not just those whose
    // bit is on.
    style.styles[5] = 9;
    // Bit 0 belongs to styles[0] and bit 31 to styles[31]. A set bit is stored as -1 and a clear
    // one as 0, and fields outside the array are left alone.
    MaskToBooleans(0x80000001u, &style);
    EXPECT_EQ(style.styles[0], -1);
    EXPECT_EQ(style.styles[31], -1);
    EXPECT_EQ(style.styles[5], 0);
    EXPECT_EQ(style.fontIndex, 3);
    EXPECT_EQ(BooleansToMask(&style), 0x80000001u);

    TextBlock block{};
    // Long enough for a count to pass 16 bits. One byte differs, which leaves 69999 of value 13,
    // and 69999 - 65536 = 4463.
    block.textRef = kxAllocateNewRef(&memory, 1, 70000, 0, 0);
    auto* bytes = static_cast<uint8_t*>(UseMemory(block.textRef));
    std::fill(bytes, bytes + 70000, uint8_t{13});
    bytes[0] = 0xFF;
    UnuseMemory(block.textRef);
    EXPECT_EQ(CountByteInBlock(&block, 13), 4463) << "69999 wraps past 65535";
    EXPECT_EQ(CountByteInBlock(&block, 0xFF), 1);
    DisposeMemory(block.textRef);
}

}  // namespace
}  // namespace kx::testing
