#include "folivane_lib/open_document_forms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_forms/calculate.hpp"
#include "folivane_forms/facade.hpp"
#include "folivane_forms/model.hpp"
#include "folivane_forms/parse.hpp"
#include "folivane_forms/writeback.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/page_space.hpp"
#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_objkit/encodings.hpp"
#include "pdf_engine/xfa.hpp"

namespace folivane_lib::pdf_session {

namespace {

namespace wb = folivane_forms::writeback;
using folivane_forms::tree::FieldId;
using folivane_forms::tree::FieldTree;
using folivane_forms::tree::FieldType;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

// The /Ff bit of a combo box: its widgets show one line of text.
constexpr std::int64_t COMBO_FLAG = 0x20000;
// The /Ff bit of a list box whose user may choose several items.
constexpr std::int64_t MULTI_SELECT_FLAG = 0x200000;
// A widget chain longer than this is taken as broken.
constexpr std::size_t FIELD_TYPE_DEPTH = 32;

std::optional<FieldTree> read_tree(const OpenDocument& doc) {
    if (!doc.engine()) return std::nullopt;
    return folivane_forms::parse::parse_acroform(doc.engine()->pdf());
}

std::string_view type_text(FieldType type) {
    switch (type) {
        case FieldType::Text:
            return "text";
        case FieldType::Button:
            return "button";
        case FieldType::Choice:
            return "choice";
        case FieldType::Signature:
            break;
    }
    return "signature";
}

// A widget's rectangle (in the page's user space) and the turn of its text
// (counterclockwise, from its own appearance) as the displayed `page` shows
// them; kept as they are when the page is unknown. A NoRotate widget is not
// turned with the page: the page draws it upright with its upper-left corner
// where the page puts that corner, and its control stands there too.
std::pair<std::array<float, 4>, std::uint32_t> placed(const OpenDocument& doc, std::optional<std::size_t> page,
                                                      const std::array<float, 4>& rect, std::uint32_t turn,
                                                      bool no_rotate = false) {
    if (!page) return {rect, turn};
    const auto space = page_space::of_page(doc, static_cast<std::uint32_t>(*page));
    if (!space) return {rect, turn};
    const auto f = [](double v) { return static_cast<float>(v); };
    if (no_rotate && space->displayed_turn() != 0) {
        const auto r = space->upright_rect_to_displayed({rect[0], rect[1], rect[2], rect[3]});
        return {{f(r[0]), f(r[1]), f(r[2]), f(r[3])}, turn};
    }
    const auto r = space->rect_to_displayed({rect[0], rect[1], rect[2], rect[3]});
    return {{f(r[0]), f(r[1]), f(r[2]), f(r[3])}, (turn + space->displayed_turn()) % 360};
}

// A rectangle of the page's user space as the displayed page shows it; kept
// as it is when the page is unknown.
std::array<float, 4> displayed(const OpenDocument& doc, std::optional<std::size_t> page,
                               const std::array<float, 4>& rect) {
    return placed(doc, page, rect, 0).first;
}

commands::FormFieldInfo field_info(const OpenDocument& doc, const FieldTree& tree, FieldId id) {
    const auto& node = tree.node(id);
    commands::FormFieldInfo info;
    info.name = tree.fully_qualified_name(id);
    info.field_type = "unknown";
    for (std::optional<FieldId> at = id; at; at = tree.node(*at).parent) {
        if (const auto type = tree.node(*at).field_type) {
            info.field_type = type_text(*type);
            break;
        }
    }
    // The node's own value: a namesake's is not the first field's.
    info.value = tree.value_of(id);
    info.read_only = (node.flags & 1u) != 0;
    info.required = (node.flags & 2u) != 0;
    for (const auto& option : node.options) info.options.push_back(commands::form_field_option(option));
    if (node.page_index) info.page_index = static_cast<std::uint32_t>(*node.page_index);
    if (node.rect) info.rect = displayed(doc, node.page_index, *node.rect);
    return info;
}

// The request as the write-back takes it, with the field's name.
struct WriteCall {
    std::string_view name;
    std::expected<wb::WritebackOutcome, wb::WritebackError> outcome;
};

WriteCall write_value(Document& document, const commands::FormWriteRequest& request) {
    return std::visit(
        [&](const auto& r) -> WriteCall {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, commands::WriteText>) {
                return {r.name, wb::apply_field_value(document, r.name, wb::FieldWriteValue::text_value(r.value))};
            } else if constexpr (std::is_same_v<R, commands::WriteCheckbox>) {
                return {r.name, wb::apply_field_value(document, r.name, wb::FieldWriteValue::checkbox(r.checked))};
            } else if constexpr (std::is_same_v<R, commands::WriteRadio>) {
                return {r.name, wb::apply_field_value(document, r.name, wb::FieldWriteValue::radio(r.export_value))};
            } else if constexpr (std::is_same_v<R, commands::WriteChoice>) {
                return {r.name, wb::apply_field_value(document, r.name, wb::FieldWriteValue::choice(r.value))};
            } else {
                static_assert(std::is_same_v<R, commands::WriteMultiChoice>);
                return {r.name, wb::apply_choice_multi(document, r.name, r.values)};
            }
        },
        request.value);
}

// A text with a line break is kept in /V as UTF-16 with its byte-order mark,
// which every reader takes back unchanged (a literal string's line ends may
// be normalised). What is re-encoded is the value the write stored (cut to
// /MaxLen), in the field the write found by the same walk.
void keep_line_breaks_exact(Document& document, std::string_view name) {
    const auto fields = wb::collect_fields(document);
    if (!fields) return;
    for (const wb::Located* located : wb::find_all_located(*fields, name)) {
        auto object = document.get_object_mut(located->id);
        Dictionary* dict = object ? (*object)->if_dict() : nullptr;
        if (!dict) continue;
        const Object* v = dict->find("V");
        if (!v || !v->if_string()) continue;
        const auto text = folivane_objkit::common_data_structures::decode_text_string(*v);
        if (!text) continue;
        std::string bytes;
        folivane_objkit::encodings::encode_utf16_be(*text, bytes);
        dict->set("V", Object::string(std::move(bytes), folivane_objkit::object::StringFormat::Hexadecimal));
    }
}

bool has_line_break(std::string_view text) { return text.find_first_of("\n\r") != std::string_view::npos; }

// The text written the way a fill writes it, so that the widgets show the
// value /V holds: text fields and combo boxes get new appearances; other
// kinds only their /V.
// Every field of the name takes it, as a fill by name writes them (two
// distinct fields may share one name); one of another kind than the first,
// or read-only, keeps its own value.
std::expected<void, std::string> write_plain_text(Document& document, std::string_view name, std::string_view value) {
    wb::ensure_indirect_acroform(document);
    const auto fields = wb::collect_fields(document);
    if (!fields) return {};
    std::optional<std::string> first_type;
    for (const wb::Located* located : wb::find_all_located(*fields, name)) {
        const auto object = document.get_object(located->id);
        const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
        if (!dict) continue;
        const std::string type = wb::effective_field_type(document, *dict).value_or("Tx");
        const auto ff = wb::inherited(document, *dict, "Ff");
        const std::int64_t flags = ff && ff->if_integer() ? *ff->if_integer() : 0;
        if (first_type) {
            if (type != *first_type || (flags & 1) != 0) continue;
        } else {
            first_type = type;
        }
        if (type == "Tx" || (type == "Ch" && (flags & COMBO_FLAG))) {
            if (auto done = wb::apply_text_with_display(document, *located, value, std::nullopt); !done)
                return std::unexpected(fmt::format("Failed to set field value: {}", done.error().message()));
            continue;
        }
        if (auto done =
                wb::set_field_v(document, located->id, folivane_objkit::common_data_structures::text_string(value));
            !done)
            return std::unexpected(fmt::format("Failed to set field value: {}", done.error().message()));
    }
    return {};
}

// The fill's word on a value drawn in a stand-in for the font its /DA names.
commands::FormCalcReport::Warning stand_in_warning(std::string_view field, const wb::FontStandIn& stand_in) {
    const bool unusable = stand_in.reason == wb::FontStandIn::Reason::Unusable;
    const std::string font = stand_in.base_font.empty() ? stand_in.resource : stand_in.base_font;
    if (stand_in.reason == wb::FontStandIn::Reason::SymbolCodes)
        return {"form-font-draws-symbols",
                fmt::format("The font {} of field '{}' shows some characters of the value as its own symbols.", font,
                            field),
                {{"field", std::string(field)}, {"font", font}, {"face", stand_in.stand_in}}};
    return {unusable ? "form-font-unusable" : "form-font-lacks-characters",
            unusable ? fmt::format("The font {} of field '{}' cannot draw new text; the value is drawn in {}.", font,
                                   field, stand_in.stand_in)
                     : fmt::format("The font {} of field '{}' cannot show every character of the value; the value "
                                   "is drawn in {}.",
                                   font, field, stand_in.stand_in),
            {{"field", std::string(field)}, {"font", font}, {"face", stand_in.stand_in}}};
}

// The fill's own word on the font first, then that of each field its
// calculations drew anew in a stand-in (by that field's name); a word the
// fill told already is not told twice.
void tell_fill_warnings(commands::FormCalcReport& report, std::string_view field,
                        const std::optional<wb::FontStandIn>& stand_in) {
    if (!stand_in) return;
    auto own = stand_in_warning(field, *stand_in);
    const auto same = [&](const commands::FormCalcReport::Warning& w) {
        return w.code == own.code && w.params == own.params;
    };
    std::erase_if(report.warnings, same);
    report.warnings.insert(report.warnings.begin(), std::move(own));
}

// The dictionary an entry holds, references followed; none otherwise.
const Dictionary* dict_entry(const Document& document, const Object* value) {
    const Object* object = wb::resolve(document, value);
    return object ? object->if_dict() : nullptr;
}

}  // namespace

