// The character tags of the HTML reader: bold, italic, underline, strike-out, sizes, sub- and superscript,
// fonts and faces, the character styles of the style sheet and nobr. Their handler, its frame and the face
// lookup are members of HtmlImportFilter (formats/html/tokenizer.h) and are built in char_tags.cpp.
#pragma once

#include "formats/html/tokenizer.h"
