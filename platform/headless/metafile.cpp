// The stand-in's metafiles: records kept in the window system's metafile layout, played back as the stand-in's
// own calls.
#include "gdi_state.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace headless::gdi;

namespace {

constexpr size_t headerWords = 9;
constexpr WORD memoryMetafile = 1;
constexpr WORD diskMetafile = 2;
constexpr WORD metafileVersion = 0x0300;
constexpr size_t recordHeadWords = 3;  // the 32-bit size and the function

// Returns null for an unknown handle and for a device context that does not record, which lets the
// Meta functions that take a context do nothing where no metafile is being made.
Dc* RecordingDc(HDC dc) {
    Dc* found = FindDc(dc);
    return found != nullptr && found->origin == DcOrigin::metafile ? found : nullptr;
}

// Writes the size low word first, counting the three head words as well as the parameters: a
// LineTo with two coordinates gives 5, 0, META_LINETO, y, x. WalkRecords steps by this size, so it
// must match the words written.
void AppendRecord(Dc& dc, WORD function, std::span<const WORD> parameters) {
    const auto size = static_cast<DWORD>(recordHeadWords + parameters.size());
    dc.metaWords.insert(dc.metaWords.end(),
                        {static_cast<WORD>(size & 0xFFFF), static_cast<WORD>(size >> 16), function});
    dc.metaWords.insert(dc.metaWords.end(), parameters.begin(), parameters.end());
}

// Cuts each value to 16 bits, so coordinates survive only from -32768 to 32767; 40000 is read back
// as -25536. A 32-bit value such as a colour has to be passed as two words.
void AppendRecord(Dc& dc, WORD function, std::initializer_list<int32_t> parameters) {
    std::vector<WORD> words;
    for (const int32_t value : parameters) words.push_back(static_cast<WORD>(value));
    AppendRecord(dc, function, words);
}

// Rounds the byte count up to whole words, and resize zeroes the new ones, so an odd count ends in
// a zero byte: 3 bytes take 2 words.
void AppendBytes(std::vector<WORD>& words, const void* bytes, size_t count) {
    const size_t first = words.size();
    words.resize(first + (count + 1) / 2);
    std::memcpy(words.data() + first, bytes, count);
}

// The lowest free slot of the metafile's handle table.
WORD FreeSlot(Dc& dc) {
    // Reusing the first gap mirrors PlayCreation, which fills the first null entry of the table.
    // Both sides must choose alike, since a creation record does not name its slot.
    const auto free = std::ranges::find(dc.metaSlots, nullptr);
    if (free != dc.metaSlots.end()) return static_cast<WORD>(free - dc.metaSlots.begin());
    dc.metaSlots.push_back(nullptr);
    return static_cast<WORD>(dc.metaSlots.size() - 1);
}

void AppendCreation(Dc& dc, const Object& object) {
    switch (object.type) {
        case OBJ_PEN:
            AppendRecord(dc, META_CREATEPENINDIRECT,
                         {object.penStyle, object.penWidth, 0, static_cast<int32_t>(object.color & 0xFFFF),
                          static_cast<int32_t>(object.color >> 16)});
            break;
        case OBJ_BRUSH: {
            // A brush without a colour is written as BS_NULL with colour 0, so that CLR_INVALID
            // does not end up in the record as a real colour.
            const UINT style = object.color == CLR_INVALID ? BS_NULL : object.brushStyle;
            const COLORREF color = style == BS_NULL ? 0 : object.color;
            AppendRecord(dc, META_CREATEBRUSHINDIRECT,
                         {static_cast<int32_t>(style), static_cast<int32_t>(color & 0xFFFF),
                          static_cast<int32_t>(color >> 16), 0});
            break;
        }
        case OBJ_FONT: {
            const LOGFONTA& font = object.font;
            std::vector<WORD> words;
            // Five words of metrics, 8 single bytes in 4 words and the 32-byte face name in 16
            // make 25 parameter words, so the name starts at word 9, where PlayFont looks for it.
            for (const LONG value : {font.lfHeight, font.lfWidth, font.lfEscapement, font.lfOrientation, font.lfWeight})
                words.push_back(static_cast<WORD>(value));
            const BYTE bytes[] = {font.lfItalic,       font.lfUnderline,     font.lfStrikeOut, font.lfCharSet,
                                  font.lfOutPrecision, font.lfClipPrecision, font.lfQuality,   font.lfPitchAndFamily};
            AppendBytes(words, bytes, sizeof bytes);
            AppendBytes(words, font.lfFaceName, LF_FACESIZE);
            AppendRecord(dc, META_CREATEFONTINDIRECT, words);
            break;
        }
        default: break;
    }
}

// Reads the records of a metafile's bytes, in order, until the end record or the first record that does not fit.
template <typename Visit>
void WalkRecords(std::span<const BYTE> bytes, Visit visit) {
    size_t at = headerWords * 2;
    while (at + recordHeadWords * 2 <= bytes.size()) {
        DWORD words = 0;
        std::memcpy(&words, bytes.data() + at, sizeof words);
        // A size below 3 cannot hold the record's own head, and 0 would keep the walk in place for
        // ever; one beyond the remaining bytes would read outside the span. Halving what is left,
        // instead of doubling the size, keeps the DWORD from overflowing.
        if (words < recordHeadWords || words > (bytes.size() - at) / 2) return;
        // Records lie on 16-bit boundaries; each is handed on from storage aligned for its 32-bit size.
        std::vector<DWORD> aligned((static_cast<size_t>(words) * 2 + 3) / 4);
        // The storage is rounded up to whole DWORDs: a record of 5 words is 10 bytes and gets 3
        // DWORDs. The copy lives only for this visit, so a visitor must not keep the pointer.
        std::memcpy(aligned.data(), bytes.data() + at, static_cast<size_t>(words) * 2);
        const auto* record = reinterpret_cast<const METARECORD*>(aligned.data());
        if (record->rdFunction == META_EOF || !visit(record)) return;
        at += static_cast<size_t>(words) * 2;
    }
}

// Asks for all nine words because EnumMetaFile reads the object count at byte 10 without checking
// the length again. The header's size field is in words, so it has to hold 9.
bool ValidHeader(std::span<const BYTE> bytes) {
    if (bytes.size() < headerWords * 2) return false;
    WORD type = 0;
    WORD size = 0;
    std::memcpy(&type, bytes.data(), 2);
    std::memcpy(&size, bytes.data() + 2, 2);
    return (type == memoryMetafile || type == diskMetafile) && size == headerWords;
}

HMETAFILE AddMetafile(std::vector<uint8_t> bytes) {
    Object metafile;
    metafile.type = OBJ_METAFILE;
    metafile.bits = std::move(bytes);
    return static_cast<HMETAFILE>(AddObject(std::move(metafile)));
}

// Counts the call whether or not the handle is good, and reports one that is dead or of another
// type through Invalid. The object stays owned by its handle, so the result must not be used after
// the metafile is deleted.
const Object* LiveMetafile(HMETAFILE metafile, const char* call) {
    const Object* found = FindObject(metafile);
    if (found == nullptr || found->type != OBJ_METAFILE) {
        Count(call);
        Invalid(call, "a metafile that is not live");
        return nullptr;
    }
    Count(call);
    return found;
}

// The parameter words of a record, bounded by its size.
struct Parameters {
    const METARECORD* record;
    size_t count;

