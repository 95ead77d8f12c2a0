// The identification, PDF/A-4 conformance, language-alternative and
// extension-schema rules of the check module, each a text search over the
// packet.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "check/raw_bytes.hpp"
#include "folivane_support/coded_text.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/xmp_rules.hpp"
#include "pdf_compliance/check/xmp_text.hpp"

namespace pdf_compliance::check {

namespace xmp_schema_rules {

using folivane_support::text::trim_unicode_ws;

constexpr std::string_view LANG_ALT_TAG = "6.7.9.3-la";
constexpr std::string_view EXTENSION_TAG = "6.7.8";
constexpr std::string_view SCHEMA_FIELD_TAG = "6.6.2.3.3";
constexpr std::string_view DYNAMIC_MEDIA_TAG = "6.6.2.3.1";

constexpr std::array<std::string_view, 30> BUILTIN_VALUE_TYPES = {
    "Text",     "URI",        "URL",         "Boolean",        "Integer",       "Real",
    "Date",     "MIMEType",   "AgentName",   "RenditionClass", "ResourceEvent", "ResourceRef",
    "Version",  "Rational",   "Lang Alt",    "Bag Text",       "Seq Text",      "Bag ProperName",
    "GUID",     "Locale",     "XPath",       "Part",           "GPSCoordinate", "bag Text",
    "seq Text", "Bag Choice", "InternalRef", "ExternalRef",    "Field",         "Dimensions"};

// memmem: the packet may be megabytes of the first byte of a pattern.
using raw::contains;

// The packet as text for the rules that read it whatever its bytes: a
// packet that is not Unicode text has its ill-formed pieces replaced by
// U+FFFD.
std::optional<std::string> lossy_packet_text(const pdf_syntax::pdf::Pdf& pdf) {
    const auto packet = get_xmp_metadata(pdf);
    if (!packet) return std::nullopt;
    if (auto text = xmp_packet_text(*packet)) return text;
    return folivane_support::text::lossy_utf8(pdf_syntax::as_text(*packet));
}

// The fields that the other vocabularies of the extension-schema container
// define under the same local names: a value type declaration has
// pdfaType:namespaceURI, pdfaType:prefix and pdfaType:description, its
// fields pdfaField:name, pdfaField:valueType and pdfaField:description, and
// a schema lists its value types in pdfaSchema:valueType. None of them is a
// misspelt prefix, and a packet that declares a value type (which must
// carry pdfaType:namespaceURI) would otherwise always be reported.
bool field_of_other_vocabulary(std::string_view prefix, std::string_view field) {
    struct Field {
        std::string_view prefix;
        std::string_view field;
    };
    constexpr std::array<Field, 7> FIELDS = {{{"pdfaType", "namespaceURI"},
                                              {"pdfaType", "prefix"},
                                              {"pdfaType", "description"},
                                              {"pdfaField", "name"},
                                              {"pdfaField", "valueType"},
                                              {"pdfaField", "description"},
                                              {"pdfaSchema", "valueType"}}};
    return std::ranges::any_of(FIELDS, [&](const Field& f) { return f.prefix == prefix && f.field == field; });
}

// The fields whose prefix is checked, in the order they are reported: the
// schema fields, then the property fields.
struct CheckedField {
    std::string_view field;
    std::string_view expected;
};
constexpr std::array<CheckedField, 7> CHECKED_FIELDS = {{{"schema", "pdfaSchema"},
                                                         {"namespaceURI", "pdfaSchema"},
                                                         {"prefix", "pdfaSchema"},
                                                         {"name", "pdfaProperty"},
                                                         {"valueType", "pdfaProperty"},
                                                         {"category", "pdfaProperty"},
                                                         {"description", "pdfaProperty"}}};
constexpr std::size_t SCHEMA_FIELDS = 3;

// Whether the element `name` (the text between its "<" and the ">" of
// ":field>") has a PDF/A prefix other than the field's own: its prefix.
std::optional<std::string_view> wrong_prefix(std::string_view name, const CheckedField& checked) {
    if (name.starts_with('/')) return std::nullopt;
    if (name.starts_with(checked.expected) && name.substr(checked.expected.size()).starts_with(':') &&
        name.substr(checked.expected.size() + 1).starts_with(checked.field)) {
        return std::nullopt;
    }
    const std::string_view prefix = name.substr(0, name.find(':'));
    if (!prefix.starts_with("pdfa") || prefix == checked.expected || field_of_other_vocabulary(prefix, checked.field)) {
        return std::nullopt;
    }
    return prefix;
}

// For each checked field, the prefix of its first occurrence ":field>"
// whose element has a wrong one. One pass over the tags: each ">" ends at
// most one of the fields, and the "<" before it is the last one passed, so
// the walk is linear in the text however many short elements it has.
std::array<std::optional<std::string_view>, CHECKED_FIELDS.size()> wrong_field_prefixes(std::string_view text) {
    std::array<std::optional<std::string_view>, CHECKED_FIELDS.size()> first;
    std::size_t last_open = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            last_open = i;
            continue;
        }
        if (text[i] != '>') continue;
        const std::string_view before = text.substr(0, i);
        for (std::size_t k = 0; k < CHECKED_FIELDS.size(); ++k) {
            const std::string_view field = CHECKED_FIELDS[k].field;
            if (first[k] || before.empty() || before.back() != field.back() || !before.ends_with(field)) continue;
            const std::size_t start = i - field.size();
            if (start == 0 || text[start - 1] != ':') continue;
            if (last_open != std::string_view::npos) {
                first[k] = wrong_prefix(text.substr(last_open + 1, i - last_open - 1), CHECKED_FIELDS[k]);
            }
            break;
        }
    }
    return first;
}

