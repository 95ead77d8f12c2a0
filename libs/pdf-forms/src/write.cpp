// Writing field values into the writable model: /V, /AS, /I and new widget
// appearances, with /NeedAppearances where an appearance cannot be drawn.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "field_flags.hpp"
#include "folivane_forms/appearance.hpp"
#include "folivane_forms/encoding.hpp"
#include "folivane_forms/writeback.hpp"
#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_support/text.hpp"

namespace folivane_forms::writeback {

namespace {

using folivane_objkit::common_data_structures::text_string;
using folivane_objkit::object::Array;

using namespace folivane_forms::detail;

// A missing or non-integer Ff counts as 0, which reads as no flag set: not read-only, not a radio
// or push-button, not a combo and not multi-select.
std::int64_t flags_of(const Document& document, const Dictionary& field) {
    const auto ff = inherited(document, field, "Ff");
    return ff && ff->if_integer() ? *ff->if_integer() : 0;
}

// Gives the wording for type_mismatch errors and decides nothing about the write itself. With
// multi set, the caller is write_multi, which reaches this point with a Ch field only when its
// multi-select flag is missing, hence "single-select choice". PUSHBUTTON is tested before RADIO,
// so a button carrying both flags is called a push-button, in line with write_target, which takes
// no radio value for it.
std::string field_kind_label(std::string_view type, std::int64_t flags, bool multi) {
    if (type == "Tx") return "text";
    if (type == "Ch") return multi ? "single-select choice" : "choice";
    if (type == "Btn") {
        if (multi) return "button";
        if (flags & PUSHBUTTON) return "push-button";
        if (flags & RADIO) return "radio";
        return "checkbox";
    }
    if (type == "Sig") return multi ? "unknown" : "signature";
    return "unknown";
}

// The braces fill the outcome by member position, so a change of member order in WritebackOutcome
// has to be matched here and in appearance_fallback.
WritebackOutcome drawn(const appearance::GenerateResult& r) {
    WritebackOutcome out{r.installed, 0, false};
    out.stand_in = r.stand_in;
    return out;
}

// Appearances that cannot be drawn go, and viewers are asked to draw them.
std::expected<WritebackOutcome, WritebackError> appearance_fallback(Document& document, const Located& located) {
    // The old appearance has to go because it still shows the value from before the write, and a
    // viewer that trusts it would display that instead of the new V.
    remove_widget_appearances(document, located);
    if (auto r = set_need_appearances(document); !r) return std::unexpected(r.error());
    return WritebackOutcome{0, 0, true};
}

// Shared last step of the text, choice and multi-select writers, run once V is stored. A refused
// drawing is not an error: the value stays written, and the caller learns from need_appearances
// that viewers have to draw it.
std::expected<WritebackOutcome, WritebackError> after_drawing(Document& document, const Located& located,
                                                              const appearance::GenerateResult& r) {
    if (r.refused) return appearance_fallback(document, located);
    return drawn(r);
}

// Gives nullptr both for an object that cannot be fetched and for one that is not a dictionary, so
// callers need a single check. The pointer is borrowed from the document, not owned.
const Dictionary* dict_at(const Document& document, ObjectId id) {
    auto object = document.get_object(id);
    return object ? (*object)->if_dict() : nullptr;
}

// The first key of the widget's /AP /N other than Off, in stored order.
std::optional<std::string> first_on_key(const Document& document, ObjectId widget) {
    const Dictionary* dict = dict_at(document, widget);
    const Dictionary* n = dict ? appearance_normal_dict(document, *dict) : nullptr;
    if (!n) return std::nullopt;
    // With the keys Off, Ja, Nein in that order the result is Ja. A dictionary holding just Off
    // gives nullopt, the same as a widget without a normal appearance dictionary.
    for (const auto& entry : *n)
        if (entry.key != "Off") return entry.key.str();
    return std::nullopt;
}

// The first `count` characters of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
    // Characters are counted, not bytes, so the cut never falls inside a multi-byte sequence. Each
    // step takes one character off the front of rest, and what rest has lost is the length to
    // keep: "aéb" is 4 bytes, two steps leave 1 byte in rest, and the first 3 bytes, "aé", are
    // returned. A text shorter than count comes back whole.
    std::string_view rest = text;
    for (std::size_t i = 0; i < count && !rest.empty(); ++i) (void)folivane_support::text::next_utf8(rest);
    return std::string(text.substr(0, text.size() - rest.size()));
}

// The field found by name, checked: a dictionary, not read-only; with its
// effective type (default Tx) and flags.
struct Target {
    // Borrowed from the list of collected fields, which must outlive the Target; checked_target
    // never hands one out with a null pointer here.
    const Located* located;
    std::string type;
    std::int64_t flags;
};

// The refusals have a fixed order: no such field, then not a dictionary, then read-only. Because a
// missing type becomes Tx here, a writer that has to tell "text" from "no type" must look at the
// field again, as apply_plain_text does.
std::expected<Target, WritebackError> checked_target(Document& document, const Located* located,
                                                     std::string_view name) {
    if (!located) return std::unexpected(WritebackError::field_not_found(std::string(name)));
    const Dictionary* field = dict_at(document, located->id);
    if (!field) return std::unexpected(WritebackError::malformed("field object is not a dictionary"));
    const std::int64_t flags = flags_of(document, *field);
    if (flags & READ_ONLY) return std::unexpected(WritebackError::read_only(std::string(name)));
    return Target{located, effective_field_type(document, *field).value_or("Tx"), flags};
}

// One value written into one field.
std::expected<WritebackOutcome, WritebackError> write_target(Document& document, const Target& target,
                                                             std::string_view name, const FieldWriteValue& value) {
    const auto& [located, type, flags] = target;
    using Kind = FieldWriteValue::Kind;
    if (type == "Sig")
        return std::unexpected(
            WritebackError::type_mismatch(std::string(name), "signature", std::string(value.label())));
    // Checkbox, radio and push-button share the type Btn and differ only in their flags. A button
    // with both RADIO and PUSHBUTTON passes neither this test nor the next one, so no value kind
    // fits it and it ends in the mismatch below.
    if (value.kind == Kind::Checkbox && type == "Btn" && !(flags & (RADIO | PUSHBUTTON)))
        return apply_checkbox(document, *located, value.checked);
    if (value.kind == Kind::Radio && type == "Btn" && (flags & RADIO) && !(flags & PUSHBUTTON))
        return apply_radio(document, *located, name, value.text);
    // Multi-select lists are accepted here as well and then get a single selected option.
    if (value.kind == Kind::Choice && type == "Ch")
        return apply_choice(document, *located, name, value.text, static_cast<std::uint32_t>(flags));
    // The empty last argument means no separate display text: what is drawn is the stored value,
    // after any cut to MaxLen.
    if (value.kind == Kind::Text && type == "Tx") return apply_text_with_display(document, *located, value.text, {});
    return std::unexpected(WritebackError::type_mismatch(std::string(name), field_kind_label(type, flags, false),
                                                         std::string(value.label())));
}

// The values of a multi-select list box written into one field.
std::expected<WritebackOutcome, WritebackError> write_multi(Document& document, const Target& target,
                                                            std::string_view name,
                                                            const std::vector<std::string>& values) {
    const auto& [located, type, flags] = target;
    if (type != "Ch" || !(flags & MULTI_SELECT))
        return std::unexpected(WritebackError::type_mismatch(std::string(name), field_kind_label(type, flags, true),
                                                             "multi-select choice"));
    const auto field = field_dict(document, located->id);
    if (!field) return std::unexpected(field.error());
    const auto options = choice_options(document, **field);
    // Matches the export text or the display text of an option, and the first option that fits
    // wins when several share a text.
    const auto index_of = [&](const std::string& v) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i].first == v || options[i].second == v) return i;
        return std::nullopt;
    };
    // All values are checked before anything is written, so one unknown value leaves the field as
    // it was. Unlike apply_choice, a list without options refuses every value here unless EDIT is
    // set; an empty set of values always passes and clears the selection.
    if (!(flags & EDIT)) {
        for (const auto& v : values)
            if (!index_of(v)) return std::unexpected(WritebackError::invalid_option(std::string(name), v));
    }
    Array v_array;
    for (const auto& v : values) v_array.push_back(text_string(v));
    if (auto r = set_field_v(document, located->id, Object(std::move(v_array))); !r) return std::unexpected(r.error());
    std::vector<std::size_t> in_order;
    for (const auto& v : values)
        if (auto i = index_of(v)) in_order.push_back(*i);
    std::vector<std::size_t> sorted = in_order;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (auto object = document.get_object_mut(located->id)) {
        if (Dictionary* dict = (*object)->if_dict()) {
            // With nothing selected the entry is removed, so that indices of an earlier selection
            // do not outlive it.
            if (sorted.empty()) {
                dict->remove("I");
            } else {
                Array indices;
                for (const std::size_t i : sorted) indices.push_back(static_cast<std::int64_t>(i));
                dict->set("I", Object(std::move(indices)));
            }
        }
    }
    return after_drawing(document, *located,
                         appearance::generate_listbox_widget_appearances(document, *located, options, in_order));
}

