/*
 * Reports device colour that neither a Default colour space nor the output intent covers, page by
 * page. For each page it first works out one DeviceAllowance, then holds the page content,
 * appearances, shadings, patterns, Type 3 glyphs, soft masks and colour-space resources to it. A
 * drawn form's content gets that allowance widened by the form's own Default spaces. The list of
 * drawn forms is gathered while the page content is read and used again in the last step, so the
 * content step has to come first. Streams are decoded through the caller's cache, and findings are
 * appended to the caller's vector.
 */
#include "pdf_compliance/check/device_colorspaces.hpp"

#include <fmt/format.h>

#include <string>

#include "check/colour_walk.hpp"
#include "check/page_content.hpp"
#include "check/walks.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::dict_or_stream_dict;
using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

// Recorded with the findings raised directly here. DEVICE_TAG in device_colour.cpp holds the same
// string, so findings raised through the shared reporters carry an equal tag.
constexpr std::string_view COVERAGE_TAG = "6.2.4.3";

// Asks for a plain Object, so the type of the value does not matter: a Default entry counts
// whether it is a name or an array, and its contents are not examined.
bool present(const Dict& dict, std::string_view key) { return dict.get<Object>(key).has_value(); }

// Can add a permission but never take one away, so absent resources give back the page's allowance
// unchanged. With a page allowance of rgb true, cmyk false, gray true, a form that has DefaultCMYK
// ends with all three true.
DeviceAllowance widened(DeviceAllowance page, const std::optional<Dict>& resources) {
    return {page.rgb || has_default_cs(resources, "DefaultRGB"), page.cmyk || has_default_cs(resources, "DefaultCMYK"),
            page.gray || has_default_cs(resources, "DefaultGray")};
}

// Builds the message from the prefix, the device family and that family's suffix. Kind Rgb with
// prefix "ColorSpace CS0" gives "ColorSpace CS0 has DeviceRGB alternate/base" followed by
// suffix_rgb. At most one finding results, and kind None matches no branch and adds nothing. The
// three suffixes are neighbouring parameters of one type, so a swapped pair would still compile.
void report_kind(DeviceCsKind kind, DeviceAllowance allowed, std::string_view prefix, std::string_view suffix_rgb,
                 std::string_view suffix_cmyk, std::string_view suffix_gray, std::string_view location,
                 std::vector<ComplianceIssue>& issues) {
    if (kind == DeviceCsKind::Rgb && !allowed.rgb) {
        error_at(issues, COVERAGE_TAG, fmt::format("{} has DeviceRGB alternate/base{}", prefix, suffix_rgb), location);
    } else if (kind == DeviceCsKind::Cmyk && !allowed.cmyk) {
        error_at(issues, COVERAGE_TAG, fmt::format("{} has DeviceCMYK alternate/base{}", prefix, suffix_cmyk),
                 location);
    } else if (kind == DeviceCsKind::Gray && !allowed.gray) {
        error_at(issues, COVERAGE_TAG, fmt::format("{} has DeviceGray alternate/base{}", prefix, suffix_gray),
                 location);
    }
}

void scan_content(DecodedStreamCache& streams, const Stream& stream, DeviceAllowance allowed, std::string_view location,
                  std::vector<ComplianceIssue>& issues) {
    // A stream that does not decode is passed over without a finding from here.
    if (const auto decoded = streams.decoded(stream)) {
        report_device_color_ops(colour_walk::bytes_of(*decoded), allowed, location, issues);
    }
}

}  // namespace

// Missing resources and a missing ColorSpace dictionary both mean false, so callers can pass the
// result of a failed lookup straight in.
bool has_default_cs(const std::optional<Dict>& resources, std::string_view key) {
    if (!resources) return false;
    const auto spaces = resources->get<Dict>("ColorSpace");
    return spaces && present(*spaces, key);
}

// The parent text becomes the front of the location: parent "page 2" and name Sh1 give "page 2
// Shading Sh1". The page's shadings and those of soft-mask groups both come through here.
void scan_shading_dict_device_colors(const Dict& shadings, DeviceAllowance allowed, std::string_view parent,
                                     std::vector<ComplianceIssue>& issues) {
    for (const Name& name : keys_of(shadings)) {
        // A shading may be a plain dictionary or, for mesh types, a stream; both forms carry the
        // ColorSpace entry that is looked at next.
        if (const auto shading = dict_or_stream_dict(shadings, name)) {
            report_dict_cs_device(*shading, allowed, fmt::format("{} Shading {}", parent, text_of(name)), issues);
        }
    }
}

