/*
 * Compares the device colour used on each page with the component count of the output intent's
 * profile. Each page first gets a Counts value, in which a Default colour space replaces the
 * intent's count for its family; the steps then report content, forms, images, appearances,
 * shadings, patterns and Type 3 fonts against it. Soft-mask groups are the exception and are held
 * to the intent's count alone. Steps that read the page's own resources are skipped when it has
 * none, while the page content and appearances are still checked. Decoding goes through the shared
 * cache.
 */
#include <fmt/format.h>

#include <string>

#include "check/colour_walk.hpp"
#include "check/content_streams.hpp"
#include "check/page_content.hpp"
#include "check/walks.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/device_colorspaces.hpp"
#include "pdf_compliance/check/iccbased.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::dict_or_stream_dict;
using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

// The page's component count for each family: a Default colour space of
// the page's own resources stands in for the intent.
struct Counts {
    // Counts is filled by position, in the order cmyk, rgb, gray, while DeviceAllowance lists rgb
    // first. All three have one type, so a swap would compile and misjudge the families. Zero
    // stands for a page without a profile.
    std::uint32_t cmyk, rgb, gray;

    // Every name other than DeviceRGB and DeviceCMYK gets the gray count, not just DeviceGray.
    std::uint32_t of(std::string_view device) const {
        if (device == "DeviceRGB") return rgb;
        if (device == "DeviceCMYK") return cmyk;
        return gray;
    }
    // Reads the tokens of the content first; the overload below serves callers that take the
    // colour use from the cache.
    void report(pdf_syntax::Bytes content, std::string_view location, std::vector<ComplianceIssue>& issues) const {
        report(detect_device_color_ops(content), location, issues);
    }
    void report(DeviceColourUse use, std::string_view location, std::vector<ComplianceIssue>& issues) const {
        report_color_vs_profile_eff(use, cmyk, rgb, gray, location, issues);
    }
    // A colour-space name where it is drawn.
    void report_name(const Dict& holder, std::string_view key, std::string_view location,
                     std::vector<ComplianceIssue>& issues) const {
        // Reports names alone: a colour space given as an array, or no entry under the key, adds
        // nothing.
        if (const auto name = holder.get<Name>(key))
            report_cs_name_vs_profile(name->view(), of(name->view()), location, issues);
    }
};

void decode_and_report(DecodedStreamCache& streams, const Stream& stream, const Counts& counts,
                       std::string_view location, std::vector<ComplianceIssue>& issues) {
    // Content that cannot be decoded is left out without a finding from this function.
    if (const auto decoded = streams.decoded(stream)) counts.report(colour_walk::bytes_of(*decoded), location, issues);
}

// An appearance: its content, and the forms it draws through its own
// resources.
void report_appearance(DecodedStreamCache& streams, const Stream& stream, const Counts& counts,
                       std::string_view location, std::vector<ComplianceIssue>& issues) {
    const auto decoded = streams.decoded(stream);
    // The forms are found by reading the decoded content, so without it there is nothing further
    // to look at.
    if (!decoded) return;
    counts.report(colour_walk::bytes_of(*decoded), location, issues);
    const auto own = stream.dict().get<Dict>("Resources");
    // The appearance's own XObject dictionary is the only place its drawn names are looked up;
    // without one the work ends after its content.
    const auto xobjects = own ? own->get<Dict>("XObject") : std::nullopt;
    if (!xobjects) return;
    // The form's name is added to the appearance's location, as in "page 1 AP/N XObject Fm0".
    for_each_drawn_form(*decoded, *xobjects, streams, [&](const DrawnForm& form) {
        counts.report(streams.colour_use(form.buffer), fmt::format("{} XObject {}", location, text_of(form.name)),
                      issues);
    });
}

// The image XObjects that `content` draws through `xobjects`: their
// colour-space names.
void report_drawn_images(const std::vector<Name>& drawn, const Dict& xobjects, const Counts& counts,
                         std::string_view page, std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams) {
    for (const Name& name : drawn) {
        // The list holds drawn names of whatever kind; asking the cache for an Image entry picks
        // out the ones wanted, and names that give none are skipped.
        const auto image = streams.stream_entry(xobjects, name, "Image");
        if (!image) continue;
        // The image is located by page and name alone, as in "page 1 Image Im0", also when a form
        // on that page draws it.
        counts.report_name(image->dict(), "ColorSpace", fmt::format("{} Image {}", page, text_of(name)), issues);
    }
}

}  // namespace