// A value written by name into every field of the name that can take it:
// two distinct fields that share a name (a form whose pages were copied in
// with their fields) are one entry to the user filling it. The first one that
// takes the value answers for all and gives the kind of field; one before it
// that cannot take it (read-only, another kind, a value it does not offer)
// keeps its own, as does a later one that is read-only or of another kind.
// Only when no field of the name takes the value is the fill refused, with
// the first field's refusal.
template <class Write>
std::expected<WritebackOutcome, WritebackError> write_namesakes(Document& document,
                                                                const std::vector<const Located*>& named,
                                                                std::string_view name, const Write& write) {
    // This guard also backs the dereference of refusal at the end: with at least one field, the
    // first pass sets either outcome or refusal, so a missing outcome implies a stored refusal.
    if (named.empty()) return std::unexpected(WritebackError::field_not_found(std::string(name)));
    std::optional<WritebackError> refusal;
    std::optional<WritebackOutcome> outcome;
    std::string kind;
    for (const Located* located : named) {
        const auto target = checked_target(document, located, name);
        if (!target) {
            // Just the first refusal is kept, and none after a field has taken the value, since
            // refusals no longer matter then.
            if (!outcome && !refusal) refusal = target.error();
            continue;
        }
        // Tested before the write, so a later field of another kind stays untouched even if its
        // writer would accept the value.
        if (outcome && target->type != kind) continue;
        auto written = write(*target);
        if (!written) {
            if (!outcome && !refusal) refusal = written.error();
            continue;
        }
        const auto widgets = static_cast<std::uint32_t>(widget_ids(document, *located).size());
        if (!outcome) {
            // The writers fill in their own appearance and state counts; the numbers of fields and
            // widgets are set only here, so a direct call of an apply function such as
            // apply_checkbox does not count them.
            outcome = *written;
            outcome->fields = 1;
            outcome->widgets = widgets;
            kind = target->type;
            continue;
        }
        // Counts add up over the fields, one field needing viewer drawing marks the whole outcome,
        // and the first stand_in found is kept. Two text fields with 2 and 1 widgets report 2
        // fields and 3 widgets.
        outcome->appearances_generated += written->appearances_generated;
        outcome->states_set += written->states_set;
        outcome->need_appearances = outcome->need_appearances || written->need_appearances;
        if (!outcome->stand_in) outcome->stand_in = written->stand_in;
        outcome->widgets += widgets;
        ++outcome->fields;
    }
    if (!outcome) return std::unexpected(*refusal);
    return *outcome;
}

}  // namespace

