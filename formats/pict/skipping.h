// Passing over the opcodes of a picture that the converter does not draw, by the length rules of the format.
#pragma once

#include "formats/pict/converter.h"

namespace kx {

// Passes over the data of `opcode`: 0, or 1 for the version opcode (which has no place in the stream) and
// when the data is malformed or runs past the end. Raises outOfMemory.
int16_t SkipPictOpcode(PictCursor* cursor, uint16_t opcode);

}  // namespace kx
