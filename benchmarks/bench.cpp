/*
 * Runs the engine over an off-screen bitmap, times work with a steady clock and gathers figures
 * whose ratios Print compares with their targets. Groups enter one table through Register before
 * main starts, and main passes them the same Bench. Input travels from Report through StageInput
 * into a scratch file, which ImportStaged reads into a document from NewDocument, so an input must
 * be staged before it is imported. Work wrapped in Guard turns an engine failure into a printed
 * line and false, so the remaining figures can still run.
 */
#include "bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "kxtext/document.h"
#include "kxtext/geometry.h"
#include "kxtext/try.h"

namespace bench {
namespace {

// A static inside a function is built on first use. Register objects in other source files run
// their constructors in no fixed order between files, so a plain global map might not exist yet
// when the first one writes to it.
std::map<std::string, FigureGroup>& GroupTable() {
    static std::map<std::string, FigureGroup> groups;
    return groups;
}

}  // namespace

Register::Register(const char* name, FigureGroup group) {
    // A second group with the same name replaces the first.
    GroupTable()[name] = group;
}

const std::map<std::string, FigureGroup>& Groups() {
    return GroupTable();
}

double Median(int runs, const std::function<void()>& prepare, const std::function<void()>& work,
              const std::function<void()>& finish) {
    // Needs at least one run, since the middle element is read unconditionally. With 5 runs the
    // result is the third smallest time, and with an even count the larger of the two middle ones,
    // so one slow outlier does not shift the figure.
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        if (prepare) prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(end - start).count());
        if (finish) finish();
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

Figure ScaleFigure(const std::string& name, double large, double small, double target) {
    // For example, 0.8 s against 0.1 s gives a ratio of 8, which meets a target of 10.
    return Figure{name, large, small > 0 ? large / small : 0, target, "x", ""};
}

Bench::Bench() {
    kx::kxMemStartup(&memory_, 0);
    Guard("starting the engine", [&] {
        kx::kxInit(&globals_, &memory_);
        const kx::Rectangle page{0, 0, screenHeight, pageWidth};
        page_ = kx::kxRectToShape(&memory_, &page);
    });
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pageWidth;
    // A negative height makes the bitmap top-down, with its first row at the top.
    info.bmiHeader.biHeight = -screenHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* pixels = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    // The object that was selected before is kept because the destructor has to put it back.
    previous_ = SelectObject(dc_, bitmap_);
    Guard("making the device", [&] { kx::kxInitDevice(&globals_, nullptr, dc_, &device_); });
}

Bench::~Bench() {
    // GDI does not delete a bitmap that is still selected into a device context, so the old object
    // goes back first. The engine's memory is shut down last because the page shape and the engine
    // were created from it.
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    kx::kxDisposeShape(page_);
    kx::kxShutdown(&globals_);
    kx::kxMemShutdown(&memory_);
    std::remove(stagedPath);
}

bool Bench::Guard(const char* what, const std::function<void()>& work) {
    const kx::FailureCode failure = kx::Try(&memory_, work);
    if (failure == kx::FailureCode::none) return true;
    std::fprintf(stderr, "kxbench: %s failed with code %d\n", what, static_cast<int>(failure));
    return false;
}

const std::string& Bench::Report(ReportFormat format, size_t bytes) {
    const auto key = std::make_pair(static_cast<int>(format), bytes);
    auto found = reports_.find(key);
    // Map nodes do not move when others are added, so references handed out earlier stay valid for
    // the life of the Bench.
    if (found == reports_.end()) found = reports_.emplace(key, MakeReport(format, bytes)).first;
    return found->second;
}

double Bench::Yardstick(size_t characters) {
    if (const auto found = yardsticks_.find(characters); found != yardsticks_.end()) return found->second;
    constexpr int perCall = 400;
    const std::string& text = Report(ReportFormat::text, characters);
    LOGFONTA description{};
    description.lfHeight = -15;  // 11 points on a screen of 96 dots an inch, the reports' body size
    std::strcpy(description.lfFaceName, "Arial");
    HFONT font = CreateFontIndirectA(&description);
    HGDIOBJ old = SelectObject(dc_, font);
    std::vector<int> extents(perCall);
    const double seconds = Median(
        5, nullptr,
        [&] {
            // Takes full calls only: 4 MB is 4194304 characters, which makes 10485 calls and
            // leaves the last 304 unmeasured. The report has at least the requested length, so
            // reads stay inside it.
            for (size_t at = 0; at + perCall <= characters; at += perCall) {
                int fit = 0;
                SIZE size{};
                // The huge width limit lets the whole run fit, so the call works through all 400
                // characters.
                GetTextExtentExPointA(dc_, text.data() + at, perCall, 1 << 30, &fit, extents.data(), &size);
            }
        },
        nullptr);
    SelectObject(dc_, old);
    DeleteObject(font);
    yardsticks_[characters] = seconds;
    return seconds;
}

kx::DocumentRef Bench::NewDocument() {
    kx::DocumentRef document = nullptr;
    Guard("making a document", [&] {
        document = kx::kxNew(&globals_, nullptr, page_, page_, nullptr, {});
        if (document == nullptr) return;
        // The document closes its device when it goes, so each gets one of its own over the bitmap.
        kx::DeviceRecord own{};
        kx::kxInitDevice(&globals_, nullptr, dc_, &own);
        kx::kxSetDefaultDevice(document, &own);
    });
    return document;
}

void Bench::StageInput(const std::string& bytes) {
    // _lcreat empties an existing file, so the new input replaces the previous one.
    const HFILE file = _lcreat(stagedPath, 0);
    if (file == HFILE_ERROR) {
        std::fprintf(stderr, "kxbench: cannot write %s\n", stagedPath);
        return;
    }
    _hwrite(file, bytes.data(), static_cast<LONG>(bytes.size()));
    _lclose(file);
}

bool Bench::ImportStaged(kx::DocumentRef document, kx::FilterFormat format) {
    const HFILE file = _lopen(stagedPath, OF_READ);
    if (file == HFILE_ERROR) return false;
    kx::FailureCode answer = kx::FailureCode::none;
    // Failure can arrive in two ways: raised inside the call, which Guard catches and prints, or
    // returned as a code in answer. Guard returns in both cases, so the file is closed either way.
    const bool ran = Guard("importing", [&] {
        answer = kx::kxImportFileFromC(document, format, kx::importDefaults, 0, static_cast<kx::FileHandle>(file));
    });
    _lclose(file);
    if (ran && answer != kx::FailureCode::none) {
        std::fprintf(stderr, "kxbench: the import answered %d\n", static_cast<int>(answer));
        return false;
    }
    return ran;
}

void Bench::LayOut(kx::DocumentRef document) {
    // Only the layout that the height needs is wanted here; the height itself is dropped.
    Guard("laying out", [&] { kx::kxTotalTextHeight(document, 1); });
}

bool Bench::Print() const {
    bool allMet = true;
    std::printf("%-44s %12s %10s %10s  %s\n", "figure", "time (ms)", "ratio", "target", "met");
    for (const Figure& figure : figures_) {
        if (!figure.note.empty()) {
            std::printf("%-44s %12s %10s %10s  no (%s)\n", figure.name.c_str(), "-", "-", "-", figure.note.c_str());
        } else {
            char target[32];
            // %g keeps small targets readable: 1.0 / 200 with unit F prints as "0.005 F".
            std::snprintf(target, sizeof target, "%g %s", figure.target, figure.unit.c_str());
            std::printf("%-44s %12.3f %10.4g %10s  %s\n", figure.name.c_str(), figure.seconds * 1000, figure.ratio,
                        target, figure.Met() ? "yes" : "NO");
        }
        // A figure with a note counts as missed, because Met requires an empty note.
        allMet = allMet && figure.Met();
    }
    return allMet;
}

}  // namespace bench