// The container and field prefixes, the value types, the declared types'
// namespace: the first finding ends the check.
void check_declared_extensions(std::string_view text, Issues& issues) {
    if (contains(text, "pdfaExt:schemas") && !contains(text, "pdfaExtension:schemas")) {
        error(issues, EXTENSION_TAG, "Extension schema container uses wrong prefix (expected 'pdfaExtension')");
        return;
    }
    const auto wrong = wrong_field_prefixes(text);
    for (std::size_t k = 0; k < wrong.size(); ++k) {
        if (!wrong[k]) continue;
        const std::string_view field = CHECKED_FIELDS[k].field;
        if (k < SCHEMA_FIELDS) {
            error(issues, SCHEMA_FIELD_TAG,
                  fmt::format("Extension schema field '{}' uses wrong prefix '{}' (expected 'pdfaSchema')", field,
                              *wrong[k]));
        } else {
            error(issues, EXTENSION_TAG,
                  fmt::format("Extension schema property field '{}' uses wrong prefix '{}' (expected 'pdfaProperty')",
                              field, *wrong[k]));
        }
        return;
    }
    std::unordered_set<std::string_view> declared;
    for (std::string_view type : find_xml_element_values(text, "<pdfaType:type>", "</pdfaType:type>")) {
        declared.insert(trim_unicode_ws(type));
    }
    for (std::string_view stretch :
         find_xml_element_values(text, "<pdfaProperty:valueType>", "</pdfaProperty:valueType>")) {
        const std::string_view type = trim_unicode_ws(stretch);
        if (type.empty() || declared.contains(type) ||
            std::ranges::find(BUILTIN_VALUE_TYPES, type) != BUILTIN_VALUE_TYPES.end()) {
            continue;
        }
        error(issues, EXTENSION_TAG, fmt::format("Extension schema property valueType '{}' is not defined", type));
        return;
    }
    if ((contains(text, "pdfaType:type") || contains(text, "<pdfaType:")) && !contains(text, "pdfaType:namespaceURI")) {
        error(issues, EXTENSION_TAG, "Extension schema value type missing required pdfaType:namespaceURI");
    }
}

}  // namespace xmp_schema_rules

