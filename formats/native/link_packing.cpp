#include "formats/native/link_packing.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "formats/native/pack.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {

namespace {

// File versions at which the fields after the styles appeared.
constexpr int32_t versionLinkIds = 0x2000F;
constexpr int32_t versionLocalLink = 0x20010;
constexpr int32_t versionSpareLong = 0x30002;

// Where a list ends: past the text, so that no offset of the text reaches it.
constexpr int32_t terminatorDistance = 2;
// Every record holds at least its two offsets.
constexpr int32_t leastRecordBytes = 4;

// The link's text and its length, without the terminating zero.
const char* LinkText(const HyperlinkRecord& link, int32_t* length) {
    if (link.longText != nullptr) {
        const auto* const text = static_cast<const char*>(UseMemory(link.longText));
        *length = static_cast<int32_t>(strnlen(text, static_cast<size_t>(GetByteSize(link.longText))));
        return text;
    }
    *length = static_cast<int32_t>(strnlen(link.text, inlineLinkTextSize));
    return link.text;
}

void PackLink(PackStream* stream, const HyperlinkRecord& link) {
    PackNumber(stream, PackKind::number32, link.startOffset);
    PackNumber(stream, PackKind::number32, link.endOffset);
    for (const int16_t style : {link.currentStyle, link.normalStyle, link.activeStyle, link.visitedStyle}) {
        PackNumber(stream, PackKind::number16, style);
    }
    PackNumber(stream, PackKind::number32, link.linkId);
    PackNumber(stream, PackKind::number32, static_cast<int32_t>(link.linkType));
    PackNumber(stream, PackKind::number32, static_cast<int32_t>(link.localLink));
    PackNumber(stream, PackKind::number32, link.spareLong);
    int32_t length = 0;
    const char* const text = LinkText(link, &length);
    PackNumber(stream, PackKind::number32, length);
    PackBytes(stream, text, length);
    if (link.longText != nullptr) UnuseMemory(link.longText);
}

// The text of a record: inline below the inline size, else in a new block under the current memory id.
void UnpackLinkText(PackStream* stream, HyperlinkRecord* link) {
    const int32_t declared = UnpackNumber(stream);
    int32_t length = 0;
    UnpackPeekBytes(stream, &length);
    if (declared == 0 || length == 0) return;
    if (length < inlineLinkTextSize) {
        UnpackBytesMax(stream, link->text, inlineLinkTextSize - 1);
        return;
    }
    MemoryGlobals* const memory = GetMemoryGlobals(stream->buffer);
    link->longText = kxAllocateNewRef(memory, 1, length + 1, 0, true);
    UnpackBytesMax(stream, UseMemory(link->longText), length);
    UnuseMemory(link->longText);
}

void UnpackLink(DocumentRecord* document, PackStream* stream, HyperlinkProc callback, HyperlinkRecord* link) {
    const int32_t v = document->recordVersion;
    link->startOffset = UnpackNumber(stream);
    link->endOffset = UnpackNumber(stream);
    link->callback = callback;
    link->currentStyle = static_cast<int16_t>(UnpackNumber(stream));
    link->normalStyle = static_cast<int16_t>(UnpackNumber(stream));
    link->activeStyle = static_cast<int16_t>(UnpackNumber(stream));
    link->visitedStyle = static_cast<int16_t>(UnpackNumber(stream));
    if (v >= versionLinkIds) {
        link->linkId = UnpackNumber(stream);
        link->linkType = static_cast<LinkType>(UnpackNumber(stream));
    }
    if (v >= versionLocalLink) link->localLink = static_cast<LinkDestination>(UnpackNumber(stream));
    if (v >= versionSpareLong) link->spareLong = UnpackNumber(stream);
    UnpackLinkText(stream, link);
}

// Frees the long texts of the records; the list keeps its size.
void DisposeLinkTexts(MemoryRef links) {
    WithRecords<HyperlinkRecord>(links, [](std::span<HyperlinkRecord> records) {
        for (HyperlinkRecord& link : records) link.longText = DisposeNonNilMemory(link.longText);
    });
}

// Settles each link in place with `settle`, which answers whether the link stays; those that stay move to the
// front in their order, and the others' long texts are freed. Answers how many stayed.
template <typename Settle>
size_t KeepLinks(std::span<HyperlinkRecord> links, Settle settle) {
    size_t kept = 0;
    for (HyperlinkRecord& link : links) {
        if (!settle(link)) {
            link.longText = DisposeNonNilMemory(link.longText);
            continue;
        }
        links[kept++] = link;
    }
    return kept;
}

// Pulls each range inside 0..`end`, begin not after end. A link that this leaves empty covered no text of the
// file it was read into and goes; one the file itself gave empty at a place in the text stays, as an anchor
// made on an empty run does.
size_t ClampLinks(std::span<HyperlinkRecord> links, int32_t end) {
    return KeepLinks(links, [end](HyperlinkRecord& link) {
        const int32_t start = std::clamp(link.startOffset, 0, end);
        const int32_t stop = std::clamp(link.endOffset, start, end);
        const bool moved = start != link.startOffset || stop != link.endOffset;
        link.startOffset = start;
        link.endOffset = stop;
        return start < stop || !moved;
    });
}

// Links sorted by start no longer overlap once each begins where the links before it end at the furthest: their
// ends then rise, as the searches of the list take them to. A link that lies wholly inside an earlier one is
// left with nothing and goes; an empty link sits before a longer one that starts with it.
size_t SeparateLinks(std::span<HyperlinkRecord> links) {
    std::ranges::stable_sort(links, {}, [](const HyperlinkRecord& link) {
        return std::pair{link.startOffset, link.endOffset};
    });
    return KeepLinks(links, [reach = int32_t{0}](HyperlinkRecord& link) mutable {
        if (link.startOffset < reach && link.endOffset <= reach) return false;
        link.startOffset = std::max(link.startOffset, reach);
        reach = link.endOffset;
        return true;
    });
}

}  // namespace

