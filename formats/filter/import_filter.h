// The reader base of every import, and on its own the reader of plain text. An entry point makes one reader per
// import, calls Begin with the source and ImportDocument with the target, and deletes it. The driver calls the
// virtual operations in this order: BeginImport, ReadChunk (until it answers 0) with InsertRecord after each,
// EndImport, TranslateCharSet, FinishImport.
//
// Where the members are built: the driver, Begin and the progress report here (import_filter.cpp); InsertRecord
// with the runs (filter_runs.cpp); SetParagraphFormat and AddFloatingEmbed with the import state
// (import_state.cpp); the byte input and PutChar (byte_input.cpp); ReadChunk, EndImport, MakeEmbedData and
// FoldLineEnds (formats/text/plain_text_reader.cpp); FontInDocument, MapFont and TranslateCharSet
// (charset_pass.cpp); AddMark (filter_marks.cpp).
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/import.h"
#include "kxtext/io.h"
#include "kxtext/text.h"

namespace kx {

// The class bits of a reader. Other bits of the values the constructors store are tested by nothing.
enum class FilterFlag : uint32_t {
    bufferedInput = 0x1000000,   // Begin allocates the read buffer and reads the first block
    ownParagraphs = 0x2000000,   // the reader records paragraph formats itself; InsertRecord passes none
    growText = 0x4000000,        // PutChar grows the run's text instead of answering that it is full
    collapseSpaces = 0x8000000,  // PutChar drops a space that follows a byte up to 0x20
    textInFile = 0x40000000,     // the reader can leave the imported text in its source file
};
template <>
inline constexpr bool isFlagSet<FilterFlag> = true;

// The class words of the readers.
inline constexpr FilterFlag plainTextFilterFlags = static_cast<FilterFlag>(0x40000001);
inline constexpr FilterFlag nativeFilterFlags = static_cast<FilterFlag>(0x4000030F);
inline constexpr FilterFlag rtfFilterFlags = static_cast<FilterFlag>(0x0100050F);
inline constexpr FilterFlag htmlFilterFlags = static_cast<FilterFlag>(0x0F00050F);

// What a reader asks for per read, and the first capacity of a run's text.
inline constexpr int32_t filterReadBufferSize = 4096;
inline constexpr int32_t filterTextCapacity = 4096;
inline constexpr int32_t filterTextGrowth = 1024;
// The largest point size the RTF reader accepts.
inline constexpr int32_t filterMaxPointSize = 799;

// The read position SaveReadState hands out and RestoreReadState takes back. The two blocks are copies the
// holder owns until it gives them back (RestoreReadState) or frees them (DisposeReadState).
struct FilterReadState {
    int32_t bufferPosition;
    int32_t bufferIndex;
    int32_t bytesConsumed;
    MemoryRef recordCopy;  // or null
    int32_t replayConsumed;
    int32_t replayCount;
    MemoryRef replayCopy;  // or null
};

// What SavePutState notes of the output.
struct FilterPutState {
    int32_t textLength;
    int32_t totalPut;
    uint16_t lastPut;
    uint16_t previousPut;
};

// The Mac-to-Windows font-name list of MapFont: entries "name[replacement]" one after another, each ended by a
// zero, sorted by their first byte, the list ended by an empty entry. A "*" ends a name early and makes it a
// prefix. Defined with the character-set pass.
extern const char macFontNameMap[];
// 128-byte translation tables indexed by the source byte minus 128; 0 means no counterpart.
extern const uint8_t macRomanCharTable[128];
extern const uint8_t macSymbolCharTable[128];

class ImportFilter {
public:
    ImportFilter();
    ImportFilter(const ImportFilter&) = delete;
    ImportFilter& operator=(const ImportFilter&) = delete;

    // Frees the run's blocks, the record and replay blocks, the read buffer and the mark list. A derived
    // reader frees its own first.
    virtual ~ImportFilter();
    // none when the source given to Begin is of the reader's format at startPosition, badFormat when not. The
    // driver never calls it. The base answers none.
    virtual FailureCode Verify();
    // The first call under the driver's failure frame; anything but none skips the reading and becomes the
    // driver's result. The base answers none.
    virtual FailureCode BeginImport();
    // Fills `run` with the next run; non-zero while more input follows (a last run may come with 0). Keeps its
    // I/O result in ioResult. The base reads plain text.
    virtual Bool16 ReadChunk();
    // Turns raw bytes read for an embed of `kind` into the embed's data: a byte address, a metafile handle or a
    // block, as the kind needs.
    virtual HostValue MakeEmbedData(MemoryRef data, EmbedType kind);
    // Once after the last run, before the collected text enters the document. Its answer is not used: a
    // reader leaves its final code in ioResult.
    virtual FailureCode EndImport();
    // The last virtual call of an import that began. The base does nothing.
    virtual void FinishImport();
    // Gives a font that names a face not installed an installed face. The base ignores the two kinds.
    virtual void MapFont(FontInfo* font, CharSetKind sourceKind, CharSetKind targetKind);
    // Converts the text that entered `target` from the source character set, marking unmapped bytes.
    virtual void TranslateCharSet(DocumentRef target);

