// The packet's extension schemas: the pdfaExtension:schemas container read
// into schema records (stage 4), the checks of their declarations, the
// structure summary of parts 2 and 3 (stage 6), and at part 1 the use of
// pdfaid:corr, which PDF/A-1's identification schema does not define.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>

#include "check/xmp_scan.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/xmp/text.hpp"
#include "text_rules.hpp"
#include "xmp/pass.hpp"

namespace pdf_compliance::xmp {

namespace {

using check::error;

// Compared through built_in without regard to ASCII case. Keep the array size equal to the number
// of entries: a size too large would leave empty names at the end, and an empty type would then
// count as built in.
constexpr std::array<std::string_view, 42> BUILT_IN_TYPES = {
    "Boolean",
    "Date",
    "Integer",
    "Real",
    "Text",
    "ProperName",
    "URI",
    "URL",
    "MIMEType",
    "AgentName",
    "RenditionClass",
    "ResourceEvent",
    "ResourceRef",
    "Version",
    "Rational",
    "XPath",
    "Locale",
    "GUID",
    "GPSCoordinate",
    "Dimensions",
    "Font",
    "Colorant",
    "Thumbnail",
    "Flash",
    "CFAPattern",
    "DeviceSettings",
    "OECF/SFR",
    "bag Text",
    "bag ProperName",
    "seq Text",
    "seq ResourceEvent",
    "seq ResourceRef",
    "alt Text",
    "Bag Text",
    "Bag ProperName",
    "Seq Text",
    "Seq ResourceEvent",
    "Seq ResourceRef",
    "Alt Text",
    "Lang Alt",
    "Ordered array of Text",
    "Unordered array of Text",
};
// Each prefix is exactly four bytes, space included, because is_valid_extension_value_type cuts
// four bytes off the type before looking here. The comparison is case-sensitive, so only these six
// spellings introduce an array of another type.
constexpr std::array<std::string_view, 6> ARRAY_PREFIXES = {"bag ", "Bag ", "seq ", "Seq ", "alt ", "Alt "};

// The sizes must be compared first: this form of std::equal reads as many bytes from b as a has.
// Only A to Z are folded, by adding 32, and other bytes must be equal as they are.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

bool built_in(std::string_view type) {
    return std::any_of(BUILT_IN_TYPES.begin(), BUILT_IN_TYPES.end(),
                       [&](std::string_view b) { return equals_ignoring_case(type, b); });
}

// Makes an absent value and an empty one the same, so the checks further down need only test for
// empty.
std::string nested_or_empty(std::string_view text, std::string_view name) {
    return extract_nested_value(text, name).value_or(std::string());
}

// The top-level rdf:li items of the container, split by depth; an item
// still open at the container's end ends the split.
std::vector<std::string_view> top_level_items(std::string_view container) {
    std::vector<std::string_view> items;
    std::size_t pos = 0;
    while (true) {
        const std::size_t start = xmp_scan::find(container, "<rdf:li", pos);
        if (start == std::string_view::npos) return items;
        // Counts the open rdf:li elements, starting at 0 just before the item's own opening tag.
        // An item holding two nested ones runs through 1, 2, 1, 2, 1, and the closing tag met at
        // depth 1 is its own.
        std::size_t depth = 0;
        std::size_t i = start;
        std::size_t end = std::string_view::npos;
        while (i < container.size()) {
            const std::string_view rest = container.substr(i);
            if (rest.starts_with("<rdf:li")) {
                ++depth;
                // Steps over the whole token, 7 bytes here and 9 for the closing tag, so the next
                // comparison starts behind it.
                i += 7;
            } else if (rest.starts_with("</rdf:li>")) {
                i += 9;
                if (depth == 1) {
                    end = i;
                    break;
                }
                if (depth > 0) --depth;
            } else {
                ++i;
            }
        }
        if (end == std::string_view::npos) return items;
        items.push_back(container.substr(start, end - start));
        // Continues behind the finished item, so the items nested in it are not returned again as
        // items of their own.
        pos = end;
    }
}

// Reads the first schemas container only, from its opening rdf:Bag to the first closing tag after
// it. If the container or either tag is absent, the result is empty and the caller has no
// declarations to check.
std::vector<ExtensionSchema> parse_schemas(std::string_view text) {
    std::vector<ExtensionSchema> schemas;
    const std::size_t container_at = xmp_scan::find(text, "pdfaExtension:schemas");
    if (container_at == std::string_view::npos) return schemas;
    const std::size_t bag = xmp_scan::find(text, "<rdf:Bag", container_at);
    if (bag == std::string_view::npos) return schemas;
    const std::size_t bag_end = xmp_scan::find(text, "</rdf:Bag>", bag);
    if (bag_end == std::string_view::npos) return schemas;
    // The 10 is the length of the closing tag, which is kept in the container.
    const std::string_view container = text.substr(bag, bag_end + 10 - bag);
    for (const std::string_view item : top_level_items(container)) {
        if (xmp_scan::find(item, "pdfaSchema:") == std::string_view::npos) continue;
        ExtensionSchema schema{
            nested_or_empty(item, "pdfaSchema:namespaceURI"), nested_or_empty(item, "pdfaSchema:prefix"), {}};
        // The property list is split at each "<rdf:li" rather than by depth. The text before the
        // first item forms a piece too; it is skipped, like other pieces, when it holds no
        // "pdfaProperty:".
        if (const std::size_t props = xmp_scan::find(item, "pdfaSchema:property"); props != std::string_view::npos) {
            const std::string_view rest = item.substr(props);
            std::size_t piece_start = 0;
            while (piece_start <= rest.size()) {
                std::size_t next = xmp_scan::find(rest, "<rdf:li", piece_start == 0 ? 0 : piece_start);
                if (next == std::string_view::npos) next = rest.size();
                const std::string_view piece = rest.substr(piece_start, next - piece_start);
                if (!text_rules::trim_unicode_ws(piece).empty() &&
                    piece.find("pdfaProperty:") != std::string_view::npos) {
                    std::string name = nested_or_empty(piece, "pdfaProperty:name");
                    // A property without a name is dropped here, so the later checks can rely on a
                    // name that is not empty.
                    if (!name.empty()) {
                        schema.properties.push_back(ExtensionProperty{std::move(name),
                                                                      nested_or_empty(piece, "pdfaProperty:valueType"),
                                                                      nested_or_empty(piece, "pdfaProperty:category")});
                    }
                }
                if (next == rest.size()) break;
                // Moves behind the 7 bytes of the opening token; otherwise the next search would
                // find the same item again and the loop would not advance. The new start is at
                // most rest.size(), which substr still accepts.
                piece_start = next + 7;
            }
        }
        // One of the two fields is enough to keep the record, so that check_extension_schemas can
        // report the other as missing and name the schema by the one it has.
        if (!schema.namespace_uri.empty() || !schema.prefix.empty()) schemas.push_back(std::move(schema));
    }
    return schemas;
}

// Every value given to pdfaType:type, element or attribute form, trimmed.
std::set<std::string, std::less<>> declared_type_names(std::string_view text) {
    // A set, so a type declared several times or in both forms is listed once. The transparent
    // comparator comes with it, and the order is by bytes.
    std::set<std::string, std::less<>> out;
    for (const std::string_view raw : check::find_xml_element_values(text, "<pdfaType:type>", "</pdfaType:type>")) {
        out.emplace(text_rules::trim_unicode_ws(raw));
    }
    for (const char quote : {'"', '\''}) {
        const std::string pattern = std::string("pdfaType:type=") + quote;
        for (std::size_t at = xmp_scan::find(text, pattern); at != std::string_view::npos;
             at = xmp_scan::find(text, pattern, at + 1)) {
            const std::size_t from = at + pattern.size();
            const std::size_t end = text.find(quote, from);
            // Stopping is enough: another match would have to contain this same quote character,
            // and none is left after this point.
            if (end == std::string_view::npos) break;
            out.emplace(text_rules::trim_unicode_ws(text.substr(from, end - from)));
        }
    }
    return out;
}

// Whether "prefix:name" stands anywhere in the text, for many names at
// once: the text after every "prefix:" is gathered once per prefix, and a
// name is there when one of those texts begins with it. Searching the
// packet once per declared property made a packet of thousands of
// declarations cost thousands of passes.
class UsedNames {
public:
    explicit UsedNames(std::string_view text) : text_(text) {}

