// What a user waits for in a large laid-out report, against the same in a small one: one typed key with its
// redraw in the middle, drawing one screen and one hit test at the end.
#include <string>

#include "bench.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/lines.h"
#include "kxtext/selection.h"

namespace bench {
namespace {

struct ViewTimes {
    double key = 0;
    double screen = 0;
    double hit = 0;
};

// Seconds of one call of `work`, as the median over runs of `repeat` calls.
double PerCall(int repeat, const std::function<void()>& work) {
    // One call may be too short to time well, so a run covers several and the median total is
    // divided by their number. With repeat at 20, seven runs make 140 calls. repeat must not be 0.
    return Median(
               7, nullptr,
               [&] {
                   for (int i = 0; i < repeat; ++i) work();
               },
               nullptr) /
           repeat;
}

ViewTimes TimeViews(Bench& bench, size_t bytes) {
    ViewTimes times;
    bench.StageInput(bench.Report(ReportFormat::rtf, bytes));
    kx::DocumentRef document = bench.NewDocument();
    if (!bench.ImportStaged(document, kx::FilterFormat::rtf)) return times;
    // Layout is done up front so that the timed calls do not pay for it.
    bench.LayOut(document);
    const int32_t middle = kx::kxTextSize(document) / 2;
    bench.Guard("placing the caret", [&] {
        kx::kxSetSelection(document, middle, middle, {}, kx::DrawMode::none);
        kx::kxScrollToView(document, kx::currentPosition, 0, 0, 1, kx::DrawMode::none);
        // Draws once before timing, so the typed keys update a screen that has already been drawn.
        kx::kxDisplay(document, bench.Surface(), nullptr, nullptr, nullptr, kx::DrawMode::direct);
    });
    static const uint8_t key[] = {'e'};
    // Typed text is not taken back: 7 runs of 4 calls leave the document 28 characters longer if
    // all succeed.
    times.key = PerCall(4, [&] {
        bench.Guard("typing", [&] {
            kx::kxInsert(document, key, 1, kx::currentPosition, kx::InsertMode::typedAtOnce, 0, kx::DrawMode::update);
        });
    });
    bench.Guard("scrolling to the end", [&] {
        // Read again, since typing has moved the end.
        const int32_t end = kx::kxTextSize(document);
        kx::kxSetSelection(document, end, end, {}, kx::DrawMode::none);
        kx::kxScrollToView(document, kx::currentPosition, 0, 0, 1, kx::DrawMode::none);
    });
    times.screen = PerCall(4, [&] {
        bench.Guard("drawing",
                    [&] { kx::kxDisplay(document, bench.Surface(), nullptr, nullptr, nullptr, kx::DrawMode::direct); });
    });
    // The vertical coordinate comes first, as in the page rectangle: 266 down and 312 across,
    // inside the visible page.
    const kx::Point point{screenHeight / 3, pageWidth / 2};
    times.hit = PerCall(20, [&] { bench.Guard("hit testing", [&] { kx::kxPtToChar(document, &point, nullptr); }); });
    kx::kxDispose(document);
    return times;
}

void ViewFigures(Bench& bench) {
    const ViewTimes large = TimeViews(bench, 4 * megabyte);
    // 4 MB is 64 times 64 KB, so targets of 2 and 3 are met only if the cost hardly depends on the
    // document's length.
    const ViewTimes small = TimeViews(bench, 64 * kilobyte);
    const double yardstick = bench.Yardstick(4 * megabyte);
    bench.Add(ScaleFigure("typed key with redraw, 4 MB : 64 KB", large.key, small.key, 3));
    // Judges the key against the yardstick: if that takes 200 ms, a key with its redraw may take 1
    // ms.
    bench.Add(Figure{"typed key with redraw in 4 MB", large.key, large.key / yardstick, 1.0 / 200, "F", ""});
    bench.Add(ScaleFigure("draw one screen at the end, 4 MB : 64 KB", large.screen, small.screen, 2));
    bench.Add(ScaleFigure("hit test at the end, 4 MB : 64 KB", large.hit, small.hit, 2));
}

// Constructed before main runs; nothing else refers to it. Its name is what the words on the
// command line are matched against.
const Register views("view", ViewFigures);

}  // namespace
}  // namespace bench
