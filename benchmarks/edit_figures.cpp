// Whole-document edits of a 4 MB report against the same on 512 KB: copy and paste all, make all bold, undo
// that, delete all.
#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "bench.h"
#include "kxtext/document.h"
#include "kxtext/selection.h"
#include "kxtext/style.h"

namespace bench {
namespace {

constexpr int16_t undoFormatVerb = 6;  // the verb of a format change

// The values index both editNames and the arrays of times, so the names must keep this order and
// editCount must stay last.
enum Edit { copyPaste, bold, undo, deleteAll, editCount };
constexpr std::array<const char*, editCount> editNames = {"copy and paste all", "make all bold", "undo the bold",
                                                          "delete all"};

// Median seconds of each edit on the RTF report of `bytes`, each run on a freshly imported document.
std::array<double, editCount> TimeEdits(Bench& bench, size_t bytes, int runs) {
    bench.StageInput(bench.Report(ReportFormat::rtf, bytes));
    std::array<std::vector<double>, editCount> times;
    for (int run = 0; run < runs; ++run) {
        kx::DocumentRef document = bench.NewDocument();
        bench.ImportStaged(document, kx::FilterFormat::rtf);
        // Takes one time per edit and run. The edits build on each other within a run, so their
        // order matters.
        const auto timed = [&](Edit edit, const std::function<void()>& work) {
            const auto start = std::chrono::steady_clock::now();
            bench.Guard(editNames[edit], work);
            times[edit].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        };
        timed(copyPaste, [&] {
            // The range is fixed before pasting, and the copy goes in at the old end. The text is
            // then about twice as long, and the later edits work on that doubled text.
            const kx::OffsetPair all{0, kx::kxTextSize(document)};
            kx::DocumentRef copy = kx::kxCopy(document, &all);
            kx::kxPaste(document, copy, all.end, 0, kx::DrawMode::none);
            kx::kxDispose(copy);
        });
        // Declared outside the timed work because the undo step needs it after the bold step has
        // finished.
        kx::UndoRef record = nullptr;
        timed(bold, [&] {
            kx::kxSetSelection(document, 0, kx::kxTextSize(document), {}, kx::DrawMode::none);
            // The undo record must be made before the style changes, while the old formatting is
            // still there to be recorded.
            record = kx::kxPrepareUndo(document, undoFormatVerb, nullptr);
            kx::StyleInfo style{};
            kx::StyleInfo mask{};
            // The same entry is set in both structures: style holds the new value and mask marks
            // bold as the attribute concerned.
            style.styles[static_cast<int>(kx::StyleAttribute::bold)] = 1;
            mask.styles[static_cast<int>(kx::StyleAttribute::bold)] = 1;
            kx::kxSetStyleInfo(document, nullptr, &style, &mask, kx::DrawMode::none);
        });
        timed(undo, [&] { kx::kxUndo(document, record, 0, kx::DrawMode::none); });
        // Disposed of only after the undo has used it, and outside the measured time.
        kx::kxDisposeUndo(record);
        timed(deleteAll, [&] {
            // The size is read again because the paste made the text longer.
            const kx::OffsetPair all{0, kx::kxTextSize(document)};
            kx::kxDelete(document, &all, kx::DrawMode::none);
        });
        kx::kxDispose(document);
    }
    std::array<double, editCount> medians{};
    for (int edit = 0; edit < editCount; ++edit) {
        std::ranges::sort(times[edit]);
        // Holds one time per run, so runs must be at least 1.
        medians[edit] = times[edit][times[edit].size() / 2];
    }
    return medians;
}

void EditFigures(Bench& bench) {
    const std::array<double, editCount> large = TimeEdits(bench, 4 * megabyte, 3);
    // The sizes differ by a factor of 8, so an edit of linear cost gives a ratio near 8 and meets
    // the target of 10, while a quadratic one would approach 64. The shorter edits get more runs.
    const std::array<double, editCount> small = TimeEdits(bench, 512 * kilobyte, 5);
    for (int edit = 0; edit < editCount; ++edit) {
        bench.Add(ScaleFigure(std::string(editNames[edit]) + ", 4 MB : 512 KB", large[edit], small[edit], 10));
    }
}

const Register edits("edit", EditFigures);

}  // namespace
}  // namespace bench
