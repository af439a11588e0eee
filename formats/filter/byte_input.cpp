// The readers' byte input (a buffer over the I/O procedure, look-ahead, replay, recording, saved positions and
// scanning) and their text output into the run.
#include "formats/filter/byte_input.h"

#include <algorithm>
#include <cstring>

#include "formats/filter/import_filter.h"
#include "formats/filter/import_state.h"
#include "memory/blocks.h"
#include "memory/growth.h"
#include "memory/records.h"
#include "platform/windows/unicode.h"

namespace kx {

namespace {

// The longest string ScanFor compares.
constexpr int32_t scanWindow = 32;

uint8_t LowerAscii(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// Pairs of bytes in the byte order of the mark become their characters' low bytes; an odd last byte is dropped.
int32_t NarrowCharacters(uint8_t* bytes, int32_t count, uint16_t byteOrder) {
    const int32_t characters = count / 2;
    const int32_t low = byteOrder == byteOrderBigEndian ? 1 : 0;
    for (int32_t i = 0; i < characters; ++i) bytes[i] = bytes[2 * i + low];
    return characters;
}

void AppendByte(MemoryRef block, uint8_t byte) {
    ReserveRecords(block, GetMemorySize(block) + 1);
    *static_cast<uint8_t*>(AppendMemory(block, 1, false)) = byte;
    UnuseMemory(block);
}

// A scan string as it is compared: at most scanWindow bytes, capitals lowered unless case counts.
struct ScanString {
    uint8_t bytes[scanWindow];
    int32_t length = 0;

    ScanString(const char* text, bool caseSensitive) {
        if (text == nullptr) return;
        while (length < scanWindow && text[length] != '\0') {
            const auto c = static_cast<uint8_t>(text[length]);
            bytes[length++] = caseSensitive ? c : LowerAscii(c);
        }
    }
};

// The last bytes taken, newest last.
struct ScanHistory {
    uint8_t bytes[scanWindow] = {};
    int32_t taken = 0;

    void Take(uint8_t byte) {
        bytes[taken % scanWindow] = byte;
        ++taken;
    }
    bool EndsWith(const ScanString& s) const {
        if (s.length == 0 || s.length > taken) return false;
        for (int32_t i = 0; i < s.length; ++i) {
            if (bytes[(taken - s.length + i) % scanWindow] != s.bytes[i]) return false;
        }
        return true;
    }
};

}  // namespace

FailureCode ReadInputBlock(uint8_t* buffer, int32_t* count, int32_t* position, int32_t end, FilterIOProc proc,
                           HostValue refCon, uint16_t* byteOrder) {
    const int32_t remaining = end - *position;
    if (*count > remaining) *count = std::max(remaining, 0);
    if (*count <= 0) {
        *count = 0;
        return FailureCode::none;
    }
    const FailureCode result = proc(buffer, FilterIOVerb::ioTransfer, position, count, refCon);
    if (result != FailureCode::none) {
        *count = 0;
        return result;
    }
    if (*byteOrder == byteOrderUnknown) {
        const uint16_t mark = *count >= 2 ? static_cast<uint16_t>(buffer[0] | buffer[1] << 8) : byteOrderNone;
        if (mark == byteOrderLittleEndian || mark == byteOrderBigEndian) {
            *count -= 2;
            std::memmove(buffer, buffer + 2, static_cast<size_t>(*count));
            *byteOrder = mark;
        } else {
            *byteOrder = byteOrderNone;
        }
    }
    if (*byteOrder != byteOrderNone) *count = NarrowCharacters(buffer, *count, *byteOrder);
    return FailureCode::none;
}

Bool16 BytesEqual(const uint8_t* a, const uint8_t* b, int32_t count) {
    if (count <= 0) return 0;
    return std::memcmp(a, b, static_cast<size_t>(count)) == 0 ? 1 : 0;
}

namespace {

// A replay whose bytes are all taken goes.
void EndUsedUpReplay(ImportFilter* filter) {
    if (filter->replayRef == nullptr || filter->replayCount > 0) return;
    filter->replayRef = DisposeMemory(filter->replayRef);
    filter->replayCursor = nullptr;
    filter->replayCount = 0;
}

// Fills the buffer from `at`: the bytes of the source's first block are read again after its byte-order mark.
// A read that fails leaves the buffer empty, so that the input ends there.
FailureCode RefillBuffer(ImportFilter* filter, int32_t at) {
    if (filter->buffer == nullptr) return FailureCode::none;
    const bool unicode =
        filter->byteOrderState == byteOrderLittleEndian || filter->byteOrderState == byteOrderBigEndian;
    if (unicode && at == filter->startPosition) at += 2;
    filter->bufferPosition = at;
    filter->position = at;
    filter->bufferCount = filter->readBufferSize;
    filter->bufferIndex = 0;
    const FailureCode result =
        ReadInputBlock(filter->buffer, &filter->bufferCount, &filter->position, filter->endPosition, filter->ioProc,
                       filter->refCon, &filter->byteOrderState);
    if (result != FailureCode::none) {
        filter->bufferCount = 0;
        filter->ioResult = result;
    }
    return result;
}

}  // namespace

FailureCode ImportFilter::ReadByte(uint8_t* byte) {
    if (buffer == nullptr || bufferIndex >= bufferCount) {
        *byte = 0;
        return FailureCode::ioFailed;
    }
    *byte = buffer[bufferIndex++];
    ++bytesConsumed;
    if (recordRef != nullptr) AppendByte(recordRef, *byte);
    if (bufferIndex == bufferCount && position < endPosition) {
        // A refill that fails ends the input after this byte; its code stays in ioResult.
        RefillBuffer(this, position);
    }
    previousRead = lastRead;
    lastRead = *byte;
    return FailureCode::none;
}

FailureCode ImportFilter::GetByte(uint8_t* byte) {
    if (replayRef == nullptr) return ReadByte(byte);
    *byte = *replayCursor++;
    ++replayConsumed;
    if (--replayCount <= 0) {
        DisposeMemory(replayRef);
        replayRef = nullptr;
        replayCursor = nullptr;
        replayCount = 0;
    }
    previousRead = lastRead;
    lastRead = *byte;
    return FailureCode::none;
}

uint8_t ImportFilter::PeekByte() {
    if (replayRef != nullptr) return *replayCursor;
    if (buffer == nullptr || bufferIndex >= bufferCount) return 0;
    return buffer[bufferIndex];
}

FailureCode ImportFilter::ScanFor(const char* stop, const char* second, const char* third, Bool16 caseSensitive) {
    const bool exact = caseSensitive != 0;
    const ScanString s1(stop, exact);
    const ScanString s2(second, exact);
    const ScanString s3(third, exact);
    if (s1.length == 0) return FailureCode::ioFailed;

    const bool replaying = replayRef != nullptr;
    const int32_t startBufferPosition = bufferPosition;
    const int32_t startIndex = bufferIndex;
    const int32_t startConsumed = bytesConsumed;
    const int32_t startRecorded = recordRef != nullptr ? GetMemorySize(recordRef) : 0;
    uint8_t* const startCursor = replayCursor;
    const int32_t startReplayConsumed = replayConsumed;
    const int32_t startReplayCount = replayCount;
    const uint16_t startLast = lastRead;
    const uint16_t startPrevious = previousRead;

    ScanHistory history;
    bool thirdSeen = false;
    while (true) {
        uint8_t byte = 0;
        if (replaying) {
            if (replayCount <= 0) break;
            byte = *replayCursor++;
            ++replayConsumed;
            --replayCount;
            previousRead = lastRead;
            lastRead = byte;
        } else if (ReadByte(&byte) != FailureCode::none) {
            break;
        }
        history.Take(exact ? byte : LowerAscii(byte));
        if (history.EndsWith(s1)) {
            EndUsedUpReplay(this);
            return FailureCode::none;
        }
        if (s3.length > 0 && !thirdSeen) thirdSeen = history.EndsWith(s3);
        if (s2.length > 0 && !thirdSeen && history.EndsWith(s2)) {
            EndUsedUpReplay(this);
            return FailureCode::none;
        }
    }

    // Not found: back to where the scan began.
    if (replaying) {
        replayCursor = startCursor;
        replayConsumed = startReplayConsumed;
        replayCount = startReplayCount;
    } else {
        if (bufferPosition != startBufferPosition || bufferCount == 0) RefillBuffer(this, startBufferPosition);
        bufferIndex = std::min(startIndex, bufferCount);
        bytesConsumed = startConsumed;
        if (recordRef != nullptr) SetMemorySize(recordRef, startRecorded);
    }
    lastRead = startLast;
    previousRead = startPrevious;
    return FailureCode::ioFailed;
}

void ImportFilter::SaveReadState(FilterReadState* state) {
    state->bufferPosition = bufferPosition;
    state->bufferIndex = bufferIndex;
    state->bytesConsumed = bytesConsumed;
    state->replayConsumed = replayConsumed;
    state->replayCount = replayCount;
    state->recordCopy = nullptr;
    state->replayCopy = nullptr;
    state->recordCopy = DuplicateNonNilMemory(recordRef);
    state->replayCopy = DuplicateNonNilMemory(replayRef);
}

void ImportFilter::RestoreReadState(FilterReadState* state) {
    if (state->bufferPosition != bufferPosition) RefillBuffer(this, state->bufferPosition);
    bufferIndex = std::clamp(state->bufferIndex, 0, std::max(bufferCount, 0));
    bytesConsumed = state->bytesConsumed;
    DisposeNonNilMemory(recordRef);
    recordRef = state->recordCopy;
    state->recordCopy = nullptr;
    DisposeNonNilMemory(replayRef);
    replayRef = nullptr;
    replayCursor = nullptr;
    replayConsumed = 0;
    replayCount = 0;
    MemoryRef replay = state->replayCopy;
    state->replayCopy = nullptr;
    if (replay == nullptr) return;
    const int32_t size = GetMemorySize(replay);
    const int32_t consumed = std::clamp(state->replayConsumed, 0, size);
    const int32_t count = std::min(state->replayCount, size - consumed);
    if (count <= 0) {
        DisposeMemory(replay);
        return;
    }
    replayRef = replay;
    replayCursor = static_cast<uint8_t*>(UseMemory(replay)) + consumed;
    replayConsumed = consumed;
    replayCount = count;
}

void ImportFilter::DisposeReadState(FilterReadState* state) {
    state->recordCopy = DisposeNonNilMemory(state->recordCopy);
    state->replayCopy = DisposeNonNilMemory(state->replayCopy);
}

void ImportFilter::ReplayBytes(MemoryRef bytes) {
    replayRef = DisposeNonNilMemory(replayRef);
    replayCursor = nullptr;
    replayConsumed = 0;
    replayCount = 0;
    MemoryRef replay = bytes;
    if (replay == nullptr) {
        replay = recordRef;
        recordRef = nullptr;
        if (replay == nullptr) return;
    }
    replayCount = GetMemorySize(replay);
    if (replayCount == 0) {
        DisposeMemory(replay);
        return;
    }
    replayRef = replay;
    replayCursor = static_cast<uint8_t*>(UseMemory(replay));
}

FailureCode ImportFilter::ReadString(uint8_t* bytes) {
    while (true) {
        const FailureCode result = GetByte(bytes);
        if (result != FailureCode::none) return result;
        if (*bytes++ == 0) return FailureCode::none;
    }
}

FailureCode ImportFilter::ReadBigEndian16(uint16_t* value) {
    uint8_t high = 0;
    uint8_t low = 0;
    *value = 0;
    FailureCode result = ReadByte(&high);
    if (result != FailureCode::none) return result;
    result = ReadByte(&low);
    *value = static_cast<uint16_t>(high << 8 | low);
    return result;
}

FailureCode ImportFilter::ReadBigEndian24(uint32_t* value) {
    *value = 0;
    for (int32_t i = 0; i < 3; ++i) {
        uint8_t byte = 0;
        const FailureCode result = ReadByte(&byte);
        if (result != FailureCode::none) return result;
        *value = *value << 8 | byte;
    }
    return FailureCode::none;
}

FailureCode ImportFilter::ReadBigEndian32(uint32_t* value) {
    uint16_t high = 0;
    uint16_t low = 0;
    *value = 0;
    FailureCode result = ReadBigEndian16(&high);
    if (result != FailureCode::none) return result;
    result = ReadBigEndian16(&low);
    *value = static_cast<uint32_t>(high) << 16 | low;
    return result;
}

FailureCode ImportFilter::ReadBytesToRef(MemoryRef bytes, int32_t count) {
    // The block is never made larger than the input can fill.
    const int64_t available =
        static_cast<int64_t>(std::max(bufferCount - bufferIndex, 0)) + std::max(endPosition - position, 0);
    const auto wanted = static_cast<int32_t>(std::clamp<int64_t>(count, 0, available));
    SetMemorySize(bytes, wanted);
    int32_t got = 0;
    FailureCode result = FailureCode::none;
    if (wanted > 0) {
        uint8_t* const first = static_cast<uint8_t*>(UseMemory(bytes));
        while (got < wanted && (result = ReadByte(first + got)) == FailureCode::none) ++got;
        UnuseMemory(bytes);
    }
    if (got < wanted) SetMemorySize(bytes, got);
    if (result == FailureCode::none && got < count) result = FailureCode::ioFailed;
    return result;
}

FailureCode ImportFilter::ReadBytes(int32_t* count, uint8_t* bytes) {
    const int32_t wanted = std::max(*count, 0);
    int32_t got = 0;
    FailureCode result = FailureCode::none;
    while (got < wanted && (result = ReadByte(bytes + got)) == FailureCode::none) ++got;
    *count = got;
    return result;
}

Bool16 ImportFilter::PutChar(uint8_t byte) {
    if (Has(filterFlags, FilterFlag::collapseSpaces) && byte == ' ' && lastPut <= 0x20) return 0;
    if (byte == 0) byte = ' ';
    // A reader that puts on after being told the run is full loses nothing outside the run's text. The block
    // changes size only through the growth below, so its size is read once a run, as the run begins.
    if (run.textLength == 0) textCapacity = std::min(textCapacity, GetMemorySize(run.text));
    const int32_t room = textCapacity;
    if (run.textLength >= room) return 1;
    *textCursor++ = byte;
    previousPut = lastPut;
    lastPut = byte;
    ++run.textLength;
    ++run.totalPut;
    if (run.textLength < room) return 0;
    if (!Has(filterFlags, FilterFlag::growText)) return 1;
    // Grows by half again (at least the usual step), so that long runs are copied a logarithmic number of times.
    const int32_t growth = std::max(filterTextGrowth, textCapacity / 2);
    // The driver holds the text in use; the growth keeps that one use.
    textCursor = static_cast<uint8_t*>(AppendMemory(run.text, growth, true));
    textCapacity = GetMemorySize(run.text);
    ReportProgress();
    return 0;
}

Bool16 ImportFilter::PutString(const char* bytes) {
    for (; *bytes != '\0'; ++bytes) {
        if (PutChar(static_cast<uint8_t>(*bytes)) != 0) return 1;
    }
    return 0;
}

int32_t ImportFilter::CurrentOffset() {
    const MemoryRef state = documentRecord != nullptr ? documentRecord->importState : nullptr;
    if (state == nullptr) return importedLength + run.textLength;
    return WithRecord<ImportState>(state, [&](ImportState* open) { return open->length + run.textLength; });
}

void ImportFilter::SavePutState() {
    savedPut = {run.textLength, run.totalPut, lastPut, previousPut};
}

void ImportFilter::RestorePutState() {
    const int32_t size = GetMemorySize(run.text);
    run.textLength = std::clamp(savedPut.textLength, 0, size);
    run.totalPut = savedPut.totalPut;
    lastPut = savedPut.lastPut;
    previousPut = savedPut.previousPut;
    // The driver holds the run's text in use; this use is released at once and only yields the address.
    textCursor = static_cast<uint8_t*>(UseMemory(run.text)) + run.textLength;
    UnuseMemory(run.text);
}

}  // namespace kx
