// The plain-text reader: blocks of the source straight into the run's text, line ends folded to the paragraph
// end; and the base's end of import and embed data.
#include "formats/text/plain_text_reader.h"

#include <algorithm>
#include <span>

#include <windows.h>

#include "formats/filter/byte_input.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;

}  // namespace

Bool16 ImportFilter::ReadChunk() {
    run.textLength = 0;
    if (position >= endPosition) {
        bytesRead = position - startPosition;
        return 0;
    }
    if (position == startPosition) byteOrderState = byteOrderUnknown;
    run.filePosition = position;
    int32_t count = std::min(readBufferSize, std::min(textCapacity, GetMemorySize(run.text)));
    ioResult = ReadInputBlock(textCursor, &count, &position, endPosition, ioProc, refCon, &byteOrderState);
    run.textLength = ioResult == FailureCode::none ? count : 0;
    if (textInFile != 0 && byteOrderState != byteOrderNone && byteOrderState != byteOrderUnknown) {
        // Offsets in 16-bit text are not positions in the file: such a source is collected in memory.
        textInFile = 0;
        documentRecord->textReadRefCon = 0;
        documentRecord->textReadProc = nullptr;
    }
    if (textInFile == 0) FoldLineEnds();
    bytesRead = position - startPosition;
    return run.textLength > 0 ? 1 : 0;
}

void ImportFilter::FoldLineEnds() {
    const int32_t length = run.textLength;
    if (length <= 0) return;
    const std::span text = UseRecords<uint8_t>(run.text);
    int32_t kept = 0;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t byte = text[static_cast<size_t>(i)];
        const bool pairEnd = byte == lineFeed && lastLineEndByte == carriageReturn;
        lastLineEndByte = byte;
        if (pairEnd) continue;
        text[static_cast<size_t>(kept++)] = byte == lineFeed ? carriageReturn : byte;
    }
    UnuseMemory(run.text);
    run.textLength = kept;
}

FailureCode ImportFilter::EndImport() {
    if (documentRecord == nullptr || documentRecord->textReadRefCon == 0) return FailureCode::none;
    WithRecords<TextBlock>(documentRecord->textBlocks, [&](std::span<TextBlock> blocks) {
        for (TextBlock& block : blocks) {
            block.loadFlags = TextLoadFlags{};
            block.filePosition = startPosition + block.startOffset;
        }
    });
    return FailureCode::none;
}

HostValue ImportFilter::MakeEmbedData(MemoryRef data, EmbedType kind) {
    if (kind == EmbedType::pict) return reinterpret_cast<HostValue>(UseMemory(data));
    if (kind != EmbedType::metafile) return reinterpret_cast<HostValue>(data);
    const int32_t size = GetMemorySize(data);
    const auto* const bytes = static_cast<const BYTE*>(UseMemory(data));
    HMETAFILE metafile = size > 0 ? SetMetaFileBitsEx(static_cast<UINT>(size), bytes) : nullptr;
    UnuseMemory(data);
    // Without a metafile the block itself is answered, and stays the caller's.
    if (metafile == nullptr) return reinterpret_cast<HostValue>(data);
    DisposeMemory(data);
    return reinterpret_cast<HostValue>(metafile);
}

}  // namespace kx
