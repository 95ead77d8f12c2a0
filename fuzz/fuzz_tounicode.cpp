// Bytes as a ToUnicode CMap read by redaction's reader: it may refuse, but
// never crash, hang, or hold more than its caps allow (1,048,576 codes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdf_redact/tounicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto codes = pdf_redact::tounicode::read_tounicode_codes(std::span(data, size), "F1");
    if (codes && codes->codes.size() > pdf_redact::tounicode::CODE_LIMIT) std::abort();
    return 0;
}
