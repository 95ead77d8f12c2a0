/*
 * Flattens a field tree into a list of fill-in models, in node order. build_form_model picks the
 * nodes that stand for whole fields, gathers their widgets, and resolves type, flags, value and
 * text settings by climbing parent links through inherited. The kind is chosen last, since a radio
 * group or checkbox needs the value and widgets collected before it. The tree itself is only read,
 * and the models refer back to it by node index.
 */
#include "folivane_forms/model.hpp"
#include "field_flags.hpp"
#include "radio_states.hpp"

namespace folivane_forms::model {

namespace {

using tree::FieldId;
using tree::FieldNode;
using tree::FieldTree;

using namespace folivane_forms::detail;

constexpr std::string_view DEFAULT_DA = "/Helv 0 Tf 0 g";

// The first node from `id` up through its parents for which `get` answers.
template <class Get>
auto inherited(const FieldTree& tree, FieldId id, Get get) -> decltype(get(tree.nodes[0])) {
    // An engaged optional ends the climb even when it holds 0 or an empty string, so a getter must
    // return nullopt for whatever should count as unset. Parent links must not form a cycle, as
    // nothing else bounds the loop.
    for (std::optional<FieldId> at = id; at; at = tree.nodes[at->value].parent)
        if (auto v = get(tree.nodes[at->value])) return v;
    return {};
}

// The group's buttons: the on state of each of its widgets with a
// rectangle, also of those without an appearance of their own.
RadioGroupKind radio_group(const FieldTree& tree, FieldId id, const std::optional<std::string>& value) {
    const FieldNode& n = tree.nodes[id.value];
    std::vector<const FieldNode*> widgets;
    // A field without kids is its own single widget.
    if (n.children.empty()) widgets.push_back(&n);
    for (const FieldId kid : n.children) widgets.push_back(&tree.nodes[kid.value]);
    std::vector<RadioKid> kids;
    for (const FieldNode* w : widgets) kids.push_back({w->on_state, w->appearance_state});
    // An empty option list counts as unset here, so the nearest ancestor with entries supplies
    // them.
    const auto options = inherited(
        tree, id, [](const FieldNode& x) { return x.options.empty() ? std::nullopt : std::optional(x.options); });
    std::vector<std::string> exports;
    if (options)
        for (const auto& o : *options) exports.push_back(o.export_value);
    // States are worked out for all widgets before those without a rectangle are dropped, because
    // a state can depend on the position among the kids. If the first of three kids has no
    // rectangle, the third can still be named "2", not "1".
    const auto states = radio_on_states(kids, exports, value);
    RadioGroupKind radio;
    for (std::size_t i = 0; i < widgets.size(); ++i)
        if (widgets[i]->rect) radio.options.push_back(states[i]);
    return radio;
}

}  // namespace

std::string_view kind_label(const FormFieldKind& kind) {
    // The order must match the alternatives of FormFieldKind, since index() selects the label. A
    // new kind needs its label at the same position.
    static constexpr std::string_view LABELS[] = {"text", "checkbox",    "radio",    "combo",
                                                  "list", "push-button", "signature"};
    return LABELS[kind.index()];
}

std::vector<FormFieldModel> build_form_model(const FieldTree& tree) {
    std::vector<FormFieldModel> out;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const FieldId id{i};
        const FieldNode& n = tree.nodes[i];
        const auto type = inherited(tree, id, [](const FieldNode& x) { return x.field_type; });
        if (!type) continue;
        // An unnamed node with a parent is a widget, which the parent collects through its
        // children. An unnamed root has no parent to collect it and goes on as a field.
        if (n.partial_name.empty() && n.parent) continue;
        // One named kid is enough to make this node a group of fields, not a field of its own.
        bool named_kid = false;
        for (const FieldId kid : n.children) named_kid = named_kid || !tree.nodes[kid.value].partial_name.empty();
        if (named_kid) continue;

        FormFieldModel m;
        // An index into tree.nodes, so it holds only while the nodes keep their order.
        m.node = id;
        // Flags are a plain number in the node, so 0 cannot be told from absent and the climb goes
        // on: a field with 0 under a parent with 1 gets 1.
        m.flags = inherited(tree, id, [](const FieldNode& x) {
                      return x.flags ? std::optional(x.flags) : std::nullopt;
                  }).value_or(0);
        const auto add_widget = [&](const FieldNode& w) {
            if (!w.rect) return;
            const std::uint32_t annotation = w.annotation_flags.value_or(0);
            // /MK /R says how the text turns; without it, the appearance's
            // /Matrix shows it (a field drawn running up the page).
            const std::uint32_t turn = w.mk && w.mk->rotation ? *w.mk->rotation % 360 : w.appearance_turn.value_or(0);
            std::optional<std::vector<float>> background;
            if (w.mk && w.mk->background_color) {
                // One, three or four numbers are a gray, RGB or CMYK color; with another count the
                // widget gets no background.
                const std::size_t n = w.mk->background_color->size();
                if (n == 1 || n == 3 || n == 4) background = w.mk->background_color;
            }
            m.widgets.push_back(WidgetModel{w.page_index, *w.rect, w.on_state, w.appearance_state,
                                            (annotation & HIDDEN_OR_NO_VIEW) != 0, turn % 90 == 0 ? turn : 0,
                                            std::move(background), w.other_pages, (annotation & NO_ROTATE) != 0});
        };
        if (n.children.empty()) {
            add_widget(n);
        } else {
            for (const FieldId kid : n.children) add_widget(tree.nodes[kid.value]);
        }
        if (const auto v = inherited(tree, id, [](const FieldNode& x) { return x.value; })) {
            m.value = v->joined();
            // The list is kept beside the joined text, because an entry that itself contains ", "
            // could not be split out of that text again.
            if (v->kind == tree::FieldValue::Kind::List) m.selected_values = v->list;
        }
        if (n.default_value) m.default_value = n.default_value->joined();

        const std::uint32_t f = m.flags;
        switch (*type) {
            case tree::FieldType::Text:
                m.kind = TextKind{(f & MULTILINE) != 0, (f & COMB) != 0, (f & PASSWORD) != 0};
                break;
            case tree::FieldType::Button:
                // The push button bit is tested first, so a field with both bits set is a push
                // button.
                if (f & PUSHBUTTON) {
                    m.kind = PushButtonKind{};
                } else if (f & RADIO) {
                    m.kind = radio_group(tree, id, m.value);
                } else {
                    CheckboxKind box;
                    box.on_state = "Yes";
                    // The first widget that names an on state decides; "Yes" stays only when none
                    // does. Widgets without a rectangle are already gone from this list.
                    for (const auto& w : m.widgets) {
                        if (w.on_state) {
                            box.on_state = *w.on_state;
                            break;
                        }
                    }
                    // The field's value outranks the widgets' appearance states, which count only
                    // when no value was found.
                    if (m.value) {
                        box.checked = *m.value != "Off";
                    } else {
                        for (const auto& w : m.widgets)
                            box.checked = box.checked || (w.appearance_state && *w.appearance_state != "Off");
                    }
                    m.kind = std::move(box);
                }
                break;
            case tree::FieldType::Choice:
                if (f & COMBO) {
                    m.kind = ComboBoxKind{(f & EDIT) != 0, n.options};
                } else {
                    m.kind = ListBoxKind{(f & MULTI_SELECT) != 0, n.options};
                }
                break;
            case tree::FieldType::Signature:
                m.kind = SignatureKind{};
                break;
        }
        const auto da = inherited(tree, id, [](const FieldNode& x) { return x.da; });
        // The nearest /DA on the way up wins, then the form's own, then the built-in default.
        m.da = appearance::parse_da(da ? *da : tree.da ? *tree.da : std::string(DEFAULT_DA));
        m.name = tree.fully_qualified_name(id);
        m.tooltip = n.alternate_name;
        m.max_len = inherited(tree, id, [](const FieldNode& x) { return x.max_len; });
        // A field that could hold nothing is of no use to anyone filling it:
        // a limit of 0 is taken as none, as the write-back takes it.
        if (m.max_len == 0u) m.max_len.reset();
        // Unlike the flags, a quadding of 0 set on the field is an answer: with a form default of
        // 2 it stays 0.
        m.quadding =
            inherited(tree, id, [](const FieldNode& x) { return x.quadding; }).value_or(tree.quadding.value_or(0));
        m.read_only = (f & READ_ONLY) != 0;
        m.required = (f & REQUIRED) != 0;
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace folivane_forms::model
