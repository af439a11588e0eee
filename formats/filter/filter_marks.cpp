// The readers' notes on the imported text, the named-style pass after an import, and small shared routines.
#include "formats/filter/filter_marks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#include "document/formats/named_styles.h"
#include "document/formats/par_info.h"
#include "document/formats/style_walk.h"
#include "document/text/blocks.h"
#include "formats/filter/import_filter.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/growth.h"
#include "memory/records.h"
#include "platform/windows/fonts.h"

namespace kx {

namespace {

int32_t BoundedLength(const char* text, int32_t maximum) {
    int32_t length = 0;
    while (length < maximum && text[length] != '\0') ++length;
    return length;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Paragraphs in a row that must be linked to one named style: from the first's start to the last's end.
struct NamedStyleNote {
    int32_t begin;
    int32_t end;
    int32_t namedStyleIndex;
    int32_t parId;
};

// The offset after the first paragraph end at or after `from`, crossing blocks; the text length when none follows.
int32_t NextParagraphStart(DocumentRecord* document, int32_t from, uint8_t paragraphEnd) {
    int32_t offset = from;
    while (offset < document->textLength) {
        const TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
        const TextBlock found = *block;
        UnuseMemory(document->textBlocks);
        if (found.textRef == nullptr || found.endOffset <= offset) break;
        const int32_t next = WithRecords<uint8_t>(found.textRef, [&](std::span<uint8_t> text) {
            const auto end = std::min<int32_t>(found.endOffset - found.startOffset, static_cast<int32_t>(text.size()));
            for (int32_t i = offset - found.startOffset; i < end; ++i) {
                if (text[static_cast<size_t>(i)] == paragraphEnd) return found.startOffset + i + 1;
            }
            return -1;
        });
        if (next >= 0) return next;
        offset = found.endOffset;
    }
    return document->textLength;
}

// One pass over the paragraphs: `work` gets the start and end of each, the named style of its first byte, that named
// style's entry, and whether the paragraph is linked to it already. Paragraphs whose first byte has no named
// style are passed over.
template <typename Work>
void WalkNamedStyleParagraphs(DocumentRecord* document, Work&& work) {
    const auto paragraphEnd = static_cast<uint8_t>(document->globals->paragraphEndChar);
    StyleWalk walk;
    kxPrepareStyleWalk(document, 0, &walk, 1);
    const FailureCode failure = Try(document->globals->memGlobals, [&] {
        const int32_t length = document->textLength;
        int32_t start = 0;
        do {
            kxSetWalkStyle(&walk, start);
            const int32_t named = walk.style->namedStyleIndex;
            NamedStyle entry{};
            const bool known = named > 0 && named <= 0x7FFF &&
                               kxGetNamedStyleRecord(document->docRef, static_cast<int16_t>(named), &entry) != 0;
            const bool linked = known && walk.par->namedStyleIndex == named && std::abs(walk.par->parId) == entry.parId;
            const int32_t next = NextParagraphStart(document, start, paragraphEnd);
            work(start, next, known ? named : 0, entry, linked);
            start = next;
        } while (start < length);
    });
    kxPrepareStyleWalk(document, 0, nullptr, 1);
    if (failure != FailureCode::none) RaiseFailure(document->globals->memGlobals, failure, 0);
}

template <typename T>
void AppendRecord(MemoryRef list, const T& record) {
    ReserveRecords(list, GetMemorySize(list) + 1);
    *static_cast<T*>(AppendMemory(list, 1, false)) = record;
    UnuseMemory(list);
}

// Every named style that a paragraph is to be linked to but has no paragraph id gets the same new one: a
// paragraph record made from the globals' default. Made outside the walk, which holds the paragraph table.
void GiveNamedStylesParIds(DocumentRecord* document, MemoryRef indexes) {
    WalkNamedStyleParagraphs(document, [&](int32_t, int32_t, int32_t named, const NamedStyle& entry, bool linked) {
        if (named != 0 && !linked && entry.parId == 0) AppendRecord<int32_t>(indexes, named);
    });
    if (GetMemorySize(indexes) == 0) return;
    const int16_t id = kxNewParRecord(document->docRef, &document->globals->defaultPar);
    const std::span wanting = UseRecords<int32_t>(indexes);
    WithRecords<NamedStyle>(document->namedStyles, [&](std::span<NamedStyle> entries) {
        for (const int32_t index : wanting) entries[static_cast<size_t>(index - 1)].parId = id;
    });
    UnuseMemory(indexes);
}

}  // namespace

Bool16 MarkNamesEqual(const char* recordName, const char* name) {
    if (name == nullptr) return recordName[0] == '\0' ? 1 : 0;
    return std::strcmp(recordName, name) == 0 ? 1 : 0;
}

void kxAddFilterMark(DocumentRef document, MemoryRef markList, int16_t type, int32_t begin, int32_t end,
                     HostValue refCon, const char* name, Bool16 unique) {
    const int32_t length = name == nullptr ? 0 : BoundedLength(name, markNameLength);
    FilterMarkRecord mark{};
    mark.type = type;
    mark.refCon = refCon;
    mark.document = document;
    mark.begin = begin;
    mark.end = end;
    if (length > 0) std::memcpy(mark.name, name, static_cast<size_t>(length));
    if (unique != 0) {
        // Compared with the name as it would be kept, so that a long name is noted once too.
        const bool present = WithRecords<FilterMarkRecord>(markList, [&](std::span<FilterMarkRecord> marks) {
            return std::ranges::any_of(marks, [&](const FilterMarkRecord& other) {
                return other.type == mark.type && MarkNamesEqual(other.name, mark.name) != 0;
            });
        });
        if (present) return;
    }
    ReserveRecords(markList, GetMemorySize(markList) + 1);
    *static_cast<FilterMarkRecord*>(AppendMemory(markList, 1, false)) = mark;
    UnuseMemory(markList);
}

void ImportFilter::AddMark(int16_t type, int32_t begin, int32_t end, const char* name, Bool16 unique) {
    const DocumentRef owner = targetDocument != nullptr ? targetDocument : document;
    kxAddFilterMark(owner, markList, type, begin, end, markRefCon, name, unique);
}

void kxLinkParagraphsToNamedStyles(DocumentRecord* document, int32_t done, int32_t total) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    MemoryRef indexes = nullptr;
    MemoryRef notes = nullptr;
    const FailureCode failure = Try(memory, [&] {
        indexes = kxAllocateNewRef(memory, sizeof(int32_t), 0, 16, 0);
        notes = kxAllocateNewRef(memory, sizeof(NamedStyleNote), 0, 16, 0);
        GiveNamedStylesParIds(document, indexes);
        WalkNamedStyleParagraphs(document, [&](int32_t start, int32_t end, int32_t named, const NamedStyle& entry,
                                               bool linked) {
            document->procs.progressProc(document, ProgressKind::read, done, total);
            if (named == 0 || linked) return;
            // Paragraphs in a row that go to the same named style are set in one step.
            const int32_t count = GetMemorySize(notes);
            if (count > 0) {
                auto* const last = static_cast<NamedStyleNote*>(UseMemoryRecord(notes, count - 1, 0, true));
                const bool joins = last->end == start && last->namedStyleIndex == named && last->parId == entry.parId;
                if (joins) last->end = end;
                UnuseMemory(notes);
                if (joins) return;
            }
            AppendRecord<NamedStyleNote>(notes, {start, end, named, entry.parId});
        });
        const int32_t count = GetMemorySize(notes);
        for (int32_t i = 0; i < count; ++i) {
            NamedStyleNote note;
            GetMemoryRecord(notes, i, &note);
            ParInfo format{};
            ParInfo mask{};
            format.parId = -note.parId;
            format.namedStyleIndex = note.namedStyleIndex;
            std::memset(&mask.parId, 0xFF, sizeof mask.parId);
            std::memset(&mask.namedStyleIndex, 0xFF, sizeof mask.namedStyleIndex);
            // Up to the last byte of the last paragraph, so that the one after it is not taken in.
            const OffsetPair range{note.begin, std::max(note.begin, note.end - 1)};
            kxSetParInfoTableAware(document->docRef, &range, &format, &mask, 0, DrawMode::none);
        }
    });
    DisposeNonNilMemory(indexes);
    DisposeNonNilMemory(notes);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

Bool16 ExtensionEquals(const char* a, const char* b, int16_t count) {
    if (count <= 0) return 0;
    for (int16_t i = 0; i < count; ++i) {
        if (b[i] == '\0' || LowerAscii(a[i]) != LowerAscii(b[i])) return 0;
    }
    return b[count] == '\0' ? 1 : 0;
}

int16_t ReplaceFileExtension(char* name, const char* extension, int16_t length, int16_t* baseLength, const char* list) {
    const auto nameLength = static_cast<int32_t>(std::strlen(name));
    if (baseLength != nullptr) *baseLength = static_cast<int16_t>(nameLength);
    const char* const dot = std::strrchr(name, '.');
    if (dot != nullptr && ExtensionEquals(extension, dot, length) != 0) {
        if (baseLength != nullptr) *baseLength = static_cast<int16_t>(dot - name);
        return static_cast<int16_t>(nameLength);
    }
    int32_t at = nameLength;
    if (dot != nullptr) {
        bool replace = list == nullptr;
        if (!replace) {
            // The name's extension must begin one of the list's entries.
            const auto ownLength = static_cast<int32_t>(std::strlen(dot));
            for (const char* entry = std::strchr(list, '.'); entry != nullptr && !replace;
                 entry = std::strchr(entry + 1, '.')) {
                int32_t i = 0;
                while (i < ownLength && entry[i] != '\0' && LowerAscii(entry[i]) == LowerAscii(dot[i])) ++i;
                replace = i == ownLength;
            }
        }
        if (replace) at = static_cast<int32_t>(dot - name);
    }
    if (baseLength != nullptr) *baseLength = static_cast<int16_t>(at);
    std::memcpy(name + at, extension, static_cast<size_t>(std::max<int16_t>(length, 0)));
    name[at + std::max<int16_t>(length, 0)] = '\0';
    return static_cast<int16_t>(at + std::max<int16_t>(length, 0));
}

int16_t LimitTailLength(char* text, int16_t length, int16_t maximum, char separator) {
    if (length <= maximum) return length;
    int32_t tailStart = 0;
    for (int32_t i = length - 1; i >= 0; --i) {
        if (text[i] == separator) {
            tailStart = i + 1;
            break;
        }
    }
    if (length - tailStart <= maximum) return length;
    std::memset(text + tailStart + maximum, 0, static_cast<size_t>(length - tailStart - maximum));
    return static_cast<int16_t>(tailStart + maximum);
}

int16_t kxFilterPointsToPixels(DocumentRef document, int16_t points) {
    return static_cast<int16_t>(WholePart(kxPointsToPixels(document, ToFixed(points))));
}

int16_t kxFilterPixelsToPoints(DocumentRef document, int16_t pixels) {
    return static_cast<int16_t>(WholePart(kxPixelsToPoints(document, ToFixed(pixels))));
}

HostValue kxGetTextReadRefCon(DocumentRef document) {
    return WithRecord<DocumentRecord>(document, [](DocumentRecord* record) { return record->textReadRefCon; });
}

}  // namespace kx
