/*
 * Turns the answers of commands into JSON and builds some of these records from the models of the
 * form and PDF libraries. Records nest by calling the to_json of their parts, and small helpers
 * settle lists, rectangles, colours and numbers that are not finite. An absent value has two
 * forms: some members are written as null, others leave their key out, and a reader of the answer
 * depends on which it is. Key spelling varies too, camelCase in some records and snake_case in
 * others, so a new key has to follow its own record and not a neighbouring one.
 */
#include "folivane_lib/records/answer_records.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "folivane_lib/records/json_or_null.hpp"
#include "pdf_compliance/location_parts.hpp"

namespace folivane_lib::commands {

namespace {

// A coded message's values as an object of texts, by name.
Json coded_params(const std::vector<std::pair<std::string, std::string>>& params) {
    // Starts as an object, so that a message without values gives {} and not null. A name that
    // occurs twice keeps its last value.
    Json j = Json::object();
    for (const auto& [name, value] : params) j[name] = value;
    return j;
}

}  // namespace

// A float of 0.1 turned straight into a double would be written as 0.10000000149011612. The detour
// through its short text gives the double nearest to 0.1, which is written as 0.1.
Json json_f32(float value) {
    // JSON has no infinity and no NaN, so null stands for them.
    if (!std::isfinite(value)) return nullptr;
    // The shortest text of the float, read back as a double, is written by
    // the JSON writer as that same short text.
    char buf[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same float.
    // That is far shorter than the buffer, which leaves room for the terminator that strtod needs
    // and to_chars does not write.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return static_cast<double>(value);
    *end = '\0';
    return std::strtod(buf, nullptr);
}

// A double is already what the writer works with, so only infinity and NaN need treatment here.
Json json_f64(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json SessionActivation::to_json() const {
    // Extends the document's own object, so its keys stand on one level with the two added here. A
    // document key called "modified" or "path" would be overwritten.
    Json j = document.to_json();
    j["modified"] = modified;
    j["path"] = json_or_null(path);
    return j;
}

Json PageImage::to_json() const {
    Json j;
    j["index"] = index;
    j["name"] = name;
    // Each number is checked by itself: a NaN becomes null in its place and the array still has
    // four entries.
    j["rect"] = Json::array({json_f64(rect[0]), json_f64(rect[1]), json_f64(rect[2]), json_f64(rect[3])});
    j["pixelWidth"] = pixel_width;
    j["pixelHeight"] = pixel_height;
    j["inForm"] = in_form;
    // The key is left out when there is no visible rectangle, not written as null.
    if (visible_rect) {
        const auto& v = *visible_rect;
        j["visibleRect"] = Json::array({json_f64(v[0]), json_f64(v[1]), json_f64(v[2]), json_f64(v[3])});
    }
    return j;
}

Json AnnotationRectInfo::to_json() const {
    Json j;
    j["x"] = json_f32(x);
    j["y"] = json_f32(y);
    j["width"] = json_f32(width);
    j["height"] = json_f32(height);
    return j;
}

Json AnnotationInfo::to_json() const {
    Json j;
    j["id"] = id;
    j["page_index"] = page_index;
    j["annotation_type"] = annotation_type;
    j["rect"] = rect.to_json();
    j["contents"] = json_or_null(contents);
    j["author"] = json_or_null(author);
    j["name"] = json_or_null(name);
    // Keeps two cases apart: no list at all gives null, while a list without components gives [].
    const auto components = [](const std::optional<std::vector<float>>& colour) {
        if (!colour) return Json(nullptr);
        Json out = Json::array();
        for (float c : *colour) out.push_back(json_f32(c));
        return out;
    };
    j["color"] = components(color);
    j["interior_color"] = components(interior_color);
    // Quad points are an optional list of floats like the colours, so the same helper writes them.
    // Unlike the colours they have no null form, as the key is left out without them.
    if (quad_points) j["quad_points"] = components(quad_points);
    return j;
}

Json TextBlockDto::to_json() const {
    Json j;
    j["kind"] = kind;
    j["bbox"] = Json::array();
    for (float v : bbox) j["bbox"].push_back(json_f32(v));
    return j;
}

// nlohmann::json reads a braced list of pairs that each start with a text as an object, not as an
// array of arrays.
Json TextReplaceDiagnostic::to_json() const { return Json{{"code", code}, {"message", message}}; }

Json TextReplaceResult::to_json() const {
    Json j;
    j["replaced"] = replaced;
    j["reason"] = json_or_null(reason);
    j["detail"] = json_or_null(detail);
    j["occurrence_index"] = json_or_null(occurrence_index);
    j["occurrence_count"] = json_or_null(occurrence_count);
    j["font_used"] = json_or_null(font_used);
    j["font_substituted"] = json_or_null(font_substituted);
    j["fit_applied"] = json_or_null(fit_applied);
    j["signatures_present"] = json_or_null(signatures_present);
    j["usage_rights_invalidated"] = json_or_null(usage_rights_invalidated);
    j["tags_affected"] = json_or_null(tags_affected);
    j["diagnostics"] = to_json_list(diagnostics);
    return j;
}

Json FormatTextSpanResult::to_json() const { return Json{{"formatted", formatted}}; }
Json SetTextRunStyleResult::to_json() const { return Json{{"styled", styled}}; }

std::string_view to_text(EmbeddingRefusal refusal) {
    switch (refusal) {
        case EmbeddingRefusal::Restricted:
            return "restricted";
        case EmbeddingRefusal::BitmapOnly:
            return "bitmap-only";
        case EmbeddingRefusal::NoSubsetting:
            return "no-subsetting";
        case EmbeddingRefusal::NoLicenceInformation:
            return "no-licence-information";
    }
    // A value outside the enumerators gets the same word as Restricted.
    return "restricted";
}

// Each alternative writes its own code and beside it only the values it has, so a reader has to
// look at "code" before any other key: "font-not-found" brings a fontId but no family.
Json FontRefusal::to_json() const {
    Json j;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, EmbeddingNotPermitted>) {
                j["code"] = "embedding-not-permitted";
                j["family"] = v.family;
                j["reason"] = to_text(v.reason);
            } else if constexpr (std::is_same_v<V, FontNotFound>) {
                j["code"] = "font-not-found";
                j["fontId"] = v.font_id;
            } else if constexpr (std::is_same_v<V, FontUnusable>) {
                j["code"] = "font-unusable";
                j["family"] = v.family;
                j["detail"] = v.detail;
            } else if constexpr (std::is_same_v<V, MissingGlyphs>) {
                j["code"] = "missing-glyphs";
                j["family"] = v.family;
                j["characters"] = v.characters;
            } else {
                // This branch takes whatever the tests above did not name. An alternative added to
                // the variant needs a branch of its own before it, or it would go out as
                // "text-not-found" if it has a page_index.
                j["code"] = "text-not-found";
                j["pageIndex"] = v.page_index;
            }
        },
        value);
    return j;
}

