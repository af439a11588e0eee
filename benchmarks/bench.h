// The harness of the benchmark: the engine started once, documents on a page 624 pixels wide, inputs written to
// files and read through the import entry, a bitmap to draw into, medians of timed runs, and the table of
// figures with their targets. Every figure file registers its group of figures; main runs them all.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kxtext/device.h"
#include "kxtext/engine.h"
#include "kxtext/import.h"
#include "kxtext/memory.h"
#include "report.h"

namespace bench {

inline constexpr size_t kilobyte = 1024;
inline constexpr size_t megabyte = 1024 * kilobyte;
inline constexpr int pageWidth = 624;
inline constexpr int screenHeight = 800;

// Seconds taken by `work`, the median of `runs` runs; `prepare` runs before each, untimed, and `finish` after.
double Median(int runs, const std::function<void()>& prepare, const std::function<void()>& work,
              const std::function<void()>& finish);

// How a figure is judged: `ratio` at most `target`.
struct Figure {
    std::string name;
    double seconds = 0;  // the time measured for the larger case (0 for figures that are not times)
    double ratio = 0;
    double target = 0;
    std::string unit;  // what the ratio compares: "F", "x" (against the smaller case), "text"
    std::string note;  // why there is no value, when there is none
    bool Met() const { return note.empty() && ratio <= target; }
};

class Bench {
public:
    Bench();
    ~Bench();

    kx::MemoryGlobals* Memory() { return &memory_; }
    kx::EngineGlobals* Globals() { return &globals_; }

    // The report of `bytes` in `format`, made once.
    const std::string& Report(ReportFormat format, size_t bytes);
    // The yardstick for `characters` characters: the time GetTextExtentExPointA takes over them, 400 a call.
    double Yardstick(size_t characters);

    // An empty document on the page, or null (the failure is printed).
    kx::DocumentRef NewDocument();
    // Writes `bytes` to the scratch file the imports read.
    void StageInput(const std::string& bytes);
    // Imports the staged file into `document` at its insertion point. False on a failure, which is printed.
    bool ImportStaged(kx::DocumentRef document, kx::FilterFormat format);
    // Lays the whole text out.
    void LayOut(kx::DocumentRef document);
    // Runs `work` in a failure frame: false (and a line on standard error) when it failed.
    bool Guard(const char* what, const std::function<void()>& work);

    // The device over the bitmap, filled by kxInitDevice.
    kx::DeviceRecord* Surface() { return &device_; }

    void Add(Figure figure) { figures_.push_back(std::move(figure)); }
    // Prints the table; answers whether every figure met its target.
    bool Print() const;

    const char* stagedPath = "kxbench_input.tmp";

private:
    kx::MemoryGlobals memory_{};
    kx::EngineGlobals globals_{};
    kx::Shape page_ = nullptr;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    kx::DeviceRecord device_{};
    std::map<std::pair<int, size_t>, std::string> reports_;
    std::map<size_t, double> yardsticks_;
    std::vector<Figure> figures_;
};

// A group of figures; `Register` keeps it for main, which runs the groups in the order of their names.
using FigureGroup = void (*)(Bench& bench);
struct Register {
    Register(const char* name, FigureGroup group);
};
const std::map<std::string, FigureGroup>& Groups();

// A scale figure: `large` against `small`, at most `target` times.
Figure ScaleFigure(const std::string& name, double large, double small, double target);

}  // namespace bench