    // An index past the end gives 0, so a short record plays with zeros instead of reading beyond
    // its storage. The word is sign-extended: 0xFFFF is -1, as coordinates and a relative
    // RestoreDC need.
    int32_t operator[](size_t index) const { return index < count ? static_cast<int16_t>(record->rdParm[index]) : 0; }
    // Joins the low word at index with the high word after it. Each is cut back to WORD first,
    // because the sign extension of a low word such as 0x8000 would otherwise set the whole upper
    // half.
    DWORD Colour(size_t index) const {
        return static_cast<DWORD>(static_cast<WORD>((*this)[index])) |
               static_cast<DWORD>(static_cast<WORD>((*this)[index + 1])) << 16;
    }
    const BYTE* Bytes(size_t index) const { return reinterpret_cast<const BYTE*>(record->rdParm + index); }
    size_t BytesLeft(size_t index) const { return index < count ? (count - index) * 2 : 0; }
};

// The stored count is read as unsigned and held to the pairs that are present: 7 parameter words
// hold at most 3 points. With no words at all, count - 1 wraps to a huge value, but words[0] is
// then 0 and the minimum stays 0.
std::vector<POINT> PointsOf(const Parameters& words) {
    const size_t count = std::min<size_t>(static_cast<WORD>(words[0]), (words.count - 1) / 2);
    std::vector<POINT> points(count);
    for (size_t index = 0; index < count; ++index) points[index] = {words[1 + 2 * index], words[2 + 2 * index]};
    return points;
}

// Puts the new object in the first empty slot, which is the number later select and delete records
// use for it. When the table is full no record could reach the object, so it is deleted.
void PlayCreation(HANDLETABLE* table, UINT objects, HGDIOBJ object) {
    if (table == nullptr || object == nullptr) return;
    for (UINT slot = 0; slot < objects; ++slot) {
        if (table->objectHandle[slot] == nullptr) {
            table->objectHandle[slot] = object;
            return;
        }
    }
    DeleteObject(object);
}

HFONT PlayFont(const Parameters& words) {
    if (words.count < 9) return nullptr;
    LOGFONTA font{};
    font.lfHeight = words[0];
    font.lfWidth = words[1];
    font.lfEscapement = words[2];
    font.lfOrientation = words[3];
    font.lfWeight = words[4];
    const BYTE* bytes = words.Bytes(5);
    font.lfItalic = bytes[0];
    font.lfUnderline = bytes[1];
    font.lfStrikeOut = bytes[2];
    font.lfCharSet = bytes[3];
    font.lfOutPrecision = bytes[4];
    font.lfClipPrecision = bytes[5];
    font.lfQuality = bytes[6];
    font.lfPitchAndFamily = bytes[7];
    const size_t faceBytes = std::min<size_t>(words.BytesLeft(9), LF_FACESIZE - 1);
    std::memcpy(font.lfFaceName, words.Bytes(9), faceBytes);
    font.lfFaceName[faceBytes] = 0;
    font.lfFaceName[std::strlen(font.lfFaceName)] = 0;
    return CreateFontIndirectA(&font);
}

// The layout is count, text, y, x. The text is padded to whole words, so for 5 characters after is
// 1 + 3 = 4, with y at word 4 and x at word 5.
void PlayText(HDC dc, const Parameters& words) {
    const size_t count = std::min<size_t>(static_cast<WORD>(words[0]), words.BytesLeft(1));
    const size_t after = 1 + (count + 1) / 2;
    TextOutA(dc, words[after + 1], words[after], reinterpret_cast<const char*>(words.Bytes(1)),
             static_cast<int>(count));
}

// The layout is y, x, count, options, then a rectangle of four words only when the options ask for
// one, the text and the optional advances. So the text starts at word 4 or 8.
void PlayExtText(HDC dc, const Parameters& words) {
    const int32_t y = words[0];
    const int32_t x = words[1];
    const auto options = static_cast<UINT>(static_cast<WORD>(words[3]));
    size_t at = 4;
    RECT rect{};
    const bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
    if (hasRect) {
        rect = {words[4], words[5], words[6], words[7]};
        at = 8;
    }
    const size_t count = std::min<size_t>(static_cast<WORD>(words[2]), words.BytesLeft(at));
    const auto* text = reinterpret_cast<const char*>(words.Bytes(at));
    const size_t advancesAt = at + (count + 1) / 2;
    std::vector<int> advances;
    // Advances are used only if there is one for each character: 3 characters from word 4 put them
    // at word 6, so 9 parameter words are needed. Otherwise ExtTextOutA gets null for them.
    if (words.count >= advancesAt + count)
        for (size_t index = 0; index < count; ++index) advances.push_back(words[advancesAt + index]);
    ExtTextOutA(dc, x, y, options, hasRect ? &rect : nullptr, text, static_cast<UINT>(count),
                advances.empty() ? nullptr : advances.data());
}

void PlayStretchDib(HDC dc, const Parameters& words) {
    // The words are the two of the raster operation, the colour use, and eight coordinates from
    // source height back to destination x; the bitmap header begins at word 11. It must be there
    // in full before its fields are read.
    if (words.count < 11 + sizeof(BITMAPINFOHEADER) / 2) return;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(words.Bytes(11));
    // A colour table is expected only up to 8 bits a pixel; a biClrUsed of 0 stands for the full
    // table, so 4 bits give 16 entries, or 64 bytes after the 40-byte header. The pixels follow
    // directly.
    const size_t infoBytes =
        sizeof(BITMAPINFOHEADER) +
        sizeof(RGBQUAD) *
            (info->bmiHeader.biBitCount <= 8
                 ? (info->bmiHeader.biClrUsed != 0 ? info->bmiHeader.biClrUsed : 1u << info->bmiHeader.biBitCount)
                 : 0u);
    if (info->bmiHeader.biSize != sizeof(BITMAPINFOHEADER) || infoBytes > words.BytesLeft(11)) return;
    StretchDIBits(dc, words[10], words[9], words[8], words[7], words[6], words[5], words[4], words[3],
                  words.Bytes(11) + infoBytes, info, static_cast<UINT>(words[2]), words.Colour(0));
}

}  // namespace