Json SetTextRunFontResult::to_json() const {
    Json j;
    j["applied"] = applied;
    j["refusal"] = refusal ? refusal->to_json() : Json(nullptr);
    return j;
}

Json SystemFontFace::to_json() const {
    Json j;
    j["id"] = id;
    j["family"] = family;
    j["style"] = style;
    j["weight"] = weight;
    j["italic"] = italic;
    j["embeddable"] = embeddable;
    // Here the key "refusal" holds just the reason's word, whereas SetTextRunFontResult writes a
    // whole object under the same key.
    j["refusal"] = refusal ? Json(to_text(*refusal)) : Json(nullptr);
    return j;
}

Json SystemFontFamily::to_json() const {
    Json j;
    j["family"] = family;
    j["faces"] = to_json_list(faces);
    return j;
}

FormFieldOption form_field_option(const folivane_forms::tree::ChoiceOption& option) {
    // Filled by position, the export value before the display text; both are texts for JSON, so a
    // swap would show only in the answer.
    return FormFieldOption{option.export_value, option.display};
}

Json FormFieldOption::to_json() const { return Json{{"export", export_value}, {"display", display}}; }

namespace {

// Fields, widgets and widget places all use this, so their rectangles share one shape: four
// numbers in the order in which they are stored, with null for one that is not finite.
Json rect_json(const std::array<float, 4>& rect) {
    return Json::array({json_f32(rect[0]), json_f32(rect[1]), json_f32(rect[2]), json_f32(rect[3])});
}

std::vector<FormFieldOption> field_options(const std::vector<folivane_forms::tree::ChoiceOption>& options) {
    std::vector<FormFieldOption> out;
    out.reserve(options.size());
    for (const auto& o : options) out.push_back(form_field_option(o));
    return out;
}

// Keeps "no value" apart from 0, so that index 0 remains a real page. The cast keeps the low 32
// bits, so 4294967296 would become 0.
template <class T>
std::optional<std::uint32_t> opt_u32(const std::optional<T>& value) {
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace

Json FormFieldInfo::to_json() const {
    Json j;
    j["name"] = name;
    j["field_type"] = field_type;
    j["value"] = json_or_null(value);
    j["read_only"] = read_only;
    j["required"] = required;
    j["options"] = to_json_list(options);
    j["page_index"] = json_or_null(page_index);
    // The key is present in either case, with null for a field that has no rectangle.
    j["rect"] = rect ? rect_json(*rect) : Json(nullptr);
    return j;
}

// Maps each kind of the form model to its counterpart by type, at compile time. Choices of combo
// and list boxes are converted one by one through field_options, while the options of a radio
// group are handed over as they are.
FormFieldKindDto FormFieldKindDto::from(const folivane_forms::model::FormFieldKind& kind) {
    namespace m = folivane_forms::model;
    namespace fk = form_kind;
    return std::visit(
        [](const auto& k) -> FormFieldKindDto {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, m::TextKind>) {
                // The braces fill the members by position. All three values describe switches of
                // the text field, so two of them in the wrong order could still compile.
                return {fk::Text{k.multiline, k.comb, k.password}};
            } else if constexpr (std::is_same_v<K, m::CheckboxKind>) {
                return {fk::Checkbox{k.on_state, k.checked}};
            } else if constexpr (std::is_same_v<K, m::RadioGroupKind>) {
                return {fk::RadioGroup{k.options}};
            } else if constexpr (std::is_same_v<K, m::ComboBoxKind>) {
                return {fk::ComboBox{k.editable, field_options(k.options)}};
            } else if constexpr (std::is_same_v<K, m::ListBoxKind>) {
                return {fk::ListBox{k.multi_select, field_options(k.options)}};
            } else if constexpr (std::is_same_v<K, m::PushButtonKind>) {
                return {fk::PushButton{}};
            } else {
                // Pins the last branch to signatures: a kind added to the form model stops the
                // build here instead of passing for one.
                static_assert(std::is_same_v<K, m::SignatureKind>);
                return {fk::Signature{}};
            }
        },
        kind);
}

// "type" is written for each kind and tells the reader which other keys to expect; a push button
// and a signature have no others.
Json FormFieldKindDto::to_json() const {
    namespace fk = form_kind;
    return std::visit(
        [](const auto& k) -> Json {
            using K = std::decay_t<decltype(k)>;
            Json j;
            if constexpr (std::is_same_v<K, fk::Text>) {
                j["type"] = "text";
                j["multiline"] = k.multiline;
                j["comb"] = k.comb;
                j["password"] = k.password;
            } else if constexpr (std::is_same_v<K, fk::Checkbox>) {
                j["type"] = "checkbox";
                j["on_state"] = k.on_state;
                j["checked"] = k.checked;
            } else if constexpr (std::is_same_v<K, fk::RadioGroup>) {
                j["type"] = "radioGroup";
                // Written as the record holds them, while combo and list boxes write an object
                // with "export" and "display" for each choice.
                j["options"] = k.options;
            } else if constexpr (std::is_same_v<K, fk::ComboBox>) {
                j["type"] = "comboBox";
                j["editable"] = k.editable;
                j["options"] = to_json_list(k.options);
            } else if constexpr (std::is_same_v<K, fk::ListBox>) {
                j["type"] = "listBox";
                j["multi_select"] = k.multi_select;
                j["options"] = to_json_list(k.options);
            } else if constexpr (std::is_same_v<K, fk::PushButton>) {
                j["type"] = "pushButton";
            } else {
                // A kind added to the record needs a branch before this one, or it would be
                // written as a signature.
                j["type"] = "signature";
            }
            return j;
        },
        value);
}

Json DaInfoDto::to_json() const {
    Json j;
    j["fontName"] = json_or_null(font_name);
    j["fontSize"] = json_f32(font_size);
    // Set up as an array before the loop, so a colour without components gives [] and not null.
    j["color"] = Json::array();
    for (float c : color) j["color"].push_back(json_f32(c));
    j["baseFont"] = json_or_null(base_font);
    return j;
}

Json WidgetModelDto::to_json() const {
    Json j;
    j["pageIndex"] = json_or_null(page_index);
    j["rect"] = rect_json(rect);
    j["onState"] = json_or_null(on_state);
    j["appearanceState"] = json_or_null(appearance_state);
    j["hidden"] = hidden;
    j["rotation"] = rotation;
    if (background) {
        j["background"] = Json::array();
        for (float c : *background) j["background"].push_back(json_f32(c));
    } else {
        // Written as null so that the key is present for a widget without a background too, unlike
        // the two lists that follow.
        j["background"] = nullptr;
    }
    // Both lists are left out when empty, so a reader has to take a missing key as "none".
    if (!other_pages.empty()) j["otherPages"] = other_pages;
    if (!other_places.empty()) j["otherPlaces"] = to_json_list(other_places);
    return j;
}

Json WidgetPlaceDto::to_json() const {
    Json j;
    j["pageIndex"] = page_index;
    j["rect"] = rect_json(rect);
    j["rotation"] = rotation;
    return j;
}

// Copies the model member by member and converts where the types differ: the kind, the page
// numbers and the widgets. A member added to the model has to be copied here as well, since
// nothing checks that all are covered.
FormFieldModelDto FormFieldModelDto::from(const folivane_forms::model::FormFieldModel& model) {
    FormFieldModelDto dto;
    dto.name = model.name;
    dto.kind = FormFieldKindDto::from(model.kind);
    dto.value = model.value;
    dto.selected_values = model.selected_values;
    dto.default_value = model.default_value;
    dto.tooltip = model.tooltip;
    dto.read_only = model.read_only;
    dto.required = model.required;
    dto.max_len = model.max_len;
    dto.quadding = model.quadding;
    // The base font gets no value here and stays without one unless the caller fills it in
    // afterwards.
    dto.da = DaInfoDto{model.da.font_name, model.da.font_size, model.da.color, std::nullopt};
    dto.widgets.reserve(model.widgets.size());
    for (const auto& w : model.widgets) {
        // The model counts pages in std::size_t and the record in 32 bits. The two vector types do
        // not convert into each other, so the numbers are narrowed one at a time.
        std::vector<std::uint32_t> others;
        for (const std::size_t p : w.other_pages) others.push_back(static_cast<std::uint32_t>(p));
        // Filled by position up to the other pages. other_places is not set here and starts empty,
        // so its key is missing from the answer until a caller adds places.
        dto.widgets.push_back(WidgetModelDto{opt_u32(w.page_index), w.rect, w.on_state, w.appearance_state, w.hidden,
                                             w.rotation, w.background, std::move(others)});
    }
    return dto;
}

Json FormFieldModelDto::to_json() const {
    Json j;
    j["name"] = name;
    j["kind"] = kind.to_json();
    j["value"] = json_or_null(value);
    j["selectedValues"] = json_or_null(selected_values);
    j["defaultValue"] = json_or_null(default_value);
    j["tooltip"] = json_or_null(tooltip);
    j["readOnly"] = read_only;
    j["required"] = required;
    j["maxLen"] = json_or_null(max_len);
    j["quadding"] = quadding;
    j["da"] = da.to_json();
    j["widgets"] = to_json_list(widgets);
    return j;
}

Json FormCalcReport::to_json() const {
    Json j;
    // Both lists exist before their loops, so a run that updated nothing and failed nowhere still
    // answers with [] twice.
    j["updated"] = Json::array();
    for (const auto& u : updated) j["updated"].push_back(Json{{"name", u.name}, {"value", u.value}});
    j["failed"] = Json::array();
    for (const auto& f : failed) j["failed"].push_back(Json{{"name", f.name}, {"message", f.message}});
    j["stopped"] = stopped;
    // The two counts come together or not at all; a missing pair is not the same answer as two
    // zeros.
    if (changed) {
        j["fieldsChanged"] = changed->fields;
        j["widgetsChanged"] = changed->widgets;
    }
    if (!warnings.empty()) j["warnings"] = warnings_json(warnings);
    return j;
}

// FormScriptsRunReport calls this as well, so the warnings of both reports keep one shape.
// "params" is an object even for a warning without values.
Json FormCalcReport::warnings_json(const std::vector<Warning>& warnings) {
    Json list = Json::array();
    for (const auto& w : warnings) {
        Json params = Json::object();
        for (const auto& [key, value] : w.params) params[key] = value;
        list.push_back(Json{{"code", w.code}, {"message", w.message}, {"params", std::move(params)}});
    }
    return list;
}

Json XfaRectDto::to_json() const {
    // An XFA rectangle is an object with named sides, while rect_json writes an array of four
    // numbers; a reader cannot treat the two alike.
    return Json{{"x", json_f64(x)}, {"y", json_f64(y)}, {"width", json_f64(width)}, {"height", json_f64(height)}};
}

Json XfaWidgetDto::to_json() const {
    Json j;
    j["page"] = page;
    j["rect"] = rect.to_json();
    j["onValue"] = json_or_null(on_value);
    j["valueRect"] = value_rect.to_json();
    j["rotation"] = rotation;
    j["background"] =
        background ? Json::array({json_f64((*background)[0]), json_f64((*background)[1]), json_f64((*background)[2])})
                   : Json(nullptr);
    return j;
}

Json XfaFieldDto::to_json() const {
    Json j;
    j["name"] = name;
    j["somPath"] = som_path;
    j["fieldType"] = field_type;
    j["value"] = value;
    j["readOnly"] = read_only;
    j["required"] = required;
    j["multiline"] = multiline;
    j["multiSelect"] = multi_select;
    j["hidden"] = hidden;
    j["hAlign"] = h_align;
    j["options"] = Json::array();
    // The keys are "display" and "save" here, not the "display" and "export" that FormFieldOption
    // writes.
    for (const auto& o : options) j["options"].push_back(Json{{"display", o.display}, {"save", o.save}});
    j["onValue"] = json_or_null(on_value);
    j["offValue"] = json_or_null(off_value);
    j["page"] = json_or_null(page);
    // Null for a field without a rectangle of its own; the widgets, each with its own rectangle,
    // are listed either way.
    j["rect"] = rect ? rect->to_json() : Json(nullptr);
    j["widgets"] = to_json_list(widgets);
    j["boundToData"] = bound_to_data;
    j["bindNone"] = bind_none;
    return j;
}

Json XfaFormModelDto::to_json() const {
    Json j;
    j["pageCount"] = page_count;
    j["fields"] = to_json_list(fields);
    j["unsupportedScripts"] = unsupported_scripts;
    j["scriptErrors"] = Json::array();
    // An error is given by script and kind alone; no message text goes into the answer.
    for (const auto& e : script_errors) j["scriptErrors"].push_back(Json{{"scriptId", e.script_id}, {"kind", e.kind}});
    return j;
}

Json XfaCommitResultDto::to_json() const {
    Json j;
    j["rawValue"] = raw_value;
    j["persistedToDatasets"] = persisted_to_datasets;
    j["interactive"] = interactive;
    j["scriptsExecuted"] = scripts_executed;
    j["pageCountBefore"] = page_count_before;
    j["pageCountAfter"] = page_count_after;
    j["presenceChanges"] = Json::array();
    for (const auto& p : presence_changes)
        j["presenceChanges"].push_back(Json{{"name", p.name}, {"before", p.before}, {"after", p.after}});
    // Holds the complete model with all its fields, so the answer to a single commit is larger
    // than that of the model itself.
    j["model"] = model.to_json();
    return j;
}

Json FormScriptsStatus::to_json() const {
    Json j;
    j["javascript"] = javascript;
    j["formcalc"] = formcalc;
    j["acroform"] = acroform;
    j["total"] = total;
    j["allowed"] = allowed;
    j["contentHash"] = content_hash;
    return j;
}

Json FormScriptsRunReport::to_json() const {
    Json j;
    j["ran"] = ran;
    j["fieldsChanged"] = fields_changed;
    j["failed"] = Json::array();
    for (const auto& f : failed) j["failed"].push_back(Json{{"name", f.name}, {"message", f.message}});
    j["stopped"] = stopped;
    // Left out when there are none, as in FormCalcReport, so one reader can handle the warnings of
    // both.
    if (!warnings.empty()) j["warnings"] = FormCalcReport::warnings_json(warnings);
    return j;
}

Json FormScriptsOutcome::to_json() const { return Json{{"status", status.to_json()}, {"report", report.to_json()}}; }

Json RedactReport::to_json() const {
    Json j;
    j["areas_redacted"] = areas_redacted;
    j["operations_removed"] = operations_removed;
    j["pages_affected"] = pages_affected;
    j["metadata_cleaned"] = metadata_cleaned;
    // The key appears only when something was dropped; the members above are always written.
    if (!trailer_keys_dropped.empty()) j["trailer_keys_dropped"] = trailer_keys_dropped;
    return j;
}

Json SearchRedactReport::to_json() const {
    Json j;
    j["matches_found"] = matches_found;
    // Kept in a variable because items() only refers to the object: called on the temporary inside
    // the loop header, it could refer to an object already destroyed.
    const Json areas = report.to_json();
    // Copies the keys of the area report to this level instead of nesting them, so the answer
    // reads like that of RedactReport with more keys. A key added to RedactReport therefore shows
    // up here too, and one called "matches_found" would overwrite the count above.
    for (const auto& [k, v] : areas.items()) j[k] = v;
    if (!pages_refused.empty()) {
        Json refused = Json::array();
        for (const auto& [page, reason] : pages_refused) refused.push_back({{"page", page}, {"reason", reason}});
        j["pages_refused"] = std::move(refused);
    }
    return j;
}

// The flag governs only the parts; the location text itself is written in both cases, so a finding
// keeps its place even when its parts are left out.
Json PdfAIssue::to_json(bool with_location_parts) const {
    Json j;
    j["rule"] = rule;
    j["severity"] = severity;
    j["message"] = message;
    j["location"] = json_or_null(location);
    // Code and params come together. An issue without a code leaves out both keys, and its message
    // is then the only wording.
    if (!code.empty()) {
        j["code"] = code;
        j["params"] = coded_params(params);
    }
    // The place's parts, each worded by the interface; none where the
    // location has a word the catalogue has no part for.
    if (location && with_location_parts) {
        if (auto parts = pdf_compliance::location_parts(*location)) {
            Json list = Json::array();
            for (const auto& part : *parts)
                list.push_back(Json{{"code", part.code}, {"params", coded_params(part.params)}});
            j["location_parts"] = std::move(list);
        }
    }
    return j;
}

Json PdfAValidationResult::to_json() const {
    Json j;
    j["compliant"] = compliant;
    j["conformance_level"] = json_or_null(conformance_level);
    j["error_count"] = error_count;
    j["warning_count"] = warning_count;
    // A document can repeat one place in a hundred thousand findings: its
    // parts go with the first of them, which the interface keeps for the
    // others (a third of the answer's bytes otherwise).
    Json list = Json::array();
    // Holds views of the issues' own location texts, which stay unchanged during the loop, so no
    // text is copied.
    std::unordered_set<std::string_view> placed;
    // insert reports true only for a location not seen before: places A, A and B ask for their
    // parts with true, false and true. An issue without a location is settled by the first test
    // and never reaches the set.
    for (const PdfAIssue& issue : issues)
        list.push_back(issue.to_json(issue.location && placed.insert(*issue.location).second));
    j["issues"] = std::move(list);
    return j;
}

// Copies the counters of the conversion and lines up its coded warnings with the plain ones. Each
// coded warning is matched by its text, since the two lists of the report can differ in length.
PdfAConvertReportDto PdfAConvertReportDto::from(const pdf_manip::pdfa::PdfAConvertReport& report) {
    PdfAConvertReportDto dto;
    dto.page_count = report.page_count;
    dto.text_streams_repositioned = report.text_streams_repositioned;
    dto.output_intent_added = report.output_intent_added;
    dto.page_tree_repaired = report.page_tree_repaired;
    // Without a font report the font counters and the list of failures keep the values the record
    // starts with.
    if (report.fonts) {
        dto.fonts_inspected = report.fonts->fonts_inspected;
        dto.fonts_non_embedded = report.fonts->fonts_non_embedded;
        dto.fonts_embedded = report.fonts->fonts_embedded;
        for (const auto& [font, reason] : report.fonts->failures)
            dto.fonts_failed.push_back(fmt::format("{}: {}", font, reason.text));
    }
    dto.encryption_removed = report.encryption_removed;
    dto.js_actions_removed = report.js_actions_removed;
    dto.embedded_files_removed = report.embedded_files_removed;
    dto.file_attachment_annotations_removed = report.file_attachment_annotations_removed;
    dto.long_string_fixes = report.long_string_fixes;
    dto.programs_subsetted = report.programs_subsetted;
    dto.subset_bytes_saved = report.subset_bytes_saved;
    dto.warnings = report.warnings;
    // Each coded warning stands beside the warning its text is, once: the
    // font steps add uncoded warnings of their own in between.
    std::vector<bool> taken(report.coded_warnings.size(), false);
    // Gets one entry for each warning in the same order, so that an index means the same warning
    // in both lists.
    dto.warning_codes.reserve(dto.warnings.size());
    for (const std::string& text : dto.warnings) {
        // An entry with an empty code, which is kept when no coded warning has this text; to_json
        // writes it as null.
        folivane_support::text::CodedText found{{}, text, {}};
        for (std::size_t i = 0; i < report.coded_warnings.size(); ++i) {
            // An entry that is already taken is passed over, so two equal texts find two entries:
            // the first takes index 0 and the second index 1, each with its own params.
            if (taken[i] || report.coded_warnings[i].text != text) continue;
            taken[i] = true;
            found = report.coded_warnings[i];
            break;
        }
        dto.warning_codes.push_back(std::move(found));
    }
    return dto;
}

// Puts the warning at the front of both lists, which keeps the entries at each index together.
void PdfAConvertReportDto::warn_first(folivane_support::text::CodedText coded) {
    // The text is copied before coded is moved from; in the other order an emptied text could be
    // inserted.
    warnings.insert(warnings.begin(), coded.text);
    warning_codes.insert(warning_codes.begin(), std::move(coded));
}

Json PdfAConvertReportDto::to_json() const {
    Json j;
    j["page_count"] = page_count;
    j["text_streams_repositioned"] = text_streams_repositioned;
    j["output_intent_added"] = output_intent_added;
    j["page_tree_repaired"] = page_tree_repaired;
    j["fonts_inspected"] = fonts_inspected;
    j["fonts_non_embedded"] = fonts_non_embedded;
    j["fonts_embedded"] = fonts_embedded;
    j["fonts_failed"] = fonts_failed;
    j["encryption_removed"] = encryption_removed;
    j["js_actions_removed"] = js_actions_removed;
    j["embedded_files_removed"] = embedded_files_removed;
    j["file_attachment_annotations_removed"] = file_attachment_annotations_removed;
    j["long_string_fixes"] = long_string_fixes;
    j["programs_subsetted"] = programs_subsetted;
    j["subset_bytes_saved"] = subset_bytes_saved;
    // Before "warnings", which ends the report as it always has.
    Json codes = Json::array();
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        // warning_codes can be shorter than warnings when the record was filled without from;
        // warnings past its end count as uncoded.
        const bool coded = i < warning_codes.size() && !warning_codes[i].code.empty();
        // Null keeps the place of an uncoded warning: with two warnings of which only the second
        // is coded, the list is null and then an object, and the reader can pair both lists by
        // index.
        codes.push_back(coded ? Json{{"code", warning_codes[i].code}, {"params", coded_params(warning_codes[i].params)}}
                              : Json(nullptr));
    }
    j["warning_codes"] = std::move(codes);
    j["warnings"] = warnings;
    return j;
}

