// Font resolution of a context: each font dictionary is loaded once per run.
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/load.hpp"

namespace pdf_interpret::context {

std::optional<interpret::state::TextStateFont> Context::resolve_font(const pdf_syntax::object::Dict& font_dict) {
    const cache::Key key = font_dict.cache_key();
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        auto loaded = font::load_font(font_dict, settings_, cache_);
        std::shared_ptr<font::Font> font = loaded ? std::make_shared<font::Font>(std::move(*loaded)) : nullptr;
        it = fonts_.emplace(key, std::move(font)).first;
    }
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
