#include "folivane_extract/images.hpp"

#include "folivane_objkit/content.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_support/byte_class.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "optional_content.hpp"
#include "pdf_syntax/filter/dct.hpp"
#include "pdf_syntax/filter/jpx.hpp"
#include "util.hpp"

namespace folivane_extract::images {

using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using folivane_support::num::saturating_cast;
using Family = ColorSpace::Family;

namespace {

constexpr std::string_view TARGET = "folivane_extract::images";
constexpr int MAX_FORM_DEPTH = 16;
constexpr int MAX_SPACE_DEPTH = 4;
// The largest picture the conversion makes (its 8-bit pixels).
constexpr std::uint64_t MAX_PICTURE_BYTES = 1ull << 30;

const Object* deref(const Document& document, const Object* value) {
    if (!value) return nullptr;
    if (value->is_reference()) {
        auto r = document.dereference(*value);
        return r ? r->second : nullptr;
    }
    return value;
}

const Dictionary* deref_dict(const Document& document, const Object* value) {
    const Object* v = deref(document, value);
    return v ? v->if_dict() : nullptr;
}

std::vector<std::string> filter_names(const Document& document, const Dictionary& dict) {
    std::vector<std::string> names;
    const Object* filter = deref(document, dict.find("Filter"));
    if (!filter) return names;
    if (const std::string* n = filter->if_name()) names.push_back(*n);
    if (const Array* arr = filter->if_array()) {
        for (const Object& item : *arr) {
            const Object* v = deref(document, &item);
            if (v && v->if_name()) names.push_back(*v->if_name());
        }
    }
    return names;
}

ColorSpace simple(Family family, std::uint32_t components) {
    ColorSpace cs;
    cs.family = family;
    cs.components = components;
    return cs;
}

ColorSpace from_name(std::string_view name) {
    if (name == "DeviceGray" || name == "G" || name == "CalGray") return simple(Family::Gray, 1);
    if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB") return simple(Family::Rgb, 3);
    if (name == "DeviceCMYK" || name == "CMYK") return simple(Family::Cmyk, 4);
    return simple(Family::Unknown, 0);
}

ColorSpace resolve_space(const Document& document, const Object* value, int depth) {
    value = deref(document, value);
    if (!value || depth > MAX_SPACE_DEPTH) return simple(Family::Unknown, 0);
    if (const std::string* name = value->if_name()) return from_name(*name);
    const Array* arr = value->if_array();
    if (!arr || arr->empty()) return simple(Family::Unknown, 0);
    const Object* head = deref(document, &(*arr)[0]);
    const std::string* family = head ? head->if_name() : nullptr;
    if (!family) return simple(Family::Unknown, 0);
    if (arr->size() == 1) return from_name(*family);
    const Object* second = deref(document, &(*arr)[1]);
    if (*family == "CalGray") return simple(Family::Gray, 1);
    if (*family == "CalRGB") return simple(Family::Rgb, 3);
    if (*family == "ICCBased") {
        const Stream* stream = second ? second->if_stream() : nullptr;
        const Dictionary* dict = stream ? &stream->dict : nullptr;
        std::int64_t n = 0;
        if (dict) {
            if (const Object* v = deref(document, dict->find("N")); v && v->if_integer()) n = *v->if_integer();
        }
        if (n == 1) return simple(Family::Gray, 1);
        if (n == 3) return simple(Family::Rgb, 3);
        if (n == 4) return simple(Family::Cmyk, 4);
        if (dict && dict->find("Alternate")) return resolve_space(document, dict->find("Alternate"), depth + 1);
        return simple(Family::Unknown, 0);
    }
    if (*family == "Lab") {
        ColorSpace cs = simple(Family::Lab, 3);
        if (const Dictionary* dict = second ? second->if_dict() : nullptr) {
            if (const Object* wp = deref(document, dict->find("WhitePoint")); wp && wp->if_array()) {
                const Array& w = *wp->if_array();
                for (std::size_t i = 0; i < 3 && i < w.size(); ++i)
                    if (auto f = w[i].as_float(); f && *f > 0 && std::isfinite(*f)) cs.white_point[i] = *f;
            }
            if (const Object* r = deref(document, dict->find("Range")); r && r->if_array()) {
                const Array& a = *r->if_array();
                for (std::size_t i = 0; i < 4 && i < a.size(); ++i)
                    if (auto f = a[i].as_float(); f && std::isfinite(*f)) cs.range[i] = *f;
            }
        }
        return cs;
    }
    if (*family == "Indexed" || *family == "I") {
        if (arr->size() < 4) return simple(Family::Unknown, 0);
        ColorSpace cs = simple(Family::Indexed, 1);
        ColorSpace base = resolve_space(document, &(*arr)[1], depth + 1);
        if (base.family == Family::Unknown || base.family == Family::Indexed) return simple(Family::Unknown, 0);
        const Object* hival = deref(document, &(*arr)[2]);
        if (!hival || !hival->if_integer()) return simple(Family::Unknown, 0);
        cs.hival = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*hival->if_integer(), 0, 255));
        const Object* lookup = deref(document, &(*arr)[3]);
        if (lookup && lookup->if_string()) {
            const std::string& b = lookup->if_string()->bytes;
            cs.lookup.assign(b.begin(), b.end());
        } else if (lookup && lookup->if_stream()) {
            auto data = document.decode_stream(*lookup->if_stream(), std::nullopt, false);
            if (!data) return simple(Family::Unknown, 0);
            cs.lookup = std::move(*data);
        } else {
            return simple(Family::Unknown, 0);
        }
        cs.base.push_back(std::move(base));
        return cs;
    }
    if (*family == "Separation") return simple(Family::Separation, 1);
    if (*family == "DeviceN") {
        const Array* names = second ? second->if_array() : nullptr;
        if (!names || names->empty()) return simple(Family::Unknown, 0);
        return simple(Family::DeviceN, saturating_cast<std::uint32_t>(names->size()));
    }
    return from_name(*family);
}

