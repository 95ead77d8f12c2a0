#include "folivane_lib/open_document_text_edit.hpp"

#include <fmt/format.h>

#include <limits>

#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_sign/sign.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/text_edit.hpp"
#include "pdf_manip/text_run.hpp"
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

text_edit::Anchor to_anchor(const commands::SpanAnchor& a) { return {a.x, a.y, a.width, a.height}; }

}  // namespace

std::expected<TextReplaceResult, std::string> replace_text_span(OpenDocument& doc, std::uint32_t page_index,
                                                                const std::string& original,
                                                                const std::string& replacement,
                                                                const std::optional<commands::SpanAnchor>& anchor) {
    if (auto refused = refused_by_document(doc)) return *refused;
    const auto number = edit_page_number(page_index);
    if (!number) return page_not_found(page_index);
    std::optional<text_edit::Anchor> where;
    if (anchor) where = to_anchor(*anchor);
    return finish_replacement(doc, text_edit::replace_text(doc.document_mut(), *number, original, replacement, where));
}

std::expected<TextReplaceResult, std::string> replace_paragraph(OpenDocument& doc, std::uint32_t page_index,
                                                                const std::vector<commands::ParagraphLine>& lines,
                                                                const std::string& replacement) {
    if (auto refused = refused_by_document(doc)) return *refused;
    const auto number = edit_page_number(page_index);
    if (!number) return page_not_found(page_index);
    std::vector<text_edit::Line> converted;
    converted.reserve(lines.size());
    for (const auto& line : lines) {
        text_edit::Line l{line.text, std::nullopt};
        if (line.anchor) l.anchor = to_anchor(*line.anchor);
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

}  // namespace

std::expected<bool, std::string> format_text_span(OpenDocument& doc, std::uint32_t page_index,
                                                  const std::string& original, std::optional<float> font_size,
                                                  std::optional<std::array<float, 3>> color) {
    const auto number = edit_page_number(page_index);
    std::optional<std::size_t> op;
    if (number) op = run_operation(doc.document(), *number, original);
    if (!op) return std::unexpected(fmt::format("Text run not found on page {}: '{}'", page_index, original));
    auto outcome = pdf_text_format::format_text_run(doc.document_mut(), *number, *op, font_size, color);
    if (!outcome) return std::unexpected(fmt::format("format_text_run failed: {}", outcome.error().to_string()));
    // Nothing requested leaves the page as it was: no revision.
    if (!font_size && !color) return false;
    if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(synced.error());
    return true;
}

std::expected<bool, std::string> set_text_run_style(OpenDocument& doc, std::uint32_t page_index,
                                                    const std::string& original, std::optional<bool> bold,
                                                    std::optional<bool> italic) {
    const auto number = edit_page_number(page_index);
    std::optional<std::size_t> op;
    if (number) op = run_operation(doc.document(), *number, original);
    if (!op) return std::unexpected(fmt::format("Text run not found on page {}: '{}'", page_index, original));
    auto styled = pdf_text_format::restyle_standard_run(doc.document_mut(), *number, *op, bold, italic);
    if (!styled) return std::unexpected(styled.error().to_string());
    if (!*styled) return false;
    if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(synced.error());
    return true;
}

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
    OpenDocument&, std::uint32_t, const std::string&, const commands::SystemFontFace&) {
    return std::unexpected(std::string("set_text_run_font is not available yet"));
}

std::expected<bool, std::string> DocumentTextEditOps::set_text_run_style(OpenDocument& doc, std::uint32_t page,
                                                                         const std::string& original,
                                                                         std::optional<bool> bold,
                                                                         std::optional<bool> italic) {
    return pdf_session::set_text_run_style(doc, page, original, bold, italic);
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
    dispatcher.register_handler("set_text_run_style",
                                [](commands::Call& call) { bodies::set_text_run_style(call, ops); });
}

}  // namespace folivane_lib::pdf_session