    // Answers as a plain substring search for "prefix:name" would, so a longer name that begins
    // with this one also counts. With "title" declared, "prefix:titleSet" in the packet makes it
    // used.
    bool contains(const std::string& prefix, std::string_view name) {
        // The gathered text is cut after a run of name bytes; a name with
        // other bytes is searched for as it is.
        if (name.size() > RUN || !std::all_of(name.begin(), name.end(), is_name_byte)) {
            // A run cut at RUN bytes or at a byte outside the name set cannot confirm such a name,
            // so the packet itself is searched, at the cost of one pass for each call.
            return xmp_scan::find(text_, prefix + ":" + std::string(name)) != std::string_view::npos;
        }
        // The entry is created on the first question about a prefix and filled just below. Later
        // calls find it, even when it is empty because the prefix does not occur.
        auto [it, fresh] = runs_.try_emplace(prefix);
        if (fresh) {
            const std::string pattern = prefix + ":";
            for (std::size_t at = xmp_scan::find(text_, pattern); at != std::string_view::npos;
                 at = xmp_scan::find(text_, pattern, at + 1)) {
                std::size_t end = at + pattern.size();
                // The limit bounds the work for each occurrence and keeps the reads inside the
                // text.
                const std::size_t limit = std::min(text_.size(), end + RUN);
                while (end < limit && is_name_byte(text_[end])) ++end;
                it->second.push_back(text_.substr(at + pattern.size(), end - at - pattern.size()));
            }
            // The binary search below needs the runs in order.
            std::sort(it->second.begin(), it->second.end());
        }
        const auto& runs = it->second;
        // Strings that begin with the name sort at or after it and before other larger strings, so
        // testing the first run not less than the name settles it. For "title" among "author" and
        // "titleSet" the search lands on "titleSet".
        const auto found = std::lower_bound(runs.begin(), runs.end(), name);
        return found != runs.end() && found->starts_with(name);
    }

private:
    // The longest name the gathered runs can decide. Raising it lengthens the comparisons and the
    // gathering, not the number of passes over the packet.
    static constexpr std::size_t RUN = 128;
    // Used both to cut the runs and to choose the lookup path in contains; the two must agree, or
    // a name could be looked for in runs that were cut short.
    static constexpr bool is_name_byte(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    }
    // A view, as are the gathered runs: the packet text must outlive this object and stay
    // unchanged.
    std::string_view text_;
    std::map<std::string, std::vector<std::string_view>, std::less<>> runs_;
};

}  // namespace

// Built-in names match without regard to case, declared names only exactly. One array prefix is
// taken off and the rest is tested again, so "Bag MyType" passes when MyType is declared, and "Seq
// Bag Text" passes because "Bag Text" is itself built in.
bool is_valid_extension_value_type(std::string_view type, std::span<const std::string> declared_types) {
    const auto declared = [&](std::string_view name) {
        return std::find(declared_types.begin(), declared_types.end(), name) != declared_types.end();
    };
    if (built_in(type) || declared(type)) return true;
    // Shorter text has no room for an array prefix.
    if (type.size() < 4) return false;
    const std::string_view head = type.substr(0, 4);
    if (std::find(ARRAY_PREFIXES.begin(), ARRAY_PREFIXES.end(), head) == ARRAY_PREFIXES.end()) return false;
    const std::string_view rest = type.substr(4);
    return built_in(rest) || declared(rest);
}

void check_extension_schemas(PassState& state) {
    const std::string_view text = state.text;
    // Stored even when the packet has no container, because the pdfaid:corr check at the end reads
    // the list; it is then empty and declares nothing.
    state.schemas = parse_schemas(text);
    if (xmp_scan::find(text, "pdfaExtension:schemas") != std::string_view::npos) {
        auto& issues = state.issues;
        const auto type_set = declared_type_names(text);
        // The validity check takes contiguous strings, so the set is copied once here instead of
        // for each property.
        const std::vector<std::string> types(type_set.begin(), type_set.end());
        // One object serves all schemas, so a prefix shared by several of them is gathered once.
        UsedNames used_names(text);
        for (const ExtensionSchema& schema : state.schemas) {
            if (schema.namespace_uri.empty()) {
                error(issues, "6.6.2.3.1",
                      fmt::format("Extension schema with prefix '{}' missing required pdfaSchema:namespaceURI",
                                  schema.prefix));
            }
            if (schema.prefix.empty()) {
                error(
                    issues, "6.6.2.3.1",
                    fmt::format("Extension schema for '{}' missing required pdfaSchema:prefix", schema.namespace_uri));
            }
            for (const ExtensionProperty& property : schema.properties) {
                const std::string qualified = schema.prefix + ":" + property.name;
                const bool used = used_names.contains(schema.prefix, property.name);
                // An empty type is handled before the validity check, so it is reported as missing
                // and not also as invalid. A property that is in use gets a further finding for
                // that use.
                if (property.value_type.empty()) {
                    error(issues, state.by_part("6.7.9.3", "6.6.2.3.3", "6.5.2"),
                          fmt::format("Extension property '{}:{}' missing required pdfaProperty:valueType",
                                      schema.prefix, property.name));
                    if (used) {
                        error(issues, state.by_part("6.7.9.2", "6.6.2.3.1", "6.5.2"),
                              fmt::format("Extension property '{}' used with undefined (null) valueType", qualified));
                    }
                } else if (!is_valid_extension_value_type(property.value_type, types)) {
                    error(issues, "6.6.2.3.3",
                          fmt::format("Extension property '{}:{}' has invalid valueType '{}'", schema.prefix,
                                      property.name, property.value_type));
                    // An invalid type on a used property yields three findings in all: the
                    // declaration, the use, and the value type of the use.
                    if (used) {
                        error(issues, state.by_part("6.7.9.2", "6.6.2.3.1", "6.5.2"),
                              fmt::format("Extension property '{}' used but declaration has invalid valueType '{}'",
                                          qualified, property.value_type));
                        error(
                            issues, state.by_part("6.7.9.3", "6.6.2.3.1", "6.5.2"),
                            fmt::format("Extension property '{}' value type incorrect: declared as undefined type '{}'",
                                        qualified, property.value_type));
                    }
                }
                // Checked whatever the type check found, so one property can have findings for
                // both. The comparison is exact: "Internal" is refused.
                if (property.category.empty()) {
                    error(issues, "6.6.2.3.3",
                          fmt::format("Extension property '{}:{}' missing required pdfaProperty:category",
                                      schema.prefix, property.name));
                } else if (property.category != "internal" && property.category != "external") {
                    error(issues, "6.6.2.3.3",
                          fmt::format("Extension property '{}:{}' has invalid category '{}' (must be 'internal' or "
                                      "'external')",
                                      schema.prefix, property.name, property.category));
                }
            }
        }
    }
    // PDF/A-1's identification schema defines part, amd and conformance
    // only: pdfaid:corr there is an undefined property unless the packet
    // declares it for the identification namespace.
    if (state.part1() && (xmp_scan::find(text, "<pdfaid:corr") != std::string_view::npos ||
                          xmp_scan::find(text, "pdfaid:corr=") != std::string_view::npos)) {
        // The schema is recognised by its namespace URI and not by its prefix, and it must list a
        // property named exactly "corr".
        const bool declared =
            std::any_of(state.schemas.begin(), state.schemas.end(), [](const ExtensionSchema& schema) {
                return schema.namespace_uri == PDFAID_NAMESPACE &&
                       std::any_of(schema.properties.begin(), schema.properties.end(),
                                   [](const ExtensionProperty& p) { return p.name == "corr"; });
            });
        if (!declared) error(state.issues, "6.7.11", "pdfaid:corr is not defined in the PDF/A-1 identification schema");
    }
}

// Adds one "6.6.2" finding that sums up the detailed ones, so it has to run after the checks that
// report them. extension_mark is an index into the issue list and must not exceed its length.
void check_extension_summary(PassState& state) {
    if (!state.parts2_3()) return;
    const auto& issues = state.issues;
    // With a mark of 3 and five issues, this scan reads issues 3 and 4, and the next one reads 0
    // to 2. Here a prefix of the rule number is enough; the earlier finding must be exactly
    // "6.6.2", so a detailed rule before the mark does not suppress the summary.
    const bool structural =
        std::any_of(issues.begin() + static_cast<std::ptrdiff_t>(state.extension_mark), issues.end(),
                    [](const ComplianceIssue& i) { return i.rule.starts_with("6.6.2.3"); });
    const bool earlier = std::any_of(issues.begin(), issues.begin() + static_cast<std::ptrdiff_t>(state.extension_mark),
                                     [](const ComplianceIssue& i) { return i.rule == "6.6.2"; });
    // Appending can move the list's storage, so both scans must be finished before this call.
    if (structural && !earlier) error(state.issues, "6.6.2", "XMP extension schema structure violation (\u00a76.6.2)");
}

}  // namespace pdf_compliance::xmp
