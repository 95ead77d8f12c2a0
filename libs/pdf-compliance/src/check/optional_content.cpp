/*
 * Judges the catalog's optional content settings and appends an issue for each broken rule.
 * PDF/A-1 rejects their mere presence; for other parts the checks run over the usage entries, the
 * groups, the default configuration and the alternative configurations in turn, none stopping the
 * next.
 */
#include "pdf_compliance/check/optional_content.hpp"

#include <fmt/format.h>

#include <set>
#include <string>

#include "check/catalog.hpp"
#include "check/walks.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;
using pdf_syntax::object::name::Name;

std::string_view optional_content_tag(std::uint8_t part) { return part == 4 ? "6.10" : "6.6.4"; }

// The bytes a configuration is known by: a string's or a name's as they
// are, any other value as the object model writes it.
std::string name_bytes(const Object& name) {
    // A string and a name with the same bytes give the same key, so (Print) and /Print count as
    // duplicates.
    if (const auto* s = name.as_string()) {
        const auto bytes = s->as_bytes();
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
    if (const auto* n = name.as_name()) return std::string(n->view());
    return name.debug_string();
}

}  // namespace

void check_optional_content(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return;
    const auto properties = catalog->get<Dict>("OCProperties");
    if (!properties) return;
    // One issue settles part 1: the details below are not examined once the entry itself is
    // forbidden.
    if (part == 1) {
        error(issues, "6.1.13-ocprops", "Optional content (OCProperties) forbidden in PDF/A-1");
        return;
    }
    const std::string_view tag = optional_content_tag(part);
    walk_dict_array(*properties, "AS", [&](const Dict& usage) {
        const auto event = usage.get<Name>("Event");
        if (event && (event->view() == "Print" || event->view() == "Export")) {
            error(issues, tag,
                  fmt::format("OCProperties /AS entry uses forbidden event '{}' (only 'View' allowed)", event->view()));
        }
    });
    // Counts the dictionaries visited, from 0, so that the message can tell which group lacks its
    // name.
    std::size_t group = 0;
    walk_dict_array(*properties, "OCGs", [&](const Dict& ocg) {
        // Asking for a plain Object accepts a value of whatever type; only absence is an error
        // here.
        if (!ocg.get<Object>("Name"))
            error(issues, tag, fmt::format("OCG dictionary {} missing required /Name entry", group));
        ++group;
    });
    if (const auto d = properties->get<Dict>("D")) {
        if (!d->get<Object>("Name")) error(issues, tag, "Default OCG configuration dictionary missing /Name entry");
        // An absent /BaseState, or one that is not a name, passes.
        if (const auto base = d->get<Name>("BaseState"); base && base->view() == "Unchanged") {
            error(issues, tag, "Default OCG configuration /BaseState must not be /Unchanged");
        }
    }
    // The names seen so far, as bytes; /D's name is not among them.
    std::set<std::string, std::less<>> names;
    std::size_t config = 0;
    walk_dict_array(*properties, "Configs", [&](const Dict& configuration) {
        // The number is taken before the early return, so a configuration without a name still
        // uses one up and later messages keep their count.
        const std::size_t index = config++;
        const auto name = configuration.get<Object>("Name");
        if (!name) {
            error(issues, tag, fmt::format("OCG configuration {} missing /Name entry", index));
            return;
        }
        std::string bytes = name_bytes(*name);
        // The first holder of a name passes and each repeat is reported: three configurations
        // sharing one name give two issues.
        if (names.contains(bytes)) {
            // The comparison uses the exact bytes; only the message gets the text made printable,
            // since a name need not be UTF-8.
            error(issues, tag,
                  fmt::format("OCG Configs[{}] /Name '{}' is a duplicate (names must be unique)", index,
                              folivane_support::text::lossy_utf8(bytes)));
        } else {
            names.insert(std::move(bytes));
        }
    });
}

}  // namespace pdf_compliance::check
