#include "formats/filter/buffered_output.h"

#include <cstring>

#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr uint8_t firstPlainByte = 0x20;
constexpr uint8_t lastPlainByte = 0x7A;
constexpr char hexDigits[] = "0123456789abcdef";
constexpr int32_t longestString = 32767;

}  // namespace

void ExportFilter::PutByte(uint8_t byte) {
    outputBuffer[outputCount] = byte;
    lastByteSpecial = byte < firstPlainByte || byte > lastPlainByte ? 1 : 0;
    ++outputCount;
    ++totalPut;
    if (outputCount < outputCapacity) return;
    if (patching == 0) {
        FlushOutput();
        return;
    }
    UnuseMemory(outputRef);
    outputBuffer = nullptr;
    outputCapacity += exportBufferGrowth;
    SetMemorySize(outputRef, outputCapacity);
    outputBuffer = static_cast<uint8_t*>(UseMemory(outputRef));
}

void ExportFilter::PutChar(uint8_t byte) {
    PutByte(byte);
}

void ExportFilter::PutBytes(const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) PutChar(bytes[i]);
}

void ExportFilter::PutMemory(MemoryRef bytes) {
    const int32_t count = GetByteSize(bytes);
    // Putting can write out and raise; the block is given back before each byte is put.
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = static_cast<const uint8_t*>(UseMemory(bytes))[i];
        UnuseMemory(bytes);
        PutByte(byte);
    }
}

void ExportFilter::PutStringBetween(const char* string, uint8_t before, uint8_t after) {
    if (before != 0) PutChar(before);
    for (int32_t i = 0; i < longestString && string[i] != 0; ++i) PutChar(static_cast<uint8_t>(string[i]));
    if (after != 0) PutChar(after);
}

void ExportFilter::PutString(const char* string, uint8_t before, uint8_t after) {
    PutStringBetween(string, before, after);
}

void ExportFilter::PutCString(const char* string) {
    PutStringBetween(string, 0, 0);
    PutByte(0);
}

void ExportFilter::PutWord(uint16_t value) {
    PutByte(static_cast<uint8_t>(value >> 8));
    PutByte(static_cast<uint8_t>(value));
}

void ExportFilter::Put24(uint32_t value) {
    PutByte(static_cast<uint8_t>(value >> 16));
    PutByte(static_cast<uint8_t>(value >> 8));
    PutByte(static_cast<uint8_t>(value));
}

void ExportFilter::PutThreeBytes(uint32_t value) {
    Put24(value);
}

void ExportFilter::PutLong(uint32_t value) {
    PutWord(static_cast<uint16_t>(value >> 16));
    PutWord(static_cast<uint16_t>(value));
}

void ExportFilter::PutDecimal(uint16_t value, Bool16 asUnsigned) {
    int32_t left = value;
    if (asUnsigned == 0 && static_cast<int16_t>(value) < 0) {
        PutChar('-');
        left = -static_cast<int32_t>(static_cast<int16_t>(value));
    }
    bool started = false;
    for (const int32_t power : {10000, 1000, 100, 10}) {
        const int32_t digit = left / power;
        left -= digit * power;
        if (digit != 0) started = true;
        if (started) PutChar(static_cast<uint8_t>('0' + digit));
    }
    PutChar(static_cast<uint8_t>('0' + left));
}

void ExportFilter::PutHexByte(uint8_t byte) {
    PutChar(static_cast<uint8_t>(hexDigits[byte >> 4]));
    PutChar(static_cast<uint8_t>(hexDigits[byte & 0xF]));
}

void ExportFilter::PutByteAt(uint8_t byte, int32_t index) {
    outputBuffer[index] = byte;
}

void ExportFilter::PutWordAt(uint16_t value, int32_t index) {
    PutByteAt(static_cast<uint8_t>(value >> 8), index);
    PutByteAt(static_cast<uint8_t>(value), index + 1);
}

void ExportFilter::PutLongAt(uint32_t value, int32_t index) {
    PutWordAt(static_cast<uint16_t>(value >> 16), index);
    PutWordAt(static_cast<uint16_t>(value), index + 2);
}

void ExportFilter::FlushOutput() {
    if (outputCount == 0 || patching != 0) return;
    int32_t count = outputCount;
    const FailureCode code = ioProc(outputBuffer, FilterIOVerb::ioTransfer, &position, &count, refCon);
    // The first failure of the export is the one kept.
    if (result == FailureCode::none) result = code;
    outputCount = 0;
    if (code != FailureCode::none) RaiseFailure(globals->memGlobals, code, 0);
}

void ExportFilter::BeginPatching() {
    if (patching != 0) return;
    FlushOutput();
    patching = 1;
}

void ExportFilter::EndPatching() {
    if (patching == 0) return;
    patching = 0;
    FlushOutput();
    if (outputCapacity <= exportBufferSize) return;
    UnuseMemory(outputRef);
    outputBuffer = nullptr;
    outputCapacity = exportBufferSize;
    SetMemorySize(outputRef, outputCapacity);
    outputBuffer = static_cast<uint8_t*>(UseMemory(outputRef));
}

}  // namespace kx
