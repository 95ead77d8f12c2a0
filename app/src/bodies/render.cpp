#include "folivane_lib/bodies/render.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>

#include "pdf_engine/text_info.hpp"
#include "folivane_support/hop_trace.hpp"

namespace folivane_lib::bodies {

namespace hop_trace = folivane_support::hop_trace;

float effective_scale(std::optional<float> scale) {
    if (!scale || !std::isfinite(*scale) || *scale <= 0.0f) return DEFAULT_RENDER_SCALE;
    return std::clamp(*scale, MIN_RENDER_SCALE, MAX_RENDER_SCALE);
}

std::expected<pdf_session::RenderedPage, std::string> render_page(AppState& state, std::uint32_t index,
                                                                  std::optional<float> scale) {
    const float s = effective_scale(scale);
    return state.with_document([&](const OpenDocument& doc) {
        return pdf_session::render_page(*doc.render_doc(), index, s);
    });
}

std::expected<pdf_session::RenderedPage, std::string> render_thumbnail(AppState& state, std::uint32_t index) {
    return state.with_document(
        [&](const OpenDocument& doc) { return pdf_session::render_thumbnail(*doc.render_doc(), index); });
}

void render_page_body(Call& call) {
    auto started = start(call);
    if (!started) return;
    const auto index = started->args.get<std::uint32_t>("pageIndex");
    answer(call, render_page(*started->state, index, started->args.opt<float>("scale")));
}

void render_thumbnail_body(Call& call) {
    auto started = start(call);
    if (!started) return;
    answer(call, render_thumbnail(*started->state, started->args.get<std::uint32_t>("pageIndex")));
}

void render_page_raw(Call& call) { render_page_raw_with(call, &pdf_session::render_page_raw_bytes); }

void render_page_raw_with(Call& call, const RawPageFn& render) {
    auto started = start(call);
    if (!started) return;
    const auto index = started->args.get<std::uint32_t>("pageIndex");
    const float scale = effective_scale(started->args.opt<float>("scale"));
    auto snapshot = started->state->render_snapshot();
    if (!snapshot) return call.reject(snapshot.error());
    // The snapshot moves into the closure and is released when it ends. The
    // picture is answered from the render's own thread: this one, waiting for
    // the render, would first have to be woken to send it, which on a busy
    // machine keeps the page waiting for milliseconds.
    hop_trace::hop("render-queued");
    auto rendered = off_thread(call, [&call, render, index, scale, view = std::move(*snapshot)]() mutable
                               -> std::expected<void, std::string> {
        hop_trace::hop("render-start");
        auto bytes = render(*view, index, scale);
        view.reset();
        hop_trace::hop("render-end");
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        call.resolve_bytes(std::move(*bytes));
        return {};
    });
    if (auto done = joined(std::move(rendered)); !done && !call.answered()) call.reject(done.error());
}

void render_thumbnail_raw(Call& call) { render_thumbnail_raw_with(call, &pdf_session::render_thumbnail_png_bytes); }

void render_thumbnail_raw_with(Call& call, const RawThumbnailFn& render) {
    auto started = start(call);
    if (!started) return;
    const auto index = started->args.get<std::uint32_t>("pageIndex");
    auto snapshot = started->state->render_snapshot();
    if (!snapshot) return call.reject(snapshot.error());
    auto rendered = off_thread(call, [render, index, view = std::move(*snapshot)]() mutable {
        auto bytes = render(*view, index);
        view.reset();
        return bytes;
    });
    answer_bytes(call, joined(std::move(rendered)));
}

void get_page_text_spans(Call& call) {
    auto started = start(call);
    if (!started) return;
    const auto index = started->args.get<std::uint32_t>("pageIndex");
    // Served from the document's per-page cache, which every change clears.
    auto spans = started->state->with_document_mut([&](OpenDocument& doc) -> std::expected<pdf_session::SpanList, std::string> {
        auto& cache = doc.span_cache();
        if (auto it = cache.find(index); it != cache.end()) return it->second;
        auto fresh = doc.extract_page_text_spans(index);
        if (!fresh)
            return std::unexpected(
                fmt::format("Failed to extract text spans from page {}: {}", index, fresh.error().message()));
        auto list = std::make_shared<const std::vector<pdf_engine::text_info::TextSpanInfo>>(std::move(*fresh));
        cache.emplace(index, list);
        return list;
    });
    if (!spans) return call.reject(spans.error());
    // The engine's writer keeps the record's own key rules (optional keys
    // left out).
    call.resolve_json(pdf_engine::text_info::to_json(std::span(**spans)));
}

}  // namespace folivane_lib::bodies