namespace headless::gdi {

void MetaRecord(HDC dc, WORD function, std::initializer_list<int32_t> parameters) {
    if (Dc* found = RecordingDc(dc)) AppendRecord(*found, function, parameters);
}

// Writes a creation record only when the object has no slot yet. In a new metafile a pen takes
// slot 0 and then a brush slot 1; selecting the pen again writes just META_SELECTOBJECT with 0.
void MetaSelect(HDC dc, HGDIOBJ object) {
    Dc* found = RecordingDc(dc);
    const Object* selected = FindObject(object);
    if (found == nullptr || selected == nullptr) return;
    auto slot = std::ranges::find(found->metaSlots, object);
    if (slot == found->metaSlots.end()) {
        const WORD free = FreeSlot(*found);
        AppendCreation(*found, *selected);
        found->metaSlots[free] = object;
        // FreeSlot may have grown the vector, which invalidates the earlier iterator.
        slot = found->metaSlots.begin() + free;
    }
    AppendRecord(*found, META_SELECTOBJECT, {static_cast<int32_t>(slot - found->metaSlots.begin())});
}

// An object may sit in the tables of several recordings, so each metafile context is searched.
// Emptying the slot frees its number for the next creation, just as the delete record does in
// playing; otherwise a new object with the same handle value would be taken for the old one.
void MetaForget(HGDIOBJ object) {
    ForEachDc([&](Dc& dc) {
        if (dc.origin != DcOrigin::metafile) return;
        const auto slot = std::ranges::find(dc.metaSlots, object);
        if (slot == dc.metaSlots.end()) return;
        AppendRecord(dc, META_DELETEOBJECT, {static_cast<int32_t>(slot - dc.metaSlots.begin())});
        *slot = nullptr;
    });
}

// The values come in call order, while most records hold them in reverse, so a rectangle of 1, 2,
// 3, 4 is written as 4, 3, 2, 1. A name that matches no branch writes nothing.
void MetaDrawCall(HDC dc, const char* name, std::span<const int32_t> values, const std::string& text) {
    Dc* found = RecordingDc(dc);
    if (found == nullptr) return;
    const std::string_view call = name;
    const auto value = [&](size_t index) { return index < values.size() ? values[index] : 0; };
    if (call == "MoveToEx") {
        AppendRecord(*found, META_MOVETO, {value(1), value(0)});
    } else if (call == "LineTo") {
        AppendRecord(*found, META_LINETO, {value(1), value(0)});
    } else if (call == "Rectangle" || call == "Ellipse") {
        AppendRecord(*found, call == "Rectangle" ? META_RECTANGLE : META_ELLIPSE,
                     {value(3), value(2), value(1), value(0)});
    } else if (call == "RoundRect") {
        AppendRecord(*found, META_ROUNDRECT, {value(5), value(4), value(3), value(2), value(1), value(0)});
    } else if (call == "Arc" || call == "Pie") {
        AppendRecord(*found, call == "Arc" ? META_ARC : META_PIE,
                     {value(7), value(6), value(5), value(4), value(3), value(2), value(1), value(0)});
    } else if (call == "Polygon" || call == "Polyline") {
        // The point count comes first, then x and y in call order, not reversed: two points give
        // 2, x0, y0, x1, y1.
        std::vector<WORD> words{static_cast<WORD>(values.size() / 2)};
        for (const int32_t coordinate : values) words.push_back(static_cast<WORD>(coordinate));
        AppendRecord(*found, call == "Polygon" ? META_POLYGON : META_POLYLINE, words);
    } else if (call == "PatBlt") {
        const auto rop = static_cast<DWORD>(value(4));
        AppendRecord(*found, META_PATBLT,
                     {static_cast<int32_t>(rop & 0xFFFF), static_cast<int32_t>(rop >> 16), value(3), value(2), value(1),
                      value(0)});
    } else if (call == "TextOutA") {
        std::vector<WORD> words{static_cast<WORD>(text.size())};
        AppendBytes(words, text.data(), text.size());
        words.insert(words.end(), {static_cast<WORD>(value(1)), static_cast<WORD>(value(0))});
        AppendRecord(*found, META_TEXTOUT, words);
    } else if (call == "ExtTextOutA") {
        const auto options = static_cast<UINT>(value(2));
        std::vector<WORD> words{static_cast<WORD>(value(1)), static_cast<WORD>(value(0)),
                                static_cast<WORD>(text.size()), static_cast<WORD>(options)};
        if ((options & (ETO_OPAQUE | ETO_CLIPPED)) != 0)
            for (size_t index = 3; index < 7; ++index) words.push_back(static_cast<WORD>(value(index)));
        AppendBytes(words, text.data(), text.size());
        for (size_t index = 7; index < values.size(); ++index) words.push_back(static_cast<WORD>(values[index]));
        AppendRecord(*found, META_EXTTEXTOUT, words);
    }
}

void MetaStretchDib(HDC dc, std::span<const int32_t> values, const BITMAPINFO* info, const void* bits) {
    Dc* found = RecordingDc(dc);
    if (found == nullptr || values.size() < 9) return;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const size_t colours =
        header.biBitCount <= 8 ? (header.biClrUsed != 0 ? header.biClrUsed : 1u << header.biBitCount) : 0;
    // Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, which round up to 8 DWORDs or
    // 32 bytes. A negative height marks a top-down bitmap, hence the absolute value below.
    const size_t rowBytes = (static_cast<size_t>(std::abs(header.biWidth)) * header.biBitCount + 31) / 32 * 4;
    const size_t bitBytes = rowBytes * static_cast<size_t>(std::abs(header.biHeight));
    const auto rop = static_cast<DWORD>(values[8]);
    std::vector<WORD> words{static_cast<WORD>(rop & 0xFFFF), static_cast<WORD>(rop >> 16), DIB_RGB_COLORS};
    for (const size_t index : {7, 6, 5, 4, 3, 2, 1, 0}) words.push_back(static_cast<WORD>(values[index]));
    AppendBytes(words, info, sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD));
    AppendBytes(words, bits, bitBytes);
    AppendRecord(*found, META_STRETCHDIB, words);
}

}  // namespace headless::gdi

