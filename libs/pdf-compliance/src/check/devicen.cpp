/*
 * Judges the Separation and DeviceN colour spaces of a PDF and appends its findings to the
 * caller's list. Three of the checks go page by page through the shared colour space walk, look at
 * one array at a time and keep nothing between arrays. The consistency check goes through the
 * file's objects instead and remembers the first definition met for each Separation colorant, so
 * that later ones can be compared with it. The value comparison in the unnamed namespace serves
 * that check alone, and decodes streams only when neither equal bytes nor a shared object id has
 * settled the matter.
 */
#include "pdf_compliance/check/devicen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "check/colour_spaces_walk.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::keys_of;
using colour_walk::object_label;
using colour_walk::text_of;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

constexpr std::string_view SEPARATION_TAG = "6.2.4.4";

// Names that need no entry in /Colorants; a DeviceN name outside this list is treated as a spot
// colorant.
constexpr std::array<std::string_view, 10> PROCESS_COLORANTS = {"Cyan",  "Magenta", "Yellow", "Black", "Red",
                                                                "Green", "Blue",    "White",  "All",   "None"};

std::vector<Object> elements(const Array& array) { return array.iter<Object>().collect(); }

// Declared ahead because same_dict and same_value call each other for nested values.
bool same_value(const Object& a, const Object& b, int depth);

// The order of entries does not matter, since values are looked up by key. The length test makes
// the one-sided loop enough: with equal counts and each key of `a` found in `b`, neither side has
// a key of its own.
bool same_dict(const Dict& a, const Dict& b, int depth) {
    if (a.len() != b.len()) return false;
    for (const Name& key : keys_of(a)) {
        const auto x = a.get<Object>(key);
        const auto y = b.get<Object>(key);
        if (!x || !y || !same_value(*x, *y, depth + 1)) return false;
    }
    return true;
}

// Equal as values: the same object, or equal names, numbers, strings,
// arrays element by element, dictionaries key by key, streams with equal
// dictionaries and equal decoded data.
bool same_value(const Object& a, const Object& b, int depth) {
    // Past 16 levels values count as different, which also ends the comparison of values that
    // refer back to themselves. The kind test lets the branches below use `b` unchecked once `a`
    // has matched.
    if (depth > 16 || a.kind() != b.kind()) return false;
    if (const auto* x = a.get_if<Stream>()) {
        const auto* y = b.get_if<Stream>();
        const auto ix = x->dict().ctx().current_object();
        // A missing id must not count as a match, or two streams without one would pass as the
        // same object unread.
        if (ix && ix == y->dict().ctx().current_object()) return true;
        const auto dx = x->decoded();
        const auto dy = y->decoded();
        if (!dx || !dy || *dx != *dy) return false;
        // The filters and lengths say how the data is stored, not what it is.
        for (const Name& key : keys_of(x->dict())) {
            const std::string_view k = key.view();
            if (k == "Length" || k == "Filter" || k == "DecodeParms") continue;
            const auto vx = x->dict().get<Object>(key);
            const auto vy = y->dict().get<Object>(key);
            if (!vx || !vy || !same_value(*vx, *vy, depth + 1)) return false;
        }
        return true;
    }
    if (const auto* x = a.get_if<Dict>()) return same_dict(*x, *b.get_if<Dict>(), depth);
    if (const auto* x = a.get_if<Array>()) {
        const auto ex = elements(*x);
        const auto ey = elements(*b.get_if<Array>());
        if (ex.size() != ey.size()) return false;
        for (std::size_t i = 0; i < ex.size(); ++i) {
            if (!same_value(ex[i], ey[i], depth + 1)) return false;
        }
        return true;
    }
    // Compared as doubles, so 1 and 1.0 are equal.
    if (const auto* x = a.as_number()) return x->as_f64() == b.as_number()->as_f64();
    if (const auto* x = a.as_name()) return x->view() == b.as_name()->view();
    if (const auto* x = a.as_string()) return x->view() == b.as_string()->view();
    return a.as_bool() == b.as_bool();
}

}  // namespace

// For [/Separation /Gold /DeviceCMYK f] the reader takes the family, steps over /Gold and reports
// DeviceCMYK. An alternate written as an array, such as [/ICCBased s], does not read as a name and
// is left alone.
void check_devicen_separation_alternate(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    if (has_output_intent(pdf)) return;
    // Every page: a device alternate on page 1001 is as wrong as on page 1.
    colour_walk::for_each_page_colour_space(pdf, [&](std::size_t page, const std::string& name, const Array& array) {
        auto it = array.flex_iter();
        const auto family = it.next<Name>();
        if (!family || (family->view() != "DeviceN" && family->view() != "Separation")) return;
        // Read as a plain object because the second element is a name in Separation but an array
        // in DeviceN.
        if (!it.next<Object>()) return;
        const auto alternate = it.next<Name>();
        if (!alternate) return;
        const std::string_view a = alternate->view();
        if (a != "DeviceRGB" && a != "DeviceCMYK" && a != "DeviceGray") return;
        error_at(
            issues, SEPARATION_TAG,
            fmt::format("{} CS '{}' uses device-dependent alternate {} without OutputIntent", family->view(), name, a),
            fmt::format("page {}", page));
    });
}

