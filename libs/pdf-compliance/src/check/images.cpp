#include "pdf_compliance/check/images.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "check/colour_walk.hpp"
#include "check/content_streams.hpp"
#include "check/walks.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

// The image dictionary keys are one requirement of each part: 6.2.4 in
// PDF/A-1, 6.2.8.1 in PDF/A-2 and -3, 6.2.7.1 in PDF/A-4, which the
// renumbering makes of this tag. OPI and its 1.3 keys belong there too, not
// under the rendering-intent or JPEG 2000 clauses.
constexpr std::string_view IMAGE_DICT_TAG = "6.2.8.1";
constexpr std::string_view ALTERNATES_TAG = "6.2.7.1";
constexpr std::string_view JPEG2000_TAG = "6.2.8.3";
// Forms are entered while the depth is below this, so images are seen in
// the page's resources and in forms nested up to two levels deep.
constexpr std::uint32_t FORM_LEVELS = 2;

std::optional<Stream> xobject_stream(const Dict& xobjects, const Name& key) { return xobjects.get<Stream>(key); }

bool subtype_is(const Stream& stream, std::string_view subtype) {
    const auto name = stream.dict().get<Name>("Subtype");
    return name && name->view() == subtype;
}

std::uint32_t be32(pdf_syntax::Bytes data, std::size_t at) {
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
           std::uint32_t{data[at + 3]};
}

void jpeg2000_test(const Stream& image, const std::string& name, std::string_view location,
                   std::vector<ComplianceIssue>& issues) {
    const auto raw = image.raw_data();
    if (!raw) return;
    const auto spec = find_jp2_colour_specification(raw->bytes());
    if (!spec) return;
    if (spec->method < 1 || spec->method > 3) {
        error_at(issues, JPEG2000_TAG,
                 fmt::format("JPEG2000 image {} has invalid 'colr' box METH value {:#04x} (must be 0x01, 0x02, or "
                             "0x03)",
                             name, spec->method),
                 location);
        return;
    }
    if (spec->enumerated && *spec->enumerated != 16 && *spec->enumerated != 17 && *spec->enumerated != 18) {
        error_at(issues, JPEG2000_TAG,
                 fmt::format("JPEG2000 image {} uses enumerated colour space {} which is not permitted (only "
                             "sRGB=16, greyscale=17, sYCC=18)",
                             name, *spec->enumerated),
                 location);
    }
}

// The forms of `xobjects` and the forms they hold: each one's own resources
// go through the image rules.
void restrictions_in_forms(const Dict& xobjects, std::string_view location, std::vector<ComplianceIssue>& issues,
                           std::uint32_t depth) {
    if (depth >= FORM_LEVELS) return;
    for (const Name& key : keys_of(xobjects)) {
        const auto form = xobject_stream(xobjects, key);
        if (!form || !subtype_is(*form, "Form")) continue;
        const auto resources = form->dict().get<Dict>("Resources");
        if (!resources) continue;
        check_image_restrictions_in_res(*resources, location, issues);
        if (const auto inner = resources->get<Dict>("XObject"))
            restrictions_in_forms(*inner, location, issues, depth + 1);
    }
}

