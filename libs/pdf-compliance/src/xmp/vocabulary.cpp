// The packet's vocabulary: namespace prefixes used without a declaration,
// date properties that hold no date, deprecated properties, the pdf: and
// xmp: schemas and the closed namespaces, properties newer than XMP 2004,
// and at part 1 the namespace summary and bare lang attributes. Names are
// taken only where a tag can hold them (after "<", or after white space
// inside a start tag), so the words of an element's text are not
// properties. Reported names are kept in ordered sets.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "check/xmp_scan.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/xmp/dates.hpp"
#include "pdf_compliance/xmp/text.hpp"
#include "text_rules.hpp"
#include "xmp/pass.hpp"

namespace pdf_compliance::xmp {

namespace {

using check::error;

// Entries keep their colon because they are compared with a slice of the text that ends at the
// colon. Being listed is not enough to pass check_undeclared_prefixes: the packet must declare the
// prefix as well.
constexpr std::array<std::string_view, 42> KNOWN_PREFIXES = {
    "dc:",        "xmp:",       "xmpMM:",  "xmpRights:", "xmpTPg:",        "xmpDM:",       "xmpidq:",       "pdf:",
    "pdfaid:",    "pdfuaid:",   "pdfxid:", "pdfa:",      "pdfaExtension:", "pdfaSchema:",  "pdfaProperty:", "pdfaType:",
    "pdfaField:", "photoshop:", "tiff:",   "exif:",      "exifEX:",        "stRef:",       "stEvt:",        "stFnt:",
    "stDim:",     "stArea:",    "stVer:",  "stJob:",     "stMfs:",         "xmpG:",        "xmpBJ:",        "xmpNote:",
    "rdf:",       "xml:",       "xmlns:",  "x:",         "Iptc4xmpCore:",  "Iptc4xmpExt:", "plus:",         "crs:",
    "lr:",        "aux:",
};
// These are looked up before KNOWN_PREFIXES and need only a declaration to pass. Without one they
// are reported under a tag of their own.
constexpr std::array<std::string_view, 7> LEGACY_PREFIXES = {
    "xap:", "xapRights:", "xapMM:", "xapBJ:", "xapDM:", "xapTPg:", "xapidq:"};
// Each of these is read once through extract_nested_value, which gives a single value. A dc:date
// written as a list starts with markup and yields no element value there, so check_date_properties
// reads its items separately.
constexpr std::array<std::string_view, 9> DATE_PROPERTIES = {
    "xmp:CreateDate",   "xmp:ModifyDate", "xmp:MetadataDate", "photoshop:DateCreated", "dc:date",
    "pdf:CreationDate", "pdf:ModDate",    "xmpMM:CreateDate", "tiff:DateTime"};
// The second string of each pair is appended to the message as it stands, so it must read as a
// full remark.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> DEPRECATED = {{
    {"xmp:Identifier", "Use xmpMM:Identifier instead"},
    {"xmpMM:SaveID", "SaveID is deprecated"},
    {"xmpMM:LastURL", "LastURL is deprecated"},
    {"xmpMM:RenditionOf", "Use xmpMM:DerivedFrom instead"},
}};
// Names must match in full, case included. For example, pdf:Trapped is not in the list, so
// check_vocabularies reports it.
constexpr std::array<std::string_view, 3> PDF_PROPERTIES = {"pdf:Keywords", "pdf:Producer", "pdf:PDFVersion"};
constexpr std::array<std::string_view, 23> PHOTOSHOP_NAMES = {"photoshop:AncestorID",
                                                              "photoshop:AuthorsPosition",
                                                              "photoshop:CaptionWriter",
                                                              "photoshop:Category",
                                                              "photoshop:City",
                                                              "photoshop:ColorMode",
                                                              "photoshop:ColorProfile",
                                                              "photoshop:Country",
                                                              "photoshop:Credit",
                                                              "photoshop:DateCreated",
                                                              "photoshop:DocumentAncestors",
                                                              "photoshop:Headline",
                                                              "photoshop:History",
                                                              "photoshop:ICCProfile",
                                                              "photoshop:Instructions",
                                                              "photoshop:LegacyIPTCDigest",
                                                              "photoshop:SidecarForExtension",
                                                              "photoshop:Source",
                                                              "photoshop:State",
                                                              "photoshop:SupplementalCategories",
                                                              "photoshop:TextLayers",
                                                              "photoshop:TransmissionReference",
                                                              "photoshop:Urgency"};
