// Format detection and the verifiers of the formats a host may hand over. The three import entries are
// exported: see kxtext/import.h.
#pragma once

#include "formats/html/tokenizer.h"
#include "kxtext/import.h"
#include "kxtext/io.h"

namespace kx {

// The format of the input at `position`: the first verifier that accepts it (the engine's own file, RTF, GIF,
// HTML), else plain text. A null procedure reads the file handle `source`. The read position is put back.
FilterFormat kxDetectFormat(HostValue source, FilterIOProc proc, int32_t position);
// none when the input at `position` is of the format, else badFormat (also when the read fails). Each reads
// through the procedure (the file handle `source` for null) and seeks back to `position`.
FailureCode kxVerifyRtfFile(HostValue source, FilterIOProc proc, int32_t position);
FailureCode kxVerifyGifFile(HostValue source, FilterIOProc proc, int32_t position);
FailureCode kxVerifyHtmlFile(HostValue source, FilterIOProc proc, int32_t position);

// The HTML reader of kxXimportFile and kxXpaste: tags whose names begin with "div" or "span" (case ignored) are
// known tags that only end the current run.
class HostHtmlImportFilter : public HtmlImportFilter {
public:
    int16_t HandleUnknownTag(const char* name, const char* rest, Bool16 isEnd) override;
};

}  // namespace kx
