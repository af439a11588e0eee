// Notes a reader keeps about ranges of the imported text that the document cannot hold itself, the pass that
// links paragraphs to the named styles of their text, and small routines the readers and writers share.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// What a mark notes. The readers say where each is noted and over which range.
enum class FilterMarkType : int16_t {
    headerFooter = 1,  // RTF: the input had a header or footer (over 0 to 1)
    frame = 2,         // HTML frame tag
    form = 3,
    alignedTable = 4,    // an HTML table aligned neither center nor right
    bodyBackground = 6,  // an HTML body background picture
    applet = 7,
    unknownEntity = 8,     // with the entity's name
    unknownColor = 9,      // a colour neither named nor hexadecimal, with the value
    unmappedChar = 10,     // a byte without a counterpart in the engine's character set, over that byte
    missingFontFace = 11,  // with the face name; noted once per name
    imageMap = 14,
    orderedList = 15,
    inputElement = 16,
    tableFloatImage = 17,  // a left or right aligned image inside a table
    repeatedCenter = 18,   // several center tags in a cell before its next visible character
    unendedComment = 19,   // a comment or declaration without an end
    colspan = 20,          // a column span, or merged cells of an RTF table
    rowspan = 21,
    expandedSpacing = 22,  // character spacing noted instead of applied
    dottedBorder = 23,     // a dotted border drawn as a plain line
};

// The longest name a mark keeps, without its terminating zero.
inline constexpr int32_t markNameLength = 63;

// One note of a reader's mark list.
struct FilterMarkRecord {
    int32_t type;                   // a FilterMarkType, sign-extended
    HostValue refCon;               // the reader's markRefCon when the note was made
    DocumentRef document;           // the target of the import
    int32_t begin;                  // counted from the start of the import
    int32_t end;                    // after the noted range
    char name[markNameLength + 1];  // zero-terminated, zero-filled
};

// Appends a mark to `markList` (FilterMarkRecords), its name cut to 63 characters. With `unique`, nothing is
// added when the list holds a mark of the same type whose name equals `name` (null equals an empty name).
// Raises outOfMemory.
void kxAddFilterMark(DocumentRef document, MemoryRef markList, int16_t type, int32_t begin, int32_t end,
                     HostValue refCon, const char* name, Bool16 unique);
// 1 when the mark's name equals `name` byte for byte up to its zero; null equals the empty name.
Bool16 MarkNamesEqual(const char* recordName, const char* name);

// Gives every paragraph whose first byte has a style owned by a named style that named style's index and the
// negated paragraph id of the named style. A named style without a paragraph id gets one first: a single new
// paragraph record, made from the globals' default, whose id all such named styles share. Reports progress
// (kind import, `done` of `total`) once per paragraph. Raises outOfMemory.
void kxLinkParagraphsToNamedStyles(DocumentRecord* document, int32_t done, int32_t total);

// Gives the zero-terminated `name` the extension `extension` (`length` bytes, with its "."), unless it has it
// already (ASCII case ignored). The new extension replaces the old one when `list` is null or the old one begins
// one of the list's entries (a string of extensions each beginning with "."), and is appended otherwise. The
// buffer must hold the longer name and its zero. `baseLength` (when given) gets the length before the
// extension. Answers the new length.
int16_t ReplaceFileExtension(char* name, const char* extension, int16_t length, int16_t* baseLength, const char* list);
// 1 when the first `count` bytes of a and b are equal with ASCII capitals lowered and b ends right after them;
// 0 for a count of 0.
Bool16 ExtensionEquals(const char* a, const char* b, int16_t count);
// Shortens the part after the last `separator` of the string (the whole string without one) to `maximum`
// bytes, zeroing the rest of it. Answers the new length.
int16_t LimitTailLength(char* text, int16_t length, int16_t maximum, char separator);

// Whole points to whole pixels of the document's device, and back, through the 16.16 conversions of the
// device layer.
int16_t kxFilterPointsToPixels(DocumentRef document, int16_t points);
int16_t kxFilterPixelsToPoints(DocumentRef document, int16_t pixels);

// The source a document's text stays in (DocumentRecord::textReadRefCon), 0 when its text is all here.
HostValue kxGetTextReadRefCon(DocumentRef document);

}  // namespace kx
