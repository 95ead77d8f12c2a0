// An XFA session filled from arbitrary input: a form (an XDP text packed
// into a PDF, or PDF bytes) opened, a value set or committed on each listed
// field, and the data written into the document loaded from the same bytes.
// The input is the form, then a NUL and the bytes the values are drawn from
// (without a NUL, the values are fixed ones). The first byte of the form
// part picks the road: '<' an XDP text as one stream, '%' a PDF; any other
// byte b is followed by the form: b % 3 picks PDF bytes, a stream or an
// array, bit 3 allows scripts and bit 4 commits instead of setting. No road
// crashes or hangs; a stored value is the field's value afterwards, and a
// refusal changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "fontconfig_leak.hpp"
#include "pdf_xfa/session.hpp"

namespace {

using namespace pdf_xfa::session;

// At most this many fields get a value: each commit lays the form out again.
constexpr std::size_t FILL_FUZZ_FIELD_CAP = 12;

class FillFuzzValues {
public:
    explicit FillFuzzValues(std::string_view bytes) : bytes_(bytes) {}
    std::uint8_t byte() { return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : 0; }
    std::string_view text() {
        const std::size_t n = byte() % 16;
        const auto start = std::min(at_, bytes_.size());
        const auto len = std::min(n, bytes_.size() - start);
        at_ = start + len;
        return bytes_.empty() ? std::string_view("x") : bytes_.substr(start, len);
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

void fill_and_write(const std::string& pdf, bool scripts, bool commit, std::string_view value_bytes) {
    OpenOptions options;
    options.run_scripts = scripts;
    const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
    auto session = XfaSession::open(bytes, options);
    if (!session) return;
    if (commit) (void)session->ensure_interactive();
    FillFuzzValues values(value_bytes);
    const std::size_t count = std::min(session->fields().size(), FILL_FUZZ_FIELD_CAP);
    for (std::size_t i = 0; i < count && i < session->fields().size(); ++i) {
        const std::string key = session->fields()[i].som_path;
        const auto& field = session->fields()[i];
        const std::uint8_t pick = values.byte();
        std::string chosen;
        if (!field.options.empty() && (pick & 1)) {
            const auto& o = field.options[values.byte() % field.options.size()];
            chosen = (pick & 2) ? o.display : o.save;
        } else {
            chosen = std::string(values.text());
        }
        XfaWriteValue value = WriteText{chosen};
        if ((pick >> 2) % 4 == 1) value = WriteCheckbox{(pick & 0x40) != 0};
        if ((pick >> 2) % 4 == 2) value = WriteRadio{chosen};
        const auto before = session->fields();
        if (commit) {
            auto r = session->commit_value(key, value);
            if (!r) (void)r.error().display();
        } else {
            auto r = session->set_value(key, value);
            if (r) {
                const auto index = session->field_index(key);
                if (!index || session->fields()[*index].value != r->value) std::abort();
            } else if (r.error().is<pdf_xfa::error::FieldReadOnly>() ||
                       r.error().is<pdf_xfa::error::InvalidFieldValue>()) {
                if (session->fields() != before) std::abort();
            }
        }
    }
    auto doc = folivane_objkit::document::Document::load_mem(bytes);
    if (!doc) {
        (void)session->packet_texts();
        return;
    }
    if (auto written = session->write_into_document(*doc); !written) (void)written.error().display();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using folivane_test::XfaShape;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string form(input.substr(0, nul));
    const std::string_view value_bytes = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    if (form.empty()) return 0;
    if (form[0] == '<') {
        fill_and_write(folivane_test::xfa_pdf(form, {XfaShape::Stream, false}).bytes, true, false, value_bytes);
        return 0;
    }
    if (form[0] == '%') {
        fill_and_write(form, false, false, value_bytes);
        return 0;
    }
    const auto flags = static_cast<std::uint8_t>(form[0]);
    const std::string rest = form.substr(1);
    const bool scripts = (flags & 8) != 0;
    const bool commit = (flags & 16) != 0;
    switch (flags % 3) {
        case 0:
            fill_and_write(rest, scripts, commit, value_bytes);
            break;
        case 1:
            fill_and_write(folivane_test::xfa_pdf(rest, {XfaShape::Stream, false}).bytes, scripts, commit, value_bytes);
            break;
        default:
            fill_and_write(folivane_test::xfa_pdf(rest, {XfaShape::Array, false}).bytes, scripts, commit, value_bytes);
            break;
    }
    return 0;
}
