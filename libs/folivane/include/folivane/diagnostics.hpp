// Notes on recoveries and degradations that did not stop an operation, each
// with a stable machine-readable code, a severity and a category.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/leniency.hpp"

namespace folivane::diagnostics {

enum class Severity : std::uint8_t { Info = 0, Warning = 1, Severe = 2 };
enum class Category : std::uint8_t { Font = 0, Image = 1, Limit = 2, Structure = 3, Stream = 4, Other = 5 };

struct Diagnostic {
    // Upper case with underscores: "XREF_REBUILT", "STREAM_TOO_LARGE", ...
    std::string_view code;
    // One sentence for users.
    std::string message;
    // Measurements as "name=value" pairs joined by ";".
    std::optional<std::string> detail;
    Severity severity = Severity::Info;
    Category category = Category::Other;
    // A byte offset and a page index the note concerns; no note made here
    // fills them.
    std::optional<std::uint64_t> offset;
    std::optional<std::uint32_t> page;

    static Diagnostic from_leniency_event(const pdf_syntax::leniency::LeniencyEvent& event);
    static Diagnostic from_interpreter_warning(const pdf_interpret::interpret::InterpreterWarning& warning);
    // The read side rebuilt its cross-reference table, or its page list.
    static Diagnostic xref_rebuilt();
    static Diagnostic page_tree_rebuilt();

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

}  // namespace folivane::diagnostics
