// The input as content bytes: read leniently into operations, then the
// graphics-state tracker over them. Every operation gets its snapshot, the
// q depth never exceeds the number of q seen, and colours stay in 0 to 1.
// Nothing may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <folivane_support/log.hpp>
#include <memory>
#include <span>
#include <string_view>

#include "pdf_manip/content_editor.hpp"

namespace {

class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return false; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = (folivane_support::log::set_sink(std::make_shared<DiscardSink>()), true);
    (void)installed;
    auto editor = pdf_manip::content_editor::ContentEditor::from_stream(std::span(data, size));
    if (!editor) return 0;
    const auto tracker = pdf_manip::content_editor::GraphicsStateTracker::from_operations(editor->operations);
    if (tracker.states.size() != editor->operations.size()) std::abort();
    std::size_t qs = 0;
    for (std::size_t i = 0; i < tracker.states.size(); ++i) {
        const auto& s = tracker.states[i];
        if (s.q_depth > qs) std::abort();
        for (float c : s.fill)
            if (!(c >= 0.0F && c <= 1.0F)) std::abort();
        if (editor->operations[i].operator_ == "q") ++qs;
    }
    return 0;
}
