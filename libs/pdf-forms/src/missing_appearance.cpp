#include "folivane_forms/missing_appearance.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_forms/appearance.hpp"
#include "folivane_forms/encoding.hpp"
#include "folivane_forms/parse.hpp"
#include "folivane_forms/writeback.hpp"
#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/text.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_syntax/pdf.hpp"

namespace folivane_forms::missing_appearance {

namespace {

using ReadDict = pdf_syntax::object::Dict;
using ReadObject = pdf_syntax::object::Object;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

// Deep enough for /Opt pairs and /MK colours; nothing a field's drawing
// reads nests further.
constexpr int COPY_DEPTH = 6;

// The field entries the drawing reads, inherited through /Parent, and the
// widget's own ones.
constexpr std::array<std::string_view, 9> FIELD_KEYS = {"FT", "Ff", "V", "DA", "Q", "MaxLen", "Opt", "I", "TI"};
constexpr std::array<std::string_view, 4> WIDGET_KEYS = {"Rect", "MK", "BS", "AS"};

// A push button's flag in /Ff: its caption is no value.
constexpr std::int64_t PUSHBUTTON = 0x10000;
// A radio button's.
constexpr std::int64_t RADIO = 0x8000;

// The copied field's /Ff.
std::int64_t field_flags(const Dictionary& field) {
    const Object* ff = field.find("Ff");
    return ff && ff->if_integer() ? *ff->if_integer() : 0;
}

// A read-side value as a writable one, references followed; streams (which
// none of the entries above may be) and values nested past `depth` as null.
Object writable(const ReadObject& value, int depth) {
    if (depth <= 0) return Object::null();
    using Kind = ReadObject::Kind;
    switch (value.kind()) {
        case Kind::Boolean:
            return Object(value.as_bool().value_or(false));
        case Kind::Number: {
            const auto& number = *value.as_number();
            if (number.is_integer()) return Object(number.as_i64());
            return Object::real(number.as_f64());
        }
        case Kind::String:
            return Object::string(std::string(pdf_syntax::as_text(value.as_string()->as_bytes())));
        case Kind::Name:
            return Object::name(std::string(value.as_name()->as_str()));
        case Kind::Array: {
            Array out;
            for (const ReadObject& element : value.as_array()->iter<ReadObject>().collect())
                out.push_back(writable(element, depth - 1));
            return Object(std::move(out));
        }
        case Kind::Dict: {
            const ReadDict& dict = *value.as_dict();
            Dictionary out;
            auto entries = dict.entries();
            while (auto entry = entries.next()) {
                if (auto resolved = entry->second.resolve(dict.ctx()))
                    out.set(std::string(entry->first.as_str()), writable(*resolved, depth - 1));
            }
            return Object(std::move(out));
        }
        default:
            return Object::null();
    }
}

// The entry of the widget or, failing that, of its nearest ancestor field.
std::optional<ReadObject> inherited(const ReadDict& widget, std::string_view key) {
    return pdf_interpret::interpret::inherited_field_entry(widget,
                                                           [key](const ReadDict& d) { return d.get<ReadObject>(key); });
}

// The form's /DA, read from the catalog of the widget's document.
std::optional<ReadObject> form_default_appearance(const ReadDict& widget) {
    const auto form = parse::acroform_dict(widget.ctx().xref());
    if (!form) return std::nullopt;
    return form->get<ReadObject>("DA");
}

// The resource name the widget's default appearance gives and the /BaseFont
// of the font of that name, from the
// field's own /DR, else the form's: the scratch form's resources carry it,
// so that the value is drawn in the face a fill draws it in (a /F1 that is
// Courier, a symbol font under any name).
std::optional<std::pair<std::string, std::string>> named_font(const ReadDict& widget) {
    auto da = inherited(widget, "DA");
    if (!da || !da->as_string()) da = form_default_appearance(widget);
    const auto* text = da ? da->as_string() : nullptr;
    if (!text) return std::nullopt;
    const auto name = appearance::parse_da(pdf_syntax::as_text(text->as_bytes())).font_name;
    if (!name) return std::nullopt;
    const auto base_in =
        [&](const std::optional<ReadObject>& dr) -> std::optional<std::pair<std::string, std::string>> {
        const auto* resources = dr ? dr->as_dict() : nullptr;
        const auto fonts = resources ? resources->get<ReadDict>("Font") : std::nullopt;
        const auto font = fonts ? fonts->get<ReadDict>(*name) : std::nullopt;
        const auto base = font ? font->get<pdf_syntax::object::Name>("BaseFont") : std::nullopt;
        if (!base) return std::nullopt;
        return std::pair{*name, std::string(base->as_str())};
    };
    if (auto own = base_in(inherited(widget, "DR"))) return own;
    const auto form = parse::acroform_dict(widget.ctx().xref());
    return form ? base_in(form->get<ReadObject>("DR")) : std::nullopt;
}

// The scratch field's text value with only its WinAnsi characters, as a
// UTF-16BE text string; none when that keeps all or nothing of it.
std::optional<std::string> drawable_part(const folivane_objkit::document::Document& scratch, ObjectId field) {
    auto object = scratch.get_object(field);
    const Dictionary* dict = object ? (*object)->if_dict() : nullptr;
    const Object* value = dict ? dict->find("V") : nullptr;
    if (!value || !value->if_string()) return std::nullopt;
    const auto text = folivane_objkit::common_data_structures::decode_text_string(*value);
    if (!text) return std::nullopt;
    std::string out = "\xFE\xFF";
    bool dropped = false;
    bool kept = false;
    for (std::string_view rest = *text; !rest.empty();) {
        const std::string_view before = rest;
        const char32_t c = folivane_support::text::next_utf8(rest).value_or(U'\uFFFD');
        if (c > 0xFFFF || !encoding::encode_winansi(before.substr(0, before.size() - rest.size()))) {
            dropped = true;
            continue;
        }
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
        kept = kept || c != U' ';
    }
    if (!dropped || !kept) return std::nullopt;
    return out;
}

}  // namespace

std::optional<pdf_syntax::object::Stream> widget_appearance(const ReadDict& widget) {
    const auto type = inherited(widget, "FT");
    const auto* type_name = type ? type->as_name() : nullptr;
    if (!type_name) return std::nullopt;
    const std::string_view kind = type_name->as_str();
    if (kind != "Tx" && kind != "Ch" && kind != "Btn") return std::nullopt;
    if (kind == "Btn") {
        // A check box or radio button draws its own mark only when it has no
        // appearance dictionary at all: one without the state it is in
        // shows nothing in that state, by its producer's choice.
        if (widget.get<ReadDict>("AP")) return std::nullopt;
        const auto flags = inherited(widget, "Ff");
        const auto* number = flags ? flags->as_number() : nullptr;
        if (number && number->is_integer() && (number->as_i64() & PUSHBUTTON)) return std::nullopt;
    }

    // The widget alone, as a field of its own in a document of its own: the
    // forms library's writer then draws it as it draws a filled field.
    Dictionary field;
    for (const std::string_view key : FIELD_KEYS)
        if (auto value = inherited(widget, key)) field.set(std::string(key), writable(*value, COPY_DEPTH));
    if (!field.has("V"))
        if (auto value = inherited(widget, "DV")) field.set("V", writable(*value, COPY_DEPTH));
    if (kind != "Btn" && !field.has("V")) {
        // An empty field draws only its /MK background and border; most
        // have neither, and are not worth a document of their own.
        const auto mk = widget.get<ReadDict>("MK");
        if (!mk || (!mk->get<pdf_syntax::object::Array>("BG") && !mk->get<pdf_syntax::object::Array>("BC")))
            return std::nullopt;
    }
    for (const std::string_view key : WIDGET_KEYS)
        if (auto value = widget.get<ReadObject>(key)) field.set(std::string(key), writable(*value, COPY_DEPTH));
    if (kind == "Btn" && (field_flags(field) & RADIO)) {
        // A radio button draws as the field model lists it: in the state it
        // stands for, on when the group's value names that state.
        if (const auto radio = parse::radio_widget_state(widget)) {
            const std::string shown = radio->chosen ? radio->state : std::string("Off");
            field.set("AS", Object::name(shown));
            field.set("V", Object::name(shown));
        }
    }
    if (kind == "Btn" && !field.has("AS")) {
        // Of a radio group's several kids, the group's /V cannot say which
        // one is meant: without /AS of its own the kid is off.
        if (auto parent = widget.get<ReadDict>("Parent")) {
            if (auto kids = parent->get<pdf_syntax::object::Array>("Kids")) {
                auto it = kids->raw_iter();
                if (it.next() && it.next()) field.set("AS", Object::name("Off"));
            }
        }
    }
    if (!field.has("Rect")) return std::nullopt;
    field.set("T", Object::string("field"));

    folivane_objkit::document::Document scratch;
    const ObjectId field_id = scratch.add_object(Object(std::move(field)));
    Dictionary form{{"Fields", Object(Array{Object(field_id)})}};
    if (auto da = form_default_appearance(widget)) form.set("DA", writable(*da, 1));
    if (const auto named = kind == "Btn" ? std::nullopt : named_font(widget)) {
        Dictionary font{{"Type", "Font"}, {"Subtype", "Type1"}, {"BaseFont", Object::name(named->second)}};
        form.set("DR", Object(Dictionary{{"Font", Object(Dictionary{{named->first, Object(std::move(font))}})}}));
    }
    const ObjectId form_id = scratch.add_object(Object(std::move(form)));
    const ObjectId pages_id =
        scratch.add_object(Object(Dictionary{{"Type", "Pages"}, {"Kids", Object(Array{})}, {"Count", Object(0)}}));
    const ObjectId catalog_id = scratch.add_object(
        Object(Dictionary{{"Type", "Catalog"}, {"Pages", Object(pages_id)}, {"AcroForm", Object(form_id)}}));
    scratch.trailer.set("Root", Object(catalog_id));
    auto drawn = appearance::generate_missing_appearances(scratch);
    if (drawn && drawn->appearances_generated == 0) {
        // A character no face here has ("Approved ✓") makes the writer draw
        // nothing, rightly for a file it saves; on the page the rest of the
        // value still shows, as other readers show it.
        if (auto shown = drawable_part(scratch, field_id)) {
            if (auto target = scratch.get_object_mut(field_id); target && (*target)->if_dict())
                (*target)->if_dict()->set("V", Object::string(std::move(*shown)));
            drawn = appearance::generate_missing_appearances(scratch);
        }
    }
    if (!drawn || drawn->appearances_generated == 0) return std::nullopt;

    // Read back through the read side, so that the appearance's fonts (an
    // embedded subset for values beyond WinAnsi among them) resolve.
    std::vector<std::uint8_t> bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    if (!scratch.save_internal(sink)) return std::nullopt;
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::from_vector(std::move(bytes)));
    if (!pdf) return std::nullopt;
    const auto drawn_field = pdf->xref().get<ReadDict>(pdf_syntax::object::ObjectIdentifier{
        static_cast<std::int32_t>(field_id.number), static_cast<std::int32_t>(field_id.generation)});
    if (!drawn_field) return std::nullopt;
    const auto ap = drawn_field->get<ReadDict>("AP");
    if (!ap) return std::nullopt;
    if (auto stream = ap->get<pdf_syntax::object::Stream>("N")) return stream;
    // A button's states: the one its /AS names.
    const auto states = ap->get<ReadDict>("N");
    const auto state = drawn_field->get<pdf_syntax::object::Name>("AS");
    if (!states || !state) return std::nullopt;
    return states->get<pdf_syntax::object::Stream>(state->as_str());
}

void install() { pdf_interpret::interpret::set_missing_widget_appearance_generator(&widget_appearance); }

}  // namespace folivane_forms::missing_appearance