// The text ends up in type_mismatch errors as the kind of value that was offered. Choice leaves
// the switch and shares the final return, so every path returns a label.
std::string_view FieldWriteValue::label() const {
    switch (kind) {
        case Kind::Text:
            return "text";
        case Kind::Checkbox:
            return "checkbox";
        case Kind::Radio:
            return "radio";
        case Kind::Choice:
            break;
    }
    return "choice";
}

std::expected<void, WritebackError> set_field_v(Document& document, ObjectId field, Object value) {
    auto object = document.get_object_mut(field);
    Dictionary* dict = object ? (*object)->if_dict() : nullptr;
    if (!dict) return std::unexpected(WritebackError::malformed("field object is not mutable"));
    dict->set("V", std::move(value));
    return {};
}

// Reports failure as false instead of an error, so one unusable widget does not stop the others;
// callers add only successful calls to states_set.
bool set_widget_as(Document& document, ObjectId widget, std::string_view state) {
    auto object = document.get_object_mut(widget);
    Dictionary* dict = object ? (*object)->if_dict() : nullptr;
    if (!dict) return false;
    dict->set("AS", Object::name(std::string(state)));
    return true;
}

// The flag belongs to the whole form, not to one field, and nothing here clears it again. It is
// written to the form dictionary by object id, which is why the entry points call
// ensure_indirect_acroform first.
std::expected<void, WritebackError> set_need_appearances(Document& document) {
    const auto id = acroform_id(document);
    if (!id) return std::unexpected(id.error());
    auto object = document.get_object_mut(*id);
    if (object) {
        if (Dictionary* form = (*object)->if_dict()) form->set("NeedAppearances", true);
    }
    return {};
}

