// Many small objects against fewer: documents alive at once, links, pictures and table rows, each at eight
// times the count.
#include <string>
#include <vector>

#include "bench.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/embed.h"

namespace bench {
namespace {

// About 200 bytes of RTF: a paragraph of the report's words with a bold one.
std::string SmallRtf() {
    const std::string& words = MakeReport(ReportFormat::text, 200);
    std::string rtf = R"({\rtf1\ansi{\fonttbl{\f0\fswiss Arial;}}\f0\fs22 {\b bold} )";
    rtf += words.substr(0, 200 - rtf.size() - 6);
    rtf += "\\par }";
    return rtf;
}

// `count` documents made, filled, drawn and kept alive, then all disposed of.
double TimeDocuments(Bench& bench, int32_t count) {
    bench.StageInput(SmallRtf());
    std::vector<kx::DocumentRef> documents(count);
    return Median(
        3, nullptr,
        [&] {
            for (kx::DocumentRef& document : documents) {
                document = bench.NewDocument();
                if (document == nullptr) continue;
                bench.ImportStaged(document, kx::FilterFormat::rtf);
                bench.Guard("drawing", [&] {
                    kx::kxDisplay(document, bench.Surface(), nullptr, nullptr, nullptr, kx::DrawMode::direct);
                });
            }
            for (kx::DocumentRef document : documents) {
                if (document != nullptr) kx::kxDispose(document);
            }
        },
        nullptr);
}

// Importing `input` in `format` and laying it out.
double TimeImportOf(Bench& bench, const std::string& input, kx::FilterFormat format) {
    bench.StageInput(input);
    kx::DocumentRef document = nullptr;
    return Median(
        3, [&] { document = bench.NewDocument(); },
        [&] {
            bench.ImportStaged(document, format);
            bench.LayOut(document);
        },
        [&] { kx::kxDispose(document); });
}

// A picture of a filled rectangle of 40 by 30 units.
HMETAFILE Picture() {
    HDC recorder = CreateMetaFileA(nullptr);
    const RECT all{0, 0, 40, 30};
    FillRect(recorder, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    return CloseMetaFile(recorder);
}

// `count` pictures put into a text of about 60 bytes each, spread evenly, and the whole laid out.
double TimePictures(Bench& bench, int32_t count) {
    const std::string& text = bench.Report(ReportFormat::text, static_cast<size_t>(count) * 60);
    kx::DocumentRef document = nullptr;
    return Median(
        3,
        [&] {
            document = bench.NewDocument();
            bench.Guard("filling the document", [&] {
                kx::kxInsert(document, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()),
                             0, kx::InsertMode::data, 0, kx::DrawMode::none);
            });
        },
        [&] {
            bench.Guard("putting pictures in", [&] {
                const int32_t step = static_cast<int32_t>(text.size()) / count;
                for (int32_t i = count; i > 0; --i) {
                    kx::MetafileDescription picture{Picture(), 0, 40, 30, {0, 0, 30, 40}};
                    const kx::EmbedRef embed = kx::kxNewEmbedRef(
                        bench.Memory(), static_cast<uint32_t>(kx::EmbedType::metafile), &picture, 0, 0, 0, 0, 0);
                    kx::kxInsertEmbedRef(document, embed, i * step, 0, nullptr, 0, kx::DrawMode::none);
                }
            });
            bench.LayOut(document);
        },
        [&] { kx::kxDispose(document); });
}

void CountFigures(Bench& bench) {
    bench.Add(
        ScaleFigure("documents alive at once, 2000 : 250", TimeDocuments(bench, 2000), TimeDocuments(bench, 250), 10));
    bench.Add(ScaleFigure("links, 4000 : 500", TimeImportOf(bench, MakeLinkedHtml(4000), kx::FilterFormat::html),
                          TimeImportOf(bench, MakeLinkedHtml(500), kx::FilterFormat::html), 12));
    bench.Add(ScaleFigure("pictures, 4000 : 500", TimePictures(bench, 4000), TimePictures(bench, 500), 12));
    bench.Add(ScaleFigure("table rows, 4000 : 500", TimeImportOf(bench, MakeTableRtf(4000), kx::FilterFormat::rtf),
                          TimeImportOf(bench, MakeTableRtf(500), kx::FilterFormat::rtf), 12));
}

const Register counts("count", CountFigures);

}  // namespace
}  // namespace bench
