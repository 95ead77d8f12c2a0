#include "pdf_docx/layout.hpp"

namespace pdf_docx::layout {

std::string_view map_font_name(std::string_view name) {
    if (const auto plus = name.find('+'); plus != std::string_view::npos) name.remove_prefix(plus + 1);
    const auto has = [&](std::string_view word) { return name.find(word) != std::string_view::npos; };
    // "Serif" before "Sans": a family spelt with both words is a serif one.
    if (has("Times") || has("Serif")) return "Times New Roman";
    if (has("Arial") || has("Helvetica") || has("Sans")) return "Arial";
    if (has("Courier") || has("Mono")) return "Courier New";
    if (has("Symbol")) return "Symbol";
    return "Calibri";
}

}  // namespace pdf_docx::layout
