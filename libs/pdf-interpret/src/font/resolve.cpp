// Font resolution of a context: each font dictionary is loaded once per run,
// and one reached by reference once per document (its load's warnings are
// reported again by every run that uses it).
#include <memory>
#include <mutex>
#include <vector>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/load.hpp"

namespace pdf_interpret::context {

namespace {

// What a font's load reported through the warning sink. Only the load itself
// is recorded: a font may keep the sink and report through it later (a Type 3
// glyph drawn on another page), and those reports belong to that page alone.
struct FontLoadNotes {
    std::mutex mutex;
    bool loading = true;
    std::vector<interpret::InterpreterWarning> warnings;
};

// Loads the font with a sink that also records what the load reported.
std::shared_ptr<font::Font> load_noting_warnings(const pdf_syntax::object::Dict& font_dict,
                                                 const interpret::InterpreterSettings& settings,
                                                 const cache::Cache& cache,
                                                 std::vector<interpret::InterpreterWarning>& warnings) {
    auto notes = std::make_shared<FontLoadNotes>();
    interpret::InterpreterSettings noting = settings;
    noting.warning_sink =
        interpret::WarningSink([notes, inner = settings.warning_sink](const interpret::InterpreterWarning& warning) {
            {
                std::lock_guard lock(notes->mutex);
                if (notes->loading) notes->warnings.push_back(warning);
            }
            inner(warning);
        });
    auto loaded = font::load_font(font_dict, noting, cache);
    {
        std::lock_guard lock(notes->mutex);
        notes->loading = false;
        warnings = std::move(notes->warnings);
    }
    return loaded ? std::make_shared<font::Font>(std::move(*loaded)) : nullptr;
}

}  // namespace

// A font that loaded with warnings (a program replaced by a substitute, say)
// is shared too: loading it again would give the same font and the same
// warnings, and for a substitute it means hashing a whole system font per
// page. The page runs that find it report its warnings as their own.
std::shared_ptr<font::Font> Context::load_font_of(const pdf_syntax::object::Dict& font_dict,
                                                  std::optional<pdf_syntax::object::ref::ObjRef> ref) {
    // The reference is one of the font's own document, which is not the
    // page's for an appearance drawn in a document of its own (a widget's
    // or an annotation's generated one): 7 0 R there is another font.
    const auto& document = font_dict.ctx().xref().inner();
    if (!ref || !document) {
        auto loaded = font::load_font(font_dict, settings_, cache_);
        return loaded ? std::make_shared<font::Font>(std::move(*loaded)) : nullptr;
    }
    const cache::FontOwner owner{document, settings_.font_resolver, settings_.cmap_resolver};
    if (auto shared = cache_.shared_font(owner, *ref)) {
        if (shared->warnings) {
            for (const auto& warning : *shared->warnings) settings_.warning_sink(warning);
        }
        return shared->font;
    }
    std::vector<interpret::InterpreterWarning> warnings;
    auto font = load_noting_warnings(font_dict, settings_, cache_, warnings);
    // A load that failed is tried again by the next run, which reports the
    // failure for itself.
    if (!font) return font;
    cache::StoredFont stored{std::move(font), nullptr};
    if (!warnings.empty())
        stored.warnings = std::make_shared<const std::vector<interpret::InterpreterWarning>>(std::move(warnings));
    return cache_.share_font(owner, *ref, std::move(stored)).font;
}

std::optional<interpret::state::TextStateFont> Context::resolve_font(
    const pdf_syntax::object::Dict& font_dict, std::optional<pdf_syntax::object::ref::ObjRef> ref) {
    const cache::Key key = font_dict.cache_key();
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, load_font_of(font_dict, ref)).first;
    if (it->second) return interpret::state::TextStateFont{it->second, false, std::nullopt};
    auto substitute = substitute_font(font::named_base_encoding(font_dict).value_or(font::Encoding::WinAnsi));
    if (!substitute) return std::nullopt;
    return interpret::state::TextStateFont{std::move(substitute), true, std::nullopt};
}

std::optional<interpret::state::TextStateFont> Context::fallback_font() {
    auto substitute = substitute_font(font::Encoding::WinAnsi);
    if (!substitute) return std::nullopt;
    return interpret::state::TextStateFont{std::move(substitute), true, std::nullopt};
}

}  // namespace pdf_interpret::context