    // The source. Without `ioProc` the data block is read through MemoryReadProc when `dataRef` is given (and
    // becomes `refCon`), else the file handle `refCon` through FileHandleReadProc; with `ioProc` and a
    // `refCon` of 0, `refCon` becomes `dataRef`. An `end` of -1 asks the procedure for the end. Answers none
    // or the I/O procedure's code; the entries then do not call ImportDocument. Raises outOfMemory.
    FailureCode Begin(EngineGlobals* engine, HostValue source, MemoryRef data, FilterIOProc proc, int32_t start,
                      int32_t end);
    // The import driver: reads the source into `target` at `position` (-1: the selection, which the text
    // replaces). A target that holds text gets the runs through a scratch document and one paste with `mode`;
    // an empty target gets them directly and is drawn with `mode`. Answers none (also when the input ended
    // with ioFailed at its known end), a reader's or the I/O procedure's code, or cancelled. A failure raised
    // inside is caught: the locks are released, the scratch document is freed, the target keeps its text, and
    // outOfMemory is raised whatever the code was. No block is left in use.
    FailureCode ImportDocument(DocumentRef target, int32_t position, ImportFlag flags, Bool16 caretAtStart,
                               DrawMode mode);
    // Tells the progress procedure of documentRecord how far the input is read (kind import).
    void ReportProgress();
    // Hands `run` to the document's import state and empties it. Raises outOfMemory.
    void InsertRecord();

    // Byte input. Results: none, an I/O procedure's code, or ioFailed at the end of the input.
    FailureCode ReadByte(uint8_t* byte);
    FailureCode GetByte(uint8_t* byte);
    uint8_t PeekByte();
    FailureCode ScanFor(const char* stop, const char* second, const char* third, Bool16 caseSensitive);
    void SaveReadState(FilterReadState* state);
    void RestoreReadState(FilterReadState* state);
    void DisposeReadState(FilterReadState* state);
    void ReplayBytes(MemoryRef bytes);
    FailureCode ReadString(uint8_t* buffer);
    FailureCode ReadBigEndian16(uint16_t* value);
    FailureCode ReadBigEndian24(uint32_t* value);
    FailureCode ReadBigEndian32(uint32_t* value);
    FailureCode ReadBytesToRef(MemoryRef bytes, int32_t count);
    FailureCode ReadBytes(int32_t* count, uint8_t* buffer);

    // Text output into `run`. PutChar answers 1 when the run is full and must be handed over.
    Bool16 PutChar(uint8_t byte);
    Bool16 PutString(const char* bytes);
    int32_t CurrentOffset();
    void SavePutState();
    void RestorePutState();
    void FoldLineEnds();

    // Fonts and marks.
    Bool16 FontInDocument(const FontInfo* font);
    void AddMark(int16_t type, int32_t begin, int32_t end, const char* name, Bool16 unique);

    // The import state. `offset` -1 puts the paragraph format at the end of the collected text, which is
    // first given a paragraph end when it has none (always with `forceParagraphEnd`).
    void SetParagraphFormat(ParInfo* format, int32_t offset, Bool16 forceParagraphEnd);
    void AddFloatingEmbed(const FloatingEmbed* record);

    FilterFormat formatCode;
    HostValue refCon;                // handed to ioProc: a file handle, or the data's ref
    CharSetKind sourceCharSet;       // what collected text is in; engine means nothing to translate
    MemoryRef dataRef;               // the data when the source is a block, else null
    DocumentRef document;            // where the runs go: the target, or a scratch document
    DocumentRecord* documentRecord;  // `document` in use
    DocumentRecord* targetRecord;    // the target in use; documentRecord without a scratch document
    FilterIOProc ioProc;
    EngineGlobals* globals;
    int32_t insertOffset;    // in `document`, where the next run goes
    int32_t importedLength;  // bytes inserted so far: the offset of the next run from the start of the import
    int32_t bytesRead;       // input consumed, counted from startPosition
    FailureCode ioResult;    // last result of ioProc; the driver's result after EndImport
    ImportFlag importFlags;
    int32_t readBufferSize;
    int32_t textCapacity;   // of the run's text
    int32_t parIndex;       // paragraphs of `document` at the start; later the one SetParagraphFormat last used
    HostValue markRefCon;   // stored in each mark
    int32_t readerOptions;  // the readers' own word
    int32_t maxPointSize;
    const char* fontNameMap;   // null for no mapping
    const uint8_t* charTable;  // becomes the document's charTable
    MemoryRef markList;        // FilterMarkRecords
    int32_t nextSourceLinkId;
    int32_t nextTargetLinkId;
    int16_t targetLinkStyles[3];  // style ids of anchors: the HTML reader uses the first, the RTF reader the second
    Bool16 cancelled;             // non-zero stops the import
    FilterFlag filterFlags;

    // The read buffer and the input position.
    uint8_t* buffer;  // the bytes of bufferRef in use, or null
    int32_t bufferCount;
    MemoryRef bufferRef;
    int32_t bufferIndex;
    int32_t bytesConsumed;
    int32_t position;        // after the bytes read into the buffer
    int32_t bufferPosition;  // of the buffer's first byte
    int32_t startPosition;
    int32_t endPosition;
    uint16_t byteOrderState;  // 1 before the first block; then 0, 0xFEFF or 0xFFFE

    FilterRunRecord run;
    uint8_t* textCursor;         // where the next byte of the run's text goes
    DocumentRef targetDocument;  // the target while a scratch document takes the runs, else null

    // Recording and replay.
    MemoryRef recordRef;
    MemoryRef replayRef;
    uint8_t* replayCursor;
    int32_t replayCount;
    int32_t replayConsumed;
    int32_t progressBase;

    uint16_t lastPut;
    uint16_t previousPut;
    uint16_t previousRead;
    uint16_t lastRead;
    Bool16 textInFile;
    FilterPutState savedPut;
    uint8_t lastLineEndByte;

private:
    // Steps of the driver.
    void ReadRuns(bool replaceSelection, Bool16 caretAtStart, DrawMode finishMode, MemoryRef* heldText,
                  bool* stateOpened);
    void ApplyPageValues();
    void ReportTargetProgress();
    FailureCode FinalResult(FailureCode result) const;
};

}  // namespace kx