// For the names [/Cyan /Orange] without attributes, Cyan passes by the list and Orange gives one
// issue; with an /Orange key in /Colorants there is none.
void check_devicen_colorants(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    colour_walk::for_each_page_colour_space(pdf, [&](std::size_t page, const std::string& name, const Array& array) {
        const auto list = elements(array);
        if (list.size() < 2 || !list[0].as_name() || list[0].as_name()->view() != "DeviceN" || !list[1].as_array()) {
            return;
        }
        std::optional<Dict> colorants;
        // The attributes are an optional fifth element. Without them, or without /Colorants in
        // them, `colorants` stays empty and each spot name is reported.
        if (list.size() >= 5) {
            if (const auto* attributes = list[4].as_dict()) colorants = attributes->get<Dict>("Colorants");
        }
        auto names = list[1].as_array()->iter<Name>();
        while (const auto colorant = names.next()) {
            if (std::ranges::find(PROCESS_COLORANTS, colorant->view()) != PROCESS_COLORANTS.end()) continue;
            if (colorants && colorants->contains_key(colorant->view())) continue;
            error_at(issues, SEPARATION_TAG,
                     fmt::format("DeviceN CS '{}' spot colorant '{}' not defined in Colorants dictionary", name,
                                 text_of(*colorant)),
                     fmt::format("page {}", page));
        }
    });
}

// The caller supplies the limit and the tag to report under. The limit is inclusive: with a
// maximum of 8, eight components pass and nine are reported.
void check_devicen_components(const pdf_syntax::pdf::Pdf& pdf, std::uint32_t maximum, std::string_view tag,
                              std::vector<ComplianceIssue>& issues) {
    colour_walk::for_each_page_colour_space(pdf, [&](std::size_t page, const std::string&, const Array& array) {
        auto it = array.flex_iter();
        const auto family = it.next<Name>();
        if (!family || family->view() != "DeviceN") return;
        const auto colorants = it.next<Array>();
        if (!colorants) return;
        std::size_t count = 0;
        auto raw = colorants->raw_iter();
        while (raw.next()) ++count;
        if (count > maximum) {
            error_at(issues, tag, fmt::format("DeviceN has {} components (max {})", count, maximum),
                     fmt::format("page {}", page));
        }
    });
}

void check_separation_consistency(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    struct Definition {
        Array array;
        ObjectIdentifier where;
    };
    // Lives for the whole walk, and an entry is not replaced once set. If objects 5, 9 and 12
    // define one colorant and 5 differs from the other two, there are two issues, both naming 5 as
    // the first.
    std::map<std::string, Definition, std::less<>> first;
    const auto examine = [&](const Dict& spaces, const ObjectIdentifier& where) {
        for (const Name& key : keys_of(spaces)) {
            const auto array = spaces.get<Array>(key);
            if (!array) continue;
            const auto list = elements(*array);
            if (list.size() < 2 || !list[0].as_name() || list[0].as_name()->view() != "Separation" ||
                !list[1].as_name()) {
                continue;
            }
            const std::string colorant(list[1].as_name()->view());
            // Reported before the lookup and not recorded, so None takes no part in the
            // comparison.
            if (colorant == "None") {
                error(issues, SEPARATION_TAG, "Separation colorspace uses forbidden colorant name /None");
                continue;
            }
            const auto known = first.find(colorant);
            if (known == first.end()) {
                first.emplace(colorant, Definition{*array, where});
                continue;
            }
            // Equal bytes are equal; otherwise the alternates and the tint
            // transforms are compared as values, so that a merge of pages
            // from two files that define the colour alike passes.
            const Array& recorded = known->second.array;
            if (std::ranges::equal(recorded.data().bytes(), array->data().bytes())) continue;
            const auto before = elements(recorded);
            bool same = before.size() == list.size();
            // Starts at 2 because the family and the colorant name already match. The size test
            // above keeps before[i] in range.
            for (std::size_t i = 2; same && i < list.size(); ++i) same = same_value(before[i], list[i], 0);
            if (same) continue;
            error(
                issues, SEPARATION_TAG,
                fmt::format("Separation colorant '{}' has inconsistent definition (first at obj {}, differs at obj {})",
                            text_of(*list[1].as_name()), object_label(known->second.where), object_label(where)));
        }
    };
    auto walk = pdf.xref().objects();
    while (const auto object = walk.next()) {
        // The id serves only the message, so a default one is enough when the walk gives none.
        const ObjectIdentifier where = walk.last_id().value_or(ObjectIdentifier{});
        if (const auto* dict = object->as_dict()) {
            // The object may be a resource dictionary itself or, like a page, hold one under
            // /Resources. A /ColorSpace that is a name or an array does not read as a dictionary,
            // so the lookup then goes on to /Resources.
            auto spaces = dict->get<Dict>("ColorSpace");
            if (!spaces) {
                if (const auto resources = dict->get<Dict>("Resources")) spaces = resources->get<Dict>("ColorSpace");
            }
            if (spaces) examine(*spaces, where);
            // The /Colorants of DeviceN attributes map names to Separation arrays, so they are
            // examined like a resource dictionary's colour spaces.
            if (const auto colorants = dict->get<Dict>("Colorants")) examine(*colorants, where);
        } else if (const auto* stream = object->get_if<Stream>()) {
            const auto resources = stream->dict().get<Dict>("Resources");
            const auto spaces = resources ? resources->get<Dict>("ColorSpace") : std::nullopt;
            if (spaces) examine(*spaces, where);
        }
    }
}

}  // namespace pdf_compliance::check
