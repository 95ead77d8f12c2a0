// Runs every content scanner of the PDF/A rules over the input and reads
// every token back after the input copy is gone, so a token that does not
// own its bytes shows up as a use after free. A numeric token must be a
// slice of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/page_content.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pdf_compliance::check::ContentTokens tokens;
    {
        const std::vector<std::uint8_t> copy(data, data + size);
        const pdf_syntax::Bytes bytes(copy);
        tokens = pdf_compliance::check::tokenize_pdf_content(bytes);
        for (const std::string_view token : pdf_compliance::check::content_stream_numeric_tokens(bytes)) {
            const auto* start = reinterpret_cast<const std::uint8_t*>(token.data());
            if (token.empty() || start < copy.data() || start + token.size() > copy.data() + copy.size()) std::abort();
        }
        (void)pdf_compliance::check::scan_content_stream_reals(bytes);
        (void)pdf_compliance::check::scan_for_undefined_ops(bytes, pdf_compliance::check::content_operators());
        (void)pdf_compliance::check::scan_bdc_actualtext_pua(bytes);
        (void)pdf_compliance::check::marked_content_balance(bytes);
        (void)pdf_compliance::check::inline_image_filters(bytes);
    }
    std::size_t total = 0;
    for (const std::string_view token : tokens) {
        if (token.empty()) std::abort();
        for (const char c : token) total += static_cast<unsigned char>(c);
    }
    return total == 1 ? 1 : 0;
}