HDC CreateMetaFileA(LPCSTR file) {
    Count("CreateMetaFileA");
    if (file != nullptr) return nullptr;  // the stand-in keeps metafiles in memory only
    Dc made;
    made.origin = DcOrigin::metafile;
    return AddDc(std::move(made));
}

HMETAFILE CloseMetaFile(HDC dc) {
    Count("CloseMetaFile");
    Dc* found = RecordingDc(dc);
    if (found == nullptr) {
        Invalid("CloseMetaFile", "a device context that is not a metafile's");
        return nullptr;
    }
    // Moving the words out leaves the vector empty, so AppendRecord can build the end record in it
    // alone, which is then added behind the others. All this has to happen before RemoveDc ends
    // the context.
    std::vector<WORD> records = std::move(found->metaWords);
    const size_t objects = found->metaSlots.size();
    AppendRecord(*found, META_EOF, std::span<const WORD>());
    records.insert(records.end(), found->metaWords.begin(), found->metaWords.end());
    RemoveDc(dc);

    size_t largest = 0;
    for (size_t at = 0; at + 2 < records.size();) {
        const size_t words = records[at] | static_cast<size_t>(records[at + 1]) << 16;
        largest = std::max(largest, words);
        at += words;
    }
    // Sizes are in words: a single LineTo of 5 and the end record of 3 give a total of 9 + 8 = 17
    // and a largest of 5. The object count is the number of slots, the most in use at once, not
    // the number of objects created.
    const size_t total = headerWords + records.size();
    const WORD header[headerWords] = {memoryMetafile,
                                      static_cast<WORD>(headerWords),
                                      metafileVersion,
                                      static_cast<WORD>(total & 0xFFFF),
                                      static_cast<WORD>(total >> 16),
                                      static_cast<WORD>(objects),
                                      static_cast<WORD>(largest & 0xFFFF),
                                      static_cast<WORD>(largest >> 16),
                                      0};
    std::vector<uint8_t> bytes(total * 2);
    std::memcpy(bytes.data(), header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, records.data(), records.size() * 2);
    return AddMetafile(std::move(bytes));
}

