#include "folivane_lib/open_document_text_edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_sign/sign.hpp"
#include "folivane_support/bidi.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/font_embed.hpp"
#include "pdf_manip/text_edit.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_syntax/page.hpp"
#include "pdf_text_format/format.hpp"

namespace folivane_lib::pdf_session {

namespace {

namespace text_edit = pdf_manip::text_edit;
using commands::TextReplaceResult;

// The checks of the document as a whole, before its pages are looked at.
std::optional<TextReplaceResult> refused_by_document(const OpenDocument& doc) {
    auto refuse = [](std::string_view reason, std::string detail) {
        TextReplaceResult r;
        r.reason = std::string(reason);
        r.detail = std::move(detail);
        return r;
    };
    if (doc.access().read_only || !doc.access().can_modify)
        return refuse("permissions-denied", "The document's permissions do not allow changing its content.");
    if (folivane_sign::sign::certified_without_changes(doc.document()))
        return refuse("document-signed", "The document is certified with a signature that allows no changes.");
    // The pages shown are laid out from the XFA form, not the file's page
    // content: an edit there would change nothing the user sees.
    if (doc.render_doc() != doc.engine())
        return refuse(text_edit::UNSUPPORTED_CONTAINER,
                      "The pages are laid out from the document's XFA form: its text is changed through the form's "
                      "fields, not edited in the page.");
    return std::nullopt;
}

// The replacement is written glyph after glyph from left to right, each
// letter in its own form: right-to-left letters would read backwards and
// Arabic ones unjoined, so such a replacement is refused before the page is
// touched.
std::optional<TextReplaceResult> refused_right_to_left(std::string_view replacement) {
    std::string_view rest = replacement;
    while (!rest.empty()) {
        const auto c = folivane_support::text::next_utf8(rest);
        if (c && folivane_support::bidi::class_of(*c) == folivane_support::bidi::BidiClass::R) {
            TextReplaceResult r;
            r.reason = std::string(text_edit::ENCODING_NOT_SUPPORTED);
            r.detail =
                "Right-to-left text (Arabic, Hebrew) cannot be written into the page yet: its letters would be drawn "
                "in reverse order.";
            return r;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> edit_page_number(std::uint32_t page_index) {
    if (page_index == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return page_index + 1;
}

TextReplaceResult page_not_found(std::uint32_t page_index) {
    TextReplaceResult r;
    r.reason = std::string(text_edit::PAGE_NOT_FOUND);
    r.detail = fmt::format("Page index {} is out of range.", page_index);
    return r;
}

// The library's outcome as the answer record; a replacement also rebuilds
// the views and counts a revision.
std::expected<TextReplaceResult, std::string> finish_replacement(
    OpenDocument& doc, std::expected<text_edit::Outcome, pdf_manip::ManipError> outcome) {
    if (!outcome) return std::unexpected(outcome.error().to_string());
    TextReplaceResult r;
    r.replaced = outcome->replaced;
    r.reason = outcome->reason;
    r.detail = outcome->detail;
    r.occurrence_index = outcome->occurrence_index;
    r.occurrence_count = outcome->occurrence_count;
    r.font_used = outcome->font_used;
    r.font_substituted = outcome->font_substituted;
    r.fit_applied = outcome->fit_applied;
    r.signatures_present = doc.base_bytes().has_value();
    r.tags_affected = outcome->tags_affected;
    for (auto& d : outcome->diagnostics) r.diagnostics.push_back({std::move(d.code), std::move(d.message)});
    if (!r.replaced) {
        r.usage_rights_invalidated = false;
        return r;
    }
    // Usage-rights signatures cover the document as it was: any change
    // makes other readers stop treating it as an enabled form.
    r.usage_rights_invalidated = !doc.usage_rights_signature_ids().empty();
    if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(synced.error());
    return r;
}

// The span list places a span on the page as it is shown (the visible box's
// corner at the origin, the page's /Rotate applied), while the editor reads
// the content in its own user space: the anchor's glyph box goes back
// through the page's transform, else a page whose crop box does not start
// at (0, 0) finds none of its listed spans at the picked place.
text_edit::Anchor to_anchor(const OpenDocument& doc, std::uint32_t page_index, const commands::SpanAnchor& a) {
    const text_edit::Anchor shown{a.x, a.y, a.width, a.height};
    const auto& engine = doc.engine();
    if (!engine || page_index >= engine->pdf().pages().len()) return shown;
    const auto t = pdf_syntax::page::initial_transform(engine->pdf().pages()[page_index], false);
    const double det = t[0] * t[3] - t[1] * t[2];
    if (!(std::abs(det) > 1e-12)) return shown;
    // The glyph box as the overlap test reads it: a quarter of the height
    // below the baseline to 0.85 of it above.
    const double height = std::abs(a.height);
    const double x0 = std::min(a.x, a.x + a.width);
    const double x1 = std::max(a.x, a.x + a.width);
    const double y0 = a.y - 0.25 * height;
    const double y1 = a.y + 0.85 * height;
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
        const double dx = x - t[4];
        const double dy = y - t[5];
        const double ux = (t[3] * dx - t[2] * dy) / det;
        const double uy = (t[0] * dy - t[1] * dx) / det;
        min_x = std::min(min_x, ux);
        max_x = std::max(max_x, ux);
        min_y = std::min(min_y, uy);
        max_y = std::max(max_y, uy);
    }
    const double user_height = (max_y - min_y) / 1.1;
    return {min_x, min_y + 0.25 * user_height, max_x - min_x, user_height};
}

}  // namespace

std::expected<TextReplaceResult, std::string> replace_text_span(OpenDocument& doc, std::uint32_t page_index,
                                                                const std::string& original,
                                                                const std::string& replacement,
                                                                const std::optional<commands::SpanAnchor>& anchor) {
    if (auto refused = refused_by_document(doc)) return *refused;
    if (auto refused = refused_right_to_left(replacement)) return *refused;
    const auto number = edit_page_number(page_index);
    if (!number) return page_not_found(page_index);
    std::optional<text_edit::Anchor> where;
    if (anchor) where = to_anchor(doc, page_index, *anchor);
    return finish_replacement(doc, text_edit::replace_text(doc.document_mut(), *number, original, replacement, where));
}

std::expected<TextReplaceResult, std::string> replace_paragraph(OpenDocument& doc, std::uint32_t page_index,
                                                                const std::vector<commands::ParagraphLine>& lines,
                                                                const std::string& replacement) {
    if (auto refused = refused_by_document(doc)) return *refused;
    if (auto refused = refused_right_to_left(replacement)) return *refused;
    const auto number = edit_page_number(page_index);
    if (!number) return page_not_found(page_index);
    std::vector<text_edit::Line> converted;
    converted.reserve(lines.size());
    for (const auto& line : lines) {
        text_edit::Line l{line.text, std::nullopt};
        if (line.anchor) l.anchor = to_anchor(doc, page_index, *line.anchor);
        converted.push_back(std::move(l));
    }
    return finish_replacement(doc, text_edit::replace_paragraph(doc.document_mut(), *number, converted, replacement));
}

namespace {

std::string without_white_space(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::string_view before = text;
        const auto c = folivane_support::text::next_utf8(text);
        if (c && folivane_support::text::is_white_space(*c)) continue;
        out.append(before.substr(0, before.size() - text.size()));
    }
    return out;
}

// The operation that shows the run whose text is the original (white space
// aside), else the first whose text holds it.
std::optional<std::size_t> run_operation(const folivane_objkit::document::Document& document, std::uint32_t page_number,
                                         const std::string& original) {
    auto editor = pdf_manip::content_editor::editor_for_page(document, page_number);
    auto fonts = pdf_manip::text_run::FontMap::from_page(document, page_number);
    if (!editor || !fonts) return std::nullopt;
    const std::string wanted = without_white_space(original);
    if (wanted.empty()) return std::nullopt;
    const auto runs = pdf_manip::text_run::extract_text_runs(editor->operations, *fonts);
    for (const auto& run : runs)
        if (without_white_space(run.text) == wanted) return run.first_op;
    for (const auto& run : runs)
        if (without_white_space(run.text).find(wanted) != std::string::npos) return run.first_op;
    return std::nullopt;
}

// The operations that show the original: its one run, or the consecutive
// runs whose texts put together are the original (white space aside), as a
// paragraph's lines are each a run of their own and an edited line becomes
// the runs before, of and after the new words. In content order.
std::vector<std::size_t> run_operations(const folivane_objkit::document::Document& document, std::uint32_t page_number,
                                        const std::string& original) {
    if (auto one = run_operation(document, page_number, original)) return {*one};
    auto editor = pdf_manip::content_editor::editor_for_page(document, page_number);
    auto fonts = pdf_manip::text_run::FontMap::from_page(document, page_number);
    if (!editor || !fonts) return {};
    const std::string wanted = without_white_space(original);
    if (wanted.empty()) return {};
    auto runs = pdf_manip::text_run::extract_text_runs(editor->operations, *fonts);
    // Moves without codes show nothing and neither join nor part a sequence.
    std::vector<std::pair<std::string, std::size_t>> shown;
    for (const auto& run : runs)
        if (auto text = without_white_space(run.text); !text.empty()) shown.emplace_back(std::move(text), run.first_op);
    for (std::size_t start = 0; start < shown.size(); ++start) {
        if (!std::string_view(wanted).starts_with(shown[start].first)) continue;
        std::string got;
        std::vector<std::size_t> ops;
        for (std::size_t i = start; i < shown.size() && got.size() < wanted.size(); ++i) {
            got += shown[i].first;
            if (!std::string_view(wanted).starts_with(got)) break;
            if (ops.empty() || ops.back() != shown[i].second) ops.push_back(shown[i].second);
        }
        if (got == wanted) return ops;
    }
    return {};
}

// The run whose text is the original, as the run list reads it, with the
// page's fonts.
struct FoundRun {
    pdf_manip::text_run::TextRun run;
    std::optional<std::string> base_font;
};

std::optional<FoundRun> found_run(const folivane_objkit::document::Document& document, std::uint32_t page_number,
                                  const std::string& original) {
    const auto ops = run_operations(document, page_number, original);
    auto editor = pdf_manip::content_editor::editor_for_page(document, page_number);
    auto fonts = pdf_manip::text_run::FontMap::from_page(document, page_number);
    if (ops.empty() || !editor || !fonts) return std::nullopt;
    for (auto& run : pdf_manip::text_run::extract_text_runs(editor->operations, *fonts)) {
        if (run.first_op != ops.front()) continue;
        const auto* font = fonts->find(run.font);
        FoundRun found{std::move(run), std::nullopt};
        if (font && font->info.base_font) found.base_font = *font->info.base_font;
        return found;
    }
    return std::nullopt;
}

// The PostScript name of the font the run is drawn in, without a subset
// tag ("ABCDEF+").
std::optional<std::string> run_base_font(const folivane_objkit::document::Document& document, std::uint32_t page_number,
                                         const std::string& original) {
    auto found = found_run(document, page_number, original);
    if (!found || !found->base_font) return std::nullopt;
    std::string name = *found->base_font;
    if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
    return name;
}

// The installed Liberation face that stands for the run's font with the
// asked weight and slant (an unasked one kept as the font has it): the
// face of its kind, as a substitute is chosen.
const commands::SystemFontFace* liberation_like(const system_fonts::FontList& list,
                                                const folivane_objkit::document::Document& document,
                                                std::uint32_t page_number, const std::string& original,
                                                std::optional<bool> bold, std::optional<bool> italic) {
    auto found = found_run(document, page_number, original);
    if (!found) return nullptr;
    const auto standard = pdf_manip::text_edit::standard_font_like(document, page_number, found->run.font);
    if (!standard) return nullptr;
    const auto has = [&](std::string_view part) { return standard->find(part) != std::string::npos; };
    const std::string family = has("Courier") ? "LiberationMono" : has("Times") ? "LiberationSerif" : "LiberationSans";
    const bool want_bold = bold.value_or(has("Bold"));
    const bool want_italic = italic.value_or(has("Italic") || has("Oblique"));
    const char* style = want_bold ? (want_italic ? "-BoldItalic" : "-Bold") : (want_italic ? "-Italic" : "");
    return list.find(family + style);
}

// The face of the same family with the asked weight and slant (an
// unasked one kept as the current face has it): bold is the nearest weight
// of 600 or more, regular the nearest below.
const commands::SystemFontFace* styled_sibling(const system_fonts::FontList& list,
                                               const commands::SystemFontFace& current, std::optional<bool> bold,
                                               std::optional<bool> italic) {
    const bool want_bold = bold.value_or(current.weight >= 600);
    const bool want_italic = italic.value_or(current.italic);
    if (want_bold == (current.weight >= 600) && want_italic == current.italic) return nullptr;
    const int target = want_bold ? 700 : 400;
    const commands::SystemFontFace* best = nullptr;
    for (const auto& family : list.families) {
        if (family.family != current.family) continue;
        for (const auto& face : family.faces) {
            if ((face.weight >= 600) != want_bold || face.italic != want_italic) continue;
            const auto distance = [&](const commands::SystemFontFace& f) {
                return std::abs(static_cast<int>(f.weight) - target);
            };
            if (!best || distance(face) < distance(*best)) best = &face;
        }
    }
    return best;
}

}  // namespace

std::expected<bool, std::string> format_text_span(OpenDocument& doc, std::uint32_t page_index,
                                                  const std::string& original, std::optional<float> font_size,
                                                  std::optional<std::array<float, 3>> color) {
    const auto number = edit_page_number(page_index);
    std::vector<std::size_t> ops;
    if (number) ops = run_operations(doc.document(), *number, original);
    if (ops.empty()) return std::unexpected(fmt::format("Text run not found on page {}: '{}'", page_index, original));
    // From the last run back: restyling one inserts operations after the
    // ones before it only. A failure part way leaves the revision where it
    // was, and the edit's snapshot is put back.
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) {
        auto outcome = pdf_text_format::format_text_run(doc.document_mut(), *number, *op, font_size, color);
        if (!outcome) return std::unexpected(fmt::format("format_text_run failed: {}", outcome.error().to_string()));
    }
    // Nothing requested leaves the page as it was: no revision.
    if (!font_size && !color) return false;
    if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(synced.error());
    return true;
}

std::expected<bool, std::string> set_text_run_style(OpenDocument& doc, std::uint32_t page_index,
                                                    const std::string& original, std::optional<bool> bold,
                                                    std::optional<bool> italic) {
    const auto number = edit_page_number(page_index);
    std::vector<std::size_t> ops;
    if (number) ops = run_operations(doc.document(), *number, original);
    if (ops.empty()) return std::unexpected(fmt::format("Text run not found on page {}: '{}'", page_index, original));
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) {
        auto styled = pdf_text_format::restyle_standard_run(doc.document_mut(), *number, *op, bold, italic);
        if (!styled) return std::unexpected(styled.error().to_string());
        // A run not in a standard face: none of them is restyled here.
        if (!*styled) {
            if (op != ops.rbegin())
                return std::unexpected(std::string("The text is drawn in more than one kind of font."));
            return false;
        }
    }
    if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(synced.error());
    return true;
}

std::expected<std::variant<std::string, commands::FontRefusal>, std::string> set_text_run_font(
    OpenDocument& doc, std::uint32_t page_index, const std::string& original, const commands::SystemFontFace& face,
    const std::optional<system_fonts::FaceFile>& file) {
    using commands::FontRefusal;
    if (!face.embeddable)
        return FontRefusal{FontRefusal::EmbeddingNotPermitted{
            face.family, face.refusal.value_or(commands::EmbeddingRefusal::Restricted)}};
    if (!file) return FontRefusal{FontRefusal::FontNotFound{face.id}};
    // The list was made when the process started: the file may have gone or
    // changed since, so it is opened and its licence bits read again.
    auto opened = pdf_manip::font_embed::open_face_file(file->path, file->index);
    if (!opened) return FontRefusal{FontRefusal::FontUnusable{face.family, opened.error().detail}};
    if (auto refusal = system_fonts::embedding_refusal(opened->fs_type()))
        return FontRefusal{FontRefusal::EmbeddingNotPermitted{face.family, *refusal}};
    const auto number = edit_page_number(page_index);
    std::vector<std::size_t> ops;
    if (number) ops = run_operations(doc.document(), *number, original);
    if (ops.empty()) return FontRefusal{FontRefusal::TextNotFound{page_index}};
    // Characters the face lacks refuse before any run is drawn.
    std::string missing;
    for (std::string_view rest = original; !rest.empty();) {
        const std::string_view before = rest;
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c || folivane_support::text::is_white_space(*c) || opened->glyph_for(*c) != 0) continue;
        const std::string ch(before.substr(0, before.size() - rest.size()));
        if (missing.find(ch) == std::string::npos) missing += ch;
    }
    if (!missing.empty()) return FontRefusal{FontRefusal::MissingGlyphs{face.family, missing}};
    std::string embedded;
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) {
        // A refusal after a run was drawn is a failure, so that the edit's
        // snapshot is put back with it.
        const auto refuse =
            [&](FontRefusal refusal) -> std::expected<std::variant<std::string, FontRefusal>, std::string> {
            if (op == ops.rbegin()) return refusal;
            return std::unexpected(fmt::format("The text cannot be drawn in {} throughout.", face.family));
        };
        auto drawn = pdf_text_format::draw_run_in_face(doc.document_mut(), *number, *op, *opened);
        if (!drawn)
            return std::unexpected(
                fmt::format("The run cannot be drawn in {}: {}", face.family, drawn.error().to_string()));
        if (const auto* refused = std::get_if<pdf_manip::font_embed::FontEmbedError>(&*drawn)) {
            if (refused->kind == pdf_manip::font_embed::FontEmbedError::Kind::MissingGlyphs)
                return refuse(FontRefusal{FontRefusal::MissingGlyphs{face.family, refused->detail}});
            return refuse(FontRefusal{FontRefusal::FontUnusable{face.family, refused->detail}});
        }
        embedded = std::get<std::string>(std::move(*drawn));
    }
    if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(synced.error());
    return embedded;
}

