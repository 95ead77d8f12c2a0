// The calculation scripts of an AcroForm: the JavaScript of each terminal
// field's /AA /C action, run in the form's calculation order in the
// sandboxed AcroForm runtime, with every value a script produced written
// back through the write-back (the field's /AA /F script drawing the text
// its widgets show). Scripts see field values only as a name-to-text table.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_forms/writeback.hpp"
#include "folivane_objkit/document.hpp"

namespace folivane_forms::calculate {

using writeback::Located;
using writeback::WritebackError;

struct CalcUpdate {
    std::string name;
    // The text now stored in /V, before any /MaxLen shortening.
    std::string value;
    // The font the widgets' new appearance could not draw the text in, as
    // a fill of the field tells it; none when nothing was drawn anew.
    std::optional<writeback::FontStandIn> stand_in = std::nullopt;
    friend bool operator==(const CalcUpdate&, const CalcUpdate&) = default;
};

struct CalcFailure {
    std::string name;
    std::string message;
    // The field's calculation script ran into the runtime's time limit.
    bool ran_too_long = false;
    friend bool operator==(const CalcFailure&, const CalcFailure&) = default;
};

struct RecalcOptions {
    // Fields whose calculation script is not run: one that ran too long
    // before would cost the user its whole time limit at every change.
    std::set<std::string, std::less<>> skip;
};

struct CalcOutcome {
    std::vector<CalcUpdate> updates;
    std::vector<CalcFailure> failures;
    // Calculation scripts started, failed ones included.
    std::uint32_t scripts_run = 0;
};

inline constexpr std::string_view NOT_A_TEXT_FIELD = "a calculated value can only be written to a text field";

// Runs every calculation script of the form once, in order, and writes what
// they changed. Fails only when the fields cannot be collected or the
// runtime cannot be created (then nothing but the /AcroForm promotion is
// written).
std::expected<CalcOutcome, WritebackError> recalculate(folivane_objkit::document::Document& document,
                                                       const RecalcOptions& options = {});

// The JavaScript of the field's /AA action under `trigger` ("C" calculate,
// "F" format); none when there is no such JavaScript action.
std::optional<std::string> action_script(const folivane_objkit::document::Document& document,
                                         folivane_objkit::object::ObjectId field, std::string_view trigger);
// The field's inherited /V as the scripts see it.
std::string stored_text(const folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId field);
// A dictionary as stored, or the dictionary a reference names.
const folivane_objkit::object::Dictionary* resolve_dict(const folivane_objkit::document::Document& document,
                                                        const folivane_objkit::object::Object* object);
// Whether the field dictionary, or a dictionary among its kids, has /AP.
bool has_appearance(const folivane_objkit::document::Document& document, const Located& located);

// How many AcroForm runtimes recalculations have created in this process.
std::uint64_t runtimes_created();

}  // namespace folivane_forms::calculate