std::vector<commands::FormFieldInfo> get_form_fields(const OpenDocument& doc) {
    std::vector<commands::FormFieldInfo> out;
    const auto tree = read_tree(doc);
    if (!tree) return out;
    for (const FieldId id : tree->terminal_fields()) out.push_back(field_info(doc, *tree, id));
    return out;
}

std::vector<commands::FormFieldModelDto> get_form_model(const OpenDocument& doc) {
    std::vector<commands::FormFieldModelDto> out;
    const auto tree = read_tree(doc);
    if (!tree) return out;
    for (const auto& model : folivane_forms::model::build_form_model(*tree)) {
        auto dto = commands::FormFieldModelDto::from(model);
        dto.da.base_font = dto.da.font_name ? wb::form_font_base_font(doc.document(), *dto.da.font_name) : std::nullopt;
        // The overlay knows the two symbol fonts by their own names: a font
        // the appearances draw as one of them goes to it under that name.
        if (const auto face =
                dto.da.font_name ? wb::form_font_symbol_face(doc.document(), *dto.da.font_name) : std::nullopt)
            dto.da.base_font = std::string(folivane_forms::metrics::base_font_name(*face));
        for (std::size_t i = 0; i < dto.widgets.size(); ++i) {
            auto& widget = dto.widgets[i];
            // Every page listing the widget draws its /Rect in that page's
            // own user space: each gets the place it shows the widget at.
            const bool no_rotate = model.widgets[i].no_rotate;
            const auto [rect, turn] = placed(doc, model.widgets[i].page_index, widget.rect, widget.rotation, no_rotate);
            for (const std::uint32_t other : widget.other_pages) {
                const auto [at, turned] = placed(doc, other, widget.rect, widget.rotation, no_rotate);
                widget.other_places.push_back(commands::WidgetPlaceDto{other, at, turned});
            }
            widget.rect = rect;
            widget.rotation = turn;
        }
        out.push_back(std::move(dto));
    }
    return out;
}

