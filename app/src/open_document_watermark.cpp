// The open document's text watermark.
#include "folivane_lib/open_document_watermark.hpp"

#include <fmt/format.h>

namespace folivane_lib::pdf_session {

namespace wm = pdf_manip::watermark;

wm::TextWatermarkOptions watermark_options(std::string_view text, float opacity, bool over_content) {
    wm::TextWatermarkOptions options;
    options.text = std::string(text);
    options.color = wm::Gray{0.7f};
    options.anchor = wm::WatermarkAnchor::Center;
    options.font_size = 72;
    options.angle = 45;
    options.opacity = opacity > 1 ? 1.0f : (opacity > 0 ? opacity : 0.0f);
    options.foreground = over_content;
    return options;
}

std::expected<void, std::string> add_watermark(OpenDocument& doc, std::string_view text, float opacity,
                                               bool over_content) {
    // The library checks everything it can refuse before it changes the
    // document, so a refusal needs no roll-back here.
    auto stamped = wm::apply_text_watermark_tiled(doc.document_mut(), watermark_options(text, opacity, over_content),
                                                  wm::All{}, std::nullopt);
    if (!stamped) return std::unexpected(fmt::format("Failed to add watermark: {}", stamped.error().to_string()));
    return doc.sync_after_mutation();
}

}  // namespace folivane_lib::pdf_session