HMETAFILE CopyMetaFileA(HMETAFILE metafile, LPCSTR file) {
    const Object* found = LiveMetafile(metafile, "CopyMetaFileA");
    if (found == nullptr || file != nullptr) return nullptr;
    return AddMetafile(found->bits);
}

BOOL DeleteMetaFile(HMETAFILE metafile) {
    if (LiveMetafile(metafile, "DeleteMetaFile") == nullptr) return FALSE;
    return DeleteObject(metafile);
}

HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits) {
    Count("SetMetaFileBitsEx");
    if (bits == nullptr || !ValidHeader({bits, size})) return nullptr;
    return AddMetafile(std::vector<uint8_t>(bits, bits + size));
}

// With null bits it answers the size needed, so callers ask twice: once for the size, once for the
// bytes. A buffer that is too small gets nothing written and 0 back.
UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID bits) {
    const Object* found = LiveMetafile(metafile, "GetMetaFileBitsEx");
    if (found == nullptr) return 0;
    const auto needed = static_cast<UINT>(found->bits.size());
    if (bits == nullptr) return needed;
    if (size < needed) return 0;
    std::memcpy(bits, found->bits.data(), needed);
    return needed;
}

BOOL EnumMetaFile(HDC dc, HMETAFILE metafile, MFENUMPROC callback, LPARAM value) {
    const Object* found = LiveMetafile(metafile, "EnumMetaFile");
    if (found == nullptr || callback == nullptr || FindDc(dc) == nullptr) return FALSE;
    const std::vector<uint8_t> bytes = found->bits;  // the callback may delete the metafile
    WORD objects = 0;
    std::memcpy(&objects, bytes.data() + 10, sizeof objects);
    // At least one entry, so that data() points at real storage even when the header counts no
    // objects.
    std::vector<HGDIOBJ> table(std::max<size_t>(objects, 1), nullptr);
    // As the window system does, the objects the playing selected give way to those selected before it, and the
    // ones it made are deleted at its end.
    const HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
    const HGDIOBJ brush = GetCurrentObject(dc, OBJ_BRUSH);
    const HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
    bool completed = true;
    WalkRecords(bytes, [&](const METARECORD* record) {
        const int more =
            callback(dc, reinterpret_cast<HANDLETABLE*>(table.data()), const_cast<METARECORD*>(record), objects, value);
        completed = more != 0;
        return completed;
    });
    // The callback can have deleted the context or any of the three objects, so each is looked up
    // again. Putting the old ones back comes before the deletions, because an object that is still
    // selected cannot be deleted.
    if (FindDc(dc) != nullptr) {
        for (HGDIOBJ object : {pen, brush, font})
            if (FindObject(object) != nullptr) SelectObject(dc, object);
    }
    for (HGDIOBJ object : table)
        if (object != nullptr && FindObject(object) != nullptr) DeleteObject(object);
    return completed ? TRUE : FALSE;
}