std::expected<commands::FormCalcReport, std::string> apply_form_value(
    OpenDocument& doc, const commands::FormWriteRequest& request, const std::function<const DocSnapshot*()>& changes) {
    // The model the view was made from: only what the fill changes is
    // parsed again. The undo step's record of the change names those
    // objects when there is one; a copy to compare with otherwise.
    std::optional<Document> before;
    if (!changes) before = doc.document().clone();
    const WriteCall call = write_value(doc.document_mut(), request);
    if (!call.outcome)
        return std::unexpected(fmt::format("Could not fill field '{}': {}", call.name, call.outcome.error().message()));
    // The document is no longer the one its usage rights were signed over;
    // the front end told the user they go with the first change.
    if (!doc.is_signed()) drop_usage_rights(doc.document_mut());
    if (const auto* text = std::get_if<commands::WriteText>(&request.value); text && has_line_break(text->value))
        keep_line_breaks_exact(doc.document_mut(), text->name);
    commands::FormCalcReport report = recalculate_forms(doc);
    report.changed = commands::FormCalcReport::Changed{call.outcome->fields, call.outcome->widgets};
    tell_fill_warnings(report, call.name, call.outcome->stand_in);
    const DocSnapshot* recorded = before ? nullptr : changes();
    auto done = recorded ? doc.sync_after_changes(*recorded)
                : before ? doc.sync_after_patch(*before)
                         : doc.sync_after_mutation();
    if (!done) return std::unexpected(done.error());
    return report;
}

