// The RTF style sheet: each definition is read with the ordinary character and paragraph words applied to a
// fresh set of formats, and at its ";" becomes a named style of the document.
#include "formats/rtf/stylesheet.h"

#include <cstring>
#include <span>

#include "document/formats/named_styles.h"
#include "document/formats/par_info.h"
#include "document/formats/runs.h"
#include "memory/growth.h"
#include "memory/records.h"

namespace kx {
namespace {

constexpr int32_t styleNameCapacity = 63;

// Appends a zeroed entry to the work list and answers its 1-based index.
int32_t AppendStyleEntry(MemoryRef workList) {
    const int32_t count = GetMemorySize(workList);
    ReserveRecords(workList, count + 1);
    AppendMemory(workList, 1, true);
    UnuseMemory(workList);
    return count + 1;
}

}  // namespace

RtfStyleEntry* FindStyleEntry(MemoryRef workList, int16_t styleNumber) {
    const int32_t count = GetMemorySize(workList);
    if (count == 0) return nullptr;
    auto* const entries = static_cast<RtfStyleEntry*>(UseMemory(workList));
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].styleNumber == styleNumber) return &entries[i];
    }
    UnuseMemory(workList);
    return nullptr;
}

// Puts the reader's formats back to those a definition starts from.
static void StartDefinition(RtfImportFilter& reader) {
    std::memset(&reader.styleDef, 0, sizeof reader.styleDef);
    reader.styleNameLength = 0;
    std::memset(&reader.parMask, 0xFF, sizeof reader.parMask);
    reader.style = reader.DefaultStyleAt12();
    reader.paragraph = reader.globals->defaultPar;
    reader.styleDef.paragraph = reader.globals->defaultPar;
    reader.styleDef.style = reader.style;
    const auto* const fonts = static_cast<const FontInfo*>(UseMemory(reader.documentRecord->fonts));
    reader.font = fonts[0];
    UnuseMemory(reader.documentRecord->fonts);
}

Bool16 RtfImportFilter::StyleSheetWord(int16_t index, int16_t parameter) {
    if (static_cast<RtfDocumentWord>(index) == RtfDocumentWord::stylesheet) {
        // A style sheet inside the style sheet would restart the count of its braces: it is read as part of
        // the one already open.
        if (InStyleSheet()) return 0;
        styleEntry = AppendStyleEntry(run.workList);
        styleSheetDepth = 1;
        StartDefinition(*this);
        return 0;
    }
    if (static_cast<RtfDocumentWord>(index) != RtfDocumentWord::sbasedon || !InStyleSheet()) return 0;
    // Only a definition already added can be inherited from; the one being read is not yet a named style.
    int32_t basedOn = 0;
    const int32_t count = GetMemorySize(run.workList);
    const auto* const entries = static_cast<const RtfStyleEntry*>(UseMemory(run.workList));
    for (int32_t i = 0; i < count && basedOn == 0; ++i) {
        if (entries[i].styleNumber == parameter && entries[i].namedStyleIndex != 0) {
            basedOn = entries[i].namedStyleIndex;
        }
    }
    UnuseMemory(run.workList);
    if (basedOn == 0) return 0;
    ParInfo inherited{};
    kxGetNamedStyle(document, static_cast<int16_t>(basedOn), nullptr, nullptr, &inherited);
    ApplyMaskedWords(&paragraph, &inherited, &parMask, parCompareBytes);
    return 0;
}

void RtfImportFilter::SetStyleNumber(int16_t number) {
    if (!InStyleSheet()) return;
    auto* const entries = static_cast<RtfStyleEntry*>(UseMemory(run.workList));
    entries[styleEntry - 1].styleNumber = number;
    UnuseMemory(run.workList);
    styleDef.styleNumber = number;
}

void RtfImportFilter::ResetStyleSheetStyle() {
    style = DefaultStyleAt12();
}

void RtfImportFilter::EndStyleEntry() {
    if (styleNameLength > 0) {
        styleDef.style = style;
        styleDef.font = font;
        styleDef.paragraph = paragraph;
        const bool withRecords = Has(importFlags, ImportFlag::namedStyles);
        if (withRecords && FontInDocument(&styleDef.font) == 0) {
            MapFont(&styleDef.font, sourceCharSet, CharSetKind::engine);
        }
        const int16_t named =
            kxAddNamedStyle(document, styleDef.name, withRecords ? &styleDef.style : nullptr,
                            withRecords ? &styleDef.font : nullptr, withRecords ? &styleDef.paragraph : nullptr);
        auto* const entries = static_cast<RtfStyleEntry*>(UseMemory(run.workList));
        entries[styleEntry - 1].namedStyleIndex = named;
        UnuseMemory(run.workList);
        if (styleDef.styleNumber == 0) {
            // The default paragraph takes the format of style 0, but keeps the uses it already has.
            auto* const pars = static_cast<ParInfo*>(UseMemory(documentRecord->pars));
            const int32_t uses = pars[0].useCount;
            if (!defaultReplaced) replacedDefault = pars[0];
            defaultReplaced = true;
            pars[0] = styleDef.paragraph;
            pars[0].useCount = uses;
            UnuseMemory(documentRecord->pars);
            documentRecord->currentNamedStyle = static_cast<int16_t>(named - 1);
        }
        styleEntry = AppendStyleEntry(run.workList);
    }
    StartDefinition(*this);
}

void RtfImportFilter::EndStyleSheet() {
    int32_t count = GetMemorySize(run.workList);
    if (styleNameLength == 0 && count > 0) --count;
    SetMemorySize(run.workList, count);
    styleEntry = 0;
    styleSheetDepth = 0;
    if (!defaultReplaced) return;
    defaultReplaced = false;
    // Text still in the default paragraph follows the new default, as it would after \pard; so do the
    // paragraphs that the open groups give back when they close.
    ParInfo newDefault{};
    kxGetParRecord(document, 0, &newDefault);
    auto follow = [&](ParInfo& par) {
        if (std::memcmp(&par, &replacedDefault, static_cast<size_t>(parCompareBytes)) == 0) par = newDefault;
    };
    follow(paragraph);
    WithRecords<RtfGroupRecord>(groupStack, [&](std::span<RtfGroupRecord> groups) {
        for (RtfGroupRecord& group : groups) follow(group.paragraph);
    });
}

static_assert(sizeof(RtfStyleDefinition::name) == styleNameCapacity + 1);

}  // namespace kx