std::string space_name(const Document& document, const Object* value) {
    value = deref(document, value);
    if (!value) return {};
    if (const std::string* name = value->if_name()) return *name;
    if (const Array* arr = value->if_array(); arr && !arr->empty()) {
        const Object* head = deref(document, &(*arr)[0]);
        if (head && head->if_name()) return *head->if_name();
    }
    return {};
}

// Reads one image stream's description and data.
ExtractedImage read_image(const Document& document, ObjectId id, const Stream& stream, std::uint32_t page) {
    const Dictionary& dict = stream.dict;
    ExtractedImage img;
    img.page = page;
    img.object_id = id;
    auto number = [&](std::string_view key) -> std::int64_t {
        const Object* v = deref(document, dict.find(key));
        return v && v->if_integer() ? *v->if_integer() : 0;
    };
    img.width = static_cast<std::uint32_t>(std::clamp<std::int64_t>(number("Width"), 0, UINT32_MAX));
    img.height = static_cast<std::uint32_t>(std::clamp<std::int64_t>(number("Height"), 0, UINT32_MAX));
    if (const Object* mask = deref(document, dict.find("ImageMask")); mask && mask->if_bool() && *mask->if_bool())
        img.image_mask = true;
    const std::int64_t bpc = number("BitsPerComponent");
    img.bits_per_component =
        img.image_mask ? 1 : static_cast<std::uint32_t>(std::clamp<std::int64_t>(bpc > 0 ? bpc : 8, 0, UINT32_MAX));
    if (const Object* d = deref(document, dict.find("Decode")); d && d->if_array()) {
        for (const Object& item : *d->if_array())
            if (auto f = item.as_float(); f && std::isfinite(*f)) img.decode.push_back(*f);
    }
    const std::vector<std::string> filters = filter_names(document, dict);
    img.filter = filters.empty() ? ImageFilter(ImageFilter::Kind::Raw) : filter_from_name(filters.front());
    if (img.image_mask) {
        img.space = simple(Family::Gray, 1);
        img.color_space = "DeviceGray";
    } else {
        img.space = resolve_space(document, dict.find("ColorSpace"), 0);
        img.color_space = space_name(document, dict.find("ColorSpace"));
        if (img.color_space.empty()) img.color_space = "Unknown";
    }
    // The picture codecs whose files other documents can embed as they are;
    // every other filter (fax, JBIG2 included) is decoded to samples.
    const std::string_view last = filters.empty() ? std::string_view() : std::string_view(filters.back());
    const bool jpeg = last == "DCTDecode" || last == "DCT";
    const bool jpx = last == "JPXDecode";
    if (jpx || jpeg) {
        img.data_format = jpx ? DataFormat::Jpx : DataFormat::Jpeg;
        // Undo only the filters before the codec.
        if (filters.size() == 1) {
            img.data = stream.content;
        } else {
            Dictionary partial = dict;
            Array before;
            for (std::size_t i = 0; i + 1 < filters.size(); ++i) before.push_back(Object::name(filters[i]));
            partial.set("Filter", Object(std::move(before)));
            partial.remove("DecodeParms");
            auto data = Stream::decode_parts(partial, stream.content, std::nullopt, false);
            if (data) {
                img.data = std::move(*data);
            } else {
                img.data = stream.content;
                img.data_format = DataFormat::Stored;
            }
        }
        return img;
    }
    auto data = document.decode_stream(stream, std::nullopt, false);
    if (data) {
        img.data = std::move(*data);
        img.data_format = DataFormat::Samples;
    } else {
        folivane_support::log::warn(TARGET, "image {} {} R on page {} does not decode ({}); kept as stored", id.number,
                                    id.generation, page, data.error().message());
        img.data = stream.content;
        img.data_format = DataFormat::Stored;
    }
    return img;
}

// Whether `bytes` may hold the two-letter operator `word`: its letters with
// neither a regular character before them nor one after (a delimiter, white
// space or the end).
bool may_hold_operator(std::span<const std::uint8_t> bytes, std::string_view word) {
    using folivane_support::byte_class::is_regular;
    // Empty content (a page without /Contents) has no data pointer at all:
    // the scan below would step from a null pointer.
    if (bytes.size() < word.size()) return false;
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* const end = begin + bytes.size();
    for (const std::uint8_t* p = begin; p + 1 < end;) {
        p = static_cast<const std::uint8_t*>(
            std::memchr(p, static_cast<unsigned char>(word[0]), static_cast<std::size_t>(end - p - 1)));
        if (!p) return false;
        if (p[1] == static_cast<unsigned char>(word[1]) && (p == begin || !is_regular(p[-1])) &&
            (p + 2 == end || !is_regular(p[2])))
            return true;
        ++p;
    }
    return false;
}

