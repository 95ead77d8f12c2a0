/*
 * Runs a form's calculate scripts and writes the values they change back to the document.
 * recalculate loads the text of the terminal fields into one table by qualified name, then runs
 * the scripts in turn on a single runtime, so a script sees what earlier ones left in the table. A
 * journal on the table tells which names a run changed and lets the run be taken back. Changed
 * text fields are stored and drawn through writeback, after their format script has chosen the
 * text to show. Trouble with one script or field goes into the outcome and the rest carries on.
 */
#include "folivane_forms/calculate.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_support/text.hpp"
#include "xfa_js_sandboxed/runtime.hpp"

namespace folivane_forms::calculate {
namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
namespace cds = folivane_objkit::common_data_structures;
namespace js = xfa_js_sandboxed::runtime;

// Raised before the engine is created, so a failed creation counts too. Relaxed order is enough:
// no other data is published through it.
std::atomic<std::uint64_t> created{0};

// A string that cannot be decoded reads as empty text, not as an error.
std::string text_of(const Object& value) {
    auto decoded = cds::decode_text_string(value);
    return decoded ? std::move(*decoded) : std::string();
}

// None of its kids is a dictionary with /T: a field without kids, or whose
// kids are all widgets.
bool is_terminal(const Document& document, const Located& located) {
    // Stricter than Located::is_terminal, which a single widget below the field can satisfy: here
    // one kid with /T rules the field out, even beside widgets. A kid that cannot be fetched or is
    // no dictionary is ignored.
    for (const ObjectId kid : located.kids) {
        auto object = document.get_object(kid);
        const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
        if (dict && dict->has("T")) return false;
    }
    return true;
}

// /CO's references, or none when /CO is missing or no array.
std::optional<std::vector<ObjectId>> co_ids(const Document& document) {
    auto catalog = document.catalog();
    if (!catalog) return std::nullopt;
    const Dictionary* form = resolve_dict(document, (*catalog)->find("AcroForm"));
    if (!form) return std::nullopt;
    const Object* co = writeback::resolve(document, form->find("CO"));
    const Array* array = co ? co->if_array() : nullptr;
    if (!array) return std::nullopt;
    std::vector<ObjectId> ids;
    // Elements that are not references are passed over, since calculation_order matches fields by
    // object id.
    for (const Object& element : *array)
        if (const ObjectId* id = element.if_reference()) ids.push_back(*id);
    return ids;
}

// Positions in `terminals` of the scripts to run, in order.
std::vector<std::size_t> calculation_order(const Document& document, const std::vector<const Located*>& terminals,
                                           const std::vector<std::optional<std::string>>& scripts) {
    std::vector<std::size_t> order;
    // With scripts at positions 0, 1 and 2 and a /CO naming the fields at 2 and 0, the order is 2,
    // 0 and the script at 1 does not run. A field listed twice runs twice.
    if (const auto ids = co_ids(document)) {
        for (const ObjectId id : *ids) {
            for (std::size_t i = 0; i < terminals.size(); ++i) {
                if (terminals[i]->id != id) continue;
                if (scripts[i]) order.push_back(i);
                break;
            }
        }
    }
    // Walk order is the fallback when /CO is missing or empty, and also when none of its entries
    // leads to a terminal field with a script.
    if (order.empty()) {
        for (std::size_t i = 0; i < terminals.size(); ++i)
            if (scripts[i]) order.push_back(i);
    }
    return order;
}

}  // namespace

std::uint64_t runtimes_created() { return created.load(std::memory_order_relaxed); }

const Dictionary* resolve_dict(const Document& document, const Object* object) {
    const Object* target = writeback::resolve(document, object);
    return target ? target->if_dict() : nullptr;
}

// One /AP is enough, on the field itself (a field merged with its widget) or on any kid.
// recalculate uses this to tell whether a field whose text already matches must still be drawn.
bool has_appearance(const Document& document, const Located& located) {
    auto field = writeback::field_dict(document, located.id);
    if (field && (*field)->has("AP")) return true;
    for (const ObjectId kid : located.kids) {
        auto object = document.get_object(kid);
        const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
        if (dict && dict->has("AP")) return true;
    }
    return false;
}

