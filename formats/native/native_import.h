// The reader of the engine's own document file inside the import framework: one ReadChunk reads the whole file.
#pragma once

#include "formats/filter/import_filter.h"

namespace kx {

class NativeImportFilter : public ImportFilter {
public:
    NativeImportFilter();
    // none when the source begins with the file's signature record, else badFormat.
    FailureCode Verify() override;
    // Leaves out of the read each part of the file whose import flag is clear.
    FailureCode BeginImport() override;
    // Reads the whole file into the document (the reader's answer goes to ioResult), then gives empty tables
    // their default record, maps and prepares the fonts, installs the styles and normalises the blocks. Answers 0.
    Bool16 ReadChunk() override;
    FailureCode EndImport() override;

private:
    void MapFonts();
    void InstallStyles();
};

}  // namespace kx
