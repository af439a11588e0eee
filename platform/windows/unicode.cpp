#include "platform/windows/unicode.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace kx {
namespace {

uint16_t FirstCharacter(const void* text) {
    uint16_t character;
    std::memcpy(&character, text, sizeof character);
    return character;
}

bool IsMark(uint16_t character) {
    return character == byteOrderMark || character == swappedByteOrderMark;
}

uint16_t Swapped(uint16_t character) {
    return static_cast<uint16_t>(character << 8 | character >> 8);
}

// The characters of a name stored zero-ended in its field, read no further than the field.
void NameFromCString(uint8_t (&name)[fontNameSize]) {
    // The length byte and the zero after the characters both need room in the field.
    constexpr size_t longest = fontNameSize - 2;
    const size_t length = std::min(strnlen(reinterpret_cast<const char*>(name), fontNameSize), longest);
    std::memmove(name + 1, name, length);
    name[0] = static_cast<uint8_t>(length);
    name[length + 1] = 0;
}

}  // namespace

int32_t kxDefaultStyleTextToUnicodeProc(const uint8_t* source, uint16_t* destination, const FontInfo*, int32_t count) {
    if (count <= 0) return 0;
    if (count % 2 == 0 && IsMark(FirstCharacter(source))) {
        if (destination != nullptr) std::memmove(destination, source, static_cast<size_t>(count));
        return count / 2;
    }
    if (destination == nullptr) return 0;
    // From the end, so that the source may be the first half of the destination.
    for (int32_t index = count - 1; index >= 0; --index) destination[index] = source[index];
    return count;
}

int32_t kxDefaultStyleUnicodeToTextProc(const uint16_t* source, uint8_t* destination, const FontInfo*, int32_t count) {
    if (count <= 0) return 0;
    int32_t first = 0;
    bool swap = false;
    if (IsMark(source[0])) {
        swap = source[0] == swappedByteOrderMark;
        first = 1;
    }
    // Byte i is written after character i + first was read, so the text may convert in place.
    for (int32_t index = first; index < count; ++index) {
        const uint16_t character = swap ? Swapped(source[index]) : source[index];
        destination[index - first] = static_cast<uint8_t>(character);
    }
    return count - first;
}

int32_t StripByteOrderMark(uint16_t* text, int32_t count, Bool16 swap) {
    if (count < 1) return count;
    bool swapped = swap != 0;
    if (IsMark(text[0])) {
        swapped = swapped || text[0] == swappedByteOrderMark;
        --count;
        if (count > 0) {
            std::memmove(text, text + 1, static_cast<size_t>(count) * sizeof(uint16_t));
            text[count] = 0;
        }
    }
    if (swapped) {
        for (uint16_t& character : std::span(text, static_cast<size_t>(count))) character = Swapped(character);
    }
    return count;
}

int16_t CopyCharCode(const uint8_t* source, uint8_t* destination, int16_t size) {
    if (size < 2) {
        destination[0] = source[0];
        return 1;
    }
    const int16_t most = size <= 3 ? size : 3;
    int16_t copied = 0;
    for (int16_t index = 0; index < most; ++index) {
        const uint8_t byte = source[index];
        if (destination != nullptr) destination[index] = byte;
        if (byte == 0) break;
        ++copied;
    }
    return copied;
}

void FontNamesFromCStrings(FontInfo* font) {
    if (Has(font->flags, FontFlags::nameIsCString)) {
        NameFromCString(font->name);
        Clear(font->flags, FontFlags::nameIsCString);
    }
    if (Has(font->flags, FontFlags::alternateIsCString)) {
        NameFromCString(font->alternateName);
        Clear(font->flags, FontFlags::alternateIsCString);
    }
}

uint8_t* CToPascalString(uint8_t* destination, const char* source) {
    const size_t length = std::min<size_t>(std::strlen(source), 255);
    // A length byte and no terminator: the string's form.
    std::memmove(destination + 1, source, length);  // NOLINT(bugprone-not-null-terminated-result)
    destination[0] = static_cast<uint8_t>(length);
    return destination;
}

char* PascalToCString(char* destination, const uint8_t* source) {
    const size_t length = source[0];
    std::memmove(destination, source + 1, length);
    destination[length] = 0;
    return destination;
}

}  // namespace kx
