#include "formats/html/tokenizer.h"

namespace kx {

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
