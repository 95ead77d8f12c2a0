// The Cross Industry Invoice reader and the rule check over arbitrary bytes:
// reading, checking and forming the report must end without a crash, and a
// valid UTF-8 text is handed over as the application hands it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf_invoice/validation.hpp"
#include "pdf_invoice/zugferd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (pdf_invoice::zugferd::utf8_error(text)) return 0;
    auto invoice = pdf_invoice::zugferd::ZugferdInvoice::from_xml(text);
    if (!invoice) {
        (void)invoice.error().display();
        return 0;
    }
    auto report = pdf_invoice::validation::ValidationReport::from(pdf_invoice::validation::validate_en16931(*invoice));
    (void)report;
    return 0;
}