// Findings are appended page by page. A page is measured against its own counts, so two pages with
// the same content can come out differently.
void check_device_color_vs_output_intent(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                         std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams) {
    // With such an intent its component count is not used at all: the function ends before the
    // first page and adds nothing.
    if (output_intent_has_invalid_device_class(pdf, part)) return;
    const PageOutputIntents intents(pdf, part);
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        // A missing profile becomes 0, which differs from the counts 1, 3 and 4 that the Default
        // spaces put in its place.
        const std::uint32_t n = intents.profile_components(page).value_or(0);
        const std::string l = fmt::format("page {}", number);
        // Taken from the page's own dictionary, where device_colorspaces.cpp goes through
        // page.resources(). The steps after the appearances depend on it.
        const auto own = page.raw().get<Dict>("Resources");
        const auto spaces = own ? own->get<Dict>("ColorSpace") : std::nullopt;
        // False for every key when the page has no ColorSpace dictionary. With n = 3 and only
        // DefaultCMYK present, the counts below become cmyk 4, rgb 3, gray 3.
        const auto has = [&](std::string_view key) { return spaces && spaces->contains_key(key); };
        // A Default colour space replaces its device family for everything
        // drawn with the page's resources: images, shadings and patterns
        // included.
        const Counts counts{has("DefaultCMYK") ? 4u : n, has("DefaultRGB") ? 3u : n, has("DefaultGray") ? 1u : n};
        const auto content = page_content(page);
        // A page without content, or whose content paints nothing, paints
        // no device colour: it gets no finding.
        if (content) {
            // Kept in a variable because the test for implicit gray below needs the same flags.
            const DeviceColourUse use = detect_device_color_ops(*content);
            report_color_vs_profile_eff(use, counts.cmyk, counts.rgb, counts.gray, l, issues);
            // Painting without a colour operator uses the initial colour, which is DeviceGray. The
            // flags are tested as well because an inline image can name a device space where no
            // colour operator occurs; its use has already gone to the report above.
            if (!gray_fits(counts.gray) && !use.rgb && !use.cmyk && !use.gray && content_has_implicit_gray(*content)) {
                error_at(issues, "6.2.3.3",
                         folivane_support::text::coded(
                             "implicit-gray-unqualified",
                             "Implicit DeviceGray used without OutputIntent (painting without explicit color)"),
                         l);
            }
        }
        // 3, 7. The forms the content draws and the images it and they
        // draw, each through the XObject resources in force.
        if (own && content) {
            // An empty dictionary stands in for a missing one, so the calls below need no test of
            // their own.
            const auto xobjects = own->get<Dict>("XObject").value_or(Dict::empty());
            // These are the images the page content draws itself; the ones drawn by forms follow
            // in the callback.
            report_drawn_images(streams.page_resource_names(*content).forms, xobjects, counts, l, issues, streams);
            for_each_drawn_form(*content, xobjects, streams, [&](const DrawnForm& form) {
                const std::string location = fmt::format("{} XObject {}", l, text_of(form.name));
                counts.report(streams.colour_use(form.buffer), location, issues);
                const auto form_resources = form.stream.dict().get<Dict>("Resources");
                // A form without Resources falls back on the page's XObjects. A form that has
                // Resources but no XObject entry gets an empty dictionary instead, so nothing is
                // looked up in the page's.
                const auto form_xobjects =
                    form_resources ? form_resources->get<Dict>("XObject").value_or(Dict::empty()) : xobjects;
                report_drawn_images(streams.resource_names(form.buffer).forms, form_xobjects, counts, l, issues,
                                    streams);
            });
        }
        // 4. Appearances: streams, or dictionaries of appearance states.
        for (const Dict& annotation : page_annotations(page)) {
            const auto ap = annotation.get<Dict>("AP");
            if (!ap) continue;
            for (const std::string_view key : {"N", "R", "D"}) {
                // An appearance entry is either the stream itself or a dictionary from state names
                // to streams, as check boxes use. The state is added to the location, giving for
                // example "page 1 AP/N/Off".
                if (const auto stream = ap->get<Stream>(key)) {
                    report_appearance(streams, *stream, counts, fmt::format("{} AP/{}", l, key), issues);
                } else if (const auto states = ap->get<Dict>(key)) {
                    for (const Name& state : keys_of(*states)) {
                        if (const auto stream = states->get<Stream>(state)) {
                            report_appearance(streams, *stream, counts,
                                              fmt::format("{} AP/{}/{}", l, key, text_of(state)), issues);
                        }
                    }
                }
            }
        }
        // Everything from here on reads the page's own resources. The appearances come before this
        // test because they do not need them.
        if (!own) continue;
        // 5. Shadings.
        if (const auto shadings = own->get<Dict>("Shading")) {
            for (const Name& name : keys_of(*shadings)) {
                // Mesh shadings are streams, others plain dictionaries; the ColorSpace entry is
                // read from either.
                if (const auto shading = dict_or_stream_dict(*shadings, name)) {
                    counts.report_name(*shading, "ColorSpace", fmt::format("{} Shading {}", l, text_of(name)), issues);
                }
            }
        }
        // 6. Patterns: a shading pattern's shading, a tiling pattern's
        // content and the names of its colour-space resources.
        if (const auto patterns = own->get<Dict>("Pattern")) {
            for (const Name& name : keys_of(*patterns)) {
                const std::string location = fmt::format("{} Pattern {}", l, text_of(name));
                if (const auto pattern = patterns->get<Dict>(name)) {
                    // The shading of a shading pattern is reported under the pattern's location,
                    // since it has no resource name of its own.
                    if (const auto shading = dict_or_stream_dict(*pattern, Name("Shading"))) {
                        counts.report_name(*shading, "ColorSpace", location, issues);
                    }
                }
                if (const auto tiling = patterns->get<Stream>(name)) {
                    // The operators in the tiling content are held to the page's counts, as are
                    // the colour-space names read after it.
                    decode_and_report(streams, *tiling, counts, location, issues);
                    const auto pattern_resources = tiling->dict().get<Dict>("Resources");
                    const auto pattern_spaces =
                        pattern_resources ? pattern_resources->get<Dict>("ColorSpace") : std::nullopt;
                    if (pattern_spaces) {
                        for (const Name& cs : keys_of(*pattern_spaces)) {
                            // Here the resource key is itself the entry to read: for /CS0
                            // /DeviceRGB the key is CS0 and the name judged is DeviceRGB. Arrays
                            // are passed over by report_name.
                            counts.report_name(*pattern_spaces, cs.view(), location, issues);
                        }
                    }
                }
            }
        }
        // 8. Type 3 glyph procedures, and the group colour spaces of the
        // fonts' own XObjects.
        if (const auto fonts = own->get<Dict>("Font")) {
            // Restates the counts as permissions, because report_device_cs_name takes a
            // DeviceAllowance. The order here is rgb, cmyk, gray, unlike that of Counts.
            const DeviceAllowance fit{rgb_fits(counts.rgb), cmyk_fits(counts.cmyk), gray_fits(counts.gray)};
            for (const Name& font_name : keys_of(*fonts)) {
                const auto font = fonts->get<Dict>(font_name);
                if (!font) continue;
                const auto subtype = font->get<Name>("Subtype");
                // CharProcs and font-level Resources are features of Type 3 fonts, so other fonts
                // have nothing to offer here.
                if (!subtype || subtype->view() != "Type3") continue;
                if (const auto procs = font->get<Dict>("CharProcs")) {
                    for (const Name& glyph : keys_of(*procs)) {
                        if (const auto stream = procs->get<Stream>(glyph)) {
                            decode_and_report(
                                streams, *stream, counts,
                                fmt::format("{} Type3Font {} CharProc {}", l, text_of(font_name), text_of(glyph)),
                                issues);
                        }
                    }
                }
                // Read whether or not the font has CharProcs, so the XObjects of a font without
                // glyph procedures are still looked at.
                const auto font_resources = font->get<Dict>("Resources");
                const auto font_xobjects = font_resources ? font_resources->get<Dict>("XObject") : std::nullopt;
                if (!font_xobjects) continue;
                for (const Name& x : keys_of(*font_xobjects)) {
                    const auto stream = font_xobjects->get<Stream>(x);
                    // Each step passes an empty optional on, so an XObject that is no stream, has
                    // no Group or has no named CS ends with cs empty and adds nothing.
                    const auto group = stream ? stream->dict().get<Dict>("Group") : std::nullopt;
                    const auto cs = group ? group->get<Name>("CS") : std::nullopt;
                    if (cs) {
                        report_device_cs_name(
                            cs->view(), fit,
                            fmt::format("{} Type3Font {} XObject {} Group /CS", l, text_of(font_name), text_of(x)),
                            issues);
                    }
                }
            }
        }
        // 9. Soft-mask groups, against the intent alone.
        if (const auto states = own->get<Dict>("ExtGState")) {
            // The bare count is used for all three families, which leaves the page's Default
            // spaces out. With n = 4 and a DefaultRGB entry, RGB in the mask is compared with 4,
            // whereas the page content is compared with 3.
            const Counts intent{n, n, n};
            for (const Name& name : keys_of(*states)) {
                const auto gs = states->get<Dict>(name);
                // An SMask given as the name None is no dictionary, so the chain ends empty and
                // the graphics state is skipped.
                const auto mask = gs ? gs->get<Dict>("SMask") : std::nullopt;
                const auto group = mask ? mask->get<Stream>("G") : std::nullopt;
                if (group)
                    decode_and_report(streams, *group, intent, fmt::format("{} SMask {}", l, text_of(name)), issues);
            }
        }
    }
}

}  // namespace pdf_compliance::check
