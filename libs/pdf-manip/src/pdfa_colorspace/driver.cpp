// One colour run of the conversion: the census, the output-intent decision,
// then the repairs that bring the device colour the census found under
// ICC-based colour, in a fixed order. The run is the same before and after
// the fix-ups; the second differs only by what the first left behind.
#include <set>

#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

using folivane_objkit::object::Stream;

bool has_transparency_or_inline_images(const Document& document) {
    for (const auto& [id, object] : document.objects) {
        const Stream* stream = object.if_stream();
        const Dictionary* dict = stream != nullptr ? &stream->dict : object.if_dict();
        if (dict == nullptr) continue;
        for (const std::string_view key : {"SMask", "BM", "ca", "CA", "Group"})
            if (dict->has(key)) return true;
        if (stream == nullptr || dict->has("Length1")) continue;
        if (const auto subtype = get_name(*dict, "Subtype"))
            if (*subtype == "Image" || *subtype == "Type1C" || *subtype == "OpenType" || *subtype == "CIDFontType0C")
                continue;
        const auto read = pdfa_rules::decode_for_step(document, *stream);
        if (!read.decoded) continue;
        if (const auto operations = inline_image::decode_impl(read.bytes, true)) {
            for (const auto& op : *operations)
                if (op.operator_ == "BI") return true;
        } else {
            // Content that does not parse may hide an image anywhere.
            const std::string_view text(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
            if (text.find("BI") != std::string_view::npos) return true;
        }
    }
    return false;
}

std::expected<ColorSpaceReport, ManipError> normalize_colorspaces(Document& document, PdfATarget level) {
    ColorSpaceReport report;
    ColorRunState state;
    state.level = level;

    report.device_color_use = census_device_colors(document);
    report.had_pdfa_output_intent = has_pdfa_output_intent(document);

    std::set<std::string, std::less<>> seen;
    for (auto& [page, text] : find_device_colorspaces(document))
        if (seen.insert(text).second) report.device_colorspace_names.push_back(std::move(text));

    for (const auto& [id, object] : document.objects) {
        const Dictionary* dict = object.if_dict();
        if (dict != nullptr && get_name(*dict, "Type") == "Page") ++report.page_dictionary_count;
    }

    for (const auto& [id, object] : document.objects)
        only_calrgb_registration_colors::visit(document, object, state.calrgb_seen, state.other_seen);
    const bool only_calrgb = state.calrgb_seen && !state.other_seen;

    // Registration colours that all have CalRGB alternates need no output
    // intent as long as nothing blends or paints inline images.
    const bool intent_needed = !only_calrgb || has_transparency_or_inline_images(document);
    if (intent_needed && !report.had_pdfa_output_intent) {
        if (auto added = add_srgb_output_intent(document, level); !added) return std::unexpected(added.error());
        report.srgb_output_intent_added = true;
    }

    ensure_explicit_resources(document);
    if (report.device_color_use.cmyk) state.cmyk_space = add_default_cmyk_colorspace(document, state);
    if (report.device_color_use.rgb) state.rgb_space = add_default_rgb_colorspace(document, state);
    // DeviceGray is PDF/A wherever an output intent is present, of any
    // family (ISO 19005-1 6.2.3.3, ISO 19005-2 6.2.4.3), so the gray default
    // is made only for a document left without one. Where it is not needed
    // it would only recolour: colour-managed viewers draw DeviceGray on the
    // sRGB curve, and the gray profile's gamma 2.2 darkens the shadows by up
    // to 9 of 255 levels.
    if (report.device_color_use.gray && !pdfa_output_intent_has_profile(document))
        state.gray_space = add_default_gray_colorspace(document, state);

    fix_device_colorspaces_in_deep_structures(document, state);
    report.separations_fixed += normalize_separation_colorspaces(document, state);
    report.separations_fixed += replace_device_separation_alternates(document, state);

    report.overprint_modes_reset = reset_overprint_mode(document);
    report.icc_profiles_fixed = repair_icc_profile_streams(document, state);

    // A later run makes each family again for holders that already name
    // their defaults; such a set is not written out.
    for (const auto& array : {state.cmyk_space, state.rgb_space, state.gray_space})
        if (array) drop_unreferenced_family(document, *array);
    return report;
}

}  // namespace pdf_manip::pdfa_colorspace
