// Small routines around the open document that several commands share:
// page and thumbnail renders as Base64 PNG records, images sent by the
// front end as Base64 text, native dialog results turned into path texts,
// and the fullest DocumentInfo of the open document.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/pdf_session.hpp"

namespace folivane_lib {

inline constexpr float DEFAULT_RENDER_SCALE = 2.0F;
inline constexpr float MIN_RENDER_SCALE = 0.1F;
inline constexpr float MAX_RENDER_SCALE = 12.0F;

// 2.0 when none is given; a positive finite scale clamped to 0.1..12; any
// other value (zero, negative, infinite, NaN) 2.0.
float effective_render_scale(std::optional<float> scale);

// Renders under the document lock (so a render never overlaps an edit).
std::expected<pdf_session::RenderedPage, std::string> render_page(AppState& state, std::uint32_t index,
                                                                  std::optional<float> scale);
std::expected<pdf_session::RenderedPage, std::string> render_thumbnail(AppState& state, std::uint32_t index);

// The bytes of a Base64 image: a data-URL head (anything up to the first
// comma) is dropped and white space around the text trimmed.
// "The image could not be read: {}" on bad Base64.
std::expected<std::vector<std::uint8_t>, std::string> decode_image(std::string_view text);

// The value of a hexadecimal digit, -1 for any other character.
int hex_value(char c);

// What a native file dialog hands back: a file-system path or a URL.
struct DialogPath {
    std::string path;
};
struct DialogUrl {
    std::string url;
};
using DialogResult = std::variant<DialogPath, DialogUrl>;

// The path text of a dialog result; only file URLs that name a path are
// accepted ("Invalid dialog path: URL is not a valid path" otherwise).
std::expected<std::string, std::string> dialog_path_to_string(const DialogResult& result);

// The DocumentInfo of the open document as "get_document_info" answers it.
// Title and author come from the document's own engine view, which was
// opened with the document's password, so a document opened with its user
// password answers them right after opening.
pdf_session::DocumentInfo full_document_info(const pdf_session::OpenDocument& doc);

}  // namespace folivane_lib
