#include "formats/native/key_handlers.h"

namespace kx {

int16_t kxDefaultKeyReadProc(DocumentRecord*, FileKey, MemoryRef, int32_t*, void*, int32_t*) {
    return 0;
}
int16_t kxDefaultKeyWriteProc(DocumentRecord*, FileKey, MemoryRef, int32_t*, void*, int32_t*) {
    return 0;
}

}  // namespace kx

#include "formats/html/tokenizer.h"
#include "formats/native/native_import.h"
#include "formats/native/reader.h"

namespace kx {

FailureCode kxVerifyNativeFile(HostValue, FilterIOProc, int32_t) {
    return FailureCode::badFormat;
}

NativeImportFilter::NativeImportFilter() {
    formatCode = FilterFormat::native;
    filterFlags = nativeFilterFlags;
}
FailureCode NativeImportFilter::Verify() {
    return FailureCode::badFormat;
}
FailureCode NativeImportFilter::BeginImport() {
    return FailureCode::badFormat;
}
Bool16 NativeImportFilter::ReadChunk() {
    return 0;
}
FailureCode NativeImportFilter::EndImport() {
    return FailureCode::none;
}

HtmlImportFilter::HtmlImportFilter() {
    formatCode = FilterFormat::html;
    filterFlags = htmlFilterFlags;
}
FailureCode HtmlImportFilter::Verify() {
    return FailureCode::badFormat;
}
FailureCode HtmlImportFilter::BeginImport() {
    return FailureCode::badFormat;
}
Bool16 HtmlImportFilter::ReadChunk() {
    return 0;
}
FailureCode HtmlImportFilter::EndImport() {
    return FailureCode::none;
}
void HtmlImportFilter::FinishImport() {}
int16_t HtmlImportFilter::PreHandleTag(int16_t, int16_t, HtmlAttribute*, int32_t) {
    return 0;
}
int16_t HtmlImportFilter::HandleUnknownTag(const char*, const char*, Bool16) {
    return 0;
}

}  // namespace kx
