/*
 * Names the state of each radio button and tells whether a button is chosen. Names are first
 * settled kid by kid without the value; a value that matches none may then replace one derived
 * name. The chosen test expects the state from that finished list.
 */
#include "radio_states.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

namespace folivane_forms::detail {

std::vector<std::string> radio_on_states(std::span<const RadioKid> kids, std::span<const std::string> options,
                                         const std::optional<std::string>& value) {
    std::vector<std::string> states;
    // Marks names made from an option or a position; only these may give way to the value.
    std::vector<bool> derived;
    states.reserve(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const RadioKid& kid = kids[i];
        if (kid.appearance_on) {
            states.push_back(*kid.appearance_on);
            derived.push_back(false);
        } else if (kid.appearance_state && *kid.appearance_state != "Off") {
            states.push_back(*kid.appearance_state);
            derived.push_back(false);
        } else if (i < options.size() && !options[i].empty() && options[i] != "Off" &&
                   std::count(options.begin(), options.end(), options[i]) == 1) {
            states.push_back(options[i]);
            derived.push_back(true);
        } else {
            // With options A, A, B and no other names, the kids become "0", "1" and "B".
            states.push_back(std::to_string(i));
            derived.push_back(true);
        }
    }
    if (!value || value->empty() || *value == "Off") return states;
    // Stopping here keeps a value that already names one kid from being given to a second.
    if (std::find(states.begin(), states.end(), *value) != states.end()) return states;
    std::size_t position = 0;
    const char* end = value->data() + value->size();
    const auto [at, error] = std::from_chars(value->data(), end, position);
    // Converting back rejects spellings such as "01", which parses as 1 but is not that position's
    // name.
    const bool numeral = error == std::errc() && at == end && std::to_string(position) == *value;
    if (numeral && position < states.size() && derived[position]) {
        states[position] = *value;
    } else if (states.size() == 1 && derived[0] && !kids[0].appearance_state) {
        states[0] = *value;
    }
    return states;
}

bool radio_kid_chosen(const RadioKid& kid, std::string_view state, const std::optional<std::string>& value) {
    if (value) return *value == state;
    return kid.appearance_state && *kid.appearance_state == state;
}

}  // namespace folivane_forms::detail