DocumentTextEditOps::DocumentTextEditOps()
    : fonts_([]() -> const system_fonts::FontList& { return system_fonts::list_system_fonts(); }) {}

std::expected<TextReplaceResult, std::string> DocumentTextEditOps::replace_text_span(
    OpenDocument& doc, std::uint32_t page, const std::string& original, const std::string& replacement,
    const std::optional<commands::SpanAnchor>& anchor) {
    return pdf_session::replace_text_span(doc, page, original, replacement, anchor);
}

std::expected<TextReplaceResult, std::string> DocumentTextEditOps::replace_paragraph(
    OpenDocument& doc, std::uint32_t page, const std::vector<commands::ParagraphLine>& lines,
    const std::string& replacement) {
    return pdf_session::replace_paragraph(doc, page, lines, replacement);
}

std::expected<bool, std::string> DocumentTextEditOps::format_text_span(OpenDocument& doc, std::uint32_t page,
                                                                       const std::string& original,
                                                                       std::optional<float> font_size,
                                                                       std::optional<std::array<float, 3>> color) {
    return pdf_session::format_text_span(doc, page, original, font_size, color);
}

std::expected<std::variant<std::string, commands::FontRefusal>, std::string> DocumentTextEditOps::set_text_run_font(
    OpenDocument& doc, std::uint32_t page, const std::string& original, const commands::SystemFontFace& face) {
    const auto& files = fonts_().files;
    const auto file = files.find(face.id);
    return pdf_session::set_text_run_font(doc, page, original, face,
                                          file == files.end() ? std::nullopt : std::optional(file->second));
}