double PdfAConvertResult::size_ratio() const {
    // An input of 0 bytes counts as 1, which avoids a division by zero. An output of 500 bytes
    // from 1000 gives 0.5, and values above 1 mean that the file has grown.
    return static_cast<double>(output_bytes) / static_cast<double>(input_bytes == 0 ? 1 : input_bytes);
}

Json PdfAConvertResult::to_json() const {
    Json j;
    j["validation"] = validation.to_json();
    j["report"] = report.to_json();
    j["output_path"] = output_path;
    j["input_bytes"] = input_bytes;
    j["output_bytes"] = output_bytes;
    j["size_ratio"] = json_f64(size_ratio());
    j["elapsed_ms"] = elapsed_ms;
    return j;
}

Json OcrPageSummary::to_json() const {
    Json j;
    j["page"] = page;
    j["recognised"] = recognised;
    j["words"] = words;
    // A confidence that is not finite arrives as null, so a reader cannot count on a number here.
    j["confidence"] = json_f32(confidence);
    return j;
}

Json OcrTextLayerReport::to_json() const {
    Json j;
    j["pages_considered"] = pages_considered;
    j["pages_recognised"] = pages_recognised;
    j["pages_with_text_already"] = pages_with_text_already;
    j["words"] = words;
    j["language"] = language;
    j["pages"] = to_json_list(pages);
    return j;
}

