#include "folivane_lib/open_document_page_images.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>

#include "folivane_lib/page_space.hpp"
#include "folivane_lib/save_error.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_manip/image_edit.hpp"
#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace folivane_lib::pdf_session {

namespace image_edit = pdf_manip::image_edit;

namespace {

// The engine's refusals in the words of the front end: a page that is not
// there, a placement the page no longer draws where the listing said.
std::string image_edit_message(const pdf_manip::ManipError& error) {
    if (error.is<pdf_manip::error::PageOutOfRange>()) return std::string(NO_SUCH_PAGE_TEXT);
    if (const auto* m = error.get_if<pdf_manip::error::Message>(); m && m->text == image_edit::STALE_TEXT)
        return std::string(IMAGE_GONE_TEXT);
    return error.to_string();
}

// The 1-based page number, none for an index past every 32-bit page number.
std::optional<std::uint32_t> image_page_number(std::uint32_t page_index) {
    if (page_index == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return page_index + 1;
}

std::expected<std::vector<image_edit::ImagePlacement>, std::string> page_placements(const OpenDocument& doc,
                                                                                    std::uint32_t page_index) {
    const auto number = image_page_number(page_index);
    if (!number) return std::unexpected(std::string(NO_SUCH_PAGE_TEXT));
    auto list = image_edit::list_image_placements(doc.document(), *number);
    if (!list) return std::unexpected(image_edit_message(list.error()));
    return std::move(*list);
}

namespace syn = pdf_syntax::object;
using image_edit::ObjectId;
using image_edit::XObjectFacts;

std::optional<ObjectId> model_id(syn::ObjRef ref) {
    if (ref.obj_number < 0 || ref.gen_number < 0 || ref.gen_number > std::numeric_limits<std::uint16_t>::max())
        return std::nullopt;
    return ObjectId{static_cast<std::uint32_t>(ref.obj_number), static_cast<std::uint16_t>(ref.gen_number)};
}

syn::ObjectIdentifier view_id(ObjectId id) {
    return {static_cast<std::int32_t>(id.number), static_cast<std::int32_t>(id.generation)};
}

// The view reads no fonts: a text clip's glyphs, which need one, leave the
// listing unsure (`unsure`), and the model lists the page.
class ViewNames final : public image_edit::XObjectNames {
public:
    ViewNames(syn::Dict xobjects, syn::Dict states, bool* unsure)
        : xobjects_(std::move(xobjects)), states_(std::move(states)), unsure_(unsure) {}
    std::optional<ObjectId> find(std::string_view name) const override {
        const auto ref = xobjects_.get_ref(name);
        return ref ? model_id(*ref) : std::nullopt;
    }
    std::optional<image_edit::ClipFont> clip_font(std::string_view) const override {
        *unsure_ = true;
        return std::nullopt;
    }
    std::optional<double> fill_alpha(std::string_view name) const override;

private:
    syn::Dict xobjects_;
    syn::Dict states_;
    bool* unsure_;
};

// The value under `key`, a reference followed.
std::optional<syn::Object> value_under(const syn::Dict& dict, std::string_view key) {
    auto raw = dict.get_raw<syn::Object>(key);
    if (!raw) return std::nullopt;
    return std::move(*raw).resolve(dict.ctx());
}

// A dictionary held or referenced under `key`; a stream's does not count.
std::optional<syn::Dict> dict_under(const syn::Dict& dict, std::string_view key) {
    auto value = value_under(dict, key);
    if (!value || !value->as_dict()) return std::nullopt;
    return *value->as_dict();
}

// References followed, as the model's listing follows them.
std::optional<double> ViewNames::fill_alpha(std::string_view name) const {
    const auto state = dict_under(states_, name);
    const auto ca = state ? state->get<syn::Number>("ca") : std::nullopt;
    return ca ? std::optional(ca->as_f64()) : std::nullopt;
}

// The Integer written directly under k1, else under k2, clamped; else 0.
std::uint32_t view_dim(const syn::Dict& dict, std::string_view k1, std::string_view k2) {
    // Followed when written as a reference, as the model's listing does.
    auto integer = [&](std::string_view key) -> std::optional<std::int64_t> {
        const auto n = dict.get<syn::Number>(key);
        return n ? n->integer_value() : std::nullopt;
    };
    auto v = integer(k1);
    if (!v) v = integer(k2);
    return v ? static_cast<std::uint32_t>(std::clamp<std::int64_t>(*v, 0, std::numeric_limits<std::uint32_t>::max()))
             : 0;
}

// The first N numbers written directly in an array held or referenced (a
// matrix's six, a rectangle's four), as the model's reading takes them.
template <std::size_t N>
std::optional<std::array<double, N>> view_numbers(const syn::Dict& dict, std::string_view key) {
    const auto value = value_under(dict, key);
    const syn::Array* list = value ? value->as_array() : nullptr;
    if (!list) return std::nullopt;
    std::array<double, N> numbers{};
    auto items = list->raw_iter();
    for (double& v : numbers) {
        const auto item = items.next();
        const syn::Object* o = item ? item->as_direct() : nullptr;
        const syn::Number* n = o ? o->as_number() : nullptr;
        if (!n) return std::nullopt;
        v = n->as_f64();
    }
    return numbers;
}

// What the placement listing reads of a page, from the engine's read-only
// view of the same bytes the writable model would be read from: the
// overlay of a document that is only viewed lists its images without the
// model (most of what a large document's open would otherwise hold) being
// read. The listing parses the content with the model's own parser, so its
// placements and identities are the model's. Where this reading meets
// something the two readers may take differently (a stream it cannot
// decode, an object it cannot read, a form over the decode limit) it is
// unsure, and the model answers instead.
class ViewPlacementSource final : public image_edit::PlacementSource {
public:
    explicit ViewPlacementSource(const pdf_syntax::pdf::Pdf& pdf) : pdf_(pdf) {}
    bool unsure() const { return unsure_; }

    std::expected<Page, pdf_manip::ManipError> page(std::uint32_t page_number) const override {
        const auto& pages = pdf_.pages();
        if (page_number == 0 || page_number > pages.len()) return refuse();
        const auto& page = pages[page_number - 1];
        Page out;
        out.xobjects =
            std::make_shared<const ViewNames>(page.resources().x_objects, page.resources().ext_g_states, &unsure_);
        bool first = true;
        auto add = [&](const syn::Object& item) {
            const syn::Stream* stream = item.as_stream();
            if (!stream) return true;
            auto data = decode(*stream);
            if (!data) return false;
            if (!first) out.content.push_back('\n');
            first = false;
            out.content.insert(out.content.end(), data->begin(), data->end());
            return true;
        };
        const auto contents = page.raw().get_raw<syn::Object>("Contents");
        if (!contents) return out;
        std::optional<syn::Object> held;
        if (const auto ref = contents->as_ref()) {
            held = resolved(*ref);
            if (!held) return refuse();
            if (held->as_stream()) {
                if (!add(*held)) return refuse();
                return out;
            }
        } else {
            held = *contents->as_direct();
        }
        const syn::Array* array = held->as_array();
        if (!array) return out;
        auto items = array->raw_iter();
        while (auto item = items.next()) {
            const auto ref = item->as_ref();
            if (!ref) continue;
            const auto target = resolved(*ref);
            if (!target || !add(*target)) return refuse();
        }
        return out;
    }

    std::optional<XObjectFacts> xobject(ObjectId id) const override {
        const auto stream = stream_at(id);
        if (!stream) return std::nullopt;
        const syn::Dict& dict = stream->dict();
        XObjectFacts facts;
        // A reference followed, as the model's listing does.
        const auto subtype = dict.get<syn::Name>("Subtype");
        const syn::Name* kind = subtype ? &*subtype : nullptr;
        if (kind && *kind == std::string_view("Image")) {
            facts.kind = XObjectFacts::Kind::Image;
            facts.width = view_dim(dict, "Width", "W");
            facts.height = view_dim(dict, "Height", "H");
            facts.has_smask = dict.contains_key("SMask");
        } else if (kind && *kind == std::string_view("Form")) {
            facts.kind = XObjectFacts::Kind::Form;
            if (const auto own = dict_under(dict, "Resources"))
                facts.resources = std::make_shared<const ViewNames>(
                    dict_under(*own, "XObject").value_or(syn::Dict::empty()),
                    dict_under(*own, "ExtGState").value_or(syn::Dict::empty()), &unsure_);
            facts.matrix = view_numbers<6>(dict, "Matrix").value_or(facts.matrix);
            facts.bbox = view_numbers<4>(dict, "BBox");
            const auto group = dict_under(dict, "Group");
            const auto kind_of_group = group ? group->get<syn::Name>("S") : std::nullopt;
            facts.group = kind_of_group && *kind_of_group == std::string_view("Transparency");
        }
        return facts;
    }

    std::optional<std::vector<std::uint8_t>> form_content(ObjectId id) const override {
        const auto stream = stream_at(id);
        if (!stream) return std::nullopt;
        auto data = decode(*stream);
        if (data && data->size() > image_edit::FORM_DECODE_LIMIT) {
            unsure_ = true;
            return std::nullopt;
        }
        return data;
    }

private:
    std::unexpected<pdf_manip::ManipError> refuse() const {
        unsure_ = true;
        return std::unexpected(pdf_manip::ManipError::message("the page cannot be read from the view"));
    }

    std::optional<syn::Object> resolved(syn::ObjRef ref) const { return pdf_.xref().get<syn::Object>(ref.id()); }

    // The stream under the id; none for an object that is none (or absent),
    // unsure for one the view cannot read.
    std::optional<syn::Stream> stream_at(ObjectId id) const {
        const auto object = pdf_.xref().get<syn::Object>(view_id(id));
        if (!object) {
            if (pdf_.xref().entry(view_id(id))) unsure_ = true;
            return std::nullopt;
        }
        if (const syn::Stream* stream = object->as_stream()) return *stream;
        return std::nullopt;
    }

    std::optional<std::vector<std::uint8_t>> decode(const syn::Stream& stream) const {
        auto data = stream.decoded();
        if (!data) {
            unsure_ = true;
            return std::nullopt;
        }
        return std::move(*data);
    }

    const pdf_syntax::pdf::Pdf& pdf_;
    mutable bool unsure_ = false;
};

// Whether the catalog has layers (/OCProperties). Only the model's listing
// judges optional content, so a document with layers is listed by it.
bool has_layers(const pdf_syntax::pdf::Pdf& pdf) {
    const auto root = pdf.xref().root_ref();
    if (!root) return false;
    const auto catalog = pdf.xref().get<syn::Dict>(*root);
    return catalog && catalog->contains_key("OCProperties");
}

}  // namespace

// Only while the model is not held: once it is, edits may have changed the
// page, and the model is what they see.
std::optional<std::vector<image_edit::ImagePlacement>> view_placements(const OpenDocument& doc,
                                                                       std::uint32_t page_index) {
    if (doc.model_held() || !doc.engine()) return std::nullopt;
    const auto& pdf = doc.engine()->pdf();
    auto sound = [&] { return !pdf.xref_rebuilt() && !pdf.page_tree_rebuilt() && !pdf.xref().is_repaired(); };
    if (!sound() || page_index >= pdf.pages().len() || has_layers(pdf)) return std::nullopt;
    namespace leniency = pdf_syntax::leniency;
    std::optional<std::vector<leniency::LeniencyEvent>> outer;
    if (leniency::is_collecting()) outer = leniency::take_collected();
    leniency::start_collecting();
    ViewPlacementSource source(pdf);
    auto list = image_edit::list_image_placements(source, page_index + 1);
    const auto events = leniency::take_collected();
    // A collection that was on gets back what it held, and what this
    // reading raised.
    if (outer) {
        leniency::start_collecting();
        for (const auto& e : *outer) leniency::emit(e);
        for (const auto& e : events) leniency::emit(e);
    }
    if (!list || source.unsure() || !events.empty() || !sound()) return std::nullopt;
    return std::move(*list);
}

namespace {

// The placements the front end was shown: from the view while the model is
// not held, else from the model.
std::expected<std::vector<image_edit::ImagePlacement>, std::string> listed_placements(const OpenDocument& doc,
                                                                                      std::uint32_t page_index) {
    if (auto viewed = view_placements(doc, page_index)) return std::move(*viewed);
    return page_placements(doc, page_index);
}

// The read-only refusal, then the placement at the index of the listing the
// front end was shown as an edit's handle. The edit finds it in the model
// by its identity, so a listing the model would not give (the view read a
// malformed file otherwise) refuses the edit instead of changing another
// image.
std::expected<image_edit::PlacementRef, std::string> image_ref_for_edit(const OpenDocument& doc,
                                                                        std::uint32_t page_index,
                                                                        std::size_t image_index) {
    if (doc.access().read_only)
        return std::unexpected(save_error::SaveError{save_error::SaveErrorKind::ReadOnly, {}}.message());
    auto list = listed_placements(doc, page_index);
    if (!list) return std::unexpected(std::move(list.error()));
    if (image_index >= list->size()) return std::unexpected(std::string(IMAGE_GONE_TEXT));
    const auto& p = (*list)[image_index];
    return image_edit::PlacementRef{p.id, p.path, p.op_index};
}

// The position of the edited placement in a fresh listing.
std::size_t image_index_after(const OpenDocument& doc, std::uint32_t page_index, const image_edit::PlacementRef& ref,
                              std::size_t fallback) {
    auto list = page_placements(doc, page_index);
    if (!list) return fallback;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto& p = (*list)[i];
        if (p.path == ref.path && p.op_index == ref.op_index && (!ref.id || p.id == ref.id)) return i;
    }
    return fallback;
}

}  // namespace