// Whether content may paint an image: with "Do", or with "gs" setting a
// graphics state whose soft mask is a group that paints one. Content with
// neither is not read whole: finding none that way was most of the time a
// text-only document's listing took.
bool may_paint_images(std::span<const std::uint8_t> bytes) {
    return may_hold_operator(bytes, "Do") || may_hold_operator(bytes, "gs");
}

// One operation of a content stream that bears on the images it paints: an
// XObject painted with Do, a graphics state set with gs (its soft mask's
// group), and the marked-content sequences around them, which decide
// whether optional content hides what they hold.
struct Use {
    enum class Kind : std::uint8_t { Paint, State, Begin, End };
    Kind kind = Kind::Paint;
    // Paint and State: the resource's name.
    std::string name;
    // Begin: the tag and the property list when the sequence may name
    // optional content (a property name, or an inline list with /OC); none
    // for BMC and the other sequences, which only nest.
    std::vector<Object> operands;
};

// Gathers the images one page paints: the "Do" operators of its content and
// of the forms those paint, and the soft-mask groups its "gs" operators set,
// each image once per page in the order first painted. Resources alone say
// too little: many producers give every page one shared dictionary naming
// every image of the document.
// The uses of a content stream, in order; none when it has neither Do nor
// gs or cannot be read.
std::vector<Use> painted_names(std::span<const std::uint8_t> bytes) {
    std::vector<Use> names;
    if (!may_paint_images(bytes)) return names;
    auto ops = folivane_objkit::content::Content::decode(bytes);
    if (!ops) return names;
    for (const auto& op : ops->operations) {
        if (op.operator_ == "BMC") {
            names.push_back(Use{Use::Kind::Begin, {}, {}});
        } else if (op.operator_ == "BDC") {
            Use use{Use::Kind::Begin, {}, {}};
            // A tagged page opens a sequence for every paragraph; only those
            // that may name a layer keep their operands.
            if (op.operands.size() >= 2) {
                const Object& properties = op.operands[1];
                if (properties.if_name()) {
                    use.operands = {op.operands[0], properties};
                } else if (const Dictionary* list = properties.if_dict()) {
                    if (const Object* oc = list->find("OC")) {
                        Dictionary only;
                        only.set("OC", *oc);
                        use.operands = {op.operands[0], Object(std::move(only))};
                    }
                }
            }
            names.push_back(std::move(use));
        } else if (op.operator_ == "EMC") {
            names.push_back(Use{Use::Kind::End, {}, {}});
        } else if (op.operator_ == "gs" || op.operator_ == "Do") {
            if (op.operands.empty() || !op.operands[0].if_name()) continue;
            names.push_back(
                Use{op.operator_ == "gs" ? Use::Kind::State : Use::Kind::Paint, *op.operands[0].if_name(), {}});
        }
    }
    return names;
}

// What the document's form XObjects paint, kept for all its pages: a form
// drawn on every page (a letterhead, a logo, a page frame) is decoded once,
// not once per page.
struct FormNames {
    explicit FormNames(const Document& document) : configuration(detail::optional_content_of(document)) {}

    // The groups the default configuration turns off, with nothing open.
    detail::OcgState configuration;
    // The names each form paints; none for a form whose data cannot be
    // decoded. A map whose entries stay where they are: a form's names are
    // walked while the forms it paints are added.
    std::map<ObjectId, std::optional<std::vector<Use>>> names;
    // Whether painting the XObject may put an image on a page.
    absl::flat_hash_map<ObjectId, bool> may_paint_image;
};

struct Collector {
    const Document& document;
    FormNames& forms;
    // Images and forms are taken only where the renderer would draw them:
    // a form or image met only under optional content that is switched off
    // is not listed, one met again where it shows is. The state runs
    // through the whole page, a form's sequences nesting in its caller's.
    detail::OcgState visibility = forms.configuration;
    std::set<ObjectId> seen_images{};
    // Forms walked where they show: what one paints there does not depend
    // on where else it is painted. Inside a soft mask's group and outside
    // it, apart: what a form paints into a mask is not seen, and the same
    // form painted on the page again shows.
    std::set<std::pair<ObjectId, bool>> seen_forms{};
    std::vector<ObjectId> out{};
    // How many soft masks' groups the walk is inside, and the images met
    // outside all of them.
    int in_mask = 0;
    std::set<ObjectId> seen_outside_masks{};

    // The XObject `id` names as a stream, with its /Subtype name; none of
    // either when it is no stream or has no such name.
    std::pair<const Stream*, const std::string*> xobject(ObjectId id) const {
        auto obj = document.get_object(id);
        const Stream* stream = obj ? (*obj)->if_stream() : nullptr;
        const Object* subtype = stream ? deref(document, stream->dict.find("Subtype")) : nullptr;
        const std::string* kind = subtype ? subtype->if_name() : nullptr;
        return {kind ? stream : nullptr, kind};
    }

    const std::optional<std::vector<Use>>& form_names(ObjectId id, const Stream& stream) {
        auto [it, added] = forms.names.try_emplace(id);
        if (added) {
            auto data = document.decode_stream(stream, std::nullopt, false);
            if (data) it->second = painted_names(*data);
        }
        return it->second;
    }

