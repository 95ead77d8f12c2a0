#include "pdf_compliance/check/images.hpp"

#include <fmt/format.h>

#include <array>
#include <set>
#include <string>

#include "check/colour_walk.hpp"
#include "check/content_streams.hpp"
#include "pdf_compliance/check/device_colour.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::text_of;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

// The image dictionary keys are one requirement of each part: 6.2.4 in
// PDF/A-1, 6.2.8.1 in PDF/A-2 and -3, 6.2.7.1 in PDF/A-4, which the
// renumbering makes of this tag. OPI and its 1.3 keys belong there too, not
// under the rendering-intent or JPEG 2000 clauses.
constexpr std::string_view IMAGE_DICT_TAG = "6.2.8.1";
constexpr std::string_view ALTERNATES_TAG = "6.2.7.1";
constexpr std::string_view JPEG2000_TAG = "6.2.8.3";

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

// The restrictions on one image dictionary, named `name`, at `location`.
void image_restrictions(const Stream& image, const std::string& name, std::string_view location,
                        std::vector<ComplianceIssue>& issues) {
    const Dict& dict = image.dict();
    if (const auto interpolate = dict.get<bool>("Interpolate"); interpolate && *interpolate) {
        error_at(issues, IMAGE_DICT_TAG, fmt::format("Image XObject {} has /Interpolate true", name), location);
    }
    const bool alternates = dict.contains_key("Alternates");
    if (alternates) {
        error_at(issues, ALTERNATES_TAG, fmt::format("Image XObject {} contains forbidden /Alternates key", name),
                 location);
    }
    if (dict.contains_key("OPI")) {
        error_at(issues, IMAGE_DICT_TAG, fmt::format("Image XObject {} contains forbidden /OPI key", name), location);
    }
    if (!alternates && (dict.contains_key("XDPI") || dict.contains_key("YDPI"))) {
        error_at(issues, IMAGE_DICT_TAG,
                 fmt::format("Image XObject {} contains forbidden OPI 1.3 keys (XDPI/YDPI)", name), location);
    }
    if (const auto filter = dict.get<Name>("Filter"); filter && filter->view() == "JPXDecode") {
        jpeg2000_test(image, name, location, issues);
    }
}

// The colour-space rule for one image, named `name`, at `location`.
void image_colour_space(const Stream& image, const std::string& name, DeviceAllowance allowed,
                        std::string_view location, std::vector<ComplianceIssue>& issues) {
    DeviceCsKind kind = DeviceCsKind::None;
    if (const auto space = image.dict().get<Name>("ColorSpace")) {
        const std::string_view n = space->view();
        kind = n == "DeviceRGB"    ? DeviceCsKind::Rgb
               : n == "DeviceCMYK" ? DeviceCsKind::Cmyk
               : n == "DeviceGray" ? DeviceCsKind::Gray
                                   : DeviceCsKind::None;
    } else if (const auto array = image.dict().get<Array>("ColorSpace")) {
        kind = extract_base_device_cs_kind(*array);
    }
    report_image_device_cs_kind(kind, name, allowed, location, issues);
}

// The image XObjects the content streams of a page draw ("Do"), through
// the XObject resources each stream is read under: each image once per
// page however many of its streams draw it, fed the streams in the order
// of the content stream walk (at each stream the names in ascending byte
// order).
class DrawnImages {
public:
    explicit DrawnImages(DecodedStreamCache& streams) : streams_(streams) {}

    template <class Visit>
    void of(const ContentStream& stream, Visit&& visit) {
        if (stream.page != page_) {
            page_ = stream.page;
            seen_.clear();
        }
        if (!stream.drawn) return;
        for (const Name& name : stream.drawn->forms) {
            const auto image = streams_.stream_entry(stream.resources.x_objects, name, "Image");
            if (!image) continue;
            if (const auto id = image->dict().ctx().current_object(); id && !seen_.insert(*id).second) continue;
            visit(*image, name);
        }
    }

private:
    DecodedStreamCache& streams_;
    std::size_t page_ = 0;
    std::set<ObjectIdentifier> seen_;
};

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

void check_image_xobjects(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                          DecodedStreamCache* streams) {
    // An image is the page's wherever it is drawn: in the page's content, a
    // form at any depth, a pattern cell, a glyph procedure or an
    // appearance. Each stream gives the findings of the images it draws,
    // then the first inline image that asks for interpolation, where the
    // stream stands.
    DecodedStreamCache own;
    DecodedStreamCache& cache = streams ? *streams : own;
    DrawnImages images(cache);
    for_each_content_stream(pdf, cache, [&](const ContentStream& stream) {
        images.of(stream, [&](const Stream& image, const Name& name) {
            image_restrictions(image, text_of(name), stream.location, issues);
        });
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
        error_at(issues, IMAGE_DICT_TAG, message, stream.location);
    });
}

void check_image_xobject_colorspaces(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                                     DecodedStreamCache* streams) {
    const std::optional<std::uint32_t> n = output_intent_profile_components(pdf);
    // Every page: an uncovered image on page 1001 is as wrong as one on
    // page 1. The page's Default colour spaces stand for every image it
    // draws, at any depth.
    const auto& pages = pdf.pages();
    std::size_t page = 0;
    DeviceAllowance allowed{};
    DecodedStreamCache own;
    DecodedStreamCache& cache = streams ? *streams : own;
    DrawnImages images(cache);
    for_each_content_stream(pdf, cache, [&](const ContentStream& stream) {
        if (stream.page != page) {
            page = stream.page;
            const auto& resources = pages[page - 1].resources();
            const auto held = [&](std::string_view key) { return resources.color_spaces.get<Object>(key).has_value(); };
            allowed = DeviceAllowance{held("DefaultRGB") || n == 3u, held("DefaultCMYK") || n == 4u,
                                      held("DefaultGray") || n.has_value()};
        }
        images.of(stream, [&](const Stream& image, const Name& name) {
            image_colour_space(image, text_of(name), allowed, stream.location, issues);
        });
    });
}

}  // namespace pdf_compliance::check
