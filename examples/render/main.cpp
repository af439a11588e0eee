// render: draws a document's pages into a PNG picture, or writes its text.
//
//   render OUTPUT.png          a built-in sample, formatted through the editing calls
//   render OUTPUT.txt          the sample's text
//   render INPUT OUTPUT.png    a file of plain text, RTF or HTML, its pages one below the other
//   render INPUT OUTPUT.txt    the file's text
//
// It is the smallest whole host of kxtext: start the memory manager and the engine, make a document, put text
// and formats in it (or read a file into it), draw it into a bitmap, shut down. It sees only the library's
// public headers and its DLL; the picture is encoded by the window system's own imaging library.
#include <windows.h>

#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/engine.h"
#include "kxtext/import.h"
#include "kxtext/lines.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/try.h"

namespace {

// The sample's sheet, and a file's when it names no paper size.
constexpr int32_t defaultPageWidth = 624;
constexpr int32_t defaultPageHeight = 480;
constexpr int32_t margin = 36;
// A file's pages repeat downwards with this gap; the picture shows at most `mostPages` of them.
constexpr int32_t pageGap = 16;
constexpr int32_t mostPages = 12;

// One failure frame around everything the engine is asked to do: a failure anywhere lands here.
struct Engine {
    kx::MemoryGlobals memory{};
    kx::EngineGlobals globals{};
    kx::DocumentRef document = nullptr;
    kx::Shape page = nullptr;
    int32_t pageWidth = defaultPageWidth;
    int32_t pageHeight = defaultPageHeight;
    int32_t pages = 1;  // drawn one below the other
};

void InsertText(Engine& engine, const char* text) {
    kx::kxInsert(engine.document, reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)),
                 kx::currentPosition, kx::InsertMode::data, 0, kx::DrawMode::none);
}

// Sets every 16-bit word of `field` in a mask: a mask takes a field where its words are non-zero.
template <typename Field>
void Select(Field& field) {
    std::memset(&field, 0xFF, sizeof field);
}

// Gives the bytes [begin, end) a size, attributes and a colour.
void FormatRun(Engine& engine, int32_t begin, int32_t end, int32_t points, bool bold, bool italic,
               kx::EngineColor color) {
    kx::StyleInfo style{};
    kx::StyleInfo mask{};
    style.pointSize = kx::ToFixed(points);
    style.styles[static_cast<int>(kx::StyleAttribute::bold)] = bold ? 1 : 0;
    style.styles[static_cast<int>(kx::StyleAttribute::italic)] = italic ? 1 : 0;
    style.foreColor = color;
    Select(mask.pointSize);
    Select(mask.styles[static_cast<int>(kx::StyleAttribute::bold)]);
    Select(mask.styles[static_cast<int>(kx::StyleAttribute::italic)]);
    Select(mask.foreColor);
    const kx::OffsetPair range{begin, end};
    kx::kxSetStyleInfo(engine.document, &range, &style, &mask, kx::DrawMode::none);
}

void FormatParagraph(Engine& engine, int32_t offset, kx::Justification justification, int32_t leftIndent,
                     int32_t spaceAfter) {
    kx::ParInfo par{};
    kx::ParInfo mask{};
    par.justification = justification;
    par.leftIndent = leftIndent;
    par.spaceAfter = spaceAfter;
    Select(mask.justification);
    Select(mask.leftIndent);
    Select(mask.spaceAfter);
    const kx::OffsetPair range{offset, offset};
    kx::kxSetParInfo(engine.document, &range, &par, &mask, kx::DrawMode::none);
}

