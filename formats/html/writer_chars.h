// The HTML writer's character formats: the element of a style's HTML kind, one font element for face, size and
// colour, and elements for bold, italic, underline, the script shifts, strike-through and blinking. Only what
// changes between the format the output stands in and the run's format is written, so end tags need not nest.
// The operations are members of HtmlExportFilter (writer_frame.h).
#pragma once

#include "formats/html/writer_frame.h"