std::expected<std::vector<commands::PageImage>, std::string> list_page_images(const OpenDocument& doc,
                                                                              std::uint32_t page_index) {
    auto list = listed_placements(doc, page_index);
    if (!list) {
        // A page an XFA form's layout adds beyond the file's own pages is
        // drawn from the laid-out copy: it places no image that can be edited.
        const auto& shown = doc.render_doc();
        if (shown && shown != doc.engine() && page_index < shown->page_count())
            return std::vector<commands::PageImage>{};
        return std::unexpected(std::move(list.error()));
    }
    const page_space::PageSpace space = page_space::of_page_or_identity(doc, page_index);
    std::vector<commands::PageImage> out;
    out.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto& p = (*list)[i];
        commands::PageImage image;
        image.index = i;
        image.name = p.is_inline ? "inline" : p.name.value_or("");
        image.rect = space.rect_to_displayed(p.bbox);
        if (p.visible) image.visible_rect = space.rect_to_displayed(*p.visible);
        image.pixel_width = p.width;
        image.pixel_height = p.height;
        image.in_form = !p.path.empty();
        out.push_back(std::move(image));
    }
    return out;
}

std::expected<std::size_t, std::string> move_page_image(OpenDocument& doc, std::uint32_t page_index,
                                                        std::size_t image_index, std::array<double, 4> user_rect) {
    auto ref = image_ref_for_edit(doc, page_index, image_index);
    if (!ref) return std::unexpected(std::move(ref.error()));
    auto moved = image_edit::set_placement_rect(doc.document_mut(), page_index + 1, *ref, user_rect);
    if (!moved) return std::unexpected(image_edit_message(moved.error()));
    const std::size_t index = image_index_after(doc, page_index, *moved, image_index);
    if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(std::move(synced.error()));
    return index;
}

std::expected<std::size_t, std::string> replace_page_image(OpenDocument& doc, std::uint32_t page_index,
                                                           std::size_t image_index,
                                                           std::span<const std::uint8_t> image) {
    auto ref = image_ref_for_edit(doc, page_index, image_index);
    if (!ref) return std::unexpected(std::move(ref.error()));
    auto replaced = image_edit::replace_placement_image(doc.document_mut(), page_index + 1, *ref, image);
    if (!replaced) return std::unexpected(image_edit_message(replaced.error()));
    const std::size_t index = image_index_after(doc, page_index, *replaced, image_index);
    if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(std::move(synced.error()));
    return index;
}

std::expected<void, std::string> delete_page_image(OpenDocument& doc, std::uint32_t page_index,
                                                   std::size_t image_index) {
    auto ref = image_ref_for_edit(doc, page_index, image_index);
    if (!ref) return std::unexpected(std::move(ref.error()));
    if (auto removed = image_edit::remove_placement(doc.document_mut(), page_index + 1, *ref); !removed)
        return std::unexpected(image_edit_message(removed.error()));
    return doc.sync_after_mutation();
}

}  // namespace folivane_lib::pdf_session
