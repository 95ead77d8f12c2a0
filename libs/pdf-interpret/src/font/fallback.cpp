// What a font dictionary says about a face the document does not embed.
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/simple.hpp"

namespace pdf_interpret::font {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;

// Gives the name's one-based place in the table, so "Condensed" returns 3. The match is exact and
// case-sensitive, and 0 stands for a name the table does not hold.
std::uint8_t stretch_class(std::string_view name) {
    constexpr std::string_view NAMES[] = {"UltraCondensed", "ExtraCondensed", "Condensed",     "SemiCondensed",
                                          "SemiExpanded",   "Expanded",       "ExtraExpanded", "UltraExpanded"};
    for (std::size_t i = 0; i < std::size(NAMES); ++i) {
        if (NAMES[i] == name) return static_cast<std::uint8_t>(i + 1);
    }
    return 0;
}

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
        if (s.find(w) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

FallbackFontQuery FallbackFontQuery::from_dict(const Dict& font_dict) {
    FallbackFontQuery q;
    q.post_script_name = base_font_name(font_dict);
    bool italic = false;
    if (auto descriptor = font_dict.get<Dict>("FontDescriptor")) {
        if (auto name = descriptor->get<Name>("FontName"))
            q.font_name = strip_subset_prefix(std::string(name->as_str()));
        if (auto family = descriptor->get<Name>("FontFamily")) q.font_family = std::string(family->as_str());
        if (auto stretch = descriptor->get<Name>("FontStretch")) q.stretch = stretch_class(stretch->view());
        // A weight that is absent or not an integer leaves the query's default in place.
        if (auto weight = descriptor->get<Number>("FontWeight"); weight && weight->is_integer()) {
            const std::int64_t w = weight->as_i64();
            // Clamps before narrowing, since the cast alone would wrap: -5 becomes 0 and
            // 5000000000 becomes 4294967295.
            q.weight = w < 0 ? 0 : w > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(w);
        }
        std::uint32_t flags = 0;
        if (auto f = descriptor->get<Number>("Flags"); f && f->is_integer()) {
            // Keeps the low 32 bits, so a negative number still yields a usable bit pattern.
            // Without a usable Flags entry the value stays 0 and the four tests below all come out
            // false.
            flags = static_cast<std::uint32_t>(f->as_i64() & 0xFFFFFFFF);
        }
        q.is_fixed_pitch = (flags & (1u << 0)) != 0;
        q.is_serif = (flags & (1u << 1)) != 0;
        italic = (flags & (1u << 6)) != 0;
        q.is_small_cap = (flags & (1u << 17)) != 0;
    }
    // Runs with or without a descriptor; lacking one, it tests the default weight.
    bool bold = q.weight >= 700;
    if (q.post_script_name) {
        std::string lower = *q.post_script_name;
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        // The base font name can add a style but not take one away: "Arial-BoldItalicMT" sets
        // both, while a plain name keeps what the flags and weight said. The words match anywhere
        // in the name, which is why it was lowered first.
        if (contains_any(lower, {"italic", "oblique", "slant"})) italic = true;
        if (contains_any(lower, {"bold", "demi", "semibold", "heavy", "black"})) bold = true;
    }
    q.is_italic = italic;
    q.is_bold = bold;
    return q;
}

}  // namespace pdf_interpret::font
