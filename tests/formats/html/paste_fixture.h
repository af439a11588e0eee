// A document fixture for the tests of the HTML reader that paste a whole page into an empty document and look at
// the format of single characters.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "formats/filter/import_checks.h"
#include "kxtext/import.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "support/consistency.h"
#include "support/format_probes.h"

namespace kx::testing {

class HtmlPasteFixture : public DocumentFixture {
protected:
    // Empties the document, pastes `html` into it, checks the result as any import's, and returns its text.
    std::string Paste(const std::string& html) {
        const OffsetPair all{0, 1 << 30};
        kxDelete(document, &all, DrawMode::none);
        MemoryRef data = NewMemoryFromBytes(&memory, html.data(), 1, static_cast<int32_t>(html.size()));
        const FailureCode result = kxXpaste(document, importDefaults, data, PasteKind::html);
        DisposeMemory(data);
        EXPECT_EQ(result, FailureCode::none) << html;
        ExpectImportConsistent(document, html);
        std::string text = DocumentText(document);
        Release();
        return text;
    }
    StyleInfo StyleAt(int32_t offset) { return StyleOver(document, offset); }
    ParInfo ParAt(int32_t offset) { return ParagraphAt(document, offset); }
};

}  // namespace kx::testing
