// An XFA session opened on arbitrary input and its field list walked. The
// first byte picks the road (an input starting with '<' is an XDP text and
// one starting with '%' a PDF, both whole): the rest as PDF bytes, or as an XDP text packed
// into a PDF as one stream (with scripts allowed when bit 3 is set) or as an
// array of pieces. Every road ends in a session or an error, without a crash
// or a hang; a listed field's keys lead back to a field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "folivane_test/xfa_pdf.hpp"
#include "fontconfig_leak.hpp"
#include "pdf_xfa/session.hpp"

namespace {

void open_and_list(const std::string& pdf, bool scripts) {
    pdf_xfa::session::OpenOptions options;
    options.run_scripts = scripts;
    const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
    auto session = pdf_xfa::session::XfaSession::open(bytes, options);
    if (!session) {
        (void)session.error().display();
        return;
    }
    const auto& fields = session->fields();
    if (fields.size() != session->entries().size()) std::abort();
    for (const auto& f : fields) {
        if (!session->field_index(f.name) || !session->field_index(f.som_path)) std::abort();
        if (f.page && *f.page >= session->page_count()) std::abort();
        if (f.page.has_value() != !f.widgets.empty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using folivane_test::XfaShape;
    // Seeds taken as they are: an XDP text (packed, scripts allowed) or a PDF.
    const std::string whole(reinterpret_cast<const char*>(data), size);
    if (data[0] == '<') {
        open_and_list(folivane_test::xfa_pdf(whole, {XfaShape::Stream, false}).bytes, true);
        return 0;
    }
    if (data[0] == '%') {
        open_and_list(whole, false);
        return 0;
    }
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool scripts = (data[0] & 8) != 0;
    switch (data[0] % 3) {
        case 0:
            open_and_list(rest, scripts);
            break;
        case 1:
            open_and_list(folivane_test::xfa_pdf(rest, {XfaShape::Stream, false}).bytes, scripts);
            break;
        default:
            open_and_list(folivane_test::xfa_pdf(rest, {XfaShape::Array, false}).bytes, scripts);
            break;
    }
    return 0;
}