    // The group of the soft mask that the graphics state `name` of the
    // resources sets, when it is a form: painting with the state in force
    // paints the group too, into the mask. None for a state without a soft
    // mask, with /SMask /None, or whose group is not a form.
    const ObjectId* soft_mask_group(const Dictionary& res, std::string_view name) const {
        const Dictionary* states = deref_dict(document, res.find("ExtGState"));
        const Dictionary* state = states ? deref_dict(document, states->find(name)) : nullptr;
        return state ? soft_mask_group(*state) : nullptr;
    }
    const ObjectId* soft_mask_group(const Dictionary& state) const {
        const Dictionary* mask = deref_dict(document, state.find("SMask"));
        const Object* group = mask ? mask->find("G") : nullptr;
        const ObjectId* ref = group ? group->if_reference() : nullptr;
        if (!ref) return nullptr;
        const auto [stream, kind] = xobject(*ref);
        return kind && *kind == "Form" ? ref : nullptr;
    }

    // Whether painting the XObject `id` may put an image on the page: an
    // image may; a form only through an XObject or a soft-mask group its own
    // resources name, whatever its content paints (reading that would cost
    // more than the page's content it spares). A form that takes its
    // resources from the page, one nested too deep and one met again while
    // it is being looked at are taken to paint one.
    bool may_paint_image(ObjectId id, int depth) {
        if (depth > MAX_FORM_DEPTH) return true;
        auto [it, added] = forms.may_paint_image.try_emplace(id, true);
        if (!added) return it->second;
        bool result = false;
        const auto [stream, kind] = xobject(id);
        if (kind && *kind == "Image") {
            result = true;
        } else if (kind && *kind == "Form") {
            const Dictionary* own = deref_dict(document, stream->dict.find("Resources"));
            result = !own || resources_may_paint_image(*own, depth + 1);
        }
        // Looked up again: the walk may have added entries.
        forms.may_paint_image[id] = result;
        return result;
    }

    // Whether any XObject or soft-mask group the resources name may put an
    // image on the page.
    bool resources_may_paint_image(const Dictionary& res, int depth = 1) {
        if (const Dictionary* xobjects = deref_dict(document, res.find("XObject"))) {
            for (const auto& entry : *xobjects) {
                const ObjectId* ref = entry.value.if_reference();
                if (ref && may_paint_image(*ref, depth)) return true;
            }
        }
        if (const Dictionary* states = deref_dict(document, res.find("ExtGState"))) {
            for (const auto& entry : *states) {
                const Dictionary* state = deref_dict(document, &entry.value);
                const ObjectId* group = state ? soft_mask_group(*state) : nullptr;
                if (group && may_paint_image(*group, depth)) return true;
            }
        }
        return false;
    }

    // Walks a form (or soft-mask group) once per page where it shows: what
    // it paints, with its own resources or, lacking them, those it is
    // painted with. Its own /OC may hide it.
    void form(ObjectId id, const Stream& stream, const Dictionary& res, int depth) {
        if (!visibility.is_visible()) return;
        const bool pushed = detail::begin_xobject(visibility, document, stream.dict);
        if (visibility.is_visible() && seen_forms.insert({id, in_mask > 0}).second) {
            if (const auto& painted = form_names(id, stream)) {
                const Dictionary* own = deref_dict(document, stream.dict.find("Resources"));
                content(*painted, own ? own : &res, depth + 1);
            }
        }
        if (pushed) visibility.end_marked_content();
    }

    // A soft mask's group is drawn apart from the content that sets it,
    // under the default configuration alone (as the renderer draws it), and
    // whether the state is set in a hidden layer or not: setting a state is
    // no painting, and the mask shapes whatever is painted after it.
    void mask_group(ObjectId id, const Stream& stream, const Dictionary& res, int depth) {
        detail::OcgState outer = std::exchange(visibility, forms.configuration);
        ++in_mask;
        form(id, stream, res, depth);
        --in_mask;
        visibility = std::move(outer);
    }

    // Whether the annotation's own /OC leaves it shown.
    bool shown(const Dictionary& annot) {
        const bool pushed = detail::begin_xobject(visibility, document, annot);
        const bool result = visibility.is_visible();
        if (pushed) visibility.end_marked_content();
        return result;
    }

    // The appearances of the page's form-field widgets that a viewer shows,
    // after the page's content as a viewer paints them: a signature's or a
    // button's picture is drawn there and nowhere in the content. The text
    // side reads the same widgets.
    void widgets(ObjectId page_id) {
        auto page = document.get_object(page_id);
        const Dictionary* page_dict = page ? (*page)->if_dict() : nullptr;
        const Object* annots = page_dict ? deref(document, page_dict->find("Annots")) : nullptr;
        const Array* list = annots ? annots->if_array() : nullptr;
        if (!list) return;
        static const Dictionary no_resources;
        for (const Object& entry : *list) {
            const Dictionary* annot = deref_dict(document, &entry);
            const Object* subtype = annot ? deref(document, annot->find("Subtype")) : nullptr;
            if (!subtype || !subtype->if_name() || *subtype->if_name() != "Widget") continue;
            const Object* flags = deref(document, annot->find("F"));
            if (flags && flags->if_integer() && (*flags->if_integer() & (detail::FLAG_HIDDEN | detail::FLAG_NO_VIEW)))
                continue;
            // A widget in a layer that is switched off is hidden with it.
            if (!shown(*annot)) continue;
            const auto id = detail::normal_appearance(document, *annot);
            if (!id) continue;
            auto obj = document.get_object(*id);
            const Stream* stream = obj ? (*obj)->if_stream() : nullptr;
            if (!stream) continue;
            // Most widgets show text alone: their content is not read.
            const Dictionary* own = deref_dict(document, stream->dict.find("Resources"));
            if (!own || !resources_may_paint_image(*own)) continue;
            form(*id, *stream, no_resources, 0);
        }
    }

