// Writing each format and reading the engine's own file, 4 MB against 512 KB. The writers are the engine's own
// and leave no DLL, so this group is built only into the program that links the library itself.
#include <array>
#include <cstdio>
#include <string>

#include "bench.h"
#include "formats/filter/export_filter.h"
#include "kxtext/document.h"

namespace bench {
namespace {

constexpr const char* writtenPath = "kxbench_output.tmp";

struct Writer {
    const char* name;
    kx::FilterFormat format;
};
constexpr std::array<Writer, 4> writers = {{{"text", kx::FilterFormat::plainText},
                                            {"RTF", kx::FilterFormat::rtf},
                                            {"HTML", kx::FilterFormat::html},
                                            {"own file", kx::FilterFormat::native}}};

// Writes `document` in `format` to the output file; the writer's answer.
kx::FailureCode Write(Bench& bench, kx::DocumentRef document, kx::FilterFormat format) {
    const HFILE file = _lcreat(writtenPath, 0);
    kx::FailureCode answer = kx::FailureCode::badFormat;
    bench.Guard("writing", [&] {
        answer =
            kx::kxExportFileFromC(document, format, kx::ExportFlag{}, 0, nullptr, 0, static_cast<kx::HostValue>(file));
    });
    _lclose(file);
    return answer;
}

struct FileTimes {
    std::array<double, writers.size()> write{};
    std::array<kx::FailureCode, writers.size()> answers{};
    double read = 0;
};

FileTimes TimeFiles(Bench& bench, size_t bytes, int runs) {
    FileTimes times;
    bench.StageInput(bench.Report(ReportFormat::rtf, bytes));
    kx::DocumentRef document = bench.NewDocument();
    bench.ImportStaged(document, kx::FilterFormat::rtf);
    for (size_t i = 0; i < writers.size(); ++i) {
        times.write[i] = Median(
            runs, nullptr, [&] { times.answers[i] = Write(bench, document, writers[i].format); }, nullptr);
    }
    kx::kxDispose(document);
    // The last file written is the engine's own; read it back.
    kx::DocumentRef reader = nullptr;
    times.read = Median(
        runs, [&] { reader = bench.NewDocument(); },
        [&] {
            const HFILE file = _lopen(writtenPath, OF_READ);
            bench.Guard("reading the own file", [&] {
                kx::kxImportFileFromC(reader, kx::FilterFormat::native, kx::importDefaults, 0,
                                      static_cast<kx::FileHandle>(file));
            });
            _lclose(file);
        },
        [&] { kx::kxDispose(reader); });
    return times;
}

void FileFigures(Bench& bench) {
    const FileTimes large = TimeFiles(bench, 4 * megabyte, 3);
    const FileTimes small = TimeFiles(bench, 512 * kilobyte, 5);
    for (size_t i = 0; i < writers.size(); ++i) {
        Figure figure = ScaleFigure(std::string("write ") + writers[i].name + ", 4 MB : 512 KB", large.write[i],
                                    small.write[i], 10);
        if (large.answers[i] != kx::FailureCode::none) {
            figure.note = "the writer answered " + std::to_string(static_cast<int>(large.answers[i]));
        }
        bench.Add(figure);
    }
    bench.Add(ScaleFigure("read the own file, 4 MB : 512 KB", large.read, small.read, 10));
    std::remove(writtenPath);
}

const Register files("file", FileFigures);

}  // namespace
}  // namespace bench
