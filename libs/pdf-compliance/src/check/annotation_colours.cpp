/*
 * Compares the entry counts of annotation /C and /IC arrays with the number of components in the
 * output intent's profile. For each page it fetches that number from one shared PageOutputIntents
 * object, then walks the page's /Annots and tests both keys of each annotation. Part 1 without a
 * three-component intent has a stricter branch; otherwise accepted() decides from the two counts.
 * Findings are appended to the caller's list with a one-based page number.
 */
#include "pdf_compliance/check/annotation_colours.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "folivane_support/text.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;

constexpr std::string_view ANNOTATION_COLOUR_TAG = "6.5.3";

// Tells whether an array of count entries suits a profile with the given number of components. An
// empty array passes even with no intent, so that test comes first. One entry fits a profile of 1,
// 3 or 4 components. Otherwise the counts must match: 3 entries pass with 3 components but fail
// with 4.
bool accepted(std::size_t count, std::optional<std::uint32_t> components) {
    if (count == 0) return true;
    if (!components) return false;
    switch (*components) {
        case 4:
            return count == 1 || count == 4;
        case 3:
            return count == 1 || count == 3;
        case 1:
            return count == 1;
        default:
            return false;
    }
}

// The entries of the array as written, references unresolved, up to the
// first that cannot be read.
std::size_t entries(const Array& array) {
    std::size_t count = 0;
    auto it = array.raw_iter();
    while (it.next()) ++count;
    return count;
}

// The text goes into a message, so name bytes that are not valid UTF-8 are replaced by a question
// mark.
std::string subtype_of(const Dict& annotation) {
    const auto subtype = annotation.get<Name>("Subtype");
    if (!subtype) return "unknown";
    return folivane_support::text::is_valid_utf8(subtype->view()) ? std::string(subtype->view()) : std::string("?");
}

}  // namespace

void check_annotation_color_arrays(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                   std::vector<ComplianceIssue>& issues) {
    // At part 4 a page's own output intent is the one its annotations meet.
    const PageOutputIntents intents(pdf, part);
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        // Counted before the /Annots test, so a page without annotations still takes its number.
        ++number;
        const std::optional<std::uint32_t> components = intents.profile_components(page);
        // ISO 19005-1 6.5.3 allows the colour arrays only when the output
        // intent is RGB; later parts take any array the intent can render.
        const bool rgb_only = part == 1 && components != 3u;
        const auto annots = page.raw().get<Array>("Annots");
        if (!annots) continue;
        auto it = annots->iter<Dict>();
        while (const auto annotation = it.next()) {
            for (const std::string_view key : {"C", "IC"}) {
                const auto array = annotation->get<Array>(key);
                if (!array) continue;
                // Counting raw entries means a reference counts as one entry and its target is not
                // looked up.
                const std::size_t count = entries(*array);
                if (rgb_only) {
                    if (count == 0) continue;
                    error_at(issues, ANNOTATION_COLOUR_TAG,
                             folivane_support::text::coded(
                                 "annotation-colour-needs-rgb",
                                 "Annotation {} /{} colour array requires an RGB OutputIntent in PDF/A-1",
                                 folivane_support::text::param("type", subtype_of(*annotation)),
                                 folivane_support::text::param("key", key)),
                             fmt::format("page {}", number));
                    // Ends this key's work, so one array gives at most one finding; /IC is still
                    // tested after /C fails.
                    continue;
                }
                if (accepted(count, components)) continue;
                // The components are dereferenced only in the branch where they are known; the
                // other message has fixed wording in place of the number.
                error_at(
                    issues, ANNOTATION_COLOUR_TAG,
                    components
                        ? folivane_support::text::coded("annotation-colour-components",
                                                        "{} annotation /{} has {}-component color array "
                                                        "incompatible with OutputIntent ({} components)",
                                                        folivane_support::text::param("type", subtype_of(*annotation)),
                                                        folivane_support::text::param("key", key),
                                                        folivane_support::text::param("size", count),
                                                        folivane_support::text::param("expected", *components))
                        : folivane_support::text::coded("annotation-colour-no-output-intent",
                                                        "{} annotation /{} has {}-component color array "
                                                        "incompatible with OutputIntent (none components)",
                                                        folivane_support::text::param("type", subtype_of(*annotation)),
                                                        folivane_support::text::param("key", key),
                                                        folivane_support::text::param("size", count)),
                    fmt::format("page {}", number));
            }
        }
    }
}

}  // namespace pdf_compliance::check
