// The reader of HTML input.
#pragma once

#include <cstdint>

#include "formats/filter/import_filter.h"

namespace kx {

struct HtmlAttribute;

class HtmlImportFilter : public ImportFilter {
public:
    HtmlImportFilter();
    FailureCode Verify() override;
    FailureCode BeginImport() override;
    Bool16 ReadChunk() override;
    FailureCode EndImport() override;
    void FinishImport() override;
    // Asked first for every tag of the four tag lists (`list` 1 to 4, `index` the tag's 1-based place, negated for
    // an end tag); non-zero means the tag was handled. This class answers 0.
    virtual int16_t PreHandleTag(int16_t list, int16_t index, HtmlAttribute* attributes, int32_t count);
    // Asked for a tag in none of the lists: `name` points at the tag's name (followed by a space), `rest` at the
    // text after it. Non-zero means a derived reader knows the tag; the run is then only cut there. This class
    // answers 0.
    virtual int16_t HandleUnknownTag(const char* name, const char* rest, Bool16 isEnd);
};

}  // namespace kx
