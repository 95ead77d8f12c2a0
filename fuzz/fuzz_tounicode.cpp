// Bytes as a ToUnicode CMap read by redaction's reader: it may refuse, but
// never crash, hang, or hold more than its caps allow (1,048,576 codes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdf_redact/tounicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Read as a composite font's map and as a simple font's, whose codes
    // are taken whatever lengths its code space declares; what the strict
    // read accepts, the lenient one accepts alike.
    auto codes = pdf_redact::tounicode::read_tounicode_codes(std::span(data, size), "F1");
    if (codes && codes->codes.size() > pdf_redact::tounicode::CODE_LIMIT) std::abort();
    auto lenient = pdf_redact::tounicode::read_tounicode_codes(std::span(data, size), "F1", true);
    if (lenient && lenient->codes.size() > pdf_redact::tounicode::CODE_LIMIT) std::abort();
    if (codes && (!lenient || lenient->codes != codes->codes)) std::abort();
    return 0;
}
