// The text-editing bodies: replace_text_span, replace_text_paragraph,
// format_text_span, set_text_run_font and set_text_run_style. Each decodes
// its "request", runs its document operation as an undoable edit with a
// fixed label, writes the "mutation_done" mark and answers the operation's
// record. The operations are reached through `TextEditOps`, so the bodies
// stand apart from the editing code behind them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_lib/records/arg_records.hpp"

namespace folivane_lib::bodies {

using commands::FontRefusal;
using commands::ParagraphLine;
using commands::SpanAnchor;
using commands::SystemFontFace;
using commands::TextReplaceResult;

// The document operations the five edits run, under the document lock.
class TextEditOps {
public:
    virtual ~TextEditOps() = default;
    virtual std::expected<TextReplaceResult, std::string> replace_text_span(
        OpenDocument& doc, std::uint32_t page, const std::string& original, const std::string& replacement,
        const std::optional<SpanAnchor>& anchor) = 0;
    virtual std::expected<TextReplaceResult, std::string> replace_paragraph(OpenDocument& doc, std::uint32_t page,
                                                                            const std::vector<ParagraphLine>& lines,
                                                                            const std::string& replacement) = 0;
    // True when the run was restyled.
    virtual std::expected<bool, std::string> format_text_span(OpenDocument& doc, std::uint32_t page,
                                                              const std::string& original,
                                                              std::optional<float> font_size,
                                                              std::optional<std::array<float, 3>> color) = 0;
    // The face comes from the font list, looked up before the lock was
    // taken. Answers the font's name or why it was not applied.
    virtual std::expected<std::variant<std::string, FontRefusal>, std::string> set_text_run_font(
        OpenDocument& doc, std::uint32_t page, const std::string& original, const SystemFontFace& face) = 0;
    virtual std::expected<bool, std::string> set_text_run_style(OpenDocument& doc, std::uint32_t page,
                                                                const std::string& original, std::optional<bool> bold,
                                                                std::optional<bool> italic) = 0;
};

// The font list the font edit looks faces up in.
using FaceLookup = std::function<std::optional<SystemFontFace>(const std::string& id)>;

// The refusal's one-line text ("font-not-found: {id}", …).
std::string display_text(const FontRefusal& refusal);

void replace_text_span(Call& call, TextEditOps& ops);
void replace_text_paragraph(Call& call, TextEditOps& ops);
void format_text_span(Call& call, TextEditOps& ops);
// Looks the face up in the process's font list.
void set_text_run_font(Call& call, TextEditOps& ops);
void set_text_run_font_with(Call& call, TextEditOps& ops, const FaceLookup& lookup);
void set_text_run_style(Call& call, TextEditOps& ops);

}  // namespace folivane_lib::bodies