BOOL PlayMetaFileRecord(HDC dc, HANDLETABLE* table, const METARECORD* record, UINT objects) {
    Count("PlayMetaFileRecord");
    if (record == nullptr || record->rdSize < recordHeadWords || FindDc(dc) == nullptr) return FALSE;
    const Parameters words{record, record->rdSize - recordHeadWords};
    std::vector<int32_t> values{record->rdFunction};
    for (size_t index = 0; index < words.count; ++index) values.push_back(static_cast<WORD>(words[index]));
    headless::RecordDrawCall("PlayMetaFileRecord", dc, values);
    const auto slot = [&](size_t index) -> HGDIOBJ {
        const auto number = static_cast<UINT>(static_cast<WORD>(words[index]));
        return table != nullptr && number < objects ? table->objectHandle[number] : nullptr;
    };
    switch (record->rdFunction) {
        case META_SAVEDC: SaveDC(dc); break;
        case META_RESTOREDC: RestoreDC(dc, words[0]); break;
        case META_SETBKMODE: SetBkMode(dc, words[0]); break;
        case META_SETMAPMODE: SetMapMode(dc, words[0]); break;
        case META_SETROP2: SetROP2(dc, words[0]); break;
        case META_SETPOLYFILLMODE: SetPolyFillMode(dc, words[0]); break;
        case META_SETSTRETCHBLTMODE: SetStretchBltMode(dc, words[0]); break;
        case META_SETTEXTALIGN: SetTextAlign(dc, static_cast<UINT>(static_cast<WORD>(words[0]))); break;
        case META_SETBKCOLOR: SetBkColor(dc, words.Colour(0)); break;
        case META_SETTEXTCOLOR: SetTextColor(dc, words.Colour(0)); break;
        // These records hold y before x, so the arguments are picked from the back: the words 20,
        // 10 set the origin to x 10, y 20.
        case META_SETWINDOWORG: SetWindowOrgEx(dc, words[1], words[0], nullptr); break;
        case META_SETWINDOWEXT: SetWindowExtEx(dc, words[1], words[0], nullptr); break;
        case META_SETVIEWPORTORG: SetViewportOrgEx(dc, words[1], words[0], nullptr); break;
        case META_SETVIEWPORTEXT: SetViewportExtEx(dc, words[1], words[0], nullptr); break;
        case META_INTERSECTCLIPRECT: IntersectClipRect(dc, words[3], words[2], words[1], words[0]); break;
        case META_MOVETO: MoveToEx(dc, words[1], words[0], nullptr); break;
        case META_LINETO: LineTo(dc, words[1], words[0]); break;
        case META_RECTANGLE: Rectangle(dc, words[3], words[2], words[1], words[0]); break;
        case META_ELLIPSE: Ellipse(dc, words[3], words[2], words[1], words[0]); break;
        case META_ROUNDRECT: RoundRect(dc, words[5], words[4], words[3], words[2], words[1], words[0]); break;
        case META_ARC:
        case META_PIE: {
            const auto draw = record->rdFunction == META_ARC ? &Arc : &Pie;
            draw(dc, words[7], words[6], words[5], words[4], words[3], words[2], words[1], words[0]);
            break;
        }
        case META_POLYGON:
        case META_POLYLINE: {
            const std::vector<POINT> points = PointsOf(words);
            const auto draw = record->rdFunction == META_POLYGON ? &Polygon : &Polyline;
            draw(dc, points.data(), static_cast<int>(points.size()));
            break;
        }
        case META_PATBLT: PatBlt(dc, words[5], words[4], words[3], words[2], words.Colour(0)); break;
        case META_TEXTOUT: PlayText(dc, words); break;
        case META_EXTTEXTOUT: PlayExtText(dc, words); break;
        case META_STRETCHDIB: PlayStretchDib(dc, words); break;
        case META_CREATEPENINDIRECT:
            PlayCreation(table, objects, CreatePen(words[0], words[1], words.Colour(3)));
            break;
        case META_CREATEBRUSHINDIRECT: {
            const LOGBRUSH brush{static_cast<UINT>(static_cast<WORD>(words[0])), words.Colour(1), 0};
            PlayCreation(table, objects, CreateBrushIndirect(&brush));
            break;
        }
        case META_CREATEFONTINDIRECT: PlayCreation(table, objects, PlayFont(words)); break;
        case META_SELECTOBJECT:
            if (HGDIOBJ object = slot(0)) SelectObject(dc, object);
            break;
        case META_DELETEOBJECT:
            if (HGDIOBJ object = slot(0)) {
                // A selected object cannot be deleted: put the stock ones back first, as the window system does.
                if (GetCurrentObject(dc, OBJ_PEN) == object) SelectObject(dc, GetStockObject(BLACK_PEN));
                if (GetCurrentObject(dc, OBJ_BRUSH) == object) SelectObject(dc, GetStockObject(WHITE_BRUSH));
                if (GetCurrentObject(dc, OBJ_FONT) == object) SelectObject(dc, GetStockObject(SYSTEM_FONT));
                DeleteObject(object);
                // The number is below objects here, or slot would have given null. Emptying the
                // entry lets the next creation take it, as MetaForget does in recording.
                table->objectHandle[static_cast<WORD>(words[0])] = nullptr;
            }
            break;
        default: break;
    }
    return TRUE;
}

