// The output buffer of the writers with bufferedOutput (RTF and HTML). Its operations are members of
// ExportFilter, declared with the class; they are built in buffered_output.cpp:
//
//   PutByte, PutChar, PutBytes, PutMemory, PutString (through PutStringBetween), PutCString, PutWord, Put24,
//   PutThreeBytes, PutLong, PutDecimal, PutHexByte, PutByteAt, PutWordAt, PutLongAt, FlushOutput,
//   BeginPatching, EndPatching.
//
// A byte goes to outputBuffer[outputCount]; when the buffer is full it is written out through ioProc at
// `position`, except while patching, when the buffer grows by exportBufferGrowth and nothing is written. A failed
// write-out stores the procedure's code in `result` and raises it with detail 0; inside the walk the walk's
// failure frame catches it. EndPatching writes the waiting bytes and cuts a grown buffer back to
// exportBufferSize. totalPut counts every byte put since the walk began; lastByteSpecial tells whether the last
// one was below 0x20 or above 0x7A.
#pragma once

#include "formats/filter/export_filter.h"