std::expected<bool, std::string> DocumentTextEditOps::set_text_run_style(OpenDocument& doc, std::uint32_t page,
                                                                         const std::string& original,
                                                                         std::optional<bool> bold,
                                                                         std::optional<bool> italic) {
    auto standard = pdf_session::set_text_run_style(doc, page, original, bold, italic);
    if (!standard || *standard) return standard;
    // Not a standard face: a run in an embedded face whose PostScript name
    // the installed list knows takes that family's face of the asked weight
    // and slant, embedded like any chosen face.
    const auto number = edit_page_number(page);
    if (!number) return false;
    const auto base = run_base_font(doc.document(), *number, original);
    const system_fonts::FontList& list = fonts_();
    const commands::SystemFontFace* current = base ? list.find(*base) : nullptr;
    // A face the installed list does not know (TeX's Computer Modern, a
    // subset of a font not installed here) has no sibling to take: the run
    // is drawn in the Liberation face of its kind with the asked weight and
    // slant, as a replacement its font cannot draw is.
    const commands::SystemFontFace* sibling =
        current ? styled_sibling(list, *current, bold, italic)
                : liberation_like(list, doc.document(), *number, original, bold, italic);
    if (!sibling) return false;
    const auto file = list.files.find(sibling->id);
    if (file == list.files.end()) return false;
    auto drawn = pdf_session::set_text_run_font(doc, page, original, *sibling, file->second);
    if (!drawn) return std::unexpected(drawn.error());
    // A sibling that cannot be embedded (licence, file, glyphs) is no
    // such face for this run.
    return std::holds_alternative<std::string>(*drawn);
}

void register_text_edit_commands(commands::Dispatcher& dispatcher) {
    // The operations hold no state of their own: one instance serves every
    // call, on any thread.
    static DocumentTextEditOps ops;
    dispatcher.register_handler("replace_text_span",
                                [](commands::Call& call) { bodies::replace_text_span(call, ops); });
    dispatcher.register_handler("replace_text_paragraph",
                                [](commands::Call& call) { bodies::replace_text_paragraph(call, ops); });
    dispatcher.register_handler("format_text_span", [](commands::Call& call) { bodies::format_text_span(call, ops); });
    dispatcher.register_handler("set_text_run_font",
                                [](commands::Call& call) { bodies::set_text_run_font(call, ops); });
    dispatcher.register_handler("set_text_run_style",
                                [](commands::Call& call) { bodies::set_text_run_style(call, ops); });
}

}  // namespace folivane_lib::pdf_session