// The callback returns 1 whatever the record's result, so one record that fails does not stop the
// rest. A live metafile is counted under both PlayMetaFile and EnumMetaFile.
BOOL PlayMetaFile(HDC dc, HMETAFILE metafile) {
    if (LiveMetafile(metafile, "PlayMetaFile") == nullptr) return FALSE;
    return EnumMetaFile(
        dc, metafile,
        [](HDC target, HANDLETABLE* table, METARECORD* record, int objects, LPARAM) {
            PlayMetaFileRecord(target, table, record, static_cast<UINT>(objects));
            return 1;
        },
        0);
}

namespace headless {

// Each entry is a function number followed by its parameter words; the record sizes, the header
// and the end record are filled in on the way. No slot is used, so the header's object count is 0.
HMETAFILE CreateTestMetafile(std::span<const std::vector<WORD>> records) {
    HDC dc = CreateMetaFileA(nullptr);
    Dc* found = RecordingDc(dc);
    for (const std::vector<WORD>& record : records) {
        if (record.empty()) continue;
        AppendRecord(*found, record.front(), std::span<const WORD>(record).subspan(1));
    }
    return CloseMetaFile(dc);
}

// Gives -1 for a handle that is not a metafile, to tell it from an empty one with 0. The end
// record is not counted, and using FindObject directly keeps this query out of the call counts.
int32_t MetafileRecordCount(HMETAFILE metafile) {
    const Object* found = FindObject(metafile);
    if (found == nullptr || found->type != OBJ_METAFILE) return -1;
    int32_t count = 0;
    WalkRecords(found->bits, [&](const METARECORD*) { return ++count, true; });
    return count;
}

}  // namespace headless
