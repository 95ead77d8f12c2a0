#include "folivane_lib/open_document_annotations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "folivane_lib/page_space.hpp"
#include "folivane_lib/security.hpp"
#include "pdf_annot/annotation.hpp"
#include "pdf_annot/builder.hpp"
#include "pdf_syntax/object/name.hpp"
#include "pdf_syntax/object/rect.hpp"
#include "pdf_syntax/object/string.hpp"

namespace folivane_lib::pdf_session {

namespace obj = pdf_syntax::object;
namespace annot = pdf_annot::builder;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    if (text.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return value;
}

std::string lower_type(std::string_view subtype) {
    if (subtype == "Redact") return "redaction";
    std::string out(subtype);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::vector<float> colour_components(const pdf_annot::types::Color& color) {
    using namespace pdf_annot::types;
    if (const auto* g = std::get_if<Gray>(&color)) return {g->level};
    if (const auto* c = std::get_if<Rgb>(&color)) return {c->components.begin(), c->components.end()};
    if (const auto* c = std::get_if<Cmyk>(&color)) return {c->components.begin(), c->components.end()};
    return {};
}

// The page's object id by its index, or "Page {} not found".
std::expected<ObjectId, std::string> page_id(const OpenDocument& doc, std::uint32_t page_index) {
    const auto pages = doc.document().get_pages();
    const auto it = pages.find(page_index + 1);
    if (it == pages.end()) return std::unexpected(fmt::format("Page {} not found", page_index));
    return it->second;
}

std::string_view markup_name(MarkupKind kind) {
    switch (kind) {
        case MarkupKind::Highlight:
            return "highlight";
        case MarkupKind::Underline:
            return "underline";
        case MarkupKind::StrikeOut:
            return "strikeout";
    }
    return "";
}

}  // namespace

std::expected<std::pair<std::uint32_t, std::size_t>, std::string> parse_annotation_id(std::string_view id) {
    constexpr std::string_view PREFIX = "annot-p";
    const auto dash = id.starts_with(PREFIX) ? id.find('-', PREFIX.size()) : std::string_view::npos;
    if (dash == std::string_view::npos) return std::unexpected(fmt::format("Invalid annotation id: {}", id));
    const auto page = parse_number<std::uint32_t>(id.substr(PREFIX.size(), dash - PREFIX.size()));
    if (!page) return std::unexpected(fmt::format("Invalid page in annotation id: {}", id));
    const auto index = parse_number<std::size_t>(id.substr(dash + 1));
    if (!index) return std::unexpected(fmt::format("Invalid index in annotation id: {}", id));
    return std::pair{*page, *index};
}

std::expected<LocatedAnnotation, std::string> locate_annotation(const OpenDocument& doc, std::string_view id) {
    const auto parsed = parse_annotation_id(id);
    if (!parsed) return std::unexpected(parsed.error());
    const auto [page_index, index] = *parsed;
    const auto page = page_id(doc, page_index);
    if (!page) return std::unexpected(page.error());
    const auto& document = doc.document();
    const auto dict = document.get_dictionary(*page);
    if (!dict) return std::unexpected(fmt::format("Failed to get page object: {}", dict.error().message()));
    const Object* annots = (*dict)->find("Annots");
    if (!annots) return std::unexpected(fmt::format("Page {} has no /Annots array", page_index));
    LocatedAnnotation at{*page, std::nullopt, index, std::nullopt};
    const Array* array = annots->if_array();
    if (const ObjectId* ref = annots->if_reference()) {
        const auto target = document.dereference(*annots);
        if (target && target->second->if_array()) {
            array = target->second->if_array();
            at.annots_object = target->first.value_or(*ref);
        }
    }
    if (!array) return std::unexpected(std::string("Unexpected /Annots value type"));
    if (index >= array->size())
        return std::unexpected(fmt::format("Annotation index {} out of bounds (len {})", index, array->size()));
    if (const ObjectId* ref = (*array)[index].if_reference()) at.annotation = *ref;
    return at;
}

Dictionary* annotation_dictionary_mut(OpenDocument& doc, const LocatedAnnotation& at) {
    auto& document = doc.document_mut();
    if (at.annotation) {
        auto d = document.get_dictionary_mut(*at.annotation);
        return d ? *d : nullptr;
    }
    auto holder = document.get_object_mut(at.annots_object.value_or(at.page));
    if (!holder) return nullptr;
    Array* array = (*holder)->if_array();
    if (!array) {
        Dictionary* page = (*holder)->if_dict();
        Object* annots = page ? page->find_mut("Annots") : nullptr;
        array = annots ? annots->if_array() : nullptr;
    }
    if (!array || at.index >= array->size()) return nullptr;
    return (*array)[at.index].if_dict();
}

std::vector<AnnotationInfo> get_page_annotations(const OpenDocument& doc, std::uint32_t page_index) {
    std::vector<AnnotationInfo> out;
    if (!doc.engine()) return out;
    const auto& pages = doc.engine()->pdf().pages();
    if (page_index >= pages.len()) return out;
    for (const auto& a : pdf_annot::annotation::Annotation::from_page(pages[page_index])) {
        const obj::Dict& d = a.dict();
        AnnotationInfo info;
        info.id = fmt::format("annot-p{}-{}", page_index, a.position());
        info.page_index = page_index;
        if (const auto subtype = d.get<obj::name::Name>("Subtype")) {
            const auto known = a.annotation_type();
            info.annotation_type =
                lower_type(known ? pdf_annot::types::name_of(*known) : security::lossy_utf8(subtype->view()));
        } else {
            info.annotation_type = "unknown";
        }
        if (const auto rect = d.get<obj::rect::Rect>("Rect")) {
            info.rect = {static_cast<float>(rect->x0), static_cast<float>(rect->y0),
                         static_cast<float>(rect->x1 - rect->x0), static_cast<float>(rect->y1 - rect->y0)};
        }
        if (const auto s = d.get<obj::string::String>("Contents"))
            info.contents = pdf_annot::annotation::pdf_string_to_string(*s);
        if (const auto s = d.get<obj::string::String>("T"))
            info.author = pdf_annot::annotation::pdf_string_to_string(*s);
        if (const auto n = d.get<obj::name::Name>("Name")) info.name = security::lossy_utf8(n->view());
        if (const auto c = a.color()) info.color = colour_components(*c);
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<AnnotationInfo> get_all_annotations(const OpenDocument& doc) {
    std::vector<AnnotationInfo> out;
    if (!doc.engine()) return out;
    const std::size_t count = doc.engine()->pdf().pages().len();
    for (std::uint32_t i = 0; i < count; ++i) {
        auto page = get_page_annotations(doc, i);
        out.insert(out.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    return out;
}

namespace {

void append_displayed(const OpenDocument& doc, std::uint32_t page, nlohmann::ordered_json& out) {
    const auto space = page_space::of_page(doc, page);
    for (auto info : get_page_annotations(doc, page)) {
        if (space) {
            const auto r = space->rect_to_displayed(
                {info.rect.x, info.rect.y, info.rect.x + info.rect.width, info.rect.y + info.rect.height});
            info.rect = {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2] - r[0]),
                         static_cast<float>(r[3] - r[1])};
        }
        out.push_back(info.to_json());
    }
}

}  // namespace

nlohmann::ordered_json annotations_answer(const OpenDocument& doc, std::optional<std::uint32_t> page_index) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    if (page_index) {
        append_displayed(doc, *page_index, out);
    } else {
        const std::size_t count = doc.engine() ? doc.engine()->pdf().pages().len() : 0;
        for (std::uint32_t i = 0; i < count; ++i) append_displayed(doc, i, out);
    }
    return out;
}

std::expected<void, std::string> add_text_markup(OpenDocument& doc, MarkupKind kind, std::uint32_t page_index,
                                                 std::span<const std::array<float, 4>> rects,
                                                 const std::array<float, 3>& color) {
    if (rects.empty()) return std::unexpected(std::string("At least one rectangle is required"));
    // Checked before anything is built: inside an edit group that has
    // already recorded its step, a refused page must leave nothing behind.
    const std::uint32_t page_number = page_index + 1;
    const auto pages = doc.document().get_pages();
    if (!pages.contains(page_number))
        return std::unexpected(
            fmt::format("Failed to add annotation to page: {}",
                        pdf_annot::error::AnnotBuildError::page_out_of_range(page_number, pages.size()).to_string()));
    std::vector<double> quads;
    std::array<double, 4> bounds{};
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const auto& r = rects[i];
        const double x0 = std::min(r[0], r[2]), x1 = std::max(r[0], r[2]);
        const double y0 = std::min(r[1], r[3]), y1 = std::max(r[1], r[3]);
        quads.insert(quads.end(), {x0, y1, x1, y1, x0, y0, x1, y0});
        bounds = i == 0 ? std::array{x0, y0, x1, y1}
                        : std::array{std::min(bounds[0], x0), std::min(bounds[1], y0), std::max(bounds[2], x1),
                                     std::max(bounds[3], y1)};
    }
    annot::AnnotationBuilder b;
    b.subtype = kind == MarkupKind::Highlight   ? annot::AnnotationKind::Highlight
                : kind == MarkupKind::Underline ? annot::AnnotationKind::Underline
                                                : annot::AnnotationKind::StrikeOut;
    b.rect = bounds;
    b.flags = 4;
    b.color = annot::Rgb{color[0], color[1], color[2]};
    if (kind == MarkupKind::Highlight) b.opacity = 0.4;
    b.quad_points = std::move(quads);
    auto& document = doc.document_mut();
    const auto id = annot::build(std::move(b), document);
    if (!id)
        return std::unexpected(
            fmt::format("Failed to build {} annotation: {}", markup_name(kind), id.error().to_string()));
    if (auto attached = annot::page_attach::add_annotation_to_page(document, page_number, *id); !attached)
        return std::unexpected(fmt::format("Failed to add annotation to page: {}", attached.error().to_string()));
    return doc.sync_after_mutation();
}

std::expected<void, std::string> add_highlight_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          std::span<const std::array<float, 4>> rects,
                                                          const std::array<float, 3>& color) {
    return add_text_markup(doc, MarkupKind::Highlight, page_index, rects, color);
}
std::expected<void, std::string> add_underline_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          std::span<const std::array<float, 4>> rects,
                                                          const std::array<float, 3>& color) {
    return add_text_markup(doc, MarkupKind::Underline, page_index, rects, color);
}
std::expected<void, std::string> add_strikeout_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          std::span<const std::array<float, 4>> rects,
                                                          const std::array<float, 3>& color) {
    return add_text_markup(doc, MarkupKind::StrikeOut, page_index, rects, color);
}