// Looks at each entry in two ways, because the two kinds of pattern hold their colour in different
// places: a shading pattern in the ColorSpace of its Shading, a tiling pattern in the operators of
// its content stream.
void scan_pattern_dict_device_colors(const Dict& patterns, DeviceAllowance allowed, std::string_view parent,
                                     std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams) {
    for (const Name& name : keys_of(patterns)) {
        const std::string location = fmt::format("{} Pattern {}", parent, text_of(name));
        if (const auto pattern = dict_or_stream_dict(patterns, name)) {
            if (const auto shading = dict_or_stream_dict(*pattern, Name("Shading"))) {
                report_dict_cs_device(*shading, allowed, location, issues);
            }
        }
        // A tiling pattern is a stream whose content has to be decoded and searched for colour
        // operators.
        if (const auto tiling = patterns.get<Stream>(name)) scan_content(streams, *tiling, allowed, location, issues);
    }
}

// Adds findings page by page in the order of the numbered steps. The cache is shared by the steps,
// so the same one should serve the whole run.
void check_device_colorspaces(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues,
                              DecodedStreamCache& streams) {
    // Built once for the document, then asked for each page inside the loop.
    const PageOutputIntents intents(pdf, part);
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        // Raised before use, so the locations count pages from 1.
        ++number;
        const std::optional<std::uint32_t> n = intents.profile_components(page);
        const std::string p = fmt::format("page {}", number);
        const auto& resources = page.resources();
        // Three components cover RGB, four cover CMYK, and a profile with any component count
        // covers gray. With n = 3 and a DefaultCMYK entry the result is true for all three; with n
        // = 1 and no Default entries only gray is true; with no profile and no Default entries
        // nothing is allowed.
        const DeviceAllowance allowed{present(resources.color_spaces, "DefaultRGB") || n == 3u,
                                      present(resources.color_spaces, "DefaultCMYK") || n == 4u,
                                      present(resources.color_spaces, "DefaultGray") || n.has_value()};
        // 1, 2. The content and the forms it draws; a form's own Default
        // colour spaces cover its content.
        std::vector<colour_walk::Form> forms;
        // Without content the list of forms stays empty, so neither the form loop below nor step 9
        // has anything to do.
        if (const auto content = page_content(page)) {
            report_device_color_ops(*content, allowed, p, issues);
            forms = colour_walk::drawn_forms(*content, resources.x_objects, streams);
        }
        for (const auto& form : forms) {
            // The allowance is widened afresh for each form, so one form's Default spaces do not
            // carry over to the next.
            report_device_color_ops(streams.colour_use(form.content),
                                    widened(allowed, form.stream.dict().get<Dict>("Resources")),
                                    fmt::format("{} XObject {}", p, text_of(form.name)), issues);
        }
        // 3. Normal, rollover and down appearances given as streams, and the
        // forms they draw through their own resources.
        for (const Dict& annotation : page_annotations(page)) {
            const auto ap = annotation.get<Dict>("AP");
            if (!ap) continue;
            for (const std::string_view key : {"N", "R", "D"}) {
                const auto stream = ap->get<Stream>(key);
                if (!stream) continue;
                const auto decoded = streams.decoded(*stream);
                // Moves on to the next appearance key, which also leaves out the forms, since
                // these are found by reading the decoded content.
                if (!decoded) continue;
                const std::string location = fmt::format("{} AP/{}", p, key);
                report_device_color_ops(colour_walk::bytes_of(*decoded), allowed, location, issues);
                const auto own = stream->dict().get<Dict>("Resources");
                // The names drawn by the appearance are looked up in its own XObject dictionary,
                // not in the page's.
                const auto xobjects = own ? own->get<Dict>("XObject") : std::nullopt;
                if (!xobjects) continue;
                for (const auto& form : colour_walk::drawn_forms(*decoded, *xobjects, streams)) {
                    report_device_color_ops(streams.colour_use(form.content),
                                            widened(allowed, form.stream.dict().get<Dict>("Resources")),
                                            fmt::format("{} XObject {}", location, text_of(form.name)), issues);
                }
            }
        }
        // 4, 5.
        scan_shading_dict_device_colors(resources.shadings, allowed, p, issues);
        scan_pattern_dict_device_colors(resources.patterns, allowed, p, issues, streams);
        // 6. Type 3 glyph procedures.
        for (const Name& font_name : keys_of(resources.fonts)) {
            const auto font = resources.fonts.get<Dict>(font_name);
            if (!font) continue;
            const auto subtype = font->get<Name>("Subtype");
            const auto procs = font->get<Dict>("CharProcs");
            // Glyph procedures belong to Type 3 fonts, so other fonts, and fonts without a
            // Subtype, are left here.
            if (!subtype || subtype->view() != "Type3" || !procs) continue;
            for (const Name& glyph : keys_of(*procs)) {
                const auto stream = procs->get<Stream>(glyph);
                if (!stream) continue;
                const auto decoded = streams.decoded(*stream);
                if (!decoded) continue;
                const pdf_syntax::Bytes glyph_content = colour_walk::bytes_of(*decoded);
                const std::string location =
                    fmt::format("{} Type3Font {} CharProc {}", p, text_of(font_name), text_of(glyph));
                report_device_color_ops(glyph_content, allowed, location, issues);
                const DeviceColourUse use = detect_device_color_ops(glyph_content);
                // The initial colour in PDF is black in DeviceGray, so painting without setting a
                // colour still uses device gray. The three flags must be false because an inline
                // image can name a device space without any colour operator; that case has been
                // dealt with by the call above.
                if (!allowed.gray && !use.rgb && !use.cmyk && !use.gray && content_has_implicit_gray(glyph_content)) {
                    error_at(issues, COVERAGE_TAG,
                             folivane_support::text::coded(
                                 "type3-implicit-gray",
                                 "Implicit DeviceGray (painting without setting color) in Type3 CharProc"),
                             location);
                }
            }
        }
        // 7. Soft-mask groups.
        for (const Name& gs_name : keys_of(resources.ext_g_states)) {
            const auto gs = resources.ext_g_states.get<Dict>(gs_name);
            if (!gs) continue;
            // SMask may also be the name None, which gives no dictionary and ends the work on this
            // graphics state.
            const auto mask = gs->get<Dict>("SMask");
            if (!mask) continue;
            const auto group = mask->get<Stream>("G");
            if (!group) continue;
            scan_content(streams, *group, allowed, fmt::format("{} SMask {}", p, text_of(gs_name)), issues);
            if (const auto attributes = group->dict().get<Dict>("Group")) {
                // The group's colour space is reported against the bare page location, while the
                // group's content above is reported with the name of its graphics state.
                if (const auto cs = attributes->get<Name>("CS")) report_device_cs_name(cs->view(), allowed, p, issues);
            }
            // The parent passed on is the page, so a shading Sh0 in the group is located as "page
            // 1 Shading Sh0", just like one in the page's own resources.
            if (const auto own = group->dict().get<Dict>("Resources")) {
                if (const auto shadings = own->get<Dict>("Shading")) {
                    scan_shading_dict_device_colors(*shadings, allowed, p, issues);
                }
                if (const auto patterns = own->get<Dict>("Pattern")) {
                    scan_pattern_dict_device_colors(*patterns, allowed, p, issues, streams);
                }
            }
        }
        // 8. The page's colour-space resources.
        for (const Name& cs_name : keys_of(resources.color_spaces)) {
            // An entry can be a mere name, as in /CS0 /DeviceRGB. Names other than the three
            // device spaces add nothing.
            if (const auto name = resources.color_spaces.get<Name>(cs_name)) {
                const std::string_view v = name->view();
                if (v == "DeviceRGB" && !allowed.rgb) {
                    error_at(issues, COVERAGE_TAG,
                             folivane_support::text::coded(
                                 "colorspace-resource-rgb-unqualified",
                                 "DeviceRGB in ColorSpace resources without DefaultRGB or matching OutputIntent"),
                             p);
                } else if (v == "DeviceCMYK" && !allowed.cmyk) {
                    error_at(issues, COVERAGE_TAG,
                             folivane_support::text::coded(
                                 "colorspace-resource-cmyk-unqualified",
                                 "DeviceCMYK in ColorSpace resources without DefaultCMYK or matching OutputIntent"),
                             p);
                } else if (v == "DeviceGray" && !allowed.gray) {
                    error_at(issues, COVERAGE_TAG,
                             folivane_support::text::coded(
                                 "colorspace-resource-gray-unqualified",
                                 "DeviceGray in ColorSpace resources without DefaultGray or OutputIntent"),
                             p);
                }
            } else if (const auto array = resources.color_spaces.get<Array>(cs_name)) {
                // For arrays the device space sits inside, as the base of Indexed or the alternate
                // of Separation and DeviceN. An ICCBased array yields None and so no finding.
                report_kind(
                    extract_base_device_cs_kind(*array), allowed, fmt::format("ColorSpace {}", text_of(cs_name)),
                    " without DefaultRGB or matching OutputIntent", " without DefaultCMYK or matching OutputIntent",
                    " without DefaultGray or OutputIntent", p, issues);
            }
        }
        // 9. The colour-space arrays of the drawn forms, with the page's
        // allowance.
        for (const auto& form : forms) {
            const auto own = form.stream.dict().get<Dict>("Resources");
            const auto spaces = own ? own->get<Dict>("ColorSpace") : std::nullopt;
            if (!spaces) continue;
            const std::string location = fmt::format("{} XObject {}", p, text_of(form.name));
            for (const Name& cs_name : keys_of(*spaces)) {
                if (const auto array = spaces->get<Array>(cs_name)) {
                    // The empty suffixes end the message at "alternate/base"; the location, such
                    // as "page 3 XObject Fm0", tells these findings from those of step 8.
                    report_kind(extract_base_device_cs_kind(*array), allowed,
                                fmt::format("ColorSpace {}", text_of(cs_name)), "", "", "", location, issues);
                }
            }
        }
    }
}

}  // namespace pdf_compliance::check