// Looks at the field's own /AA, without asking its ancestors. The triggers used below are "C" for
// the calculate script and "F" for the format script; an action that is not JavaScript gives none.
std::optional<std::string> action_script(const Document& document, ObjectId field, std::string_view trigger) {
    auto object = document.get_object(field);
    const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
    if (!dict) return std::nullopt;
    const Dictionary* aa = resolve_dict(document, dict->find("AA"));
    if (!aa) return std::nullopt;
    const Dictionary* action = resolve_dict(document, aa->find(trigger));
    if (!action) return std::nullopt;
    const Object* s = action->find("S");
    if (!s || !s->if_name() || *s->if_name() != "JavaScript") return std::nullopt;
    const Object* js_value = writeback::resolve(document, action->find("JS"));
    if (!js_value) return std::nullopt;
    if (js_value->if_string()) {
        auto decoded = cds::decode_text_string(*js_value);
        if (!decoded) return std::nullopt;
        return std::move(*decoded);
    }
    if (const auto* stream = js_value->if_stream()) {
        // When decoding fails, the stream's stored bytes are taken as the script. Either way they
        // pass through the same text-string decoding as a /JS string, so both forms yield text by
        // one rule.
        auto decoded = document.decode_stream(*stream, std::numeric_limits<std::size_t>::max(), false);
        std::string bytes = decoded ? std::string(decoded->begin(), decoded->end())
                                    : std::string(stream->content.begin(), stream->content.end());
        auto text = cds::decode_text_string(Object::string(std::move(bytes)));
        if (!text) return std::nullopt;
        return std::move(*text);
    }
    return std::nullopt;
}

std::string stored_text(const Document& document, ObjectId field) {
    auto object = document.get_object(field);
    const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
    if (!dict) return {};
    // /V may come from an ancestor, and inherited copies it unchanged, so it can still be a
    // reference that has to be followed.
    const auto v = writeback::inherited(document, *dict, "V");
    if (!v) return {};
    const Object* value = writeback::resolve(document, &*v);
    if (!value) return {};
    if (const auto* name = value->if_name()) return folivane_support::text::lossy_utf8(*name);
    if (value->if_string()) return text_of(*value);
    // A list of values is represented by its first text: an array of "a" and "b" reads as "a".
    if (const Array* array = value->if_array(); array && array->size() > 0) {
        const Object* first = writeback::resolve(document, &(*array)[0]);
        return first && first->if_string() ? text_of(*first) : std::string();
    }
    return {};
}

