// The writer of the engine's own file inside the export framework: the whole document (or a copy of the
// exported range) goes out in one run, through the native file writer, followed by the embed records and the
// end record.
#pragma once

#include "formats/filter/export_filter.h"

namespace kx {

class NativeExportFilter : public ExportFilter {
public:
    NativeExportFilter();
    ~NativeExportFilter() override;

    // Copies the exported range when it is not the whole text (outOfMemory when the copy fails, nothing
    // raised), and notes in the exported document which parts the file leaves out: the low 24 bits of the export
    // flags, inverted.
    FailureCode WriteHeader() override;
    // Writes the document records, the embed records and the end record at `position`; the first failing
    // write's code goes to `result` and ends the writing. Always 0: one run is the whole document.
    Bool16 WriteRun() override;
    // Frees the copy and ends the output at `position`.
    FailureCode WriteTrailer() override;

    DocumentRef copyDocument;  // the exported range, or null when the whole text is written
};

}  // namespace kx