Json ComponentStatus::to_json() const {
    Json j;
    j["published"] = published;
    j["platform_supported"] = platform_supported;
    j["platform"] = platform;
    j["installed"] = installed;
    j["problem"] = json_or_null(problem);
    j["component"] = component;
    j["version"] = version;
    j["component_size"] = component_size;
    // This list and the two after it are made arrays before they are filled, so each is [] when it
    // has nothing to show.
    j["files"] = Json::array();
    for (const auto& f : files) j["files"].push_back(Json{{"path", f.path}, {"size", f.size}});
    j["notices"] = Json::array();
    for (const auto& n : notices)
        j["notices"].push_back(Json{
            {"name", n.name}, {"version", n.version}, {"license", n.license}, {"source", n.source}, {"file", n.file}});
    // Each language has an "installed" flag of its own, apart from the one of the component above.
    j["languages"] = Json::array();
    for (const auto& l : languages)
        j["languages"].push_back(
            Json{{"code", l.code}, {"name", l.name}, {"size", l.size}, {"installed", l.installed}});
    j["development_override"] = development_override;
    return j;
}

Json NativeFeatureCapability::to_json() const {
    Json j;
    j["status"] = status;
    // Comes from a method and not from a member, so there is no field of that name to set.
    j["available"] = available();
    j["provider"] = provider;
    j["detail"] = detail;
    j["localOnly"] = local_only;
    return j;
}

Json NativeCapabilities::to_json() const {
    Json j;
    j["platform"] = platform;
    // The seven features share the shape that NativeFeatureCapability gives them, so a reader can
    // handle each in the same way.
    j["ocr"] = ocr.to_json();
    j["tts"] = tts.to_json();
    j["scanner"] = scanner.to_json();
    j["spellcheck"] = spellcheck.to_json();
    j["dictation"] = dictation.to_json();
    j["share"] = share.to_json();
    j["secureStorage"] = secure_storage.to_json();
    return j;
}

Json NativeTtsResult::to_json() const {
    Json j;
    j["provider"] = provider;
    // Language and voice may both be missing: read_aloud::speak passes on the optional language of
    // the request, and a voice only if one was named or found.
    j["language"] = json_or_null(language);
    j["voice"] = json_or_null(voice);
    return j;
}

Json Environment::to_json() const {
    Json j;
    j["app_version"] = app_version;
    j["os"] = os;
    // The one value that may be absent; the other three are written directly.
    j["os_version"] = json_or_null(os_version);
    j["arch"] = arch;
    return j;
}

}  // namespace folivane_lib::commands