std::expected<std::vector<commands::FormCalcReport::Warning>, std::string> set_form_field_value(
    OpenDocument& doc, std::string_view name, std::string_view value) {
    const auto tree = read_tree(doc);
    if (!tree) return std::unexpected(std::string("Document has no form fields"));
    using folivane_forms::facade::FormError;
    const auto refused = [&](FormError::Kind kind) {
        return std::unexpected(
            fmt::format("Failed to set field value: {}", FormError{kind, std::string(name)}.message()));
    };
    const auto found = tree->find_by_name(name);
    if (!found) return refused(FormError::Kind::NotFound);
    // A field written directly inside its parent's array has no object to
    // carry a value of its own.
    if (!tree->node(tree->field_of(*found)).object_id) return std::vector<commands::FormCalcReport::Warning>{};
    const Document before = doc.document().clone();
    // The fields of the name take the text as a fill by name writes it: a
    // read-only one first among its namesakes keeps its own value and no
    // longer refuses the write of the fillable one after it.
    const auto written = wb::apply_plain_text(doc.document_mut(), name, value);
    if (!written) {
        // The edit puts back the model it began with.
        switch (written.error().kind) {
            case wb::WritebackError::Kind::FieldNotFound:
                return refused(FormError::Kind::NotFound);
            case wb::WritebackError::Kind::ReadOnly:
                return refused(FormError::Kind::ReadOnly);
            case wb::WritebackError::Kind::TypeMismatch:
                return refused(FormError::Kind::InvalidValue);
            default:
                return std::unexpected(fmt::format("Failed to set field value: {}", written.error().message()));
        }
    }
    if (!doc.is_signed()) drop_usage_rights(doc.document_mut());
    commands::FormCalcReport calc = recalculate_forms(doc);
    for (const auto& failure : calc.failed)
        applog(fmt::format("form calculation failed for '{}': {}", failure.name, failure.message));
    if (auto done = doc.sync_after_patch(before); !done) return std::unexpected(done.error());
    // The fill's word on the font, and its calculations', as set_form_value
    // tells them.
    tell_fill_warnings(calc, name, written->stand_in);
    return std::move(calc.warnings);
}