std::expected<void, std::string> redraw_appearance(OpenDocument& doc, const LocatedAnnotation& at) {
    Dictionary* dict = annotation_dictionary_mut(doc, at);
    if (!dict) return std::unexpected(std::string("Could not redraw the annotation: it is not a dictionary"));
    auto builder = annot::builder_from_dictionary(doc.document(), *dict);
    if (!builder)
        return std::unexpected(std::string("Could not redraw the annotation: its kind or rectangle is not drawable"));
    const auto appearance = annot::appearance_stream(*builder, doc.document_mut());
    if (!appearance)
        return std::unexpected(fmt::format("Could not redraw the annotation: {}", appearance.error().to_string()));
    // Adding the appearance may have moved the map's nodes; look again.
    dict = annotation_dictionary_mut(doc, at);
    Dictionary ap;
    if (const Object* old = dict->find("AP")) {
        if (const auto resolved = doc.document().dereference(*old); resolved && resolved->second->if_dict())
            ap = *resolved->second->if_dict();
    }
    ap.set("N", *appearance);
    dict->set("AP", std::move(ap));
    return {};
}

std::expected<void, std::string> update_annotation_contents(OpenDocument& doc, std::string_view id,
                                                            std::string_view contents) {
    const auto at = locate_annotation(doc, id);
    if (!at) return std::unexpected(at.error());
    Dictionary* dict = annotation_dictionary_mut(doc, *at);
    if (!dict) return std::unexpected(fmt::format("Annotation {} is not a dictionary", id));
    dict->set("Contents", pdf_text_string(contents));
    const Object* subtype = dict->find("Subtype");
    if (subtype && subtype->if_name() && *subtype->if_name() == "FreeText") {
        if (auto redrawn = redraw_appearance(doc, *at); !redrawn) return redrawn;
        doc.prune_unreferenced_if_unsigned();
    }
    return doc.sync_after_mutation();
}

}  // namespace folivane_lib::pdf_session
