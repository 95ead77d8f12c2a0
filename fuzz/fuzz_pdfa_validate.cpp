// The whole PDF/A validation over arbitrary documents: the first byte picks
// the level (its value modulo the eleven levels), the rest is opened as a
// PDF with bounded limits and validated. Every run must end, without a
// crash, with a report whose verdict agrees with its issues.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <folivane_support/log.hpp>
#include <memory>
#include <string_view>

#include "pdf_compliance/pdfa/validate.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

class QuietSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return false; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pdf_syntax;
    static const bool quiet = [] {
        folivane_support::log::set_sink(std::make_shared<QuietSink>());
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    constexpr auto levels = pdf_compliance::PdfALevel::all();
    const pdf_compliance::PdfALevel level = levels[data[0] % levels.size()];
    const PdfLimits limits{256, 1u << 22, 16u << 20};
    auto pdf =
        pdf::Pdf::new_with_password_and_limits(SharedBytes::copy_of(Bytes(data + 1, size - 1)), as_bytes(""), limits);
    if (!pdf) return 0;
    const auto report = pdf_compliance::pdfa::validate(*pdf, level);
    bool error = false;
    for (const auto& issue : report.issues) error = error || issue.severity == pdf_compliance::Severity::Error;
    if (report.compliant == error || report.level != level) std::abort();
    return 0;
}
