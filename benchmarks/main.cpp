// kxbench [WORD...]: runs the groups of figures (those whose names hold one of the words, or all), prints one row
// per figure and exits 1 when a figure misses its target.
#include <cstdio>
#include <cstring>

#include "bench.h"

int main(int argc, char** argv) {
    bench::Bench bench;
    for (const auto& [name, group] : bench::Groups()) {
        bool chosen = argc < 2;
        for (int i = 1; i < argc; ++i) chosen = chosen || std::strstr(name.c_str(), argv[i]) != nullptr;
        if (!chosen) continue;
        std::fprintf(stderr, "kxbench: %s\n", name.c_str());
        group(bench);
    }
    return bench.Print() ? 0 : 1;
}
