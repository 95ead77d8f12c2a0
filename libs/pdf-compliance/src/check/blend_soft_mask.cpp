/*
 * Tests the transparency features of a document's pages against the PDF/A part asked for: blend
 * modes and soft masks in graphics states and, for part 1, /SMask keys on XObjects. Both checks
 * walk the pages in order, read the page's own resources and append what they find to the caller's
 * issue list. For part 1 the soft mask check also descends into form XObjects, with one set of
 * visited forms kept across the pages. An entry that is absent or of another type is mostly passed
 * over; only a soft mask dictionary is reported for what it lacks.
 */
#include "pdf_compliance/check/blend_soft_mask.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>

#include "check/colour_walk.hpp"
#include "check/drawn_forms.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

// Names are compared exactly, case included. The size is spelled out, so removing a name without
// lowering 17 would leave an empty entry, and an empty blend mode name would then pass.
constexpr std::array<std::string_view, 17> STANDARD_BLEND_MODES = {
    "Normal",    "Compatible", "Multiply",   "Screen",    "Overlay", "Darken",     "Lighten", "ColorDodge", "ColorBurn",
    "HardLight", "SoftLight",  "Difference", "Exclusion", "Hue",     "Saturation", "Color",   "Luminosity"};

std::string_view transparency_tag(std::uint8_t part) { return part == 1 ? "6.4" : part == 4 ? "6.2.9" : "6.2.10"; }

// The page's own resource dictionary `category`.
std::optional<Dict> own_resources(const pdf_syntax::page::Page& page, std::string_view category) {
    // A page without its own /Resources and one without the category both give none, so callers
    // need a single test.
    const auto resources = page.raw().get<Dict>("Resources");
    return resources ? resources->get<Dict>(category) : std::nullopt;
}

// XObjects with /SMask inside the forms of `xobjects`, down through each
// form's own XObject resources, each form once: the images of an included
// figure sit in the form that draws it, not in the page's resources.
void nested_soft_masks(const Dict& xobjects, std::string_view tag, const std::string& location,
                       std::set<ObjectIdentifier>& visited, std::uint32_t depth, std::vector<ComplianceIssue>& issues) {
    // The page's XObjects are depth 0. The bound also ends a chain of forms that have no object
    // identifier, which the visited set cannot hold.
    if (depth > MAX_FORM_DEPTH) return;
    for (const Name& name : keys_of(xobjects)) {
        const auto form = xobjects.get<Stream>(name);
        const auto subtype = form ? form->dict().get<Name>("Subtype") : std::nullopt;
        // Images stop here; their own /SMask was already tested by whoever listed them, the page
        // loop or the level above.
        if (!subtype || subtype->view() != "Form") continue;
        // The insert fails for a form met before, which breaks cycles and means that a form shared
        // by several pages is reported for the first of them.
        if (const auto id = form->dict().ctx().current_object(); id && !visited.insert(*id).second) continue;
        const auto resources = form->dict().get<Dict>("Resources");
        const auto inner = resources ? resources->get<Dict>("XObject") : std::nullopt;
        if (!inner) continue;
        for (const Name& inner_name : keys_of(*inner)) {
            const auto stream = inner->get<Stream>(inner_name);
            if (stream && stream->dict().contains_key("SMask")) {
                error_at(issues, tag,
                         fmt::format("XObject '{}' inside form '{}' contains forbidden /SMask key", text_of(inner_name),
                                     text_of(name)),
                         location);
            }
        }
        // With form A on the page, form B in A and a masked image C in B, depth 0 tests B and
        // depth 1 finds C, so the message names B, the direct parent, and not A.
        nested_soft_masks(*inner, tag, location, visited, depth + 1, issues);
    }
}

}  // namespace

void check_blending_modes(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    const std::string_view tag = transparency_tag(part);
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        // Counted before any page is skipped, so that the location stays the page's position in
        // the document, from 1.
        ++number;
        const auto states = own_resources(page, "ExtGState");
        if (!states) continue;
        for (const Name& name : keys_of(*states)) {
            const auto gs = states->get<Dict>(name);
            const auto mode = gs ? gs->get<Name>("BM") : std::nullopt;
            if (!mode) continue;
            const std::string_view bm = mode->view();
            const std::string location = fmt::format("page {}", number);
            if (part == 1) {
                // Part 1 is stricter than the list: Multiply is reported here but passes under the
                // other parts.
                if (bm != "Normal" && bm != "Compatible") {
                    error_at(issues, tag,
                             folivane_support::text::coded("page-blend-mode",
                                                           "ExtGState {} BM={} (only Normal/Compatible in PDF/A-1)",
                                                           folivane_support::text::param("state", text_of(name)),
                                                           folivane_support::text::param("mode", text_of(*mode))),
                             location);
                }
            } else if (std::ranges::find(STANDARD_BLEND_MODES, bm) == STANDARD_BLEND_MODES.end()) {
                error_at(issues, tag,
                         fmt::format("ExtGState {} uses non-standard blend mode '{}'", text_of(name), text_of(*mode)),
                         location);
            }
        }
    }
}

void check_soft_mask_structure(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues) {
    const std::string_view tag = transparency_tag(part);
    std::size_t number = 0;
    // Declared outside the page loop so that forms shared between pages are walked once.
    std::set<ObjectIdentifier> forms_seen;
    for (const auto& page : pdf.pages()) {
        ++number;
        const std::string location = fmt::format("page {}", number);
        // PDF/A-1 forbids transparency, and with it an XObject's soft mask;
        // the later parts allow it.
        if (part == 1) {
            // Pages without XObjects skip just this block; their graphics states are still tested
            // below.
            if (const auto xobjects = own_resources(page, "XObject")) {
                for (const Name& name : keys_of(*xobjects)) {
                    const auto stream = xobjects->get<Stream>(name);
                    if (stream && stream->dict().contains_key("SMask")) {
                        error_at(issues, tag, fmt::format("XObject '{}' contains forbidden /SMask key", text_of(name)),
                                 location);
                    }
                }
                nested_soft_masks(*xobjects, tag, location, forms_seen, 0, issues);
            }
        }
        const auto states = own_resources(page, "ExtGState");
        if (!states) continue;
        for (const Name& name : keys_of(*states)) {
            const auto gs = states->get<Dict>(name);
            // Asking for a dictionary leaves out the name /None, which switches masking off and
            // has no structure to test.
            const auto mask = gs ? gs->get<Dict>("SMask") : std::nullopt;
            if (!mask) continue;
            const std::string gs_name = text_of(name);
            if (const auto s = mask->get<Name>("S")) {
                if (s->view() != "Alpha" && s->view() != "Luminosity") {
                    error_at(
                        issues, tag,
                        fmt::format("ExtGState {} SMask /S={} (must be Alpha or Luminosity)", gs_name, text_of(*s)),
                        location);
                }
            } else {
                // An /S that is present but not a name lands here too.
                error_at(issues, tag, fmt::format("ExtGState {} SMask missing required /S key", gs_name), location);
            }
            // Tested apart from /S, so an empty mask dictionary yields two issues.
            if (!mask->get<Stream>("G")) {
                error_at(issues, tag, fmt::format("ExtGState {} SMask missing required /G (group XObject)", gs_name),
                         location);
            }
        }
    }
}

}  // namespace pdf_compliance::check