// The sample: a title, a justified paragraph with formatted words, an indented note.
void BuildSample(Engine& engine) {
    const std::string title = "A formatted text engine\r";
    const std::string body =
        "kxtext holds styled text for a host: it breaks it into lines inside page areas, measures and draws it "
        "with the window system's fonts, and keeps each format in runs over the bytes. Words can be bold, "
        "italic, larger or coloured, and paragraphs centred, justified or indented.\r";
    const std::string note = "This picture was drawn by the library itself.";
    InsertText(engine, (title + body + note).c_str());

    const int32_t bodyStart = static_cast<int32_t>(title.size());
    const int32_t noteStart = bodyStart + static_cast<int32_t>(body.size());
    FormatRun(engine, 0, bodyStart, 22, true, false, {0x2000, 0x3000, 0x8000, 0});
    FormatParagraph(engine, 0, kx::Justification::centre, 0, 12);
    FormatParagraph(engine, bodyStart, kx::Justification::full, 0, 12);
    const auto word = [&](const char* text) { return bodyStart + static_cast<int32_t>(body.find(text)); };
    FormatRun(engine, word("bold"), word("bold") + 4, 12, true, false, {});
    FormatRun(engine, word("italic"), word("italic") + 6, 12, false, true, {});
    FormatRun(engine, word("larger"), word("larger") + 6, 16, false, false, {});
    FormatRun(engine, word("coloured"), word("coloured") + 8, 12, true, false, {0xC000, 0x1000, 0x1000, 0});
    FormatParagraph(engine, noteStart, kx::Justification::left, 48, 0);
    FormatRun(engine, noteStart, noteStart + static_cast<int32_t>(note.size()), 10, false, true,
              {0x5000, 0x5000, 0x5000, 0});
}

// Makes the page area one sheet of the given size, repeated downwards with a gap, with the margins inside it.
void SetSheet(Engine& engine, int32_t width, int32_t height) {
    engine.pageWidth = width;
    engine.pageHeight = height;
    const kx::Rectangle sheet{0, 0, height, width};
    kx::kxSetAreaBounds(engine.document, &sheet, &sheet);
}

// Reads the file into the empty document, whatever its format, on sheets of the paper size the file names.
kx::FailureCode ReadInput(Engine& engine, const char* path) {
    SetSheet(engine, defaultPageWidth, defaultPageHeight);
    kx::DocInfo info{};
    kx::kxGetDocInfo(engine.document, &info);
    info.flags = info.flags | kx::DocInfoFlags::pagesRepeatDown | kx::DocInfoFlags::boundedPageArea |
                 kx::DocInfoFlags::extraMarginsApply;
    info.pageGapV = pageGap;
    info.extraMargins = {margin, margin, margin, margin};
    kx::kxSetDocInfo(engine.document, &info, 1, kx::DrawMode::none);

    const HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR) return kx::FailureCode::ioFailed;
    const kx::FailureCode read = kx::kxXimportFile(engine.document, {}, file);
    _lclose(file);
    if (read != kx::FailureCode::none) return read;
    // A reader keeps the paper size it found as the least page rectangle, and the margins it found; some
    // readers also set the page flags of a document of their own kind, which this program's sheets override.
    kx::kxGetDocInfo(engine.document, &info);
    info.flags = info.flags | kx::DocInfoFlags::pagesRepeatDown | kx::DocInfoFlags::boundedPageArea |
                 kx::DocInfoFlags::extraMarginsApply;
    info.pageGapV = pageGap;
    kx::kxSetDocInfo(engine.document, &info, 1, kx::DrawMode::none);
    const kx::Rectangle paper = info.minPageRect;
    if (paper.Width() >= 4 * margin && paper.Height() >= 4 * margin)
        SetSheet(engine, std::min(paper.Width(), 2000), std::min(paper.Height(), 3000));
    const int32_t height = kx::kxTotalTextHeight(engine.document, 1);
    const int32_t pitch = engine.pageHeight + pageGap;
    engine.pages = std::clamp((height + pitch - 1) / pitch, 1, mostPages);
    return kx::FailureCode::none;
}

bool SavePng(HBITMAP bitmap, const char* path) {
    // The imaging library names its encoders by class id; this one writes PNG.
    static const CLSID pngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    bool saved = false;
    {
        Gdiplus::Bitmap image(bitmap, nullptr);
        wchar_t widePath[MAX_PATH];
        if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) > 0)
            saved = image.Save(widePath, &pngEncoder, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    return saved;
}

