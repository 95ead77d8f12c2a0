// Font resolution of a context: each font dictionary is loaded once per run,
// and one reached by reference once per document.
#include <atomic>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/load.hpp"

namespace pdf_interpret::context {

namespace {

// Loads the font with a sink that also notes whether anything was reported.
std::shared_ptr<font::Font> load_noting_warnings(const pdf_syntax::object::Dict& font_dict,
                                                 const interpret::InterpreterSettings& settings,
                                                 const cache::Cache& cache, bool& warned) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    interpret::InterpreterSettings noting = settings;
    noting.warning_sink =
        interpret::WarningSink([flag, inner = settings.warning_sink](const interpret::InterpreterWarning& warning) {
            flag->store(true, std::memory_order_relaxed);
            inner(warning);
        });
    auto loaded = font::load_font(font_dict, noting, cache);
    warned = flag->load(std::memory_order_relaxed);
    return loaded ? std::make_shared<font::Font>(std::move(*loaded)) : nullptr;
}

}  // namespace

std::shared_ptr<font::Font> Context::load_font_of(const pdf_syntax::object::Dict& font_dict,
                                                  std::optional<pdf_syntax::object::ref::ObjRef> ref) {
    if (!ref || !xref_.inner()) {
        auto loaded = font::load_font(font_dict, settings_, cache_);
        return loaded ? std::make_shared<font::Font>(std::move(*loaded)) : nullptr;
    }
    const cache::FontOwner owner{xref_.inner(), settings_.font_resolver, settings_.cmap_resolver};
    if (auto shared = cache_.shared_font(owner, *ref)) return shared;
    bool warned = false;
    auto font = load_noting_warnings(font_dict, settings_, cache_, warned);
    if (!font || warned) return font;
    return cache_.share_font(owner, *ref, std::move(font));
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