constexpr std::array<std::string_view, 5> XMP_RIGHTS_NAMES = {
    "xmpRights:Certificate", "xmpRights:Marked", "xmpRights:Owner", "xmpRights:UsageTerms", "xmpRights:WebStatement"};
// The order matters: check_vocabularies passes only the first 2, 4 or 5 entries, depending on the
// part. A name inserted in the middle would shift which names each part allows.
constexpr std::array<std::string_view, 5> PDFAID_NAMES = {"pdfaid:part", "pdfaid:conformance", "pdfaid:amd",
                                                          "pdfaid:corr", "pdfaid:rev"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// These tests cover ASCII only and do not depend on the locale, so bytes of multi-byte UTF-8
// characters are never letters here.
constexpr bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }
// A dot or a non-ASCII byte ends a name under this test, although XML allows them in names:
// xmp:a.b is read as xmp:a.
constexpr bool is_local_byte(char c) { return is_alnum(c) || c == '-' || c == '_'; }

// "{}:" of every prefix an xmlns: declaration names.
std::set<std::string, std::less<>> declared_prefixes(std::string_view text) {
    // The transparent comparator lets callers look up a string_view without building a string
    // first.
    std::set<std::string, std::less<>> out;
    for (std::size_t at = xmp_scan::find(text, "xmlns:"); at != std::string_view::npos;
         at = xmp_scan::find(text, "xmlns:", at + 6)) {
        const std::size_t from = at + 6;
        const std::size_t eq = text.find('=', from);
        // The distance is measured before white space is trimmed, so padding counts toward the 39
        // bytes. A stretch that is too long drops only this occurrence, and the search goes on
        // just after its "xmlns:".
        if (eq == std::string_view::npos || eq - from > 39) continue;
        std::string_view prefix = text.substr(from, eq - from);
        // XML allows white space before the "=" of an attribute
        // (xmlns:xmpRights = "..." in TeX's pdfx packets): it is no part of
        // the prefix.
        while (!prefix.empty() &&
               (prefix.back() == ' ' || prefix.back() == '\t' || prefix.back() == '\n' || prefix.back() == '\r')) {
            prefix.remove_suffix(1);
        }
        if (!std::all_of(prefix.begin(), prefix.end(), is_local_byte)) continue;
        // The colon is added so that entries compare equal to the slices check_undeclared_prefixes
        // takes: a declaration of xmlns:dc is stored as "dc:".
        out.insert(std::string(prefix) + ":");
    }
    return out;
}

// Calls `visit(at)` for every position where a name could start in a tag:
// the byte after "<", or after a space while inside a tag.
template <class Visit>
void for_each_tag_name_start(std::string_view text, Visit&& visit) {
    bool inside = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            inside = true;
            // The position is passed on whatever byte stands there, so a visitor also gets the "/"
            // of a closing tag and the "?" or "!" of other markup and must reject them itself.
            if (i + 1 < text.size()) visit(i + 1);
        } else if (c == '>') {
            inside = false;
        } else if (c == ' ' && inside && i + 1 < text.size()) {
            visit(i + 1);
        }
    }
}

// Whether a name of the prefix may start at `at` for the vocabulary rules:
// at the text's start, after "<", or after a tab, line feed or space inside
// a start tag (`inside` tells).
bool name_position(std::string_view text, std::size_t at, bool inside) {
    // With no byte before it, a name at the very start is accepted. This test also keeps text[at -
    // 1] from reading before the text.
    if (at == 0) return true;
    const char before = text[at - 1];
    return before == '<' || ((before == ' ' || before == '\t' || before == '\n') && inside);
}

// Every occurrence of `prefix` with whether it stands where a tag holds a
// name; the inside-tag flag is kept along the text.
template <class Visit>
void for_each_prefixed_name(std::string_view text, std::string_view prefix, Visit&& visit) {
    bool inside = false;
    // The scan position is kept between occurrences, so each byte is looked at no more than once
    // for the flag, however many times the prefix occurs.
    std::size_t scanned = 0;
    for (std::size_t at = xmp_scan::find(text, prefix); at != std::string_view::npos;
         at = xmp_scan::find(text, prefix, at + prefix.size())) {
        // The scan stops just short of the occurrence, so the flag describes the text before it.
        // In an element's text such as "see pdf:Title", the last ">" has cleared the flag and the
        // space before the name does not count. In a closing tag the byte before the name is "/",
        // so it is not visited either.
        for (; scanned < at; ++scanned) {
            if (text[scanned] == '<')
                inside = true;
            else if (text[scanned] == '>')
                inside = false;
        }
        if (name_position(text, at, inside)) visit(at);
    }
}

