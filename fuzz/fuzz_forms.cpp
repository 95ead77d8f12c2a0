// The field tree and field model of the read side, and the field list of the
// writable side, over arbitrary bytes: both walks must end (cycles, deep
// trees, broken references) without a crash, and every name the read side
// lists is looked up on both sides without one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <folivane_support/log.hpp>
#include <memory>
#include <span>
#include <string_view>

#include "folivane_forms/model.hpp"
#include "folivane_forms/parse.hpp"
#include "folivane_forms/writeback.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    using namespace folivane_forms;
    std::vector<std::string> names;
    const pdf_syntax::PdfLimits limits{64, 1u << 22, 8u << 20};
    if (auto pdf = pdf_syntax::pdf::Pdf::new_with_password_and_limits(
            pdf_syntax::SharedBytes::copy_of(pdf_syntax::Bytes(data, size)), {}, limits)) {
        if (auto tree = parse::parse_acroform(*pdf)) {
            for (const auto& f : model::build_form_model(*tree)) {
                // A listed field whose only kid is an unnamed node with named
                // kids of its own has no terminal of its name: no lookup then.
                if (const auto found = tree->find_by_name(f.name)) (void)tree->field_of(*found);
                (void)tree->get_value(f.name);
                names.push_back(f.name);
            }
            for (const auto id : tree->terminal_fields()) (void)tree->field_of(id);
        }
    }
    auto doc = folivane_objkit::document::Document::load_mem(std::span(data, size));
    if (!doc) return 0;
    writeback::ensure_indirect_acroform(*doc);
    const auto fields = writeback::collect_fields(*doc);
    if (!fields) return 0;
    // No check here that both sides find the same object: on damaged bytes
    // the two object models' parsers may read an object differently (one
    // repairs a dictionary the other refuses). The agreement on readable
    // files is the peers test's and the unit tests'.
    for (const auto& name : names) {
        if (const auto* located = writeback::find_located(*fields, name)) {
            (void)writeback::widget_ids(*doc, *located);
            if (const auto dict = writeback::field_dict(*doc, located->id)) {
                (void)writeback::choice_options(*doc, **dict);
                (void)writeback::effective_field_type(*doc, **dict);
                (void)writeback::inherited(*doc, **dict, "Ff");
            }
        }
    }
    return 0;
}
