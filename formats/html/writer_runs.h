// What the HTML writer puts out for each run: paragraph and line breaks, lists from list kinds and indents,
// tables (one row per paragraph, one cell per column, nested texts as nested tables), anchors, links, images
// and the text itself. The operations are members of HtmlExportFilter (writer_frame.h).
#pragma once

#include "formats/html/writer_frame.h"