// The names of the list the text holds as "<name>", "<name ", "<name/", or
// "name=" after a space, tab or line feed. Each prefix of the list is
// searched for once and every occurrence is looked at for the names of that
// prefix, instead of six searches of the whole text per name.
std::set<std::string_view> newer_names_used(std::string_view text) {
    // The views stored here are the names of the table, not slices of the packet, so the result
    // does not depend on the packet's lifetime.
    std::set<std::string_view> used;
    std::set<std::string_view> prefixes;
    // The + 1 keeps the colon in the prefix. Every name in the table must hold a colon: without
    // one, npos + 1 wraps to 0 and the prefix would be empty.
    for (const std::string_view name : NEWER_THAN_XMP_2004) prefixes.insert(name.substr(0, name.find(':') + 1));
    for (const std::string_view prefix : prefixes) {
        for (std::size_t at = xmp_scan::find(text, prefix); at != std::string_view::npos;
             at = xmp_scan::find(text, prefix, at + 1)) {
            if (at == 0) continue;
            const char before = text[at - 1];
            if (before != '<' && before != ' ' && before != '\t' && before != '\n') continue;
            for (const std::string_view name : NEWER_THAN_XMP_2004) {
                // Near the end of the text substr returns a shorter slice, which compares unequal,
                // so no separate length check is needed.
                if (!name.starts_with(prefix) || text.substr(at, name.size()) != name) continue;
                const std::size_t after_at = at + name.size();
                // A name that runs to the end of the text has no following byte to prove that it
                // ends there, so it is not counted.
                if (after_at >= text.size()) continue;
                const char after = text[after_at];
                // The byte after the name must end it, which keeps a listed name from matching the
                // start of a longer one. After "<" it has to look like an element, and after white
                // space like an attribute, with "=" directly behind the name.
                if ((before == '<' && (after == '>' || after == ' ' || after == '/')) ||
                    (before != '<' && after == '=')) {
                    used.insert(name);
                }
            }
        }
    }
    return used;
}

}  // namespace

// Takes every place where a name could start, cuts out the prefix up to the colon and tests it
// against the declarations of the whole packet. Where a declaration stands does not matter: one
// that comes later, or sits on another element, counts as well.
void check_undeclared_prefixes(PassState& state) {
    const std::string_view text = state.text;
    const auto declared = declared_prefixes(text);
    // Prefixes of extension schemas extend the known list for this packet only. An empty prefix is
    // left out, since it would otherwise add a lone ":".
    std::set<std::string, std::less<>> extension;
    for (const ExtensionSchema& schema : state.schemas) {
        if (!schema.prefix.empty()) extension.insert(schema.prefix + ":");
    }
    // Keyed by prefix, so a prefix used by twenty properties gives one finding, which names the
    // first of them.
    std::set<std::string, std::less<>> reported;
    for_each_tag_name_start(text, [&](std::size_t start) {
        // Drops closing tags, processing instructions and comments, whose first byte after "<" is
        // not a letter.
        if (!is_alpha(text[start])) return;
        const std::size_t colon = text.find(':', start);
        // The next colon may belong to something else, such as an attribute's value. For
        // lang="a:b" the slice is lang="a: and the test for letters and digits below rejects it.
        // The limit of 29 bytes drops distant colons before that test.
        if (colon == std::string_view::npos || colon - start > 29) return;
        const std::string_view prefix = text.substr(start, colon + 1 - start);
        // The range stops one short of the end because the slice's last byte is the colon itself.
        // XML reserves xml and xmlns, which need no declaration, so neither is ever reported.
        if (prefix == "xmlns:" || !std::all_of(prefix.begin(), prefix.end() - 1, is_alnum) ||
            reported.contains(prefix) || prefix == "xml:") {
            return;
        }
        // The local part is read only for the message; the decision rests on the prefix alone.
        std::size_t end = colon + 1;
        while (end < text.size() && is_local_byte(text[end])) ++end;
        const std::string_view qualified = text.substr(start, end - start);
        std::string_view tag;
        if (among(LEGACY_PREFIXES, prefix)) {
            if (declared.contains(prefix)) return;
            tag = state.by_part("6.7.9.2", "6.6.2.3.1", "6.5.2");
        } else {
            const bool known = among(KNOWN_PREFIXES, prefix) || extension.contains(prefix);
            // Both conditions are needed. A prefix that the packet declares but that neither the
            // table nor an extension schema lists is still reported.
            if (known && declared.contains(prefix)) return;
            tag = state.by_part("6.7.9.1", "6.6.2.3.1", "6.5.2");
        }
        error(state.issues, tag,
              folivane_support::text::coded(
                  "xmp-undeclared-prefix", "XMP property '{}' uses undeclared namespace prefix '{}'",
                  folivane_support::text::param("property", qualified),
                  folivane_support::text::param("prefix", prefix.substr(0, prefix.size() - 1))));
        // The set stores its own copy with the colon, the form that the test at the top of the
        // visitor looks up; only the message gets the prefix without it.
        reported.emplace(prefix);
    });
}