// Draws the page into a white bitmap of its size and writes it out.
bool RenderPicture(Engine& engine, const char* path) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    const int32_t pageWidth = engine.pageWidth;
    const int32_t pageHeight = engine.pageHeight;
    const int32_t height = engine.pages * (pageHeight + pageGap) - pageGap;
    HBITMAP bitmap = CreateCompatibleBitmap(screen, pageWidth, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    const RECT whole{0, 0, pageWidth, height};
    FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    for (int32_t page = 0; page < engine.pages; ++page) {
        const RECT sheet{0, page * (pageHeight + pageGap), pageWidth, page * (pageHeight + pageGap) + pageHeight};
        FillRect(dc, &sheet, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }

    // Everything the bitmap shows is visible, every page of it.
    kx::DeviceRecord device{};
    kx::Shape visible = nullptr;
    const kx::Rectangle all{0, 0, height, pageWidth};
    const kx::FailureCode failure = kx::Try(&engine.memory, [&] {
        kx::kxInitDevice(&engine.globals, nullptr, dc, &device);
        visible = kx::kxRectToShape(&engine.memory, &all);
        kx::kxDisplay(engine.document, &device, visible, nullptr, nullptr, kx::DrawMode::offscreen);
    });
    if (visible != nullptr) kx::kxDisposeShape(visible);
    SelectObject(dc, previous);
    DeleteDC(dc);
    const bool saved = failure == kx::FailureCode::none && SavePng(bitmap, path);
    DeleteObject(bitmap);
    if (failure != kx::FailureCode::none)
        std::fprintf(stderr, "render: drawing failed with code %u\n", static_cast<unsigned>(failure));
    return saved;
}

// The text comes out block by block: kxExamineText lends the bytes from an offset to the end of their block.
bool WriteText(Engine& engine, const char* path) {
    std::string text;
    const kx::FailureCode failure = kx::Try(&engine.memory, [&] {
        for (int32_t offset = 0;;) {
            kx::MemoryRef block = nullptr;
            int32_t count = 0;
            const uint8_t* bytes = kx::kxExamineText(engine.document, offset, &block, &count);
            if (bytes == nullptr) break;
            text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
            kx::UnuseMemory(block);
            offset += count;
        }
    });
    if (failure != kx::FailureCode::none) return false;
    for (char& c : text)
        if (c == '\r') c = '\n';
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool EndsWith(const std::string& text, const char* ending) {
    const size_t length = std::strlen(ending);
    return text.size() >= length && text.compare(text.size() - length, length, ending) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: render [INPUT] OUTPUT.png | OUTPUT.txt\n");
        return 2;
    }
    const char* input = argc == 3 ? argv[1] : nullptr;
    const std::string output = argv[argc - 1];
    if (!EndsWith(output, ".png") && !EndsWith(output, ".txt")) {
        std::fprintf(stderr, "render: the output must end in .png or .txt: %s\n", output.c_str());
        return 2;
    }

    Engine engine;
    kx::kxMemStartup(&engine.memory, 0);
    const kx::Rectangle pageRect{margin, margin, defaultPageHeight - margin, defaultPageWidth - margin};
    kx::FailureCode read = kx::FailureCode::none;
    const kx::FailureCode failure = kx::Try(&engine.memory, [&] {
        kx::kxInit(&engine.globals, &engine.memory);
        engine.page = kx::kxRectToShape(&engine.memory, &pageRect);
        engine.document = kx::kxNew(&engine.globals, nullptr, engine.page, engine.page, nullptr, {});
        if (engine.document == nullptr) return;
        if (input != nullptr) {
            read = ReadInput(engine, input);
        } else {
            BuildSample(engine);
        }
    });
    bool done = false;
    if (failure != kx::FailureCode::none || engine.document == nullptr) {
        std::fprintf(stderr, "render: the engine could not make the document (code %u)\n",
                     static_cast<unsigned>(failure != kx::FailureCode::none ? failure : engine.memory.failureCode));
    } else if (read != kx::FailureCode::none) {
        std::fprintf(stderr, "render: could not read %s (code %u)\n", input, static_cast<unsigned>(read));
    } else {
        done = EndsWith(output, ".png") ? RenderPicture(engine, output.c_str()) : WriteText(engine, output.c_str());
        if (!done) std::fprintf(stderr, "render: could not write %s\n", output.c_str());
    }

    if (engine.document != nullptr) kx::kxDispose(engine.document);
    if (engine.page != nullptr) kx::kxDisposeShape(engine.page);
    kx::kxShutdown(&engine.globals);
    kx::kxMemShutdown(&engine.memory);
    return done ? 0 : 1;
}
