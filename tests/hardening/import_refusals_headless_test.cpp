// Small RTF files, each with the kind of picture or object that makes its own handles, imported with one
// allocation refused and every one after it, for each place in turn. Whatever is refused, the import answers
// outOfMemory or succeeds, the text is as it was or as it would be without refusals, and no block, global
// memory handle or GDI object outlives the document.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "document/refused_allocations.h"
#include "formats/filter/import_checks.h"
#include "hardening/scenario.h"
#include "headless/gdi.h"
#include "headless/global_memory.h"
#include "kxtext/geometry.h"
#include "kxtext/import.h"
#include "kxtext/memory.h"
#include "kxtext/try.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// The smallest metafile, its header and end record, as hexadecimal digits.
constexpr const char* smallMetafile = "0100090000030c0000000000030000000000030000000000";

struct RefusedImportCase {
    const char* name;
    std::string rtf;
};

class HardeningImportRefusalTest : public DocumentFixture {
protected:
    void TearDown() override {
        std::remove(path.c_str());
        DocumentFixture::TearDown();
    }

    void WriteSource(const std::string& bytes) {
        const HFILE out = _lcreat(path.c_str(), 0);
        ASSERT_NE(out, HFILE_ERROR);
        ASSERT_EQ(_hwrite(out, bytes.data(), static_cast<long>(bytes.size())), static_cast<long>(bytes.size()));
        _lclose(out);
    }

    // Imports the source as RTF; answers the import's code, or the one it raised.
    FailureCode Import() {
        const HFILE in = _lopen(path.c_str(), OF_READ);
        EXPECT_NE(in, HFILE_ERROR);
        FailureCode result = FailureCode::none;
        const FailureCode raised =
            Try(&memory, [&] { result = kxImportFileFromC(document, FilterFormat::rtf, ImportFlag{}, 0, in); });
        _lclose(in);
        return raised != FailureCode::none ? raised : result;
    }

    void Renew() {
        kxDispose(document);
        const Rectangle pageRect{0, 0, 480, 640};
        Shape page = kxRectToShape(&memory, &pageRect);
        document = kxNew(&globals, nullptr, page, page, nullptr, DocumentAttribute{});
        kxDisposeShape(page);
    }

    std::string path = UniqueTempPath("hardening_import_refusals");
};

TEST_F(HardeningImportRefusalTest, PicturesAndObjectsLeaveNothingBehind) {
    const std::string metafile = smallMetafile;
    const RefusedImportCase cases[] = {
        {"a metafile picture", "{\\rtf1 a{\\pict\\wmetafile8\\picw100\\pich100 " + metafile + "}b}"},
        {"a metafile picture at the end", "{\\rtf1 a{\\pict\\wmetafile8\\picw100\\pich100 " + metafile + "}}"},
        {"two metafile pictures",
         "{\\rtf1 {\\pict\\wmetafile8 " + metafile + "}x{\\pict\\wmetafile8 " + metafile + "}y\\par z}"},
        {"raw metafile bytes", "{\\rtf1 a{\\pict\\wmetafile8\\bin24 " +
                                   std::string("\x01\x00\x09\x00\x00\x03\x0c\x00\x00\x00\x00\x00\x03\x00\x00\x00"
                                               "\x00\x00\x03\x00\x00\x00\x00\x00",
                                               24) +
                                   "}b}"},
        {"an object with a picture as its result",
         "{\\rtf1 a{\\object\\objemb\\objw100\\objh100{\\*\\objdata 0102}{\\result{\\pict\\wmetafile8 " + metafile +
             "}}}b}"},
        {"a bitmap",
         "{\\rtf1 a{\\pict\\dibitmap0\\picw2\\pich2 280000000200000002000000010020000000000000000000"
         "00000000000000000000000000000000ffffffff00000000ffffffff00000000}b}"},
    };
    for (const RefusedImportCase& test : cases) {
        SCOPED_TRACE(test.name);
        WriteSource(test.rtf);
        Renew();
        ASSERT_EQ(Import(), FailureCode::none);
        const std::string clean = DocumentText(document);
        int32_t blocks = 0;
        int32_t handles = 0;
        int32_t gdi = 0;
        bool reserve = false;
        int32_t allowed = -1;
        const int32_t refused = RefuseEachAllocationInTurn(
            [&] {
                ++allowed;
                Renew();
                blocks = LiveBlocks();
                handles = headless::LiveGlobalHandles();
                gdi = headless::LiveGdiObjects();
                reserve = memory.reserveBlock != nullptr;
            },
            [&] {
                const FailureCode result = Import();
                const std::string text = DocumentText(document);
                const std::string where = "allocation " + std::to_string(allowed) + " on";
                if (result == FailureCode::none) {
                    EXPECT_EQ(text, clean) << where;
                } else {
                    EXPECT_EQ(result, FailureCode::outOfMemory) << where;
                    EXPECT_EQ(text, "") << where << ": a failed import leaves the text as it was";
                }
                ExpectImportConsistent(document, test.name);
            },
            [&](int32_t refusedFrom) {
                const std::string where = "allocation " + std::to_string(refusedFrom) + " on";
                EXPECT_EQ(BlocksInUse(&memory), 0) << where;
                // What the document holds goes with it; the reserve may have been given up on the way.
                Renew();
                EXPECT_EQ(LiveBlocks(), blocks) << where;
                EXPECT_EQ(headless::LiveGdiObjects(), gdi) << where;
                const int32_t reserveChange = (memory.reserveBlock != nullptr ? 1 : 0) - (reserve ? 1 : 0);
                EXPECT_EQ(headless::LiveGlobalHandles(), handles + reserveChange) << where;
            });
        EXPECT_GT(refused, 10);
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace kx::testing