void check_date_properties(PassState& state) {
    const std::string_view text = state.text;
    const std::string_view tag = state.by_part("6.7.9", "6.6.2.3.1", "6.5.2");
    for (const std::string_view property : DATE_PROPERTIES) {
        // An attribute with an empty value arrives here as an empty string, not as a missing
        // value, so it is put to the date test as well.
        if (const auto value = extract_nested_value(text, property); value && !is_valid_iso8601(*value)) {
            error(state.issues, tag,
                  fmt::format("XMP date property '{}' value '{}' is not valid ISO 8601 format", property, *value));
        }
    }
    // Handles the list form of dc:date. Only the first element whose start tag has no attributes
    // is read; the 9 used below is the length of that tag.
    const std::size_t open = xmp_scan::find(text, "<dc:date>");
    if (open == std::string_view::npos) return;
    const std::size_t close = xmp_scan::find(text, "</dc:date>", open + 9);
    if (close == std::string_view::npos) return;
    const std::string_view stretch = text.substr(open + 9, close - open - 9);
    for (const std::string_view raw : check::find_xml_element_values(stretch, "<rdf:li>", "</rdf:li>")) {
        const std::string_view item = text_rules::trim_unicode_ws(raw);
        // Empty items and items that begin with nested markup are passed over, not reported as bad
        // dates.
        if (item.empty() || item[0] == '<') continue;
        if (!is_valid_iso8601(item)) {
            error(state.issues, tag,
                  fmt::format("XMP dc:date seq item '{}' is not valid ISO 8601 date", cut_utf8(item, 60)));
            // One bad item is enough: later items of the list are not reported.
            return;
        }
    }
}

void check_deprecated_properties(PassState& state) {
    const std::string_view text = state.text;
    for (const auto& [name, hint] : DEPRECATED) {
        // The closing ">" and the =" are part of the patterns, so a longer name that begins with a
        // listed one does not match. Each property gives at most one finding, even when it occurs
        // several times or in both forms.
        const std::string element = "<" + std::string(name) + ">";
        const std::string attribute = std::string(name) + "=\"";
        if (xmp_scan::find(text, element) != std::string_view::npos ||
            xmp_scan::find(text, attribute) != std::string_view::npos) {
            error(state.issues, state.by_part("6.7.11", "6.7.2", "6.5.2"),
                  fmt::format("Deprecated XMP property '{}' found. {}", name, hint));
        }
    }
}

