#include "pdf_standard_fonts/glyph_list.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "pdf_standard_fonts/generated.hpp"

namespace pdf_standard_fonts {

namespace {

// The list's names of single code points, by code point, then in byte
// order (the list's own order), kept as two parallel arrays so that one
// character's names are one span.
struct ByCodePoint {
    std::vector<char32_t> code_points;
    std::vector<std::string_view> names;
};

const ByCodePoint& by_code_point() {
    static const ByCodePoint index = [] {
        struct Pair {
            char32_t code_point;
            std::string_view name;
        };
        std::vector<Pair> pairs;
        pairs.reserve(generated::glyph_names::size());
        for (std::size_t i = 0; i < generated::glyph_names::size(); ++i) {
            const auto& e = generated::glyph_names::entry(i);
            if (e.count == 1) pairs.push_back({e.code_points[0], e.name()});
        }
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const Pair& a, const Pair& b) { return a.code_point < b.code_point; });
        ByCodePoint out;
        out.code_points.reserve(pairs.size());
        out.names.reserve(pairs.size());
        for (const Pair& p : pairs) {
            out.code_points.push_back(p.code_point);
            out.names.push_back(p.name);
        }
        return out;
    }();
    return index;
}

}  // namespace

std::span<const std::string_view> list_names_of(char32_t c) {
    const ByCodePoint& index = by_code_point();
    const auto [first, last] = std::equal_range(index.code_points.begin(), index.code_points.end(), c);
    const auto from = static_cast<std::size_t>(first - index.code_points.begin());
    return std::span<const std::string_view>(index.names).subspan(from, static_cast<std::size_t>(last - first));
}

}  // namespace pdf_standard_fonts
