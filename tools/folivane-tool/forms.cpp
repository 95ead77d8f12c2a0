// folivane-tool forms: the AcroForm field model of a document as JSON.
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "folivane_forms/model.hpp"
#include "folivane_forms/parse.hpp"
#include "folivane_forms/writeback.hpp"
#include "folivane_objkit/document.hpp"
#include "open_document.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

using namespace folivane_forms;

// Starts from array() because a default-constructed value would print an empty list as null
// instead of [].
nlohmann::ordered_json options_json(const std::vector<tree::ChoiceOption>& options) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& o : options) out.push_back({{"export", o.export_value}, {"display", o.display}});
    return out;
}

// Keeps the key in the output when there is no value, so readers find null rather than a missing
// member.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

nlohmann::ordered_json field_json(const tree::FieldTree& tree, const model::FormFieldModel& f) {
    nlohmann::ordered_json j;
    j["name"] = f.name;
    j["kind"] = model::kind_label(f.kind);
    // Each kind has its own members, so the branches are chosen at compile time; a plain if would
    // not compile for the other kinds. A kind without a branch adds no keys beyond the common
    // ones.
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, model::TextKind>) {
                j["multiline"] = k.multiline;
                j["comb"] = k.comb;
                j["password"] = k.password;
            } else if constexpr (std::is_same_v<K, model::CheckboxKind>) {
                j["checked"] = k.checked;
                j["on_state"] = k.on_state;
            } else if constexpr (std::is_same_v<K, model::RadioGroupKind>) {
                j["options"] = k.options;
            } else if constexpr (std::is_same_v<K, model::ComboBoxKind>) {
                j["editable"] = k.editable;
                j["options"] = options_json(k.options);
            } else if constexpr (std::is_same_v<K, model::ListBoxKind>) {
                j["multi_select"] = k.multi_select;
                j["options"] = options_json(k.options);
            }
        },
        f.kind);
    j["value"] = or_null(f.value);
    j["selected_values"] = or_null(f.selected_values);
    j["default_value"] = or_null(f.default_value);
    j["tooltip"] = or_null(f.tooltip);
    j["flags"] = f.flags;
    j["read_only"] = f.read_only;
    j["required"] = f.required;
    j["max_len"] = or_null(f.max_len);
    j["quadding"] = f.quadding;
    j["da"] = {{"font_name", or_null(f.da.font_name)},
               {"font_size", f.da.font_size},
               {"color", f.da.color},
               {"color_operator", or_null(f.da.color_operator)}};
    // The dictionary the name means on the read side: its first terminal
    // node's field (a duplicate name means the first field of that name).
    const auto found = tree.find_by_name(f.name);
    // The conditional yields a temporary optional, which the const reference keeps alive to the
    // end of the function. It is empty both when the name is not found and when the field's node
    // has no object number.
    const auto& id = found ? tree.node(tree.field_of(*found)).object_id : std::nullopt;
    // The same "NUMBER GENERATION" text as write_object, such as "12 0", so the two sides can be
    // compared as strings.
    j["read_object"] = id ? nlohmann::ordered_json(fmt::format("{} {}", id->obj_number, id->gen_number)) : nullptr;
    auto widgets = nlohmann::ordered_json::array();
    for (const auto& w : f.widgets) {
        widgets.push_back({{"page", or_null(w.page_index)},
                           {"rect", w.rect},
                           {"on_state", or_null(w.on_state)},
                           {"appearance_state", or_null(w.appearance_state)}});
    }
    j["widgets"] = std::move(widgets);
    return j;
}

// The writable side's lookup of every listed name, so that callers can see
// that filling reaches the field that listing showed.
void add_write_side(const std::string& path, const std::string& password, nlohmann::ordered_json& fields) {
    // Loads the file a second time into a document of its own. If reading or parsing fails, the
    // fields stay without a write_object key, which differs from the null given below.
    const auto bytes = load_file(path);
    if (!bytes) return;
    auto doc = folivane_objkit::document::Document::load_mem_with_options(
        std::span(bytes->data(), bytes->size()), folivane_objkit::load_options::LoadOptions::with_password(password));
    if (!doc) return;
    // May alter the document, but only this local copy, which is never saved. It comes before
    // collect_fields, in the same order as forms-fill uses.
    writeback::ensure_indirect_acroform(*doc);
    const auto located = writeback::collect_fields(*doc);
    for (auto& f : fields) {
        // If the fields could not be collected, every name gets null, just like a name that is not
        // found.
        const writeback::Located* l =
            located ? writeback::find_located(*located, f["name"].get<std::string>()) : nullptr;
        f["write_object"] =
            l ? nlohmann::ordered_json(fmt::format("{} {}", l->id.number, l->id.generation)) : nlohmann::ordered_json();
    }
}

}  // namespace

// Splits the arguments, prints the read side's model and, on request, adds the writable side's
// view of the same names. A document without an AcroForm is no failure: it prints "acroform":false
// with an empty field list and returns 0.
int run_forms(std::span<char*> args) {
    // --both-sides is this verb's own; the rest goes to the shared opening,
    // which wipes the password, so the writable side keeps a copy first.
    std::vector<char*> rest;
    bool both_sides = false;
    std::string path, password;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--both-sides") {
            both_sides = true;
            continue;
        }
        if (a == "--password" && i + 1 < args.size()) {
            password = args[i + 1];
            // Both pointers are passed on, not copies of the text, so that open_document works on
            // the caller's own argument memory.
            rest.push_back(args[i]);
            rest.push_back(args[++i]);
            continue;
        }
        // The first argument not taken above is remembered for add_write_side, which opens the
        // file by name; it still goes into rest for open_document.
        if (path.empty()) path = std::string(a);
        rest.push_back(args[i]);
    }
    auto pdf = open_document(rest);
    if (!pdf) return report_failure(pdf.error());
    const auto tree = parse::parse_acroform(*pdf);
    nlohmann::ordered_json out;
    out["acroform"] = tree.has_value();
    auto fields = nlohmann::ordered_json::array();
    // Without a form the keys need_appearances, sig_flags and da are left out altogether, not set
    // to null.
    if (tree) {
        for (const auto& f : model::build_form_model(*tree)) fields.push_back(field_json(*tree, f));
        out["need_appearances"] = tree->need_appearances;
        out["sig_flags"] = tree->sig_flags;
        out["da"] = or_null(tree->da);
    }
    // Has to run before the password is zeroed and before fields is moved into out, as it reads
    // the one and extends the other.
    if (both_sides) add_write_side(path, password, fields);
    std::fill(password.begin(), password.end(), '\0');
    // ordered_json prints keys in the order they were inserted, so the long field list comes after
    // the document-wide values.
    out["fields"] = std::move(fields);
    fmt::print("{}\n", out.dump());
    return 0;
}

}  // namespace folivane_tool
