// The annotation reader over arbitrary bytes: every page's annotations with
// their types, colours and text strings, and the text-string decoding and
// type names of the raw input itself, must end without a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <folivane_support/log.hpp>
#include <memory>
#include <string_view>

#include "pdf_annot/annotation.hpp"
#include "pdf_syntax/object/string.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

// Reports every level as enabled, so code that asks before building a message still builds it, and
// the finished text is then dropped.
class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

}  // namespace

// The raw input goes through the string decoder and the type lookup before it is opened as a PDF,
// so bytes that are no PDF still exercise both.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pdf_syntax;
    namespace annot = pdf_annot::annotation;
    // A function-local static runs its initialiser once, on the first input, so later runs in the
    // same process do not install another sink.
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    std::size_t touched = annot::pdf_string_to_string(object::string::String(raw)).size();
    touched += pdf_annot::types::annotation_type_from_name(raw).has_value();

    const PdfLimits limits{64, 1u << 22, 8u << 20};
    auto pdf = pdf::Pdf::new_with_password_and_limits(SharedBytes::copy_of(Bytes(data, size)), as_bytes(""), limits);
    if (!pdf) return 0;
    std::size_t pages = 0;
    for (const auto& page : pdf->pages()) {
        // The count rises before the test, so the 65th page ends the loop before its annotations
        // are read.
        if (++pages > 64) break;
        for (const auto& a : annot::Annotation::from_page(page)) {
            // The results are added up only so that each call's value is used; the sum itself
            // decides nothing.
            touched += a.position();
            if (auto color = a.color()) touched += color->index();
            if (auto type = a.annotation_type()) touched += pdf_annot::types::name_of(*type).size();
            for (const char* key : {"Contents", "T", "Subj"})
                if (auto s = a.dict().get<object::string::String>(key))
                    touched += annot::pdf_string_to_string(*s).size();
        }
    }
    (void)touched;
    return 0;
}
