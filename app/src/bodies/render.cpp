#include "folivane_lib/bodies/render.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <memory>

#include "folivane_support/hop_trace.hpp"
#include "pdf_engine/text_info.hpp"

namespace folivane_lib::bodies {

namespace hop_trace = folivane_support::hop_trace;

float effective_scale(std::optional<float> scale) {
    if (!scale || !std::isfinite(*scale) || *scale <= 0.0f) return DEFAULT_RENDER_SCALE;
    return std::clamp(*scale, MIN_RENDER_SCALE, MAX_RENDER_SCALE);
}

std::expected<pdf_session::RenderedPage, std::string> render_page(AppState& state, std::uint32_t index,
                                                                  std::optional<float> scale,
                                                                  std::optional<sessions::SessionId> session) {
    const float s = effective_scale(scale);
    return state.with_session_document(
        session, [&](const OpenDocument& doc) { return pdf_session::render_page(*doc.render_doc(), index, s); });
}

std::expected<pdf_session::RenderedPage, std::string> render_thumbnail(AppState& state, std::uint32_t index,
                                                                       std::optional<sessions::SessionId> session) {
    return state.with_session_document(
        session, [&](const OpenDocument& doc) { return pdf_session::render_thumbnail(*doc.render_doc(), index); });
}

void render_page_body(Call& call) {
    auto started = start(call);
    if (!started) return;
    const auto index = started->args.get<std::uint32_t>("pageIndex");
    answer(call, bodies::render_page(*started->state, index, started->args.opt<float>("scale"),
                                     commands::named_session(started->args)));
}

void render_thumbnail_body(Call& call) {
    auto started = start(call);
    if (!started) return;
    answer(call, bodies::render_thumbnail(*started->state, started->args.get<std::uint32_t>("pageIndex"),
                                          commands::named_session(started->args)));
}

void render_page_raw(Call& call) { render_page_raw_with(call, &pdf_session::render_page_raw_picture); }

void render_page_raw_with(Call& call, const RawPageFn& render) {
    auto started = start(call);
    if (!started) return;
    const auto index = started->args.get<std::uint32_t>("pageIndex");
    const float scale = effective_scale(started->args.opt<float>("scale"));
    auto snapshot = started->state->render_snapshot(commands::named_session(started->args));
    if (!snapshot) return call.reject(snapshot.error());
    // The snapshot moves into the closure and is released when it ends. The
    // picture is answered from the render's own thread: this one, waiting for
    // the render, would first have to be woken to send it, which on a busy
    // machine keeps the page waiting for milliseconds.
    hop_trace::hop("render-queued");
    auto rendered = off_thread(
        call, [&call, render, index, scale, view = std::move(*snapshot)]() mutable -> std::expected<void, std::string> {
            hop_trace::hop("render-start");
            auto picture = render(*view, index, scale);
            view.reset();
            hop_trace::hop("render-end");
            if (!picture) return std::unexpected(std::move(picture.error()));
            call.resolve_bytes(std::move(picture->head), std::move(picture->pixels));
            return {};
        });
    if (auto done = joined(std::move(rendered)); !done && !call.answered()) call.reject(done.error());
}

void render_thumbnail_raw(Call& call) { render_thumbnail_raw_with(call, &pdf_session::render_thumbnail_png_bytes); }

void render_thumbnail_raw_with(Call& call, const RawThumbnailFn& render) {
    auto started = start(call);
    if (!started) return;
    const auto index = started->args.get<std::uint32_t>("pageIndex");
    auto snapshot = started->state->render_snapshot(commands::named_session(started->args));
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
    // A page already answered since the last change is served from the
    // document's per-page cache, which every change clears. Otherwise only the
    // engine's shared read-only handle is taken under the lock: the spans are
    // extracted and written on the blocking pool, so the pages of a search
    // extract side by side instead of one after the other behind the lock.
    struct Lookup {
        pdf_session::SpanAnswer cached;
        pdf_session::SharedEngine engine;
        decltype(std::declval<const OpenDocument&>().fingerprint()) fingerprint;
    };
    const auto session = commands::named_session(started->args);
    auto lookup = started->state->with_session_document_mut(
        session, [&](OpenDocument& doc) -> std::expected<Lookup, std::string> {
            if (auto kept = doc.span_cache().find(index)) return Lookup{std::move(kept), nullptr, {}};
            // The spans of the page as it is drawn: an XFA form's pages are its
            // laid-out copy, which may hold more pages than the file stores.
            return Lookup{nullptr, doc.render_doc(), doc.fingerprint()};
        });
    if (!lookup) return call.reject(lookup.error());
    if (lookup->cached) return call.resolve_json(*lookup->cached);
    const std::string failed = fmt::format("Failed to extract text spans from page {}: ", index);
    // The handle stays held here until the answer is kept, so the fingerprint
    // cannot match a later document's.
    auto written = off_thread(call, [engine = lookup->engine, index, failed]() -> Text {
        auto records = pdf_session::page_text_span_records(*engine, index);
        if (!records) return std::unexpected(failed + records.error().message());
        // The engine's writer keeps the record's own key rules (optional keys
        // left out).
        return pdf_engine::text_info::to_json(std::span(*records));
    });
    auto text = joined(std::move(written), failed);
    if (!text) return call.reject(text.error());
    // The writer grows the text as it goes, up to twice its length: kept as
    // it is, the cache's 16 MiB of answers held 25 MiB.
    text->shrink_to_fit();
    auto answer = std::make_shared<const std::string>(std::move(*text));
    // Kept only while the document is still the one the spans were read from;
    // an answer for a state an edit has since replaced is sent, not kept.
    (void)started->state->with_session_document_mut(session,
                                                    [&](OpenDocument& doc) -> std::expected<void, std::string> {
                                                        if (doc.fingerprint() == lookup->fingerprint)
                                                            doc.span_cache().emplace(index, answer);
                                                        return {};
                                                    });
    call.resolve_json(*answer);
}

}  // namespace folivane_lib::bodies
