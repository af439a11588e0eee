// A started engine with a document, and the two things every table test does with it: insert a table and read
// the paragraph record of a row.
#pragma once

#include "document/formats/runs.h"
#include "document/tables/structure.h"
#include "kxtext/paragraph.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "support/consistency.h"

namespace kx::testing {

class TableFixture : public DocumentFixture {
protected:
    // A table of `rows` x `columns` inserted at `offset`; a `width` of 0 lets the columns share the page.
    void InsertTable(int32_t offset, int32_t columns, int32_t rows, int32_t width = 0) {
        TableDescriptor descriptor{};
        descriptor.tableColumns = columns;
        descriptor.tableColumnWidth = width;
        ASSERT_EQ(Try(&memory, [&] { kxInsertTable(document, offset, &descriptor, rows, DrawMode::none); }),
                  FailureCode::none);
    }
    // A copy of the paragraph record in force at `offset`.
    ParInfo RowAt(int32_t offset) {
        DocumentRecord* const record = Record();
        const ParInfo par = *kxUseParAtOffset(record, offset);
        UnuseMemory(record->pars);
        Release();
        return par;
    }
};

}  // namespace kx::testing
