/*
 * The factory for the HTML export filter answers null, so callers must expect none.
 */
#include "formats/html/tokenizer.h"
#include "formats/html/writer_frame.h"

namespace kx {

ExportFilter* NewHtmlExportFilter() {
    return nullptr;
}

}  // namespace kx
