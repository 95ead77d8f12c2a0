// fmt support for the debug texts of the object model: "{}" gives a value's
// compact debug text and "{:#}" its alternate (multi-line) form.
#pragma once

#include <fmt/format.h>

namespace pdf_syntax {

template <class T>
struct DebugFormatter {
    bool alternate = false;
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '#') {
            alternate = true;
            ++it;
        }
        return it;
    }
    template <class FormatContext>
    auto format(const T& value, FormatContext& ctx) const {
        return fmt::format_to(ctx.out(), "{}", value.debug_string(alternate));
    }
};

}  // namespace pdf_syntax
