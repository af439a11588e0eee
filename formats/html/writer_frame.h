// The HTML writer.
#pragma once

#include "formats/filter/export_filter.h"

namespace kx {

// A new HTML writer for one export, owned by the caller (delete); null when it cannot be made.
ExportFilter* NewHtmlExportFilter();

}  // namespace kx
