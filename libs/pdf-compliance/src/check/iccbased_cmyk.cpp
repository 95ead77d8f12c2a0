// PDF/A-4's rule that a CMYK ICCBased colour space used for painting does
// not use the output intent's profile (or the blending space's).
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "check/colour_walk.hpp"
#include "check/drawn_forms.hpp"
#include "check/page_content.hpp"
#include "pdf_compliance/check/iccbased.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/crypto/md5.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using colour_walk::keys_of;
using colour_walk::object_label;
using colour_walk::text_of;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::ObjRef;
using pdf_syntax::object::Stream;

using ProfileId = std::array<std::uint8_t, 16>;

// The profile identifier: header bytes 84-99, or where those are all zero
// the MD5 digest ICC.1 defines (of the profile with bytes 44-47, 64-67 and
// 84-99 set to zero). None for data too short for a header.
std::optional<ProfileId> profile_id(const std::vector<std::uint8_t>& data) {
    if (data.size() < 128) return std::nullopt;
    ProfileId id{};
    std::copy_n(data.begin() + 84, 16, id.begin());
    if (std::ranges::any_of(id, [](std::uint8_t b) { return b != 0; })) return id;
    std::vector<std::uint8_t> copy = data;
    std::fill_n(copy.begin() + 44, 4, 0);
    std::fill_n(copy.begin() + 64, 4, 0);
    std::fill_n(copy.begin() + 84, 16, 0);
    return pdf_syntax::crypto::md5::calculate(copy);
}

struct Registered {
    std::set<ObjectIdentifier> objects;
    std::vector<ProfileId> ids;
};

void register_profile(const pdf_syntax::pdf::Pdf& pdf, const ObjRef& reference, Registered& out) {
    const auto stream = pdf.xref().get<Stream>(reference.id());
    if (!stream) return;
    const auto n = stream->dict().get<std::int64_t>("N");
    if (!n || *n < 4) return;
    out.objects.insert(reference.id());
    if (const auto data = stream->decoded()) {
        if (const auto id = profile_id(*data)) out.ids.push_back(*id);
    }
}

// The ICCBased profile of a colour space used for painting: the space
// itself, or the alternate of a DeviceN or Separation space.
std::optional<ObjRef> painted_profile(const Array& array) {
    auto it = array.flex_iter();
    const auto family = it.next<Name>();
    if (!family) return std::nullopt;
    if (family->view() == "ICCBased") return icc_based_profile_ref(array);
    if (family->view() == "DeviceN" || family->view() == "Separation") {
        it.next<pdf_syntax::object::Object>();
        if (const auto alternate = it.next<Array>()) {
            auto inner = alternate->flex_iter();
            const auto name = inner.next<Name>();
            if (name && name->view() == "ICCBased") return icc_based_profile_ref(*alternate);
        }
    }
    return std::nullopt;
}

struct Resources {
    Dict color_spaces, xobjects, shadings;
    static Resources of(const Dict& resources) {
        return {resources.get<Dict>("ColorSpace").value_or(Dict::empty()),
                resources.get<Dict>("XObject").value_or(Dict::empty()),
                resources.get<Dict>("Shading").value_or(Dict::empty())};
    }
};

// Calls `use(resource name, array, holder)` for each colour space that
// content paints with: set by cs or CS, the space of a drawn image or of a
// shading painted with sh. The holder is the object whose dictionary holds
// the colour space (the ColorSpace resources, the image, the shading),
// where the reader knows it.
template <class Use>
void painted_spaces(pdf_syntax::Bytes content, const Resources& resources, Use&& use) {
    for_each_named_operand(content, [&](std::string_view op, const Name& operand) {
        if (op == "cs" || op == "CS") {
            if (const auto array = resources.color_spaces.get<Array>(operand)) {
                use(operand, *array, resources.color_spaces.ctx().current_object());
            }
        } else if (op == "Do") {
            const auto image = resources.xobjects.get<Stream>(operand);
            const auto subtype = image ? image->dict().get<Name>("Subtype") : std::nullopt;
            if (subtype && subtype->view() == "Image") {
                if (const auto array = image->dict().get<Array>("ColorSpace")) {
                    use(operand, *array, image->dict().ctx().current_object());
                }
            }
        } else if (op == "sh") {
            const auto shading = colour_walk::dict_or_stream_dict(resources.shadings, operand);
            if (const auto array = shading ? shading->get<Array>("ColorSpace") : std::nullopt) {
                use(operand, *array, shading->ctx().current_object());
            }
        }
    });
}

}  // namespace

