// The reader of the engine's own document file inside the import framework: one ReadChunk reads the whole file.
#pragma once

#include "formats/filter/import_filter.h"

namespace kx {

class NativeImportFilter : public ImportFilter {
public:
    NativeImportFilter();
    FailureCode Verify() override;
    // Leaves out of the read each part of the file whose import flag is clear.
    FailureCode BeginImport() override;
    // Reads the whole file into the document; answers 0.
    Bool16 ReadChunk() override;
    FailureCode EndImport() override;
};

}  // namespace kx
