// The writer base of every export, and on its own the writer of plain text. kxExportFileFromC makes one writer
// per export, calls Begin with the output and WriteDocument with the document, and deletes it. WriteDocument
// walks the text and calls the virtual operations in this order: WriteHeader once, WriteRun once per run in text
// order (the runs of a nested text in place of its mark), WriteTrailer once unless the export has failed.
//
// Where the members are built: the walk, Begin, the marks and the embed data here (export_filter.cpp); the
// output buffer and its Put... family (buffered_output.cpp); WriteRun, WriteTrailer, ExpandLineEnds and the
// font-name mapping of plain text (formats/text/text_writer.cpp).
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/flags.h"
#include "kxtext/import.h"
#include "kxtext/io.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"

namespace kx {

// The class bits of a writer: how the walk cuts the text for it. Other bits of the class words are tested by
// nothing.
enum class ExportFilterFlag : uint32_t {
    splitStyles = 0x2,                 // a run ends at every style-run boundary; style and font refreshed on change
    splitParagraphs = 0x4,             // a run ends at every paragraph-run boundary; paragraph refreshed on change
    splitEmbeds = 0x100,               // a run that starts at an embed ends with its style run and is marked
    bufferedOutput = 0x1000000,        // Begin makes the output buffer
    absorbParagraphEnds = 0x10000000,  // paragraph ends after a plain run are added to it, as CRs
};
template <>
inline constexpr bool isFlagSet<ExportFilterFlag> = true;

// The class words of the writers.
inline constexpr ExportFilterFlag plainTextExportFlags = static_cast<ExportFilterFlag>(0x1);
inline constexpr ExportFilterFlag rtfExportFlags = static_cast<ExportFilterFlag>(0x0120010F);
inline constexpr ExportFilterFlag htmlExportFlags = static_cast<ExportFilterFlag>(0x1120050F);
inline constexpr ExportFilterFlag nativeExportFlags = static_cast<ExportFilterFlag>(0x30F);

// What an export is asked to do. The low 24 bits also choose the parts of a document the engine's own file
// receives.
enum class ExportFlag : uint32_t {
    links = 0x800,     // runs end at link boundaries and carry the links they belong to
    crLf = 0x2000000,  // plain text: an LF follows every CR
};
template <>
inline constexpr bool isFlagSet<ExportFlag> = true;

// What an export flags value of 0 stands for at the entry: every part.
inline constexpr ExportFlag exportAllParts = static_cast<ExportFlag>(0xFFFFFF);

// Sizes of the output buffer: its capacity after Begin, and the step by which it grows while patching.
inline constexpr int32_t exportBufferSize = 4096;
inline constexpr int32_t exportBufferGrowth = 1024;

// One enclosing text of the nested text the walk is in, as it stood at the nested-text mark.
struct NestingFrame {
    StyleWalk walk;  // at the mark: its formats stay in use while the nested text is walked
    TextBlock* block;
    uint8_t* text;   // the locked text of `block`
    int32_t offset;  // just after the mark
    int32_t rangeEnd;
};

class ExportFilter {
public:
    ExportFilter();
    ExportFilter(const ExportFilter&) = delete;
    ExportFilter& operator=(const ExportFilter&) = delete;

    // Frees the run's blocks, the output buffer, the mark list, the line-end buffer and the nesting stack. A
    // derived writer frees its own blocks first.
    virtual ~ExportFilter();
    // Once, before any run. Anything but none ends the export at once with that code: no run, no trailer. The
    // base writes nothing and answers none.
    virtual FailureCode WriteHeader();
    // Writes `run`. Non-zero continues the walk, 0 stops it (a failed write leaves its code in `result`). The
    // base writes the run's bytes straight through ioProc.
    virtual Bool16 WriteRun();
    // Once after the last run, unless `result` is set by then. The base ends the output at `position`.
    virtual FailureCode WriteTrailer();
    // The data of an embed for a writer that copies it: the bytes, their count in *size and the embed type in
    // *type; for a metafile a global block of its bits, whose handle goes to *handle. Null with size 0 when
    // the embed has no data of a copied kind. Hand the result back through ReleaseEmbedData.
    virtual const uint8_t* GetEmbedData(EmbedRef embed, int32_t* size, HostValue* handle, EmbedType* type);
    virtual void ReleaseEmbedData(EmbedRef embed, HostValue handle);

    // The output. A given `proc` is used (with `data` as refCon when `source` is 0); without one a data block
    // is written through MemoryWriteProc and otherwise the file handle `source` through FileHandleWriteProc.
    // Makes the mark list, the line-end buffer under crLf and the output buffer under bufferedOutput. Answers
    // none. Raises outOfMemory.
    FailureCode Begin(EngineGlobals* engine, HostValue source, MemoryRef data, FilterIOProc proc, int32_t start);
    // The export walk over the whole text, or with `useRange` over `range` (the selection when it is null).
    // Answers `result`: none, the header's or a write's code, or the code of a failure raised during the walk,
    // which is caught. The document's nesting path is restored and nothing is left in use. Before Begin it
    // answers badFormat.
    FailureCode WriteDocument(DocumentRef target, const int32_t* range, ExportFlag flags, Bool16 useRange);
    // Notes a mark on `document` in `markList`. Raises outOfMemory.
    void AddMark(int16_t type, int32_t begin, int32_t end, const char* name, Bool16 unique);

