// The interpreter's configuration and the warnings it hands to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folivane_support/limits.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_interpret/cache.hpp"

namespace pdf_interpret::font {
struct FontQuery;
}

namespace pdf_interpret::interpret {

// Something left out of the output that the caller should know about.
struct InterpreterWarning {
    enum class Kind : std::uint8_t {
        UnsupportedFont = 0,
        ImageDecodeFailed = 1,
        StreamTooLarge = 2,
        NestingTooDeep = 3,
        AnnotationAppearanceUnresolved = 4,
    };
    Kind kind = Kind::UnsupportedFont;
    // StreamTooLarge: the decoded size reached and the limit.
    std::uint64_t size = 0;
    std::uint64_t limit = 0;
    // NestingTooDeep: the nesting limit.
    std::uint32_t nesting_limit = 0;

    static InterpreterWarning unsupported_font() { return {Kind::UnsupportedFont}; }
    static InterpreterWarning image_decode_failed() { return {Kind::ImageDecodeFailed}; }
    static InterpreterWarning stream_too_large(std::uint64_t size, std::uint64_t limit) {
        return {Kind::StreamTooLarge, size, limit, 0};
    }
    static InterpreterWarning nesting_too_deep(std::uint32_t limit) { return {Kind::NestingTooDeep, 0, 0, limit}; }
    static InterpreterWarning annotation_appearance_unresolved() { return {Kind::AnnotationAppearanceUnresolved}; }

    friend bool operator==(const InterpreterWarning&, const InterpreterWarning&) = default;
    // ‘StreamTooLarge(10, 5)’, ‘NestingTooDeep(50)’, ‘UnsupportedFont’.
    std::string debug_string() const;
};

// The warning sink: a shared, thread-safe callable. An empty sink ignores
// every warning.
class WarningSink {
public:
    using Fn = std::function<void(const InterpreterWarning&)>;
    WarningSink() = default;
    explicit WarningSink(Fn fn) : fn_(std::make_shared<const Fn>(std::move(fn))) {}
    void operator()(const InterpreterWarning& warning) const {
        if (fn_ && *fn_) (*fn_)(warning);
    }

private:
    std::shared_ptr<const Fn> fn_;
};

// A font program supplied for a font the document does not embed.
struct FontProgram {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::uint32_t face_index = 0;
};
using FontResolver = std::function<std::optional<FontProgram>(const font::FontQuery&)>;
// The bytes of a predefined CMap, or none for a name it does not know.
using CMapResolver = std::function<std::optional<std::span<const std::uint8_t>>(pdf_font::cmap::CMapName)>;

// Largest number of operators one page run executes by default (shared
// with the text extractor's machine).
using folivane_support::limits::DEFAULT_PAGE_OPERATOR_BUDGET;
// What one Do, gs or inline image counts towards the page budget: each opens
// resources and decodes streams every time it runs.
inline constexpr std::uint64_t XOBJECT_OPERATOR_WEIGHT = 100;

struct InterpreterSettings {
    // Largest number of operators one content stream executes; none: no limit.
    std::optional<std::uint64_t> operator_budget;
    // Supplies programs for fonts the document does not embed.
    std::shared_ptr<const FontResolver> font_resolver;
    // Supplies the predefined CMaps that Type 0 fonts name.
    std::shared_ptr<const CMapResolver> cmap_resolver;
    WarningSink warning_sink;
    // Shared by all runs with these settings; none: each context makes its own.
    std::optional<cache::Cache> cache;
    // Whether a page run draws the annotation appearances after the content.
    bool draw_annotations = true;
    // Whether a widget without a usable appearance is drawn from one the
    // forms library generates (see set_missing_widget_appearance_generator);
    // set by the raster renderer, as pixels are where the values must show.
    bool draw_generated_widget_appearances = false;
    // Whether a page run leaves out annotations whose own FT is /Sig.
    bool skip_signature_fields = true;
    // Largest number of operators executed over a whole page run (content,
    // nested forms and annotation appearances together), each Do, gs and
    // inline image counting as XOBJECT_OPERATOR_WEIGHT; none: no limit.
    std::optional<std::uint64_t> page_operator_budget = DEFAULT_PAGE_OPERATOR_BUDGET;

    // The defaults: no per-stream budget, the built-in resolvers, a sink that
    // ignores its argument, no cache, both annotation switches on.
    InterpreterSettings();
};

}  // namespace pdf_interpret::interpret