// The whole AP entry goes, not just its normal appearance. Widgets that cannot be fetched are
// passed over.
void remove_widget_appearances(Document& document, const Located& located) {
    for (const ObjectId widget : widget_ids(document, located)) {
        auto object = document.get_object_mut(widget);
        if (!object) continue;
        if (Dictionary* dict = (*object)->if_dict()) dict->remove("AP");
    }
}

// The value is what gets stored; display, when given, replaces it only in the drawing. This lets a
// field show a formatted text while V keeps the raw one.
std::expected<WritebackOutcome, WritebackError> apply_text_with_display(Document& document, const Located& located,
                                                                        std::string_view value,
                                                                        std::optional<std::string_view> display) {
    const auto field = field_dict(document, located.id);
    if (!field) return std::unexpected(field.error());
    std::string kept(value);
    // A /MaxLen of 0 would keep nothing of any value: it is taken as no
    // limit, as the field model shows it, so that no fill answers success
    // with the value emptied.
    const auto max_len = inherited(document, **field, "MaxLen");
    // With a MaxLen of 5, "folivane" is stored as "foliv". Negative and non-integer limits are
    // ignored like 0, and the test for a positive number also keeps the cast to an unsigned size
    // from turning a negative limit into a huge one.
    if (max_len && max_len->if_integer() && *max_len->if_integer() > 0)
        kept = first_chars(value, static_cast<std::size_t>(*max_len->if_integer()));
    if (auto r = set_field_v(document, located.id, text_string(kept)); !r) return std::unexpected(r.error());
    // A given display text is drawn in full, as MaxLen limits just the stored value.
    const auto drawn_result =
        appearance::generate_text_widget_appearances(document, located, display ? *display : std::string_view(kept));
    return after_drawing(document, located, drawn_result);
}

std::expected<WritebackOutcome, WritebackError> apply_checkbox(Document& document, const Located& located,
                                                               bool checked) {
    const auto widgets = widget_ids(document, located);
    // The name of the on state is up to the form, so it is taken from the first widget that has
    // one; Yes serves when none does. One name is used for the whole field because V can hold a
    // single state.
    std::string on = "Yes";
    for (const ObjectId w : widgets) {
        if (auto key = first_on_key(document, w)) {
            on = std::move(*key);
            break;
        }
    }
    if (auto r = set_field_v(document, located.id, Object::name(checked ? on : "Off")); !r)
        return std::unexpected(r.error());
    WritebackOutcome outcome;
    for (const ObjectId w : widgets) {
        const Dictionary* dict = dict_at(document, w);
        if (!dict) continue;
        const Dictionary* n = appearance_normal_dict(document, *dict);
        // A widget whose normal appearances lack the chosen state is set to Off, as it has nothing
        // to draw for it. With widgets offering A and B, checking the field picks A: V is A, the
        // first widget gets A and the second Off. A widget without any normal appearance
        // dictionary still takes the on state.
        const std::string state = !checked ? "Off" : (n && !n->has(on)) ? "Off" : on;
        if (set_widget_as(document, w, state)) ++outcome.states_set;
    }
    return outcome;
}