// An error is returned when the fields cannot be collected or the engine cannot start. A failing
// script or write lands in outcome.failures instead, and the remaining scripts still run.
std::expected<CalcOutcome, WritebackError> recalculate(Document& document, const RecalcOptions& options) {
    CalcOutcome outcome;
    {
        // A document without a form is a normal, empty outcome. Without this test collect_fields
        // would turn it into an error.
        auto catalog = document.catalog();
        if (!catalog || !(*catalog)->has("AcroForm")) return outcome;
    }
    writeback::ensure_indirect_acroform(document);
    auto collected = writeback::collect_fields(document);
    if (!collected) return std::unexpected(collected.error());
    const std::vector<Located>& fields = *collected;

    // These pointers, and the name views in `by_name` further down, refer into `collected`, so
    // that vector must stay alive and unchanged until the end.
    std::vector<const Located*> terminals;
    for (const Located& l : fields)
        if (is_terminal(document, l)) terminals.push_back(&l);
    js::FieldValues values;
    for (const Located* l : terminals) values.insert(l->name, stored_text(document, l->id));
    // Runs parallel to `terminals`: the same index means the same field. A skipped name loses its
    // own script, but its value stays in the table and other scripts may still change it.
    std::vector<std::optional<std::string>> scripts;
    scripts.reserve(terminals.size());
    for (const Located* l : terminals)
        scripts.push_back(options.skip.contains(l->name) ? std::nullopt : action_script(document, l->id, "C"));
    const std::vector<std::size_t> order = calculation_order(document, terminals, scripts);
    if (order.empty()) return outcome;

    created.fetch_add(1, std::memory_order_relaxed);
    auto runtime = js::XfaJsRuntime::create();
    if (!runtime) return std::unexpected(WritebackError::malformed("script engine: " + runtime.error().display()));

    // The first terminal field of each name: the target of a changed value.
    std::unordered_map<std::string_view, const Located*> by_name;
    for (const Located* l : terminals) by_name.try_emplace(l->name, l);

    // A field written again by a later script is told once, as that script
    // drew it (a stand-in of the last drawing, or none).
    const auto record_update = [&](const std::string& name, const std::string& value,
                                   std::optional<writeback::FontStandIn> stand_in) {
        // The old entry is removed and the new one appended, so updates stand in the order of
        // their last write: A, B, then A again leaves B, A.
        std::erase_if(outcome.updates, [&](const CalcUpdate& u) { return u.name == name; });
        outcome.updates.push_back(CalcUpdate{name, value, std::move(stand_in)});
    };
    // The table's journal stands for the snapshot of each script run: what
    // the script changed, with the values from before.
    const auto undo = [&](const js::FieldValues::Journal& journal) {
        // Newest entry first, so that if a name stands in the journal twice its oldest value is
        // put back last. An entry without an old value means the name was not in the table, so it
        // is erased.
        for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
            if (it->second) {
                values.insert(it->first, *it->second);
            } else {
                values.erase(it->first);
            }
        }
    };
    for (const std::size_t at : order) {
        const Located& field = *terminals[at];
        const std::optional<std::string>& script = scripts[at];
        if (!script) continue;
        // Counted before the run, so scripts that fail are included.
        outcome.scripts_run += 1;
        values.start_journal();
        // A copy, because the script may overwrite this very entry of the table while it runs.
        const std::string event_value(values.get(field.name).value_or(std::string_view{}));
        js::AcroFormEvent event{values, std::make_shared<std::atomic<bool>>(false), event_value};
        auto result = runtime->execute_acroform_event(*script, event);
        // An error and a run that yields no value both take back what the script wrote, to other
        // fields as well. The error alone is reported.
        if (!result || !*result) {
            undo(values.take_journal());
            if (!result)
                outcome.failures.push_back(
                    CalcFailure{field.name, result.error().display(),
                                result.error().kind == xfa_js_sandboxed::error::XfaJsError::Kind::Cancelled});
            continue;
        }
        // Stored while the journal is still open, so the field's own result is among the changes
        // examined below, together with its old value.
        values.insert(field.name, **result);
        const js::FieldValues::Journal journal = values.take_journal();
        // The changed pairs in name order, so that what is reported does not
        // depend on the order of the script's writes.
        std::vector<std::pair<std::string, std::string>> changed;
        // Its keys and pointers refer into `journal`, which therefore has to outlive the loop over
        // `changed`.
        std::unordered_map<std::string_view, const std::optional<std::string>*> before;
        for (const auto& [name, old] : journal) {
            before.emplace(name, &old);
            const auto now = values.get(name);
            // Overwriting "5" with "5" is no change, and a name the script removed is not written
            // back.
            if (now && (!old || *old != *now)) changed.emplace_back(name, std::string(*now));
        }
        std::sort(changed.begin(), changed.end());
        for (const auto& [name, text] : changed) {
            const auto found = by_name.find(name);
            // A name that no terminal field bears stays in the table, where later scripts can read
            // it, but is neither written nor reported.
            if (found == by_name.end()) continue;
            const Located* target = found->second;
            std::optional<std::string> failure;
            std::optional<writeback::FontStandIn> stand_in;
            auto dict = writeback::field_dict(document, target->id);
            // A field without a type is refused here as well. Text that already stands is not
            // drawn again if there is an appearance, yet it still reaches record_update.
            if (!dict || writeback::effective_field_type(document, **dict) != "Tx") {
                failure = std::string(NOT_A_TEXT_FIELD);
            } else if (stored_text(document, target->id) == text && has_appearance(document, *target)) {
                // Already standing.
            } else {
                // Stays empty when the format script is absent, fails, yields nothing or returns
                // the same text; the value itself is then drawn. For a value "1234.5" shown as
                // "1,234.50", /V takes the first and the widgets show the second.
                std::optional<std::string> display;
                if (const auto format = action_script(document, target->id, "F")) {
                    // What the format script writes is thrown away with the
                    // journal: it only decides the text drawn.
                    values.start_journal();
                    js::AcroFormEvent format_event{values, std::make_shared<std::atomic<bool>>(false), text};
                    auto shown = runtime->execute_acroform_event(*format, format_event);
                    undo(values.take_journal());
                    if (shown && *shown && **shown != text) display = std::move(**shown);
                }
                auto written = writeback::apply_text_with_display(
                    document, *target, text, display ? std::optional<std::string_view>(*display) : std::nullopt);
                if (written) {
                    stand_in = std::move(written->stand_in);
                } else {
                    failure = written.error().message();
                }
            }
            if (failure) {
                // Puts back this one name, so that later scripts do not calculate with a text the
                // document refused; the script's other changes stand. The lookup cannot miss, as
                // each name in `changed` came from the journal.
                const std::optional<std::string>& old = *before.at(name);
                values.insert(name, old ? std::string_view(*old) : std::string_view{});
                outcome.failures.push_back(CalcFailure{name, std::move(*failure)});
            } else {
                record_update(name, text, std::move(stand_in));
            }
        }
    }
    return outcome;
}

}  // namespace folivane_forms::calculate