void check_iccbased_cmyk_not_identical_to_outputintent(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                                       std::vector<ComplianceIssue>& issues,
                                                       DecodedStreamCache& streams) {
    // ISO 19005-4 6.2.4.2; PDF/A-2 and -3 set no such rule.
    if (part != 4 || output_intent_has_invalid_device_class(pdf, part)) return;
    Registered registered;
    const auto register_intents = [&](const Dict& holder) {
        const auto intents = holder.get<Array>("OutputIntents");
        if (!intents) return;
        auto it = intents->flex_iter();
        while (const auto intent = it.next<Dict>()) {
            if (const auto reference = intent->get_ref("DestOutputProfile"))
                register_profile(pdf, *reference, registered);
        }
    };
    if (const auto root = pdf.xref().root_ref()) {
        if (const auto catalog = pdf.xref().get<Dict>(*root)) register_intents(*catalog);
    }
    for (const auto& page : pdf.pages()) register_intents(page.raw());
    // Transparency groups' blending spaces join the intents' profiles.
    auto walk = pdf.xref().objects();
    while (const auto object = walk.next()) {
        const Dict* dict = object->as_dict();
        if (const auto* stream = object->get_if<Stream>()) dict = &stream->dict();
        if (!dict) continue;
        const auto group = dict->get<Dict>("Group");
        const auto cs = group ? group->get<Array>("CS") : std::nullopt;
        if (const auto reference = cs ? icc_based_profile_ref(*cs) : std::nullopt)
            register_profile(pdf, *reference, registered);
    }
    if (registered.objects.empty()) return;
    bool reported = false;
    const auto judge = [&](const Name& name, const Array& array, std::optional<ObjectIdentifier> holder) {
        if (reported) return;
        const auto reference = painted_profile(array);
        if (!reference) return;
        // The object a reader looks the colour space up in.
        const std::string object = object_label(holder.value_or(reference->id()));
        if (registered.objects.contains(reference->id())) {
            error(
                issues, "6.2.4.2",
                fmt::format("ICCBased colorspace '{}' (obj {}) reuses the same ICC profile object as the OutputIntent "
                            "DestOutputProfile or transparency group color space",
                            text_of(name), object));
            reported = true;
            return;
        }
        const auto stream = pdf.xref().get<Stream>(reference->id());
        const auto n = stream ? stream->dict().get<std::int64_t>("N") : std::nullopt;
        if (!n || *n < 4) return;
        const auto data = stream->decoded();
        const auto id = data ? profile_id(*data) : std::nullopt;
        if (id && std::ranges::find(registered.ids, *id) != registered.ids.end()) {
            error(issues, "6.2.4.2",
                  fmt::format("ICCBased colorspace '{}' (obj {}) uses a CMYK ICC profile with identical content to the "
                              "OutputIntent DestOutputProfile (different stream objects but the same profile "
                              "identifier)",
                              text_of(name), object));
            reported = true;
        }
    };
    for (const auto& page : pdf.pages()) {
        const auto content = page_content(page);
        if (!content) continue;
        const auto& page_resources = page.resources();
        const Resources resources{page_resources.color_spaces, page_resources.x_objects, page_resources.shadings};
        painted_spaces(*content, resources, judge);
        for_each_drawn_form(*content, page_resources.x_objects, streams, [&](const DrawnForm& form) {
            const auto own = form.stream.dict().get<Dict>("Resources");
            painted_spaces(form.content, own ? Resources::of(*own) : resources, judge);
        });
        if (reported) return;
    }
}

}  // namespace pdf_compliance::check