std::span<const std::string_view> extension_builtin_value_types() { return xmp_schema_rules::BUILTIN_VALUE_TYPES; }

void check_xmp_pdfa_identification(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    const auto text = xmp_schema_rules::lossy_packet_text(pdf);
    if (!text || xmp_schema_rules::contains(*text, "pdfaid:part")) return;
    error(issues, "6.7.11",
          folivane_support::text::coded("xmp-pdfaid-schema-missing",
                                        "XMP metadata missing PDF/A Identification Schema (pdfaid:part)"));
}

void check_pdfa4_conformance_absent(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    const auto text = xmp_schema_rules::lossy_packet_text(pdf);
    if (!text) return;
    // PDF/A-4e and PDF/A-4f are identified by the letters E and F, which
    // the identification rule compares with the level; any other letter is
    // none of PDF/A-4's.
    const auto names_a_level = [](const std::string& value) { return value == "E" || value == "F"; };
    if (const auto value = extract_xmp_value(*text, "pdfaid:conformance")) {
        if (names_a_level(*value)) return;
        error(issues, "6.7.3",
              value->empty() ? std::string("PDF/A-4 must not have pdfaid:conformance (found empty value)")
                             : fmt::format("PDF/A-4 must not have pdfaid:conformance (found '{}')", *value));
    } else if (const auto attribute = extract_xmp_attr(*text, "pdfaid:conformance")) {
        if (names_a_level(*attribute)) return;
        error(issues, "6.7.3", "PDF/A-4 must not have pdfaid:conformance attribute");
    }
}

void check_xmp_lang_alt_properties(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    using xmp_schema_rules::contains;
    using xmp_schema_rules::LANG_ALT_TAG;
    const auto packet = get_xmp_metadata(pdf);
    if (!packet) return;
    const auto text = xmp_packet_text(*packet);
    if (!text) return;
    for (std::string_view property : {"dc:title", "dc:description", "dc:rights"}) {
        std::size_t start = text->find(fmt::format("<{}>", property));
        if (start == std::string::npos) start = text->find(fmt::format("<{} ", property));
        if (start == std::string::npos) {
            if (contains(*text, fmt::format("{}=\"", property)) || contains(*text, fmt::format("{}='", property))) {
                error(
                    issues, LANG_ALT_TAG,
                    fmt::format("XMP property '{}' must be Lang Alt (rdf:Alt) type, not an attribute value", property));
                return;
            }
            continue;
        }
        const std::size_t end = text->find(fmt::format("</{}>", property), start);
        const std::string_view element =
            std::string_view(*text).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!contains(element, "<rdf:Alt")) {
            error(issues, LANG_ALT_TAG,
                  fmt::format("XMP property '{}' must be Lang Alt (rdf:Alt) type, not a plain string", property));
            return;
        }
        for (std::size_t li = element.find("<rdf:li"); li != std::string_view::npos;
             li = element.find("<rdf:li", li + 1)) {
            const std::size_t gt = element.find('>', li);
            if (gt == std::string_view::npos || !contains(element.substr(li, gt - li), "xml:lang")) {
                error(issues, LANG_ALT_TAG,
                      fmt::format("XMP property '{}' has rdf:Alt but rdf:li is missing xml:lang attribute", property));
                return;
            }
        }
    }
}

void check_xmp_extension_schema(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    using xmp_schema_rules::contains;
    const auto text = xmp_schema_rules::lossy_packet_text(pdf);
    if (!text) return;
    if (!contains(*text, "pdfaExtension:schemas") && !contains(*text, "pdfaSchema:")) {
        if (contains(*text, "xmpDM:")) {
            error(issues, xmp_schema_rules::DYNAMIC_MEDIA_TAG,
                  "XMP uses xmpDM: (Dynamic Media) namespace without pdfaExtension:schemas declaration (xmpDM: is not "
                  "a predefined namespace in ISO 19005-2)");
        }
        return;
    }
    xmp_schema_rules::check_declared_extensions(*text, issues);
}

}  // namespace pdf_compliance::check
