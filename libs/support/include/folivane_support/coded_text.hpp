// A message the interface shows in its own language: a stable code the
// front end looks its words up by, the values put into it by name, and the
// English text as the libraries word it, for every caller that reads text
// (logs, the command line, the reports' "message" fields).
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane_support::text {

struct CodedText {
    // "" for a text that has no code: it is shown as it is.
    std::string code;
    std::string text;
    // In the order the text names them.
    std::vector<std::pair<std::string, std::string>> params;

    friend bool operator==(const CodedText&, const CodedText&) = default;
};

// One value of a coded text, with the name the catalogues' texts use for it.
struct Param {
    const char* name;
    std::string value;
};

template <typename T>
Param param(const char* name, const T& value) {
    return Param{name, fmt::format("{}", value)};
}

// The text formatted from `form` with the values in order, and the same
// values kept under their names: `coded("font-not-embedded", "Font {} is not
// embedded", param("font", name))` is "Font F1 is not embedded" with the
// parameter font=F1. fmt checks at compile time that the form has a field
// for each value, so the English text and its parameters cannot drift apart.
template <std::same_as<Param>... Params>
CodedText coded(std::string_view code, fmt::format_string<Params...> form, Params&&... values) {
    // The form was checked where it was written; it is only formatted here.
    CodedText out{std::string(code), fmt::vformat(form, fmt::make_format_args(values...)), {}};
    out.params.reserve(sizeof...(Params));
    (out.params.emplace_back(values.name, std::move(values.value)), ...);
    return out;
}

// A value of `text` that is itself a coded text (the source a font came
// from, the reason a step gave up), put in under `name`: its code goes in as
// the value "`name`_code" and its own values beside, so that the interface
// words the value too instead of showing its English. A value without a code
// adds nothing.
inline void add_value_code(CodedText& text, std::string_view name, const CodedText& value) {
    if (value.code.empty()) return;
    text.params.emplace_back(std::string(name) + "_code", value.code);
    text.params.insert(text.params.end(), value.params.begin(), value.params.end());
}

}  // namespace folivane_support::text

template <>
struct fmt::formatter<folivane_support::text::Param> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const folivane_support::text::Param& p, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(p.value, ctx);
    }
};