// The pdf: and xmp: names are judged here, each against its own list of what is predefined. The
// photoshop:, xmpRights: and pdfaid: names go to check_closed_namespace_properties, and last come
// the names newer than XMP 2004.
void check_vocabularies(PassState& state) {
    const std::string_view text = state.text;
    const std::string_view tag = state.by_part("6.7.9.2", "6.6.2.3.1", "6.5.2");
    // pdf: names run to white space, "/", "=" or ">".
    if (text.size() >= 5) {
        // Each schema has its own set, so a name is reported once however often the packet uses
        // it.
        std::set<std::string, std::less<>> reported;
        for_each_prefixed_name(text, "pdf:", [&](std::size_t at) {
            std::size_t end = at;
            while (end < text.size() && std::string_view("\t\n\r /=>").find(text[end]) == std::string_view::npos) ++end;
            const std::string_view name = text.substr(at, end - at);
            if (among(PDF_PROPERTIES, name) || reported.contains(name)) return;
            error(state.issues, tag,
                  folivane_support::text::coded("xmp-property-not-predefined",
                                                "XMP property '{}' is not defined in the predefined {} schema",
                                                folivane_support::text::param("property", name),
                                                folivane_support::text::param("schema", "pdf:")));
            reported.emplace(name);
        });
    }
    {
        std::set<std::string, std::less<>> reported;
        for_each_prefixed_name(text, "xmp:", [&](std::size_t at) {
            // Starts behind the four bytes of "xmp:". A further colon is taken as part of the
            // name, so xmp:a:b is looked up and reported whole instead of passing as xmp:a.
            std::size_t end = at + 4;
            while (end < text.size() && (is_local_byte(text[end]) || text[end] == ':')) ++end;
            const std::string_view name = text.substr(at, end - at);
            // A bare "xmp:" with no local name is not a property. What counts as predefined comes
            // from predefined_prop_kind, the lookup that also drives the value checks, so a
            // property added there is accepted here too.
            if (name == "xmp:" || name.find("xmlns") != std::string_view::npos || reported.contains(name) ||
                predefined_prop_kind(name)) {
                return;
            }
            error(state.issues, tag,
                  folivane_support::text::coded("xmp-property-not-predefined",
                                                "XMP property '{}' is not defined in the predefined {} schema",
                                                folivane_support::text::param("property", name),
                                                folivane_support::text::param("schema", "xmp:")));
            reported.emplace(name);
        });
    }
    check_closed_namespace_properties(text, state.schemas, "photoshop:", PHOTOSHOP_NAMES,
                                      closed_namespace_tag(state.part), state.issues);
    check_closed_namespace_properties(text, state.schemas, "xmpRights:", XMP_RIGHTS_NAMES,
                                      closed_namespace_tag(state.part), state.issues);
    // Part 1 allows only pdfaid:part and pdfaid:conformance; part 4 allows all five names, and
    // other parts allow the first four, which leaves out pdfaid:rev.
    const std::size_t pdfaid_allowed = state.part == 1 ? 2 : state.part == 4 ? 5 : 4;
    check_closed_namespace_properties(text, state.schemas,
                                      "pdfaid:", std::span<const std::string_view>(PDFAID_NAMES.data(), pdfaid_allowed),
                                      "6.7.9", state.issues);
    // Properties newer than XMP 2004, unless the packet declares them.
    std::set<std::string, std::less<>> declared;
    // Keys are built as prefix, colon and name, the way the table writes them. Only the property
    // itself being declared excuses it; a schema that declares other properties under the same
    // prefix does not.
    for (const ExtensionSchema& schema : state.schemas) {
        for (const ExtensionProperty& property : schema.properties)
            declared.insert(schema.prefix + ":" + property.name);
    }
    // The packet is searched once for all names, and the loop then follows the table, so findings
    // come in table order with at most one per name.
    const auto used = newer_names_used(text);
    for (const std::string_view name : NEWER_THAN_XMP_2004) {
        if (!declared.contains(name) && used.contains(name)) {
            error(state.issues, tag,
                  fmt::format("XMP property '{}' is not predefined in XMP 2004 and not declared in an extension schema",
                              name));
        }
    }
}

// Reads findings that are already in state.issues, so it has to run after the checks whose
// findings it sums up. Entries before prefix_mark are not looked at.
void check_part1_namespaces(PassState& state) {
    if (!state.part1()) return;
    constexpr std::string_view SUMMARY = "XMP namespace violations affect PDF/A identification schema reliability";
    bool summary = false, touches = false;
    for (std::size_t i = state.prefix_mark; i < state.issues.size(); ++i) {
        const ComplianceIssue& issue = state.issues[i];
        // Any finding under this rule stands in for the summary, whichever check made it, and
        // keeps a second one from being added below.
        if (issue.rule == "6.7.11") summary = true;
        if (issue.rule.starts_with("6.7.9") &&
            (issue.message.find("pdfaid") != std::string::npos || issue.message.find("'dc'") != std::string::npos)) {
            touches = true;
        }
    }
    // Added after the loop, not inside it, because a new finding may move the list's storage while
    // the loop still holds a reference into it.
    if (!summary && touches) error(state.issues, "6.7.11", SUMMARY);
    // The bare lang test does not depend on the scan above, and its findings come too late to
    // influence the two flags.
    if (state.text.find("<rdf:li") != std::string::npos && rdf_li_has_bare_lang(state.text)) {
        error(state.issues, "6.7.9",
              "rdf:li uses bare 'lang' attribute instead of 'xml:lang' (unregistered attribute namespace)");
        error(state.issues, "6.7.11", SUMMARY);
    }
}

}  // namespace pdf_compliance::xmp