namespace {

// The name of a widget's appearance state other than Off, or none.
std::optional<std::string> widget_on_state(const Document& document, folivane_objkit::object::ObjectId widget) {
    const auto object = document.get_object(widget);
    const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
    const Object* ap = dict ? wb::resolve(document, dict->find("AP")) : nullptr;
    const Object* normal = ap && ap->if_dict() ? wb::resolve(document, ap->if_dict()->find("N")) : nullptr;
    if (!normal || !normal->if_dict()) return std::nullopt;
    for (const auto& entry : *normal->if_dict())
        if (entry.key != "Off") return std::string(entry.key);
    return std::nullopt;
}

// The state a button field shows now: its /V name, "Off" without one.
std::string shown_state(const Document& document, const Dictionary& field) {
    const auto v = wb::inherited(document, field, "V");
    const std::string* name = v ? v->if_name() : nullptr;
    return name ? *name : std::string("Off");
}

std::expected<void, std::string> mirror_button(Document& document, const wb::Located& located, const Dictionary& field,
                                               const AcroFormMirrorValue& v) {
    const auto widgets = wb::widget_ids(document, located);
    std::optional<wb::FieldWriteValue> write;
    const std::string now = shown_state(document, field);
    // The radio write borrows the state's text.
    std::string target = "Off";
    if (v.kind == AcroFormMirrorValue::Kind::Checkbox) {
        // A value that is neither item says nothing the twin can show.
        const bool on = v.value == v.on_value;
        if (!on && v.value != v.off_value && !v.value.empty()) return {};
        if (on == (now != "Off")) return {};
        write = wb::FieldWriteValue::checkbox(on);
    } else {
        if (!v.value.empty()) {
            std::vector<std::string> states;
            for (const auto widget : widgets) states.push_back(widget_on_state(document, widget).value_or(""));
            const auto member = std::find(v.members.begin(), v.members.end(), v.value);
            if (std::find(states.begin(), states.end(), v.value) != states.end()) {
                target = v.value;
            } else if (member != v.members.end() &&
                       static_cast<std::size_t>(member - v.members.begin()) < states.size() &&
                       !states[static_cast<std::size_t>(member - v.members.begin())].empty()) {
                target = states[static_cast<std::size_t>(member - v.members.begin())];
            } else {
                return {};
            }
        }
        if (target == now) return {};
        write = wb::FieldWriteValue::radio(target);
    }
    if (auto done = wb::apply_field_value(document, v.name, *write); !done)
        return std::unexpected(fmt::format("Failed to set field value: {}", done.error().message()));
    return {};
}

// The choices a multiple-selection twin offers (by export text, or else by
// display text), kept in the XFA value's order; /V and /I are written only
// when they differ from what it shows.
std::expected<void, std::string> mirror_choices(Document& document, const Dictionary& field,
                                                const AcroFormMirrorValue& v) {
    const auto ff = wb::inherited(document, field, "Ff");
    if (!ff || !ff->if_integer() || (*ff->if_integer() & MULTI_SELECT_FLAG) == 0) return {};
    const auto options = wb::choice_options(document, field);
    std::vector<std::string> chosen;
    std::string_view rest = v.value;
    while (!rest.empty()) {
        const auto cut = rest.find('\n');
        const std::string_view line = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        // Stored by the twin's export text, which /V holds.
        auto offered = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.first == line; });
        if (offered == options.end())
            offered = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.second == line; });
        if (!line.empty() && offered != options.end()) chosen.push_back(offered->first);
    }
    std::vector<std::string> shown;
    if (const auto current = wb::inherited(document, field, "V")) {
        const auto text = [](const Object& o) -> std::string {
            if (!o.if_string()) return {};
            auto decoded = folivane_objkit::common_data_structures::decode_text_string(o);
            return decoded ? std::move(*decoded) : std::string();
        };
        if (const auto* list = current->if_array()) {
            for (const auto& item : *list) shown.push_back(text(item));
        } else if (current->if_string()) {
            shown.push_back(text(*current));
        }
    }
    if (shown == chosen) return {};
    if (auto done = wb::apply_choice_multi(document, v.name, chosen); !done)
        return std::unexpected(fmt::format("Failed to set field value: {}", done.error().message()));
    return {};
}

}  // namespace

