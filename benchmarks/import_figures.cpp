// Imports of large reports: each format read and laid out against the yardstick, the same at 4 MB against
// 512 KB, an import into a document that already holds text, and the memory a laid-out 4 MB RTF report takes.
#include <string>

#include "bench.h"
#include "kxtext/document.h"
#include "kxtext/selection.h"

namespace bench {
namespace {

struct Format {
    const char* name;
    ReportFormat report;
    kx::FilterFormat filter;
};
constexpr Format formats[] = {{"RTF", ReportFormat::rtf, kx::FilterFormat::rtf},
                              {"HTML", ReportFormat::html, kx::FilterFormat::html},
                              {"text", ReportFormat::text, kx::FilterFormat::plainText}};

// The median time of importing the report of `bytes` (and laying it out with `layOut`) into a new document,
// or into one holding `heldText` with the caret in its middle.
double TimeImport(Bench& bench, const Format& format, size_t bytes, bool layOut, const std::string& heldText,
                  int runs) {
    bench.StageInput(bench.Report(format.report, bytes));
    kx::DocumentRef document = nullptr;
    return Median(
        runs,
        [&] {
            document = bench.NewDocument();
            if (heldText.empty()) return;
            bench.Guard("filling the document", [&] {
                const auto* text = reinterpret_cast<const uint8_t*>(heldText.data());
                const auto length = static_cast<int32_t>(heldText.size());
                kx::kxInsert(document, text, length, 0, kx::InsertMode::data, 0, kx::DrawMode::none);
                kx::kxSetSelection(document, length / 2, length / 2, {}, kx::DrawMode::none);
            });
        },
        [&] {
            bench.ImportStaged(document, format.filter);
            if (layOut) bench.LayOut(document);
        },
        [&] { kx::kxDispose(document); });
}

void ImportFigures(Bench& bench) {
    const double yardstick = bench.Yardstick(4 * megabyte);
    const std::string held = bench.Report(ReportFormat::text, 16 * kilobyte);
    for (const Format& format : formats) {
        const std::string name = std::string("import and lay out 4 MB ") + format.name;
        const double large = TimeImport(bench, format, 4 * megabyte, true, {}, 3);
        bench.Add(Figure{name, large, large / yardstick, 10, "F", ""});
        const double small = TimeImport(bench, format, 512 * kilobyte, true, {}, 5);
        bench.Add(ScaleFigure(name + ", 4 MB : 512 KB", large, small, 10));
    }
    const Format& rtf = formats[0];
    bench.Add(ScaleFigure("import RTF into held text, 4 MB : 512 KB",
                          TimeImport(bench, rtf, 4 * megabyte, false, held, 3),
                          TimeImport(bench, rtf, 512 * kilobyte, false, held, 5), 10));
}

void MemoryFigure(Bench& bench) {
    bench.StageInput(bench.Report(ReportFormat::rtf, 4 * megabyte));
    const int32_t before = bench.Memory()->bytesAllocated;
    kx::DocumentRef document = bench.NewDocument();
    bench.ImportStaged(document, kx::FilterFormat::rtf);
    bench.LayOut(document);
    const int32_t used = bench.Memory()->bytesAllocated - before;
    const int32_t text = kx::kxTextSize(document);
    kx::kxDispose(document);
    bench.Add(Figure{"bytesAllocated for 4 MB RTF laid out", 0, text > 0 ? double(used) / text : 0, 4, "text", ""});
}

const Register imports("import", ImportFigures);
const Register memory("memory", MemoryFigure);

}  // namespace
}  // namespace bench
