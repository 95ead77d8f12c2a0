#include "pdf_redact/redact.hpp"

#include "folivane_support/text.hpp"

namespace pdf_redact::redact {

std::expected<void, RedactError> check_image_filter(const folivane_objkit::object::Dictionary& image) {
    const folivane_objkit::object::Object* filter = image.find("Filter");
    if (!filter) return {};
    auto refused = [](const std::string& name) -> std::optional<RedactError> {
        const std::string text = folivane_support::text::lossy_utf8(name);
        if (text == "Crypt") return error::UnsupportedImageFilter{text};
        return std::nullopt;
    };
    if (const std::string* name = filter->if_name()) {
        if (auto e = refused(*name)) return std::unexpected(std::move(*e));
        return {};
    }
    if (const auto* list = filter->if_array()) {
        for (const auto& item : *list) {
            const std::string* name = item.if_name();
            if (!name) continue;
            if (auto e = refused(*name)) return std::unexpected(std::move(*e));
        }
    }
    return {};
}

}  // namespace pdf_redact::redact
