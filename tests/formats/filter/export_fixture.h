// A document fixture for the tests of a writer: a document written into a block and read out as bytes, a write
// procedure that fails after a given number of bytes, and the setters and getters of character formats those
// tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/filter/export_filter.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "support/consistency.h"
#include "support/format_probes.h"

namespace kx::testing {

class ExportFixture : public DocumentFixture {
protected:
    // What FailingWriteProc let through; it fails every write once `failAfter` bytes have gone out.
    static inline int32_t failAfter = 0;
    static inline std::string written;
    static FailureCode FailingWriteProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue) {
        if (verb != FilterIOVerb::ioTransfer) return FailureCode::none;
        if (static_cast<int32_t>(written.size()) + *count > failAfter) return FailureCode::ioFailed;
        written.append(static_cast<const char*>(data), static_cast<size_t>(*count));
        *position += *count;
        return FailureCode::none;
    }

    // Writes `source` (or, when `range` is given, that range of it) with `writer`, which it deletes, into a new
    // block or through `proc`, copies what reached the block to `bytes`, and returns the writer's code.
    FailureCode ExportWith(ExportFilter* writer, DocumentRef source, std::string* bytes, const int32_t* range,
                           FilterIOProc proc) {
        MemoryRef data = kxAllocateNewRef(&memory, 1, 0, 256, true);
        FailureCode code = FailureCode::none;
        const FailureCode failure = Try(&memory, [&] {
            code = writer->Begin(&globals, 0, data, proc, 0);
            if (code == FailureCode::none) {
                code =
                    writer->WriteDocument(source, range, exportAllParts | ExportFlag::crLf, range != nullptr ? 1 : 0);
            }
        });
        delete writer;
        EXPECT_EQ(failure, FailureCode::none);
        const int32_t size = GetMemorySize(data);
        if (size > 0) bytes->assign(static_cast<const char*>(UseMemory(data)), static_cast<size_t>(size));
        if (size > 0) UnuseMemory(data);
        DisposeMemory(data);
        return code;
    }

    void SetAttribute(int32_t begin, int32_t end, StyleAttribute attribute, int16_t value) {
        const OffsetPair range{begin, end};
        StyleInfo style{};
        StyleInfo mask{};
        AttributeWord(style, attribute) = value;
        AttributeWord(mask, attribute) = -1;
        kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
    }

    void SetFontName(int32_t begin, int32_t end, const std::string& name) {
        const OffsetPair range{begin, end};
        FontInfo font{};
        FontInfo mask{};
        font.name[0] = static_cast<uint8_t>(name.size());
        std::memcpy(font.name + 1, name.data(), name.size());
        mask.name[0] = 1;
        kxSetFontInfo(document, &range, &font, &mask, DrawMode::none);
    }
};

}  // namespace kx::testing
