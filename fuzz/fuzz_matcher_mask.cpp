// A pattern and a subject from the bytes: redaction's matcher builds or
// refuses, finds its matches in order within the subject, and masking a
// string in each form it can be stored in never changes its number of
// characters nor crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "folivane_support/text.hpp"
#include "pdf_redact/search_redact.hpp"
#include "pdf_redact/sidecar.hpp"

namespace {

std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    while (!text.empty()) {
        folivane_support::text::next_utf8(text);
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t split = data[0] % size;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view pattern = bytes.substr(0, std::min(split, bytes.size()));
    const std::string_view subject = bytes.substr(std::min(split, bytes.size()));
    const bool regex = data[0] & 1, case_sensitive = data[0] & 2;
    auto matcher = pdf_redact::search_redact::build_matcher(pattern, case_sensitive, regex);
    if (!matcher) return 0;
    std::size_t last = 0;
    for (const auto& m : matcher->find_all(subject)) {
        if (m.start > m.end || m.end > subject.size() || m.start < last) std::abort();
        last = m.end;
    }
    const pdf_redact::sidecar::Finder finder = [&](std::string_view text) { return matcher->find_all(text); };
    for (const pdf_redact::sidecar::TextEncoding& encoding :
         {pdf_redact::sidecar::TextEncoding(pdf_redact::sidecar::Utf16Be{}),
          pdf_redact::sidecar::TextEncoding(pdf_redact::sidecar::Utf8{false}),
          pdf_redact::sidecar::TextEncoding(pdf_redact::sidecar::PdfDoc{})}) {
        const std::string stored = pdf_redact::sidecar::encode(folivane_support::text::lossy_utf8(subject), encoding);
        auto decoded = pdf_redact::sidecar::decode(stored);
        if (!decoded) continue;
        auto masked = pdf_redact::sidecar::mask(decoded->first, finder);
        if (masked && characters(*masked) != characters(decoded->first)) std::abort();
        if (masked) (void)pdf_redact::sidecar::encode(*masked, decoded->second);
    }
    return 0;
}
