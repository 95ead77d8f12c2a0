// Text edits of the open document's page content: replacing one span or a
// paragraph in place, and the operations the text-editing bodies run.
//
// A refusal is a result that says not replaced, with the front end's reason
// code; the document is then exactly as it was. Page indices are 0-based.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "folivane_lib/bodies/text_edit.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_lib/records/arg_records.hpp"
#include "folivane_lib/system_fonts.hpp"

namespace folivane_lib::commands {
class Dispatcher;
}

namespace folivane_lib::pdf_session {

std::expected<commands::TextReplaceResult, std::string> replace_text_span(
    OpenDocument& doc, std::uint32_t page_index, const std::string& original, const std::string& replacement,
    const std::optional<commands::SpanAnchor>& anchor);

std::expected<commands::TextReplaceResult, std::string> replace_paragraph(
    OpenDocument& doc, std::uint32_t page_index, const std::vector<commands::ParagraphLine>& lines,
    const std::string& replacement);

// The size and/or fill colour of the run whose text is `original`; true when
// the run was restyled ("Text run not found on page {}: '{}'",
// "format_text_run failed: {}").
std::expected<bool, std::string> format_text_span(OpenDocument& doc, std::uint32_t page_index,
                                                  const std::string& original, std::optional<float> font_size,
                                                  std::optional<std::array<float, 3>> color);

// Bold and/or italic for the run whose text is `original`, when its font is
// a standard Helvetica, Times or Courier face: true when the run was
// restyled, false (nothing changed) for other fonts ("Text run not found on
// page {}: '{}'"). DocumentTextEditOps also restyles a run in an embedded
// face that the installed list knows, through the sibling face.
std::expected<bool, std::string> set_text_run_style(OpenDocument& doc, std::uint32_t page_index,
                                                    const std::string& original, std::optional<bool> bold,
                                                    std::optional<bool> italic);

// The run whose text is `original` drawn in an installed face, embedded as
// a subset: the face's PostScript name as embedded, or why it was refused
// (licence, a file that cannot be used, glyphs it lacks, no such run), the
// document then unchanged. `file` is where the face's program lives (none:
// "font-not-found").
std::expected<std::variant<std::string, commands::FontRefusal>, std::string> set_text_run_font(
    OpenDocument& doc, std::uint32_t page_index, const std::string& original, const commands::SystemFontFace& face,
    const std::optional<system_fonts::FaceFile>& file);

// The text-editing operations behind the bodies.
class DocumentTextEditOps final : public bodies::TextEditOps {
public:
    // The installed faces: by default the process's font list.
    using FontSource = std::function<const system_fonts::FontList&()>;
    DocumentTextEditOps();
    explicit DocumentTextEditOps(FontSource fonts) : fonts_(std::move(fonts)) {}

    std::expected<commands::TextReplaceResult, std::string> replace_text_span(
        OpenDocument& doc, std::uint32_t page, const std::string& original, const std::string& replacement,
        const std::optional<commands::SpanAnchor>& anchor) override;
    std::expected<commands::TextReplaceResult, std::string> replace_paragraph(
        OpenDocument& doc, std::uint32_t page, const std::vector<commands::ParagraphLine>& lines,
        const std::string& replacement) override;
    std::expected<bool, std::string> format_text_span(OpenDocument& doc, std::uint32_t page,
                                                      const std::string& original, std::optional<float> font_size,
                                                      std::optional<std::array<float, 3>> color) override;
    std::expected<std::variant<std::string, commands::FontRefusal>, std::string> set_text_run_font(
        OpenDocument& doc, std::uint32_t page, const std::string& original,
        const commands::SystemFontFace& face) override;
    std::expected<bool, std::string> set_text_run_style(OpenDocument& doc, std::uint32_t page,
                                                        const std::string& original, std::optional<bool> bold,
                                                        std::optional<bool> italic) override;

private:
    FontSource fonts_;
};

// Registers the text-editing commands whose operations exist.
void register_text_edit_commands(commands::Dispatcher& dispatcher);

}  // namespace folivane_lib::pdf_session