std::expected<WritebackOutcome, WritebackError> apply_radio(Document& document, const Located& located,
                                                            std::string_view name, std::string_view state) {
    const auto widgets = widget_ids(document, located);
    std::vector<std::string> candidates{std::string(state)};
    // State names are compared as bytes, and a form may hold them in WinAnsi: "é" is two bytes in
    // UTF-8 but one in WinAnsi. The text as given is tried first; plain ASCII encodes to the same
    // bytes and adds no second candidate.
    if (auto bytes = encoding::encode_winansi(state); bytes && *bytes != state) candidates.push_back(std::move(*bytes));
    bool any_appearance = false;
    for (const ObjectId w : widgets) {
        const Dictionary* dict = dict_at(document, w);
        // One widget with a normal appearance is enough to make the group strict, so that an
        // unknown state is refused further down instead of stored.
        any_appearance = any_appearance || (dict && appearance_normal_dict(document, *dict));
    }
    // The buttons' states, also those of buttons without an appearance, so
    // that the one the user picked in the list of the field's states is the
    // one that turns on.
    const std::vector<RadioButton> buttons = radio_buttons(document, located);
    std::optional<std::string> chosen;
    for (const auto& c : candidates) {
        // Off is a valid choice even though no button need carry it as its state; it turns the
        // whole group off.
        const bool known = c == "Off" && any_appearance;
        if (known || std::any_of(buttons.begin(), buttons.end(), [&](const RadioButton& b) { return b.state == c; })) {
            chosen = c;
            break;
        }
    }
    if (!chosen) {
        if (any_appearance)
            return std::unexpected(WritebackError::invalid_option(std::string(name), std::string(state)));
        // A group that draws nothing keeps whatever value it is given, as
        // it always has; no button is then on.
        chosen = std::string(state);
    }
    if (auto r = set_field_v(document, located.id, Object::name(*chosen)); !r) return std::unexpected(r.error());
    WritebackOutcome outcome;
    for (const RadioButton& b : buttons) {
        // Every button is written, not just the chosen one, so the one that was on before goes
        // Off. Buttons that share the chosen state all turn on together, and states_set counts
        // those set to Off too.
        if (set_widget_as(document, b.widget, b.state == *chosen ? std::string_view(*chosen) : "Off"))
            ++outcome.states_set;
    }
    return outcome;
}

