// Document open, the page walk and the object walk over arbitrary bytes: the
// table readers, the rebuild scan, object streams, the page tree and the
// decoding of every stream must end without a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <folivane_support/log.hpp>
#include <memory>
#include <string_view>

#include "pdf_syntax/pdf.hpp"

namespace {

// Formats every message (so the formatting paths run) and keeps none.
class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pdf_syntax;
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    // Small budgets keep each run quick; the logic under test is the same.
    const PdfLimits limits{64, 1u << 22, 8u << 20};
    // The first byte picks a password, so that encrypted inputs meet both the
    // empty one and a common one.
    const std::string_view password = size > 0 && (data[0] & 1) ? "user" : "";
    auto pdf =
        pdf::Pdf::new_with_password_and_limits(SharedBytes::copy_of(Bytes(data, size)), as_bytes(password), limits);
    if (!pdf) {
        (void)pdf.error().debug_string();
        return 0;
    }
    std::size_t touched = 0;
    for (const auto& page : pdf->pages()) {
        if (auto content = page.page_stream()) touched += content->size();
        touched += page.annots().size();
        touched += page.resources().fonts.len();
        const auto m = page::initial_transform(page, true);
        touched += m[4] > 0 ? 1 : 0;
        if (touched > (1u << 30)) break;
    }
    auto walk = pdf->xref().objects();
    std::size_t count = 0;
    while (auto object = walk.next()) {
        if (const auto* stream = object->as_stream()) (void)stream->decoded();
        if (++count > 20000) break;
    }
    return 0;
}