    void content(const std::vector<Use>& uses, const Dictionary* res, int depth) {
        if (!res || depth > MAX_FORM_DEPTH) return;
        const Dictionary* xobjects = deref_dict(document, res->find("XObject"));
        // The sequences this stream opened and has not ended: an EMC never
        // ends one of its caller's (that could show a hidden layer), and
        // those left open end with the stream.
        std::size_t open = 0;
        for (const Use& use : uses) {
            if (use.kind == Use::Kind::Begin) {
                detail::begin_marked_content(visibility, document, *res, use.operands);
                ++open;
                continue;
            }
            if (use.kind == Use::Kind::End) {
                if (open > 0) {
                    --open;
                    visibility.end_marked_content();
                }
                continue;
            }
            const bool state = use.kind == Use::Kind::State;
            if (!state && !visibility.is_visible()) continue;
            const ObjectId* ref = nullptr;
            if (state) {
                ref = soft_mask_group(*res, use.name);
            } else if (const Object* entry = xobjects ? xobjects->find(use.name) : nullptr) {
                ref = entry->if_reference();
            }
            if (!ref) continue;
            const auto [stream, kind] = xobject(*ref);
            if (!kind) continue;
            if (state) {
                mask_group(*ref, *stream, *res, depth);
            } else if (*kind == "Image") {
                const bool pushed = detail::begin_xobject(visibility, document, stream->dict);
                if (visibility.is_visible()) {
                    if (seen_images.insert(*ref).second) out.push_back(*ref);
                    if (in_mask == 0) seen_outside_masks.insert(*ref);
                }
                if (pushed) visibility.end_marked_content();
            } else if (*kind == "Form") {
                form(*ref, *stream, *res, depth);
            }
        }
        for (; open > 0; --open) visibility.end_marked_content();
    }
};

// The images a page paints, in the order first painted, and those of them
// painted only into soft masks.
struct PageXObjects {
    std::vector<ObjectId> ids;
    std::set<ObjectId> mask_only;
};

PageXObjects page_xobjects(const Document& document, ObjectId page_id, FormNames& forms) {
    Collector collector{document, forms};
    // Nothing is painted by name without an /XObject or /ExtGState entry to
    // name it in, and no image through resources none of which may paint
    // one: such a page's content (most pages of a long text) is not decoded.
    auto res = text::get_page_resources(document, page_id);
    if (res && collector.resources_may_paint_image(*res))
        collector.content(painted_names(document.get_page_content(page_id)), &*res, 0);
    collector.widgets(page_id);
    PageXObjects result;
    for (ObjectId id : collector.out)
        if (!collector.seen_outside_masks.contains(id)) result.mask_only.insert(id);
    result.ids = std::move(collector.out);
    return result;
}

// Samples of one row, unpacked to integers.
std::uint32_t sample_at(std::span<const std::uint8_t> row, std::size_t index, std::uint32_t bpc) {
    switch (bpc) {
        case 8:
            return row[index];
        case 16:
            return (std::uint32_t{row[2 * index]} << 8) | row[2 * index + 1];
        default: {
            const std::size_t bit = index * bpc;
            const std::uint32_t byte = row[bit / 8];
            const std::uint32_t shift = 8 - bpc - static_cast<std::uint32_t>(bit % 8);
            return (byte >> shift) & ((1u << bpc) - 1);
        }
    }
}

std::uint8_t to_byte(double x) { return static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); }

double srgb_gamma(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// L*a*b* to sRGB. The colour is adapted to D65 by scaling with the white
// points (von Kries), so the space's own white comes out white.
std::array<double, 3> lab_to_rgb(double l, double a, double b) {
    const double fy = (l + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    auto g = [](double t) { return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0); };
    const double x = 0.9505 * g(fx);
    const double y = g(fy);
    const double z = 1.089 * g(fz);
    const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double gg = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double bb = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    return {srgb_gamma(r), srgb_gamma(gg), srgb_gamma(bb)};
}

// Writes one pixel of normalised components as grey or RGB.
void put_pixel(const ColorSpace& cs, const double* c, bool gray_out, std::uint8_t* out) {
    double r = 0, g = 0, b = 0;
    switch (cs.family) {
        case Family::Gray:
            r = g = b = c[0];
            break;
        case Family::Rgb:
            r = c[0], g = c[1], b = c[2];
            break;
        case Family::Cmyk:
            r = (1 - c[0]) * (1 - c[3]);
            g = (1 - c[1]) * (1 - c[3]);
            b = (1 - c[2]) * (1 - c[3]);
            break;
        case Family::Lab: {
            auto rgb = lab_to_rgb(c[0], c[1], c[2]);
            r = rgb[0], g = rgb[1], b = rgb[2];
            break;
        }
        case Family::Separation:
            r = g = b = 1 - c[0];
            break;
        case Family::DeviceN: {
            double ink = 0;
            for (std::uint32_t i = 0; i < cs.components; ++i) ink = std::max(ink, c[i]);
            r = g = b = 1 - ink;
            break;
        }
        case Family::Indexed:
        case Family::Unknown:
            break;
    }
    if (gray_out) {
        out[0] = to_byte(r);
    } else {
        out[0] = to_byte(r);
        out[1] = to_byte(g);
        out[2] = to_byte(b);
    }
}

bool gray_output(const ColorSpace& cs) {
    const ColorSpace& eff = cs.family == Family::Indexed ? cs.base.front() : cs;
    return eff.family == Family::Gray || eff.family == Family::Separation || eff.family == Family::DeviceN;
}

}  // namespace