void SettleLinkList(MemoryRef links, int32_t textLength, HyperlinkProc callback) {
    if (links == nullptr) return;
    if (GetMemorySize(links) == 0) {
        AppendMemory(links, 1, true);
        UnuseMemory(links);
    }
    const int32_t end = std::max(textLength, 0);
    size_t kept = 0;
    WithRecords<HyperlinkRecord>(links, [&](std::span<HyperlinkRecord> records) {
        std::span body = records.first(records.size() - 1);
        body = body.first(ClampLinks(body, end));
        body = body.first(SeparateLinks(body));
        for (HyperlinkRecord& link : body) link.text[inlineLinkTextSize - 1] = 0;
        kept = body.size();
        HyperlinkRecord& terminator = records[kept];
        terminator = records.back();
        terminator.startOffset = end + terminatorDistance;
        terminator.endOffset = end + terminatorDistance;
        if (terminator.callback == nullptr) terminator.callback = callback;
    });
    // Shrinking keeps the storage, so it cannot fail.
    SetMemorySize(links, static_cast<int32_t>(kept) + 1);
}

int32_t PackLinkList(PackStream* stream, MemoryRef links, int32_t* byteCount) {
    if (links == nullptr) return 0;
    int32_t count = 0;
    WithRecords<HyperlinkRecord>(links, [&](std::span<HyperlinkRecord> records) {
        for (const HyperlinkRecord& link : records) PackLink(stream, link);
        count = static_cast<int32_t>(records.size());
    });
    if (byteCount != nullptr) *byteCount += GetByteSize(links);
    return count;
}

void UnpackLinkList(DocumentRecord* document, PackStream* stream, HyperlinkProc callback, int32_t count,
                    MemoryRef links, int32_t textLength) {
    if (links == nullptr) return;
    DisposeLinkTexts(links);
    const bool fits = UnpackCountFits(stream, count, leastRecordBytes);
    SetMemorySize(links, fits ? count : 0);
    WithRecords<HyperlinkRecord>(
        links, [](std::span<HyperlinkRecord> records) { std::ranges::fill(records, HyperlinkRecord{}); });
    if (!fits) {
        SettleLinkList(links, textLength, callback);
        RaiseFailure(document->globals->memGlobals, FailureCode::badFormat, 0);
        return;
    }
    MemoryGlobals* const memory = document->globals->memGlobals;
    const std::span records = UseRecords<HyperlinkRecord>(links);
    const FailureCode failure = Try(memory, [&] {
        for (HyperlinkRecord& link : records) {
            link.callback = callback;
            if (UnpackHasData(stream)) UnpackLink(document, stream, callback, &link);
        }
    });
    UnuseMemory(links);
    SettleLinkList(links, textLength, callback);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

}  // namespace kx
