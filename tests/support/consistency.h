// Checks that hold after every edit of a document, and a fixture with one fresh document per test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "support/engine_fixture.h"

namespace kx::testing {

// The text of the current text, read through its blocks.
std::string DocumentText(DocumentRef document);

// The style index in force at each byte of the text, read from the style runs.
std::basic_string<uint16_t> StyleIndexes(DocumentRef document);

// The paragraph index in force at each byte of the text, read from the paragraph runs.
std::basic_string<uint16_t> ParIndexes(DocumentRef document);

// Adds a failure for each broken rule: the blocks tile the text (the first starts at 0, each starts where the
// one before ends, the last ends at the text length, each holds as many bytes as it covers, only a lone block is
// empty); both run lists are sorted, start at 0 and end with a terminator at the text length plus 2; and each
// style and paragraph record's use count equals the real runs that use it, those of nested texts included (record 0
// holds one more). `where` names the step.
void ExpectConsistent(DocumentRef document, const std::string& where);

// The engine started, and one document made for each test and disposed of after it.
class DocumentFixture : public EngineFixture {
protected:
    void StartEngine() override;
    void StopEngine() override;
    void SetUp() override;
    void TearDown() override;

    DocumentRecord* Record() { return static_cast<DocumentRecord*>(UseMemory(document)); }
    void Release() { UnuseMemory(document); }

    // kxInsert in data mode without drawing.
    void Insert(const std::string& bytes, int32_t position);
    void Delete(int32_t begin, int32_t end);
    // A new nested text holding `bytes`, its mark inserted at `offset` without drawing; a failure is reported.
    NestedTextRef InsertNestedText(int32_t offset, const std::string& bytes);

    EngineGlobals globals{};
    DocumentRef document = nullptr;
};

}  // namespace kx::testing