std::string ImageFilter::debug() const {
    switch (kind) {
        case Kind::Jpeg:
            return "Jpeg";
        case Kind::Flate:
            return "Flate";
        case Kind::Jbig2:
            return "Jbig2";
        case Kind::Jpx:
            return "Jpx";
        case Kind::CcittFax:
            return "CcittFax";
        case Kind::Raw:
            return "Raw";
        case Kind::Unknown:
            break;
    }
    return fmt::format("Unknown(\"{}\")", name);
}

ImageFilter filter_from_name(std::string_view name) {
    if (name == "DCTDecode") return ImageFilter::Kind::Jpeg;
    if (name == "FlateDecode") return ImageFilter::Kind::Flate;
    if (name == "JBIG2Decode") return ImageFilter::Kind::Jbig2;
    if (name == "JPXDecode") return ImageFilter::Kind::Jpx;
    if (name == "CCITTFaxDecode") return ImageFilter::Kind::CcittFax;
    return ImageFilter::unknown(detail::lossy_utf8(name));
}

bool is_image_stream(const Dictionary& dict) {
    const Object* subtype = dict.find("Subtype");
    const std::string* name = subtype ? subtype->if_name() : nullptr;
    return name && *name == "Image";
}

std::vector<ObjectId> collect_page_xobject_ids(const Document& document, ObjectId page_id) {
    FormNames forms(document);
    return page_xobjects(document, page_id, forms).ids;
}

std::expected<ExtractedImage, ExtractError> decode_image(const Document& document, ObjectId id,
                                                         std::uint32_t page_number) {
    auto obj = document.get_object(id);
    if (!obj) return std::unexpected(ExtractError::other("object not found: " + obj.error().message()));
    const Stream* stream = (*obj)->if_stream();
    if (!stream) return std::unexpected(ExtractError::other("not a stream object"));
    // /Subtype is read through a reference too: some writers store even
    // their names as indirect objects.
    const Object* subtype = deref(document, stream->dict.find("Subtype"));
    if (!is_image_stream(stream->dict) && !(subtype && subtype->if_name() && *subtype->if_name() == "Image"))
        return std::unexpected(ExtractError::other("not an image stream"));
    return read_image(document, id, *stream, page_number);
}

namespace {

std::vector<ExtractedImage> page_images(const Document& document, ObjectId page_id, std::uint32_t page_number,
                                        FormNames& forms) {
    std::vector<ExtractedImage> out;
    const PageXObjects painted = page_xobjects(document, page_id, forms);
    for (ObjectId id : painted.ids) {
        if (auto img = decode_image(document, id, page_number)) {
            img->mask_only = painted.mask_only.contains(id);
            out.push_back(std::move(*img));
        }
    }
    return out;
}

}  // namespace

std::expected<std::vector<ExtractedImage>, ExtractError> extract_images_from_page_id(const Document& document,
                                                                                     ObjectId page_id,
                                                                                     std::uint32_t page_number) {
    FormNames forms(document);
    return page_images(document, page_id, page_number, forms);
}

std::expected<std::vector<ExtractedImage>, ExtractError> extract_page_images(const Document& document,
                                                                             std::uint32_t page_number) {
    const auto pages = document.get_pages();
    const auto count = static_cast<std::uint32_t>(pages.size());
    const auto it = pages.find(page_number);
    if (page_number == 0 || page_number > count || it == pages.end())
        return std::unexpected(ExtractError::page_out_of_range(page_number, count));
    return extract_images_from_page_id(document, it->second, page_number);
}

std::expected<std::vector<ExtractedImage>, ExtractError> extract_all_images(const Document& document) {
    std::vector<ExtractedImage> out;
    FormNames forms(document);
    for (const auto& [number, page] : document.get_pages()) {
        auto images = page_images(document, page, number, forms);
        std::move(images.begin(), images.end(), std::back_inserter(out));
    }
    return out;
}