bool is_white(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool contains(pdf_syntax::Bytes text, std::string_view needle) {
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    return view.find(needle) != std::string_view::npos;
}

// True when an inline image dictionary of `content` holds "/I tru" or
// "/Interpolate tru" (key and value one space apart); the first one ends
// the scan. Image data is not skipped: the scan goes on after each "ID".
bool inline_image_interpolates(pdf_syntax::Bytes content) {
    const std::size_t n = content.size();
    std::size_t pos = 0;
    while (n >= 3 && pos <= n - 3) {
        if (content[pos] == 'B' && content[pos + 1] == 'I' && (pos == 0 || is_white(content[pos - 1]))) {
            std::size_t id = pos + 1;
            while (id + 1 < n && !(content[id] == 'I' && content[id + 1] == 'D')) ++id;
            if (id + 1 >= n) return false;
            if (id == pos + 1) {
                pos = id + 2;
                continue;
            }
            const auto text = content.subspan(pos + 2, id - pos - 2);
            if (text.size() >= 6 && (contains(text, "/I tru") || contains(text, "/Interpolate tru"))) return true;
            pos = id + 2;
            continue;
        }
        ++pos;
    }
    return false;
}

// The appearance streams /N, /R and /D of the page's annotations, each with
// its stream dictionary, in order.
template <class Visit>
void for_each_appearance_stream(const pdf_syntax::page::Page& page, Visit&& visit) {
    walk_dict_array(page.raw(), "Annots", [&](const Dict& annotation) {
        const auto appearances = annotation.get<Dict>("AP");
        if (!appearances) return;
        for (const std::string_view key : {"N", "R", "D"}) {
            if (const auto stream = appearances->get<Stream>(key)) visit(*stream);
        }
    });
}

}  // namespace

std::optional<Jp2ColourSpecification> find_jp2_colour_specification(pdf_syntax::Bytes data) {
    if (data.size() < 9) return std::nullopt;
    const std::string_view view(reinterpret_cast<const char*>(data.data()), data.size());
    // The box type stands 4 bytes into the box, and a box starts no later
    // than 9 bytes before the end.
    const std::size_t at = view.find("colr", 4);
    if (at == std::string_view::npos || at - 4 > data.size() - 9) return std::nullopt;
    const std::size_t p = at - 4;
    const std::uint64_t length = be32(data, p);
    if (length < 9 || p + length > data.size()) return std::nullopt;
    Jp2ColourSpecification spec{p, data[p + 8], std::nullopt};
    if (spec.method == 1 && length >= 15) spec.enumerated = be32(data, p + 11);
    return spec;
}

void check_image_restrictions_in_res(const Dict& resources, std::string_view location,
                                     std::vector<ComplianceIssue>& issues) {
    const auto xobjects = resources.get<Dict>("XObject");
    if (!xobjects) return;
    for (const Name& key : keys_of(*xobjects)) {
        const auto image = xobject_stream(*xobjects, key);
        if (!image || !subtype_is(*image, "Image")) continue;
        const Dict& dict = image->dict();
        const std::string name = text_of(key);
        if (const auto interpolate = dict.get<bool>("Interpolate"); interpolate && *interpolate) {
            error_at(issues, IMAGE_DICT_TAG, fmt::format("Image XObject {} has /Interpolate true", name), location);
        }
        const bool alternates = dict.contains_key("Alternates");
        if (alternates) {
            error_at(issues, ALTERNATES_TAG, fmt::format("Image XObject {} contains forbidden /Alternates key", name),
                     location);
        }
        if (dict.contains_key("OPI")) {
            error_at(issues, IMAGE_DICT_TAG, fmt::format("Image XObject {} contains forbidden /OPI key", name),
                     location);
        }
        if (!alternates && (dict.contains_key("XDPI") || dict.contains_key("YDPI"))) {
            error_at(issues, IMAGE_DICT_TAG,
                     fmt::format("Image XObject {} contains forbidden OPI 1.3 keys (XDPI/YDPI)", name), location);
        }
        if (const auto filter = dict.get<Name>("Filter"); filter && filter->view() == "JPXDecode") {
            jpeg2000_test(*image, name, location, issues);
        }
    }
}

