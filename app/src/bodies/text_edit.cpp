/*
 * Carries out the text editing commands: replacing a span or a paragraph, and changing size,
 * colour, font or style. Each one unpacks its request, runs one operation of TextEditOps inside a
 * named document edit, sets a performance mark and answers. An error from the edit rejects the
 * call, while an edit that could not be made for a known reason, such as a refused font, is a
 * normal answer that says so.
 */
#include "folivane_lib/bodies/text_edit.hpp"

#include <fmt/format.h>

#include "folivane_lib/applog.hpp"
#include "folivane_lib/perf.hpp"
#include "folivane_lib/system_fonts.hpp"

namespace folivane_lib::bodies {

namespace {

using commands::EmbeddingRefusal;
using commands::FormatTextSpanRequest;
using commands::ReplaceTextParagraphRequest;
using commands::ReplaceTextSpanRequest;
using commands::SetTextRunFontRequest;
using commands::SetTextRunStyleRequest;

// Turns the reason into the word used in the refusal text. The return after the switch covers a
// value outside the four names, which would otherwise run off the end of the function.
std::string_view reason_name(EmbeddingRefusal r) {
    switch (r) {
        case EmbeddingRefusal::Restricted:
            return "Restricted";
        case EmbeddingRefusal::BitmapOnly:
            return "BitmapOnly";
        case EmbeddingRefusal::NoSubsetting:
            return "NoSubsetting";
        case EmbeddingRefusal::NoLicenceInformation:
            return "NoLicenceInformation";
    }
    return "Restricted";
}

void mutation_done(std::string_view command, std::uint32_t page) {
    perf::mark_with("mutation_done", fmt::format("cmd={} page={}", command, page));
}

// Gives the log one word or reason per result: "replaced" on success, else the stated reason, or
// "unknown" when none was given.
std::string outcome(const TextReplaceResult& r) {
    if (r.replaced) return "replaced";
    return r.reason.value_or("unknown");
}

// Common opening of the commands here. The state pointer is set only when a request is returned,
// so callers must test the result before they use it; on an empty one they return without
// answering.
template <class T>
std::optional<T> request(Call& call, AppState*& state) {
    auto started = start(call);
    if (!started) return std::nullopt;
    state = started->state;
    return std::move(started->args.get<T>("request"));
}

}  // namespace

// Builds one line with a fixed code in front, then the details. A font id "abc" that was not found
// gives "font-not-found: abc".
std::string display_text(const FontRefusal& refusal) {
    return std::visit(
        [](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            // The last branch takes whatever type is not named above it and reads its page_index.
            // A new kind of refusal without that field will not compile until it gets a branch of
            // its own.
            if constexpr (std::is_same_v<R, FontRefusal::EmbeddingNotPermitted>)
                return fmt::format("font-embedding-not-permitted: {} ({})", r.family, reason_name(r.reason));
            else if constexpr (std::is_same_v<R, FontRefusal::FontNotFound>)
                return fmt::format("font-not-found: {}", r.font_id);
            else if constexpr (std::is_same_v<R, FontRefusal::FontUnusable>)
                return fmt::format("font-unusable: {}: {}", r.family, r.detail);
            else if constexpr (std::is_same_v<R, FontRefusal::MissingGlyphs>)
                return fmt::format("font-missing-glyphs: {} lacks {}", r.family, debug_quoted(r.characters));
            else
                return fmt::format("text-not-found on page {}", r.page_index);
        },
        refusal.value);
}

void replace_text_span(Call& call, TextEditOps& ops) {
    AppState* state = nullptr;
    auto req = request<ReplaceTextSpanRequest>(call, state);
    if (!req) return;
    auto result = state->with_document_edit("edit-text", [&](OpenDocument& doc) {
        return ops.replace_text_span(doc, req->page_index, req->original_text, req->replacement_text, req->anchor);
    });
    if (!result) return call.reject(result.error());
    mutation_done("replace_text_span", req->page_index);
    // Records which occurrence was hit and which font was used, but neither the original nor the
    // replacement text.
    applog(fmt::format("replace_text_span p{} occurrence {}/{} -> {} font={} substituted={}", req->page_index,
                       debug_opt(result->occurrence_index), debug_opt(result->occurrence_count), outcome(*result),
                       debug_opt(result->font_used), debug_opt(result->font_substituted)));
    // Moved only now, because the log line above still reads the result.
    answer(call, std::move(result));
}

void replace_text_paragraph(Call& call, TextEditOps& ops) {
    AppState* state = nullptr;
    auto req = request<ReplaceTextParagraphRequest>(call, state);
    if (!req) return;
    auto result = state->with_document_edit("edit-text", [&](OpenDocument& doc) {
        return ops.replace_paragraph(doc, req->page_index, req->lines, req->replacement_text);
    });
    if (!result) return call.reject(result.error());
    mutation_done("replace_text_paragraph", req->page_index);
    // The number of lines is logged, not their text.
    applog(
        fmt::format("replace_text_paragraph p{} lines={} -> {}", req->page_index, req->lines.size(), outcome(*result)));
    answer(call, std::move(result));
}

void format_text_span(Call& call, TextEditOps& ops) {
    AppState* state = nullptr;
    auto req = request<FormatTextSpanRequest>(call, state);
    if (!req) return;
    auto result = state->with_document_edit("format-text", [&](OpenDocument& doc) {
        return ops.format_text_span(doc, req->page_index, req->original_text, req->font_size, req->color);
    });
    if (!result) return call.reject(result.error());
    mutation_done("format_text_span", req->page_index);
    // The operation's bare result is wrapped in the command's record, inside an expected that at
    // this point always holds a value.
    answer(call, std::expected<commands::FormatTextSpanResult, std::string>(commands::FormatTextSpanResult{*result}));
}

// Looks the font up among the system fonts. The face is copied out of the list, so the caller
// holds a value and no pointer into it.
void set_text_run_font(Call& call, TextEditOps& ops) {
    set_text_run_font_with(call, ops, [](const std::string& id) -> std::optional<SystemFontFace> {
        const SystemFontFace* face = system_fonts::list_system_fonts().find(id);
        return face ? std::optional<SystemFontFace>(*face) : std::nullopt;
    });
}

void set_text_run_font_with(Call& call, TextEditOps& ops, const FaceLookup& lookup) {
    AppState* state = nullptr;
    auto req = request<SetTextRunFontRequest>(call, state);
    if (!req) return;
    // The font list is built (if it has not been yet) before the document
    // lock is taken: a first scan under the lock would hold every document
    // command for its whole length.
    const std::optional<SystemFontFace> face = lookup(req->font_id);
    // The operation has three outcomes: an error string rejects the call, a refusal travels as a
    // value and is answered, and a plain string means the font was set.
    auto result = state->with_document_edit(
        "font-text", [&](OpenDocument& doc) -> std::expected<std::variant<std::string, FontRefusal>, std::string> {
            // An id the lookup did not know ends here as a refusal, before the operation is
            // called.
            if (!face) return FontRefusal{FontRefusal::FontNotFound{req->font_id}};
            return ops.set_text_run_font(doc, req->page_index, req->original_text, *face);
        });
    if (!result) return call.reject(result.error());
    mutation_done("set_text_run_font", req->page_index);
    commands::SetTextRunFontResult answer_record;
    if (auto* refusal = std::get_if<FontRefusal>(&*result)) {
        applog("set_text_run_font refused: " + display_text(*refusal));
        answer_record.refusal = *refusal;
    } else {
        // The string that came with success is not passed on; the answer only says that the font
        // was applied.
        answer_record.applied = true;
    }
    answer(call, std::expected<commands::SetTextRunFontResult, std::string>(std::move(answer_record)));
}

void set_text_run_style(Call& call, TextEditOps& ops) {
    AppState* state = nullptr;
    auto req = request<SetTextRunStyleRequest>(call, state);
    if (!req) return;
    // The bold and italic values go to the operation just as they came in the request.
    auto result = state->with_document_edit("style-text", [&](OpenDocument& doc) {
        return ops.set_text_run_style(doc, req->page_index, req->original_text, req->bold, req->italic);
    });
    if (!result) return call.reject(result.error());
    mutation_done("set_text_run_style", req->page_index);
    answer(call, std::expected<commands::SetTextRunStyleResult, std::string>(commands::SetTextRunStyleResult{*result}));
}

}  // namespace folivane_lib::bodies
