// The annotation command functions that run the edit shape themselves: a
// comment, an ink drawing, a shape, a text box and a visual signature, with positions in the displayed page's
// space (converted to user space here, at the command boundary) and their
// defaults filled in. Each answers nothing or the refusal text, and
// "document-history" is announced after every run that reached the operation.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/app_state.hpp"

namespace folivane_lib {

std::expected<void, std::string> add_comment_annotation(AppState& state, std::uint32_t page_index,
                                                        std::string_view text, float x, float y);
std::expected<void, std::string> add_ink_annotation(AppState& state, std::uint32_t page_index,
                                                    const std::vector<std::vector<std::array<float, 2>>>& paths,
                                                    const std::array<float, 3>& color, float width);
// An absent stroke width is 1.5.
std::expected<void, std::string> add_shape_annotation(AppState& state, std::uint32_t page_index,
                                                      const std::array<float, 4>& rect, std::string_view shape_type,
                                                      const std::array<float, 3>& color,
                                                      std::optional<float> stroke_width);

// A text box; an absent font size is 12 and an absent colour black.
std::expected<void, std::string> add_free_text_annotation(AppState& state, std::uint32_t page_index,
                                                          const std::array<float, 4>& rect, std::string_view text,
                                                          std::optional<float> font_size,
                                                          const std::optional<std::array<float, 3>>& color);
// A visual signature: drawn paths, or text typed in a signature font or in
// Helvetica-Oblique, above "Signed by {signer} · {date}".
std::expected<void, std::string> add_signature_annotation(
    AppState& state, std::uint32_t page_index, const std::array<float, 4>& rect, std::string_view signer,
    std::string_view date, const std::optional<std::vector<std::vector<std::array<float, 2>>>>& paths,
    const std::optional<std::string>& text, const std::optional<std::string>& font_id);

}  // namespace folivane_lib