std::expected<Picture, std::string> to_picture(const ExtractedImage& image) {
    if (image.data_format == DataFormat::Stored) return std::unexpected("the image data could not be decoded");
    if (image.data_format != DataFormat::Samples)
        return std::unexpected("the image is stored compressed as a picture file already");
    ColorSpace cs = image.space;
    if (cs.family == Family::Unknown) return std::unexpected("unsupported colour space");
    const std::uint32_t bpc = image.bits_per_component;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
        return std::unexpected(fmt::format("unsupported bits per component: {}", bpc));
    if (image.width == 0 || image.height == 0) return std::unexpected("the image is empty");
    const std::uint32_t comps = cs.components;
    const auto row_bits = folivane_support::num::checked_mul<std::uint64_t>(std::uint64_t{image.width} * comps, bpc);
    if (!row_bits) return std::unexpected("the image is too large");
    const std::uint64_t stride = (*row_bits + 7) / 8;
    const auto need = folivane_support::num::checked_mul<std::uint64_t>(stride, image.height);
    if (!need || *need > image.data.size())
        return std::unexpected(fmt::format("the image data holds {} bytes, fewer than its {} x {} samples need",
                                           image.data.size(), image.width, image.height));
    const bool gray = gray_output(cs);
    const std::uint32_t out_comps = gray ? 1 : 3;
    const auto out_size =
        folivane_support::num::checked_mul<std::uint64_t>(std::uint64_t{image.width} * out_comps, image.height);
    if (!out_size || *out_size > MAX_PICTURE_BYTES) return std::unexpected("the image is too large to convert");

    // /Decode, or the default range of each component.
    const double max_sample = static_cast<double>((std::uint64_t{1} << bpc) - 1);
    std::vector<double> decode = image.decode;
    if (decode.size() < 2 * std::size_t{comps}) {
        decode.clear();
        for (std::uint32_t i = 0; i < comps; ++i) {
            if (cs.family == Family::Indexed) {
                decode.insert(decode.end(), {0.0, max_sample});
            } else if (cs.family == Family::Lab) {
                const double lo = i == 0 ? 0.0 : cs.range[2 * (i - 1)];
                const double hi = i == 0 ? 100.0 : cs.range[2 * (i - 1) + 1];
                decode.insert(decode.end(), {lo, hi});
            } else {
                decode.insert(decode.end(), {0.0, 1.0});
            }
        }
    }

    Picture pic;
    pic.width = image.width;
    pic.height = image.height;
    pic.color = gray ? png::PngColor::Gray : png::PngColor::Rgb;
    pic.pixels.resize(static_cast<std::size_t>(*out_size));
    const ColorSpace* base = cs.family == Family::Indexed ? &cs.base.front() : nullptr;
    std::vector<double> c(std::max<std::uint32_t>(comps, 4));
    std::vector<double> entry(base ? std::max<std::uint32_t>(base->components, 4) : 0);
    // One pixel from the samples in `c`, already mapped through /Decode.
    auto convert = [&](std::uint8_t* out) {
        if (base) {
            const auto index =
                static_cast<std::uint32_t>(std::clamp<double>(std::round(c[0]), 0.0, static_cast<double>(cs.hival)));
            const std::size_t at = std::size_t{index} * base->components;
            for (std::uint32_t k = 0; k < base->components; ++k) {
                const double byte = at + k < cs.lookup.size() ? cs.lookup[at + k] : 0;
                if (base->family == Family::Lab) {
                    const double lo = k == 0 ? 0.0 : base->range[2 * (k - 1)];
                    const double hi = k == 0 ? 100.0 : base->range[2 * (k - 1) + 1];
                    entry[k] = lo + byte * (hi - lo) / 255.0;
                } else {
                    entry[k] = byte / 255.0;
                }
            }
            put_pixel(*base, entry.data(), gray, out);
        } else {
            put_pixel(cs, c.data(), gray, out);
        }
    };
    auto map_sample = [&](std::uint32_t k, std::uint32_t v) {
        c[k] = decode[2 * k] + static_cast<double>(v) * (decode[2 * k + 1] - decode[2 * k]) / max_sample;
    };
    std::uint8_t* out = pic.pixels.data();
    if (comps == 1) {
        // One component (grey, indexed, separation): every sample value's
        // pixel worked out once, then looked up; a scanned page or a large
        // palette image is millions of pixels over at most 65,536 values.
        const std::uint32_t values = 1u << bpc;
        std::vector<std::uint8_t> table(std::size_t{values} * out_comps);
        for (std::uint32_t v = 0; v < values; ++v) {
            map_sample(0, v);
            convert(table.data() + std::size_t{v} * out_comps);
        }
        for (std::uint32_t y = 0; y < image.height; ++y) {
            const std::span<const std::uint8_t> row(image.data.data() + y * stride, static_cast<std::size_t>(stride));
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const std::uint8_t* px = table.data() + std::size_t{sample_at(row, x, bpc)} * out_comps;
                std::copy(px, px + out_comps, out);
                out += out_comps;
            }
        }
        return pic;
    }
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::span<const std::uint8_t> row(image.data.data() + y * stride, static_cast<std::size_t>(stride));
        for (std::uint32_t x = 0; x < image.width; ++x) {
            for (std::uint32_t k = 0; k < comps; ++k) map_sample(k, sample_at(row, std::size_t{x} * comps + k, bpc));
            convert(out);
            out += out_comps;
        }
    }
    return pic;
}

std::expected<std::vector<std::uint8_t>, std::string> to_png(const ExtractedImage& image) {
    auto pic = to_picture(image);
    if (!pic) return std::unexpected(pic.error());
    return png::encode_png(pic->pixels, pic->width, pic->height, pic->color);
}

std::optional<std::tuple<std::vector<std::uint8_t>, std::string, std::string>> encode_image_for_document(
    const ExtractedImage& image) {
    if (image.data_format == DataFormat::Jpeg) {
        if (image.data.size() < 2 || image.data[0] != 0xFF || image.data[1] != 0xD8) return std::nullopt;
        return std::make_tuple(image.data, std::string("image/jpeg"), std::string("jpeg"));
    }
    if (image.data_format != DataFormat::Samples) return std::nullopt;
    auto png = to_png(image);
    if (!png) return std::nullopt;
    return std::make_tuple(std::move(*png), std::string("image/png"), std::string("png"));
}

