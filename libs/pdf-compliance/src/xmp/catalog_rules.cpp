/*
 * Checks the document catalog, and the pages, file specifications, form fields and role map of the
 * document, against rules that depend on the PDF/A part and level. check_catalog_rules is the
 * entry point: it picks the rule groups that apply and the helpers append what they find to the
 * caller's issue list. Nothing is returned or thrown away, so issues already in the list stay. A
 * document whose catalog cannot be had adds no issue here.
 */
#include "xmp/catalog_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>

#include "check/catalog.hpp"
#include "check/walks.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/xmp/field_aa.hpp"
#include "pdf_compliance/xmp/text.hpp"

namespace pdf_compliance::xmp {

namespace {

using check::error;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;
using pdf_syntax::object::name::Name;
using Issues = std::vector<ComplianceIssue>;

struct Tags {
    std::string_view optional_content, presentation, requirements;
};

// The same three subjects sit one clause later at part 4. Part 1 would get the second set too, but
// the caller uses these tags for the other parts alone.
Tags tags_of(std::uint8_t part) {
    if (part == 4) return {"6.10", "6.11", "6.12"};
    return {"6.9", "6.10", "6.11"};
}

// Copies the bytes unchecked and undecoded; fit for comparing, not for messages.
std::string bytes_text(pdf_syntax::Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Rows 1 to 4: /AS in the configurations, groups missing from /D /Order
// (in /OCGs order), and at part 4 configuration names given twice.
void optional_content_rules(const Dict& catalog, std::uint8_t part, std::string_view tag, Issues& issues) {
    const auto properties = catalog.get<Dict>("OCProperties");
    if (!properties) return;
    const auto d = properties->get<Dict>("D");
    if (d && d->contains_key("AS")) error(issues, tag, "OCProperties default config (/D) must not have /AS entry");
    std::size_t index = 0;
    check::walk_dict_array(*properties, "Configs", [&](const Dict& config) {
        if (config.contains_key("AS")) {
            error(issues, tag, fmt::format("OCProperties alternate config {} must not have /AS entry", index));
        }
        // Counts configurations with and without /AS, so the number in the message is the
        // zero-based position among those visited.
        ++index;
    });
    // Without a default configuration or its /Order there is nothing to compare the groups with,
    // and the rule is passed over.
    if (const auto order = d ? d->get<Array>("Order") : std::nullopt) {
        // The groups as written, in array order: references only.
        std::vector<pdf_syntax::object::ObjRef> groups;
        if (const auto ocgs = properties->get<Array>("OCGs")) {
            // Read from the array's own bytes, because the comparison needs the references
            // themselves and not the objects they lead to. An unreadable element ends the list,
            // and the groups found so far are still checked.
            pdf_syntax::byte_reader::Reader reader(ocgs->data());
            while (true) {
                reader.skip_white_spaces_and_comments();
                // Tested after the skip, so that trailing white space or a comment does not count
                // as one more element.
                if (reader.at_end()) break;
                auto element = pdf_syntax::object::MaybeRef<Object>::read(reader, ocgs->ctx());
                if (!element) break;
                if (const auto reference = element->as_ref()) groups.push_back(*reference);
            }
        }
        if (!groups.empty()) {
            ObjRefSet listed;
            collect_order_refs(*order, listed);
            for (const auto& group : groups) {
                if (!listed.contains(group)) {
                    error(issues, tag, fmt::format("OCG {} not referenced in OCProperties/D/Order", group.obj_number));
                }
            }
        }
    }
    if (part != 4) return;
    std::set<std::string, std::less<>> names;
    const auto seen_twice = [&](const Dict& config) {
        const auto name = config.get<pdf_syntax::object::string::String>("Name");
        // A configuration without /Name is no repeat, however many there are. Names compare byte
        // by byte, so the same text in two encodings counts as two names.
        return name && !names.insert(bytes_text(name->as_bytes())).second;
    };
    // The default configuration goes first and puts its name in the set, so an alternate one that
    // shares it is found as well.
    bool repeated = d && seen_twice(*d);
    check::walk_dict_array(*properties, "Configs", [&](const Dict& config) {
        // Once a repeat is found no further name is looked at, and a single issue is reported
        // however many there are.
        if (!repeated) repeated = seen_twice(config);
        return !repeated;
    });
    if (repeated)
        error(issues, "6.10", "OC configuration /Name values must be unique across all config dicts (§6.10 T2)");
}

bool is_filespec(const Dict& dict) {
    const auto type = dict.get<Name>("Type");
    if (!type) return false;
    const std::string_view t = type->view();
    // The length test must come first: std::equal reads as many characters from the literal as the
    // type has. The casts keep bytes above 0x7F valid for tolower.
    return t.size() == 8 && std::equal(t.begin(), t.end(), "Filespec", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Present and not null, its reference resolved.
bool has_value(const Dict& dict, std::string_view key) {
    const auto value = dict.get<Object>(key);
    return value && !value->is_null();
}

// Rows 7 to 9 on one object.
void embedded_file_rules(const Object& object, Issues& issues) {
    const Dict* dict = object.as_dict();
    // A dictionary with /EF but no /Type of Filespec is not looked at.
    if (dict == nullptr || !dict->contains_key("EF") || !is_filespec(*dict)) return;
    if (!has_value(*dict, "F")) error(issues, "6.8", "Embedded file specification missing /F key (§6.8 T2)");
    if (!has_value(*dict, "UF")) error(issues, "6.8", "Embedded file specification missing /UF key (§6.8 T2)");
    const auto ef = dict->get<Dict>("EF");
    if (!ef) return;
    // Looks at the stream under /F of the /EF dictionary; if there is none, no issue is raised
    // about the subtype.
    if (const auto file = ef->get<Stream>("F"); file && !file->dict().get<Name>("Subtype")) {
        error(issues, "6.8", "Embedded file stream missing /Subtype (MIME type) (§6.8 T1)");
    }
}

// The standard structure types of PDF 1.7. A role map entry that maps one
// of them to itself changes nothing (LibreOffice writes /Document
// /Document and the like for every type it uses), so only a non-standard
// type mapped to itself, which never reaches a standard one, is reported.
constexpr std::array<std::string_view, 49> STANDARD_STRUCTURE_TYPES = {
    "Document",  "Part",    "Art",   "Sect",    "Div",       "BlockQuote", "Caption", "TOC",     "TOCI",  "Index",
    "NonStruct", "Private", "P",     "H",       "H1",        "H2",         "H3",      "H4",      "H5",    "H6",
    "L",         "LI",      "Lbl",   "LBody",   "Table",     "TR",         "TH",      "TD",      "THead", "TBody",
    "TFoot",     "Span",    "Quote", "Note",    "Reference", "BibEntry",   "Code",    "Link",    "Annot", "Ruby",
    "RB",        "RT",      "RP",    "Warichu", "WT",        "WP",         "Figure",  "Formula", "Form"};

bool is_standard_structure_type(std::string_view role) {
    return std::find(STANDARD_STRUCTURE_TYPES.begin(), STANDARD_STRUCTURE_TYPES.end(), role) !=
           STANDARD_STRUCTURE_TYPES.end();
}

// Rows 15 and 16: the role map's name values as written, walked from
// each key in ascending byte order.
void role_map_rules(const Dict& catalog, std::uint8_t part, Issues& issues) {
    const auto tree = catalog.get<Dict>("StructTreeRoot");
    if (!tree) return;
    const auto role_map = tree->get<Dict>("RoleMap");
    if (!role_map) return;
    // std::less<> lets the walk look up string views without building a string for each step.
    std::map<std::string, std::string, std::less<>> map;
    auto entries = role_map->entries();
    while (auto entry = entries.next()) {
        const auto* direct = entry->second.as_direct();
        // Values given by reference, and values that are not names, are left out of the walk.
        if (direct == nullptr || direct->as_name() == nullptr) continue;
        map.emplace(std::string(entry->first.view()), std::string(direct->as_name()->view()));
    }
    const std::string_view tag = part == 1 ? "6.8.3.4" : "6.7.3.4";
    for (const auto& [key, first_target] : map) {
        // Holds views into the keys and values of the map, which must therefore not change during
        // the walk.
        std::set<std::string_view> visited;
        std::string_view role = key;
        while (true) {
            // One walk per key, so a cycle is reported for each key that leads into it: with A to
            // B, B to A and C to A, the walks from A, B and C each report one, naming A, B and A.
            if (!visited.insert(role).second) {
                error(issues, tag,
                      fmt::format("RoleMap contains a cycle involving role '{}'",
                                  folivane_support::text::lossy_utf8(role)));
                break;
            }
            const auto it = map.find(role);
            // A role without an entry of its own ends the chain with no issue.
            if (it == map.end()) break;
            // Must be handled before the role is visited again, or /Document mapped to /Document
            // would be reported as a cycle. At parts other than 1 a self-mapping just ends the
            // walk.
            if (it->second == role) {
                if (part == 1 && !is_standard_structure_type(role)) {
                    error(issues, "6.8.3.4",
                          fmt::format("RoleMap contains a self-referencing cycle for role '{}'",
                                      folivane_support::text::lossy_utf8(role)));
                }
                break;
            }
            role = it->second;
        }
    }
}

}  // namespace

void check_catalog_rules(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, const check::ObjectCache& cache,
                         Issues& issues) {
    const auto catalog = check::catalog_of(pdf);
    if (!catalog) return;
    const std::uint8_t part = level.part();
    const Tags tags = tags_of(part);
    // Part 1 skips this whole block and goes on with the tagging rules below.
    if (part != 1) {
        optional_content_rules(*catalog, part, tags.optional_content, issues);
        if (const auto names = catalog->get<Dict>("Names"); names && names->contains_key("AlternatePresentations")) {
            error(issues, tags.presentation, "Names dictionary must not contain AlternatePresentations");
        }
        const auto& pages = pdf.pages().pages();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (pages[i].raw().contains_key("PresSteps")) {
                // Messages count pages from one, the index from zero.
                error(issues, tags.presentation, fmt::format("Page {} has forbidden /PresSteps entry", i + 1));
            }
        }
        if (level == PdfALevel::A2a || level == PdfALevel::A2b || level == PdfALevel::A2u) {
            // An incomplete cache could lack some file specifications, so the objects are then
            // walked through the cross-reference table instead.
            if (cache.complete()) {
                for (const Object& object : cache) embedded_file_rules(object, issues);
            } else {
                auto walk = pdf.xref().objects();
                while (auto object = walk.next()) embedded_file_rules(*object, issues);
            }
        }
        if (catalog->contains_key("Requirements")) {
            error(issues, tags.requirements, "Document catalog must not contain /Requirements entry");
        }
        if (part == 2 || part == 3) {
            for (std::size_t i = 0; i < pages.size(); ++i) {
                check::walk_dict_array(pages[i].raw(), "Annots", [&](const Dict& annot) {
                    const auto subtype = annot.get<Name>("Subtype");
                    if (subtype && subtype->view() == "Widget" && annot.contains_key("AA")) {
                        error(issues, "6.6.2",
                              fmt::format("Widget annotation on page {} has forbidden /AA entry (§6.6.2)", i + 1));
                    }
                });
            }
            if (const auto form = catalog->get<Dict>("AcroForm")) {
                // Form fields are gone through separately from the page annotations above,
                // starting at depth zero.
                if (const auto fields = form->get<Array>("Fields")) check_field_aa_recursive(*fields, issues, 0);
            }
        }
    }
    const auto mark_info = catalog->get<Dict>("MarkInfo");
    // A missing /MarkInfo, a missing /Marked and a value other than the boolean true all count as
    // not marked.
    const bool marked =
        mark_info && mark_info->get<Object>("Marked") && mark_info->get<Object>("Marked")->as_bool() == true;
    if (level == PdfALevel::A2a || level == PdfALevel::A3a) {
        if (!marked) error(issues, "6.7.2.2", "MarkInfo/Marked must be true for PDF/A tagged conformance (§6.7.2.2)");
    }
    // Applies to every conformance of parts 2 and 3: an A2b document marked as tagged but without
    // a tree is reported. An unmarked A2a document without one gets just the issue above.
    if ((part == 2 || part == 3) && marked && !catalog->get<Dict>("StructTreeRoot")) {
        error(issues, "6.7.3.3", "MarkInfo/Marked is true but Catalog has no StructTreeRoot (§6.7.3.3)");
    }
    // Does not depend on /Marked: at A1a the tree is required either way.
    if (level == PdfALevel::A1a && !catalog->get<Dict>("StructTreeRoot")) {
        error(issues, "6.8.3.3", "StructTreeRoot is required for PDF/A tagged conformance (§6.8.3.3)");
    }
    // Runs for every part and level, and returns at once when there is no structure tree or role
    // map.
    role_map_rules(*catalog, part, issues);
}

}  // namespace pdf_compliance::xmp