std::expected<WritebackOutcome, WritebackError> apply_choice(Document& document, const Located& located,
                                                             std::string_view name, std::string_view option,
                                                             std::uint32_t flags) {
    const auto field = field_dict(document, located.id);
    if (!field) return std::unexpected(field.error());
    const auto options = choice_options(document, **field);
    // Only a closed list is checked. With EDIT set, or with no options to compare against, any
    // text is accepted and stored.
    if (!(flags & EDIT) && !options.empty()) {
        const bool known = std::any_of(options.begin(), options.end(),
                                       [&](const auto& o) { return o.first == option || o.second == option; });
        if (!known) return std::unexpected(WritebackError::invalid_option(std::string(name), std::string(option)));
    }
    // A display text given for an option stores that option's export value,
    // which is what the form submits; an export text stays as it is.
    std::string stored(option);
    // An export match takes precedence over a display match. Given the options (1, "2") and (2,
    // "3"), the text "2" is the export value of the second option and is stored unchanged,
    // although the first option displays "2".
    const bool is_export =
        std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == option; });
    if (!is_export) {
        // For the option (DE, "Germany"), the text "Germany" is stored as DE. Free text that
        // matches nothing is stored as typed.
        const auto it = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.second == option; });
        if (it != options.end()) stored = it->first;
    }
    if (auto r = set_field_v(document, located.id, text_string(stored)); !r) return std::unexpected(r.error());
    // The old indices describe the previous selection and could contradict the new V, so they are
    // dropped; V alone then says what is selected.
    if (auto object = document.get_object_mut(located.id)) {
        if (Dictionary* dict = (*object)->if_dict()) dict->remove("I");
    }
    if (flags & COMBO) {
        // A combo box shows one line of text, so it is drawn like a text field, with the display
        // text looked up again from the stored export value: DE is drawn as "Germany". Free text
        // is drawn as it is.
        const auto it = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.first == stored; });
        const std::string shown = it != options.end() ? it->second : stored;
        return after_drawing(document, located, appearance::generate_text_widget_appearances(document, located, shown));
    }
    // A list box is drawn with all its options and at most one highlighted. The search stops at
    // the first match, so duplicate options do not light up together, and a value matching no
    // option leaves the selection empty.
    std::vector<std::size_t> selection;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].first == stored || options[i].second == stored) {
            selection.push_back(i);
            break;
        }
    }
    return after_drawing(document, located,
                         appearance::generate_listbox_widget_appearances(document, located, options, selection));
}

std::expected<WritebackOutcome, WritebackError> apply_field_value(Document& document, std::string_view name,
                                                                  const FieldWriteValue& value) {
    // Has to come before the fields are collected and written, since the fallback for undrawable
    // appearances needs the form dictionary to have an object id of its own.
    ensure_indirect_acroform(document);
    // Must stay alive until write_namesakes returns, because the entries passed to it are pointers
    // to located fields.
    const auto fields = collect_fields(document);
    if (!fields) return std::unexpected(fields.error());
    return write_namesakes(document, find_all_located(*fields, name), name,
                           [&](const Target& target) { return write_target(document, target, name, value); });
}

std::expected<WritebackOutcome, WritebackError> apply_plain_text(Document& document, std::string_view name,
                                                                 std::string_view value) {
    ensure_indirect_acroform(document);
    const auto fields = collect_fields(document);
    if (!fields) return std::unexpected(fields.error());
    const auto write = [&](const Target& target) -> std::expected<WritebackOutcome, WritebackError> {
        const auto& [located, type, flags] = target;
        // A signature is signed, never typed into.
        if (type == "Sig") return std::unexpected(WritebackError::read_only(std::string(name)));
        // The type in target may be the Tx default, so the field is asked again whether it has a
        // type at all. One without a type is refused here, while write_target accepts it as text.
        const Dictionary* field = dict_at(document, located->id);
        if (!field || !effective_field_type(document, *field))
            return std::unexpected(WritebackError::type_mismatch(std::string(name), "unknown", "text"));
        // A combo box is treated as a text field: the value is not compared with the options or
        // turned into an export value, and MaxLen applies if present.
        if (type == "Tx" || (type == "Ch" && (flags & COMBO)))
            return apply_text_with_display(document, *located, value, std::nullopt);
        // The remaining kinds, buttons and list boxes, get just their V. No appearance, state or
        // index is touched, so the outcome starts out empty and write_namesakes adds the field and
        // widget counts.
        if (auto r = set_field_v(document, located->id, text_string(value)); !r) return std::unexpected(r.error());
        return WritebackOutcome{};
    };
    return write_namesakes(document, find_all_located(*fields, name), name, write);
}

std::expected<WritebackOutcome, WritebackError> apply_choice_multi(Document& document, std::string_view name,
                                                                   const std::vector<std::string>& values) {
    ensure_indirect_acroform(document);
    const auto fields = collect_fields(document);
    if (!fields) return std::unexpected(fields.error());
    // Each field of the name is checked against its own options, so a value missing from one of
    // them refuses that field alone.
    return write_namesakes(document, find_all_located(*fields, name), name,
                           [&](const Target& target) { return write_multi(document, target, name, values); });
}

}  // namespace folivane_forms::writeback