    // Buffered output, for writers with bufferedOutput. Each byte goes into the buffer; a full buffer is
    // written out, except while patching, when it grows instead. A failed write-out stores its code in
    // `result` and raises it.
    void PutByte(uint8_t byte);
    void PutChar(uint8_t byte);
    void PutBytes(const uint8_t* bytes, int32_t count);
    void PutMemory(MemoryRef bytes);                                    // every byte of the block
    void PutString(const char* string, uint8_t before, uint8_t after);  // before and after only when not 0
    void PutStringBetween(const char* string, uint8_t before, uint8_t after);
    void PutCString(const char* string);  // with its terminating zero
    void PutWord(uint16_t value);         // high byte first
    void Put24(uint32_t value);           // the low three bytes, highest first
    void PutThreeBytes(uint32_t value);
    void PutLong(uint32_t value);  // highest byte first
    void PutDecimal(uint16_t value, Bool16 asUnsigned);
    void PutHexByte(uint8_t byte);  // two lower-case digits, high nibble first
    // Overwrite bytes already put; `index` counts from the first byte after the last write-out.
    void PutByteAt(uint8_t byte, int32_t index);
    void PutWordAt(uint16_t value, int32_t index);
    void PutLongAt(uint32_t value, int32_t index);
    void FlushOutput();
    void BeginPatching();
    void EndPatching();

    // Plain text: fills lineEndBuffer with `run`'s text, an LF after each CR, and answers its byte count.
    // Raises outOfMemory.
    int32_t ExpandLineEnds();
    // The Mac name of a Windows font, zero-filled into 64 bytes; answers its length, 0 when there is none.
    int32_t MapFontNameToMac(const FontInfo* font, char* output);

    FilterFormat formatCode;
    uint32_t headerValue;
    HostValue refCon;  // handed to ioProc: a file handle or the data block
    CharSetKind targetCharSet;
    MemoryRef dataRef;       // the data block given to Begin, or null
    MemoryRef nestingStack;  // NestingFrame records
    DocumentRef document;
    DocumentRecord* documentRecord;  // in use during the walk
    FilterIOProc ioProc;
    EngineGlobals* globals;
    int32_t runStart;  // in the text being walked
    int32_t rangeEnd;
    TextBlock* textBlock;  // the block being read
    StyleInfo* nextStyle;  // the formats at the first byte after the run, during WriteRun
    ParInfo* nextPar;
    FontInfo* nextFont;
    int32_t blockOffset;  // runStart from the start of textBlock
    char fileType[4];     // three letters and a zero
    ExportFilterFlag filterFlags;
    ExportFlag exportFlags;
    int32_t bufferSize;
    int32_t position;  // of the next write; ioProc advances it
    HostValue markRefCon;
    FailureCode result;  // the first failure of the export
    MemoryRef markList;  // FilterMarkRecords
    int32_t nestingDepth;
    StyleInfo previousStyle;  // of the run last handed to WriteRun
    ParInfo previousPar;
    char fileExtension[8];  // with its dot, zero-filled

    // The output buffer.
    MemoryRef outputRef;
    uint8_t* outputBuffer;  // the bytes of outputRef, in use for the filter's life
    int32_t outputCapacity;
    int32_t outputCount;     // put and not yet written out
    int32_t totalPut;        // since the walk began
    Bool16 lastByteSpecial;  // the last byte put is below 0x20 or above 0x7A
    Bool16 patching;

    // Plain text line ends.
    MemoryRef lineEndBuffer;  // under crLf
    uint8_t lastRunByte;      // last byte of the previous run's text

    FilterRunRecord run;

private:
    // Steps of WriteDocument. KeepFirstFailure stores `code` in `result` unless a failure is there already.
    void KeepFirstFailure(FailureCode code);
    void SetWalkRange(const int32_t* range, Bool16 useRange);
    void StartRunFormats();
    void WriteBodyAndTrailer();
    // Steps of the walk.
    void WalkRuns();
    void StartWalk();
    bool EnterMarks();
    void EnterNestedText(NestedTextRef text);
    void LeaveNestedText();
    void ReleaseLevel();
    void ReleaseAllLevels();
    void UseBlock(TextBlock* block);
    void NextBlock();
    void SetChangeFlags();
    int32_t CutRun(bool* linkCut);
    int32_t CopyRunText(int32_t end);
    int32_t AbsorbParagraphEnds(int32_t end);
    bool StepPastEnds();

    StyleWalk walk_;
    bool walkReady_;      // walk_ is prepared on the current text
    uint8_t* blockText_;  // the locked text of textBlock, or null
    bool listInUse_;      // the current text's block list is in use
    int32_t previousStyleRun_;
    int32_t previousParRun_;
    int32_t previousFontIndex_;
};

// A colour as the window system keeps it, red in the low byte, turned into 0x00RRGGBB as the writers give
// colours; the other way round too.
constexpr uint32_t SwapRedAndBlue(uint32_t color) {
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// Writes `document` (or with `useRange` the range, or the selection) in `format` to the open file `file` from
// `start` on. Flags 0 stand for every part; crLf is always added. Answers none, the writer's code, badFormat for
// a format that has no writer, or outOfMemory when the writer cannot be made. Internal to the engine.
FailureCode kxExportFileFromC(DocumentRef document, FilterFormat format, ExportFlag flags, int32_t start,
                              const int32_t* range, Bool16 useRange, HostValue file);

}  // namespace kx