bool decode_codestream(ExtractedImage& image, std::uint64_t max_pixels, std::size_t output_cap) {
    namespace filter = pdf_syntax::filter;
    filter::ImageDecodeParams params;
    params.width = image.width;
    params.height = image.height;
    params.max_pixels = static_cast<std::uint32_t>(std::min<std::uint64_t>(max_pixels, UINT32_MAX));
    if (image.space.components > 0 && image.space.components <= 4)
        params.num_components = static_cast<std::uint8_t>(image.space.components);
    const filter::OutputLimit limit{output_cap};
    auto decoded = image.data_format == DataFormat::Jpeg
                       ? filter::dct::decode(image.data, filter::DecodeParms{}, params, limit)
                       : filter::jpx::decode(image.data, params, limit);
    if (!decoded || !decoded->image_data || !decoded->image_data->color) return false;
    const filter::DecodedImageInfo& info = *decoded->image_data;
    const std::uint32_t components = info.color->num_components();
    if (components != 1 && components != 3 && components != 4) return false;
    image.data = std::move(decoded->data);
    image.data_format = DataFormat::Samples;
    image.width = info.width;
    image.height = info.height;
    image.bits_per_component = info.bits_per_component;
    if (image.space.components != components || image.space.family == Family::Indexed) {
        // The codestream's own colours (a JPEG 2000 image without
        // /ColorSpace).
        image.space = ColorSpace{};
        image.space.family = components == 1 ? Family::Gray : components == 3 ? Family::Rgb : Family::Cmyk;
        image.space.components = components;
        image.decode.clear();
    }
    // A JPEG's samples come out as its colour space reads them; a /Decode
    // still applies to them as stored.
    return true;
}

namespace {

// The image's pixels as 8-bit grey or RGB (or RGBA), its codestream decoded
// first; none when they cannot be read within the limits.
std::optional<Picture> pixels_of(const ExtractedImage& image) {
    if (image.width == 0 || image.height == 0 || std::uint64_t{image.width} * image.height > MASKED_PIXEL_LIMIT)
        return std::nullopt;
    // Only a codestream is copied, to be decoded in its copy.
    std::optional<ExtractedImage> decoded;
    if (image.data_format == DataFormat::Jpeg || image.data_format == DataFormat::Jpx) {
        decoded = image;
        if (!decode_codestream(*decoded, MASKED_PIXEL_LIMIT, MASKED_DECODE_CAP)) return std::nullopt;
    }
    const ExtractedImage& samples = decoded ? *decoded : image;
    if (samples.data_format != DataFormat::Samples) return std::nullopt;
    auto picture = to_picture(samples);
    if (!picture) return std::nullopt;
    const std::size_t channels = static_cast<std::size_t>(picture->color);
    if (picture->pixels.size() < std::size_t{picture->width} * picture->height * channels) return std::nullopt;
    return std::move(*picture);
}

}  // namespace

std::optional<std::tuple<std::vector<std::uint8_t>, std::string, std::string>> encode_image_with_mask(
    const Document& document, const ExtractedImage& image) {
    const auto plain = [&] { return encode_image_for_document(image); };
    auto object = document.get_object(image.object_id);
    const Stream* stream = object ? (*object)->if_stream() : nullptr;
    const Object* entry = stream ? stream->dict.find("SMask") : nullptr;
    const ObjectId* mask_id = entry ? entry->if_reference() : nullptr;
    if (!mask_id || image.image_mask) return plain();
    auto mask = decode_image(document, *mask_id, image.page);
    if (!mask) return plain();
    const auto alpha = pixels_of(*mask);
    if (!alpha || alpha->color != png::PngColor::Gray) return plain();
    // A mask that leaves every pixel opaque changes nothing: a JPEG stays
    // the file it was.
    if (std::ranges::all_of(alpha->pixels, [](std::uint8_t a) { return a == 255; })) return plain();
    const auto colour = pixels_of(image);
    if (!colour) return plain();
    const std::uint32_t width = colour->width, height = colour->height;
    const std::size_t channels = static_cast<std::size_t>(colour->color);
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        // The mask's pixel under this one's centre.
        const std::size_t my = std::min<std::size_t>(
            (std::size_t{y} * 2 + 1) * alpha->height / (std::size_t{height} * 2), alpha->height - 1);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t mx = std::min<std::size_t>(
                (std::size_t{x} * 2 + 1) * alpha->width / (std::size_t{width} * 2), alpha->width - 1);
            const std::uint8_t* in = colour->pixels.data() + (std::size_t{y} * width + x) * channels;
            std::uint8_t* out = rgba.data() + (std::size_t{y} * width + x) * 4;
            const std::uint8_t a = alpha->pixels[my * alpha->width + mx];
            out[0] = in[0];
            out[1] = channels >= 3 ? in[1] : in[0];
            out[2] = channels >= 3 ? in[2] : in[0];
            out[3] = channels == 4 ? static_cast<std::uint8_t>((in[3] * a + 127) / 255) : a;
        }
    }
    auto png = png::encode_png(rgba, width, height, png::PngColor::Rgba);
    if (!png) return plain();
    return std::make_tuple(std::move(*png), std::string("image/png"), std::string("png"));
}

}  // namespace folivane_extract::images