void check_image_xobjects(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                          DecodedStreamCache* streams) {
    // An inline image is as much the page's in a form drawn from a form, a
    // pattern cell, a glyph procedure or an appearance state as in its own
    // content: the first that asks for interpolation in each stream the
    // page shows, where that stream stands.
    std::vector<std::vector<ComplianceIssue>> inline_images(pdf.pages().len());
    DecodedStreamCache own;
    for_each_content_stream(pdf, streams ? *streams : own, [&](const ContentStream& stream) {
        if (!inline_image_interpolates(stream.content)) return;
        std::string message;
        switch (stream.kind) {
            case ContentStreamKind::Form:
                message = fmt::format("Inline image in Form XObject {} has /Interpolate true", text_of(stream.name));
                break;
            case ContentStreamKind::Pattern:
                message = "Inline image in Tiling pattern has /Interpolate true";
                break;
            case ContentStreamKind::Glyph:
                message = "Inline image in Type 3 glyph procedure has /Interpolate true";
                break;
            case ContentStreamKind::Page:
            case ContentStreamKind::Appearance:
                message = "Inline image has /Interpolate true (forbidden in PDF/A)";
                break;
        }
        error_at(inline_images[stream.page - 1], IMAGE_DICT_TAG, message, stream.location);
    });
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const std::string location = fmt::format("page {}", number);
        if (const auto resources = page.raw().get<Dict>("Resources")) {
            check_image_restrictions_in_res(*resources, location, issues);
            // An image drawn through a form is as much the page's as one it
            // draws itself.
            if (const auto xobjects = resources->get<Dict>("XObject")) {
                restrictions_in_forms(*xobjects, location + "/XObject", issues, 0);
            }
        }
        for (ComplianceIssue& issue : inline_images[number - 1]) issues.push_back(std::move(issue));
        const std::string appearance = location + "/Annot/AP";
        for_each_appearance_stream(page, [&](const Stream& stream) {
            if (const auto resources = stream.dict().get<Dict>("Resources")) {
                check_image_restrictions_in_res(*resources, appearance, issues);
            }
        });
    }
}

void check_image_cs_in_xobjects(const Dict& xobjects, DeviceAllowance allowed, std::string_view location,
                                std::vector<ComplianceIssue>& issues, std::uint32_t depth) {
    for (const Name& key : keys_of(xobjects)) {
        const auto stream = xobject_stream(xobjects, key);
        if (!stream) continue;
        const auto subtype = stream->dict().get<Name>("Subtype");
        if (!subtype) continue;
        if (subtype->view() == "Form") {
            if (depth >= FORM_LEVELS) continue;
            const auto resources = stream->dict().get<Dict>("Resources");
            const auto inner = resources ? resources->get<Dict>("XObject") : std::nullopt;
            if (inner) check_image_cs_in_xobjects(*inner, allowed, location, issues, depth + 1);
        } else if (subtype->view() == "Image") {
            DeviceCsKind kind = DeviceCsKind::None;
            if (const auto name = stream->dict().get<Name>("ColorSpace")) {
                const std::string_view n = name->view();
                kind = n == "DeviceRGB"    ? DeviceCsKind::Rgb
                       : n == "DeviceCMYK" ? DeviceCsKind::Cmyk
                       : n == "DeviceGray" ? DeviceCsKind::Gray
                                           : DeviceCsKind::None;
            } else if (const auto array = stream->dict().get<Array>("ColorSpace")) {
                kind = extract_base_device_cs_kind(*array);
            }
            report_image_device_cs_kind(kind, text_of(key), allowed, location, issues);
        }
    }
}

void check_image_xobject_colorspaces(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    const std::optional<std::uint32_t> n = output_intent_profile_components(pdf);
    // Every page: the walk reads dictionaries only, and an uncovered image
    // on page 1001 is as wrong as one on page 1.
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const std::string location = fmt::format("page {}", number);
        const auto& resources = page.resources();
        const auto held = [&](std::string_view key) { return resources.color_spaces.get<Object>(key).has_value(); };
        const DeviceAllowance allowed{held("DefaultRGB") || n == 3u, held("DefaultCMYK") || n == 4u,
                                      held("DefaultGray") || n.has_value()};
        check_image_cs_in_xobjects(resources.x_objects, allowed, location, issues, 0);
        for_each_appearance_stream(page, [&](const Stream& stream) {
            const auto own = stream.dict().get<Dict>("Resources");
            const auto xobjects = own ? own->get<Dict>("XObject") : std::nullopt;
            if (xobjects) check_image_cs_in_xobjects(*xobjects, allowed, location, issues, 0);
        });
    }
}

}  // namespace pdf_compliance::check
