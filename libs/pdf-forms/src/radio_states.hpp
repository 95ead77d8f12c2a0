// The on state of each widget of a radio group, also where a widget has no
// appearance of its own to name it. The field model, the writing of values,
// the drawing of missing appearances and the page's drawing of a widget
// without one all go by these states, so the control, the saved file and the
// page agree on which button is chosen.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_forms::detail {

struct RadioKid {
    // The widget's key of /AP /N other than Off.
    std::optional<std::string> appearance_on;
    // Its /AS.
    std::optional<std::string> appearance_state;
};

// One state per kid, in /Kids order. A kid with an appearance key keeps it.
// One without takes its /AS when that is not Off, else the group's /Opt
// entry at its position when no other entry has the same text, else its
// position written as a number (0, 1, ...), which is how a file with /Opt
// names the states its entries stand for. A value /V that is no kid's state
// then still finds its kid: a number names the kid at that position, and the
// only kid of a group takes it.
std::vector<std::string> radio_on_states(std::span<const RadioKid> kids, std::span<const std::string> options,
                                         const std::optional<std::string>& value);

// Whether a kid without an appearance of its own is chosen: by the field's
// value when there is one (its /AS cannot say more than the value: no
// appearance stands behind it), else by its /AS.
bool radio_kid_chosen(const RadioKid& kid, std::string_view state, const std::optional<std::string>& value);

}  // namespace folivane_forms::detail
