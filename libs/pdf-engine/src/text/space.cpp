#include "pdf_engine/text/space.hpp"

#include <cmath>

#include "text/char_props.hpp"

namespace pdf_engine::text {

std::vector<bool> tracked_spaces_to_remove(std::string_view text, std::span<const InsertedSpace> spaces,
                                           std::size_t take_back_from, double reference_gap) {
    std::vector<bool> out;
    out.reserve(spaces.size());
    for (const InsertedSpace& s : spaces) {
        const std::size_t p = s.position;
        bool remove = p >= take_back_from && p < text.size() && text[p] == ' ' && p != 0 &&
                      std::abs(s.gap - reference_gap) <= 0.25 * reference_gap;
        if (remove) {
            // Only a space between two letters is letter spacing; one next to
            // a digit or at the end of the text is a real word space.
            const chars::Last before = chars::last_of(text.substr(0, p));
            remove = chars::is_alphabetic(before.c) && p + 1 < text.size() &&
                     chars::is_alphabetic(chars::decode_at(text, p + 1).c);
        }
        out.push_back(remove);
    }
    return out;
}

}  // namespace pdf_engine::text