std::expected<void, std::string> mirror_into_acroform(Document& document,
                                                      const std::vector<AcroFormMirrorValue>& values) {
    const Dictionary* form = values.empty() ? nullptr : acroform_dict(document);
    const Object* listed = form ? wb::resolve(document, form->find("Fields")) : nullptr;
    // A pure XFA form's AcroForm lists no field: nothing to mirror, and its
    // dictionary stays where it is.
    if (!listed || !listed->if_array() || listed->if_array()->empty()) return {};
    wb::ensure_indirect_acroform(document);
    const auto fields = wb::collect_fields(document);
    if (!fields) return {};
    // Only what differs is written: one commit changes a few values of a
    // form of hundreds, and every write walks the fields again.
    std::vector<const AcroFormMirrorValue*> changed;
    for (const auto& v : values) {
        const wb::Located* located = wb::find_located(*fields, v.name);
        if (!located || !located->is_terminal()) continue;
        const auto object = document.get_object(located->id);
        const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
        if (!dict) continue;
        const std::string type = wb::effective_field_type(document, *dict).value_or("");
        if (v.kind == AcroFormMirrorValue::Kind::MultiChoice) {
            if (type != "Ch") continue;
            if (auto done = mirror_choices(document, *dict, v); !done) return done;
            continue;
        }
        if (v.kind != AcroFormMirrorValue::Kind::Text) {
            if (type != "Btn") continue;
            if (auto done = mirror_button(document, *located, *dict, v); !done) return done;
            continue;
        }
        if (type != "Tx" && type != "Ch") continue;
        const auto current = wb::inherited(document, *dict, "V");
        std::string shown;
        if (current && current->if_string())
            if (auto text = folivane_objkit::common_data_structures::decode_text_string(*current))
                shown = std::move(*text);
        if (shown == v.value) continue;
        changed.push_back(&v);
    }
    for (const auto* v : changed)
        if (auto written = write_plain_text(document, v->name, v->value); !written) return written;
    return {};
}

commands::FormCalcReport recalculate_forms(OpenDocument& doc) {
    // Calculation scripts run only with the user's consent, and never beside
    // an XFA form, whose own scripts own its values.
    if (!doc.engine() || pdf_engine::xfa::has_xfa(*doc.engine()) || !doc.scripts_allowed()) return {};
    commands::FormCalcReport report;
    folivane_forms::calculate::RecalcOptions options;
    options.skip = doc.stopped_calculations();
    auto outcome = folivane_forms::calculate::recalculate(doc.document_mut(), options);
    if (!outcome) {
        report.failed.push_back({"", fmt::format("The form could not be recalculated: {}", outcome.error().message())});
        report.stopped.assign(options.skip.begin(), options.skip.end());
        return report;
    }
    for (auto& update : outcome->updates) {
        // A calculated value drawn in a stand-in is told as a fill of its
        // field tells it.
        if (update.stand_in) report.warnings.push_back(stand_in_warning(update.name, *update.stand_in));
        report.updated.push_back({std::move(update.name), std::move(update.value)});
    }
    for (auto& failure : outcome->failures) {
        // A script that ran too long would cost as long at every change.
        if (failure.ran_too_long) doc.stopped_calculations().insert(failure.name);
        report.failed.push_back({std::move(failure.name), std::move(failure.message)});
    }
    report.stopped.assign(doc.stopped_calculations().begin(), doc.stopped_calculations().end());
    return report;
}

const Dictionary* acroform_dict(const Document& document) {
    const Dictionary* catalog = dict_entry(document, document.trailer.find("Root"));
    if (!catalog) return nullptr;
    return dict_entry(document, catalog->find("AcroForm"));
}

std::optional<std::string> widget_field_type(const Document& document, const Dictionary& dict) {
    const Dictionary* at = &dict;
    for (std::size_t seen = 0; at && seen < FIELD_TYPE_DEPTH; ++seen) {
        if (const Object* ft = at->find("FT"); ft && ft->if_name()) return std::string(*ft->if_name());
        at = dict_entry(document, at->find("Parent"));
    }
    return std::nullopt;
}

}  // namespace folivane_lib::pdf_session
