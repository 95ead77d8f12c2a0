// The page pictures and text spans: render_page and render_thumbnail (Base64
// PNG records, rendered under the document lock), render_page_raw and
// render_thumbnail_raw (bytes, rendered on the blocking pool from a render
// snapshot with no lock held), and get_page_text_spans.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/pdf_session.hpp"

namespace folivane_lib::bodies {

inline constexpr float DEFAULT_RENDER_SCALE = 2.0f;
inline constexpr float MIN_RENDER_SCALE = 0.1f;
inline constexpr float MAX_RENDER_SCALE = 12.0f;

// 2.0 for a missing, zero, negative, NaN or infinite scale; otherwise the
// value clamped to 0.1..12.
float effective_scale(std::optional<float> scale);

// Under the document lock: the page as a Base64 PNG record at the effective
// scale, or a thumbnail, of the named session's document (the active one
// without a session).
std::expected<pdf_session::RenderedPage, std::string> render_page(
    AppState& state, std::uint32_t index, std::optional<float> scale,
    std::optional<sessions::SessionId> session = std::nullopt);
std::expected<pdf_session::RenderedPage, std::string> render_thumbnail(
    AppState& state, std::uint32_t index, std::optional<sessions::SessionId> session = std::nullopt);

// What the raw bodies render with (pdf_session's functions, or doubles).
using RawPageFn = std::function<std::expected<pdf_session::RawPicture, std::string>(
    const pdf_engine::document::PdfDocument&, std::uint32_t index, float scale)>;
using RawThumbnailFn = std::function<std::expected<std::vector<std::uint8_t>, std::string>(
    const pdf_engine::document::PdfDocument&, std::uint32_t index)>;

void render_page_body(Call& call);
void render_thumbnail_body(Call& call);
void render_page_raw(Call& call);
void render_page_raw_with(Call& call, const RawPageFn& render);
void render_thumbnail_raw(Call& call);
void render_thumbnail_raw_with(Call& call, const RawThumbnailFn& render);
void get_page_text_spans(Call& call);

}  // namespace folivane_lib::bodies
