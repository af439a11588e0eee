// The reader of plain text: the ImportFilter base on its own (import_filter.h). Its ReadChunk reads blocks of
// the source straight into the run's text and folds the line ends; EndImport, MakeEmbedData and FoldLineEnds
// are built here too.
#pragma once

#include "formats/filter/import_filter.h"
