// XFA packet extraction over arbitrary input. The first byte picks the road:
// the rest as PDF bytes, as an XDP text to split, or as an XDP text packed
// into a PDF as one stream, as an array of pieces, or into a file whose
// catalog is gone. Every road ends in packets or an error, without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "folivane_test/xfa_pdf.hpp"
#include "pdf_xfa/extract.hpp"

namespace {

void check(const pdf_xfa::extract::XfaPackets& packets, std::string_view text) {
    for (const auto& p : packets.packets)
        if (p.content.size() > text.size() + 16) std::abort();  // a packet is a piece of its text
}

void extract(const std::string& pdf) {
    auto packets = pdf_xfa::extract::extract_xfa_from_bytes(pdf_syntax::SharedBytes::copy_of(pdf));
    if (!packets) (void)packets.error().debug_string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    using folivane_test::XfaShape;
    switch (data[0] % 5) {
        case 0:
            extract(rest);
            break;
        case 1:
            check(pdf_xfa::extract::parse_xfa_xml(rest), rest);
            break;
        case 2:
            extract(folivane_test::xfa_pdf(rest, {XfaShape::Stream, (data[0] & 8) != 0}).bytes);
            break;
        case 3:
            extract(folivane_test::xfa_pdf(rest, {XfaShape::Array, (data[0] & 8) != 0}).bytes);
            break;
        default:
            extract(folivane_test::xfa_pdf(rest, {XfaShape::DamagedCatalog, false}).bytes);
            break;
    }
    return 0;
}
