// Readers around annotations: the normal appearance, and the text a form-field
// widget shows when it has no usable appearance.
#include <string>

#include "folivane_support/text.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_interpret/util.hpp"

namespace pdf_interpret::interpret {

using pdf_syntax::object::Array;
using pdf_syntax::object::String;

namespace {

// These bits are tested only once the field type is known, as the meaning of a flag bit depends on
// it: this one for Tx, the next for Btn.
constexpr std::uint32_t FF_PASSWORD = 0x2000;
constexpr std::uint32_t FF_PUSH_BUTTON = 0x10000;

bool is_white_space(char32_t c) { return folivane_support::text::is_white_space(c); }

// Whether a well-formed UTF-8 text holds only White_Space characters.
bool only_white_space(std::string_view text) {
    // Decodes one code point per round. The lead byte gives the length and the top bits, and each
    // following byte adds six: C2 A0 starts as 2 and becomes (2 << 6) | 0x20 = 0xA0, the no-break
    // space.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t c;
        std::size_t n;
        if (b0 < 0x80) {
            c = b0;
            n = 1;
        } else if (b0 < 0xE0) {
            c = b0 & 0x1F;
            n = 2;
        } else if (b0 < 0xF0) {
            c = b0 & 0x0F;
            n = 3;
        } else {
            c = b0 & 0x07;
            n = 4;
        }
        // The size check keeps a sequence cut off at the end from reading past the text.
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (!is_white_space(c)) return false;
        i += n;
    }
    return true;
}

std::optional<Name> inherited_name(const Dict& widget, std::string_view key) {
    return inherited_field_entry(widget, [&](const Dict& d) { return d.get<Name>(key); });
}

// Whether the array has at least `n` entries.
bool has_at_least(const Array& array, std::size_t n) {
    // Stops at the nth entry, so a long array is not walked to its end.
    auto it = array.raw_iter();
    for (std::size_t i = 0; i < n; ++i) {
        if (!it.next()) return false;
    }
    return true;
}

}  // namespace

std::optional<Stream> normal_appearance_stream(const Dict& annotation) {
    auto ap = annotation.get<Dict>("AP");
    if (!ap) return std::nullopt;
    // N is either the appearance itself or a dictionary of streams keyed by state name, so the
    // stream is tried first.
    if (auto stream = ap->get<Stream>("N")) return stream;
    auto states = ap->get<Dict>("N");
    if (!states) return std::nullopt;
    // An AS entry settles the matter: if the dictionary has no stream for that state, the result
    // is nullopt and V is not consulted.
    if (auto state = annotation.get<Name>("AS")) return states->get<Stream>(*state);
    if (auto v = annotation.get<Name>("V")) {
        if (auto stream = states->get<Stream>(*v)) return stream;
    }
    // Only the direct parent is asked here, not its ancestors.
    if (auto parent = annotation.get<Dict>("Parent")) {
        if (auto v = parent->get<Name>("V")) {
            if (auto stream = states->get<Stream>(*v)) return stream;
        }
    }
    return std::nullopt;
}

std::optional<std::string> name_as_text(const Name& name) {
    // The name's bytes are returned unchanged as text, so they have to be valid UTF-8 already.
    if (!pdf_syntax::object::name::is_utf8(name.as_bytes())) return std::nullopt;
    return std::string(name.view());
}

// Looks for an Opt pair of export value and label whose decoded export value equals the given
// text, which must be decoded too. With [(us) (United States)], "us" gives "United States". The
// first match wins, and a value without one is returned as it is.
std::string choice_option_label(const Dict& widget, std::string_view value) {
    auto options = inherited_field_entry(widget, [](const Dict& d) { return d.get<Array>("Opt"); });
    if (!options) return std::string(value);
    auto entries = options->iter<Array>();
    while (auto entry = entries.next()) {
        auto it = entry->flex_iter();
        auto export_value = it.next<String>();
        if (!export_value) continue;
        auto label = it.next<String>();
        if (!label) continue;
        if (util::decode_text_string(export_value->as_bytes()) == value) {
            return util::decode_text_string(label->as_bytes());
        }
    }
    return std::string(value);
}

// Reads the entry as a single string first, then as an array of selections, whose labels are
// joined with line breaks.
std::optional<std::string> choice_value_text(const Dict& widget, std::string_view key) {
    if (auto s = inherited_field_entry(widget, [&](const Dict& d) { return d.get<String>(key); })) {
        return choice_option_label(widget, util::decode_text_string(s->as_bytes()));
    }
    if (auto array = inherited_field_entry(widget, [&](const Dict& d) { return d.get<Array>(key); })) {
        std::string out;
        // Tracks whether a string was seen rather than whether the output is empty, so an empty
        // first label still gets its line break. An array without strings gives nullopt, which
        // lets the caller go on to DV.
        bool any = false;
        auto it = array->iter<String>();
        while (auto s = it.next()) {
            if (any) out.push_back('\n');
            out += choice_option_label(widget, util::decode_text_string(s->as_bytes()));
            any = true;
        }
        if (any) return out;
    }
    return std::nullopt;
}

std::optional<std::string> field_value_text(const Dict& widget) {
    auto ft = inherited_name(widget, "FT");
    if (!ft) return std::nullopt;
    const std::uint32_t ff =
        inherited_field_entry(widget, [](const Dict& d) { return d.get<std::uint32_t>("Ff"); }).value_or(0);
    if (*ft == "Tx") {
        // The content of a password field is never given out as text.
        if (ff & FF_PASSWORD) return std::nullopt;
        auto value = inherited_field_entry(widget, [](const Dict& d) { return d.get<String>("V"); });
        // The default stands in only when V is not found; a V that is blank ends in nullopt below
        // without trying DV.
        if (!value) value = inherited_field_entry(widget, [](const Dict& d) { return d.get<String>("DV"); });
        if (!value) return std::nullopt;
        std::string text = util::decode_text_string(value->as_bytes());
        if (text.empty() || only_white_space(text)) return std::nullopt;
        return text;
    }
    if (*ft == "Ch") {
        // An empty string in V still counts as text here, so DV is not tried after it.
        if (auto text = choice_value_text(widget, "V")) return text;
        return choice_value_text(widget, "DV");
    }
    if (*ft == "Btn") {
        if (ff & FF_PUSH_BUTTON) return std::nullopt;
        // AS is read from the widget alone, as it describes this one button, and it takes
        // precedence over any V or DV.
        std::optional<Name> state = widget.get<Name>("AS");
        if (!state) {
            if (auto parent = widget.get<Dict>("Parent")) {
                // A radio group: the parent's value names one of several kids,
                // not necessarily this one.
                if (auto kids = parent->get<Array>("Kids"); kids && has_at_least(*kids, 2)) return std::nullopt;
            }
            state = inherited_name(widget, "V");
            if (!state) state = inherited_name(widget, "DV");
            if (!state) return std::nullopt;
        }
        // Off is the unchecked state and shows nothing; any other state name, such as Yes, becomes
        // the text.
        if (*state == "Off") return std::nullopt;
        return name_as_text(*state);
    }
    return std::nullopt;
}

}  // namespace pdf_interpret::interpret
