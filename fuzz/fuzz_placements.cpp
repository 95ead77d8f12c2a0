// The input, cut at every 0xFF byte, is the page content and the contents
// of four forms F0..F3 that share the page's resources (so they may draw
// each other, themselves and the image Im0, and F3 is Flate-compressed; F2
// is a transparency group), and the graphics states G0..G2 they may set (a
// fill alpha of a half, one out of range, a stroking alpha).
// The listing must end within its form budget, every drawing's opacity
// between 0 and 1; the first placement is then
// moved, replaced and removed on copies, each either done or refused, and
// the document still saves.
#include <cstddef>
#include <cstdint>
#include <folivane_support/log.hpp>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/filters.hpp"
#include "pdf_manip/image_edit.hpp"
#include "pdf_manip/image_encode.hpp"

namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
namespace ie = pdf_manip::image_edit;

class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

// A 2 × 2 RGB PNG for the replacement.
const std::vector<std::uint8_t>& replacement_png() {
    static const std::vector<std::uint8_t> png =
        pdf_manip::image_encode::encode_png(std::vector<std::uint8_t>(12, 128), 2, 2,
                                            pdf_manip::image_encode::PngColor::Rgb)
            .value_or(std::vector<std::uint8_t>{});
    return png;
}

Document build(const std::vector<Bytes>& parts) {
    Document doc;
    const auto image = doc.add_object(Stream(Dictionary{{"Type", "XObject"},
                                                        {"Subtype", "Image"},
                                                        {"Width", 2},
                                                        {"Height", 2},
                                                        {"ColorSpace", "DeviceGray"},
                                                        {"BitsPerComponent", 8}},
                                             Bytes{1, 2, 3, 4}));
    Dictionary xobjects{{"Im0", Object(image)}};
    for (int k = 0; k < 4; ++k) {
        Dictionary dict{{"Type", "XObject"}, {"Subtype", "Form"}, {"BBox", Array{0, 0, 100, 100}}};
        if (k == 1) dict.set("Matrix", Array{0.5, 0, 0, 0.5, 10, 10});
        if (k == 2) dict.set("Group", Dictionary{{"S", "Transparency"}});
        Bytes content = parts.size() > static_cast<std::size_t>(k + 1) ? parts[k + 1] : Bytes{};
        if (k == 3) {
            if (auto packed = folivane_objkit::filters::deflate(content, 6)) {
                content = std::move(*packed);
                dict.set("Filter", "FlateDecode");
            }
        }
        xobjects.set("F" + std::to_string(k), Object(doc.add_object(Stream(std::move(dict), std::move(content)))));
    }
    Dictionary states{{"G0", Dictionary{{"ca", 0.5}}}, {"G1", Dictionary{{"ca", -3}}}, {"G2", Dictionary{{"CA", 0.2}}}};
    const auto resources =
        doc.add_object(Dictionary{{"XObject", std::move(xobjects)}, {"ExtGState", std::move(states)}});
    const auto contents = doc.add_object(Stream(Dictionary{}, parts.empty() ? Bytes{} : parts[0]));
    const auto pages = doc.add_object(Dictionary{});
    const auto page = doc.add_object(Dictionary{{"Type", "Page"},
                                                {"Parent", Object(pages)},
                                                {"MediaBox", Array{0, 0, 612, 792}},
                                                {"Resources", Object(resources)},
                                                {"Contents", Object(contents)}});
    *(*doc.get_object_mut(pages)) = Object(Dictionary{{"Type", "Pages"}, {"Kids", Array{Object(page)}}, {"Count", 1}});
    doc.trailer.set("Root", Object(doc.add_object(Dictionary{{"Type", "Catalog"}, {"Pages", Object(pages)}})));
    return doc;
}

void save(Document& doc) {
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    (void)doc.save_internal(sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    std::vector<Bytes> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && parts.size() < 5) {
            parts.emplace_back();
        } else {
            parts.back().push_back(data[i]);
        }
    }
    const Document doc = build(parts);
    auto list = ie::list_image_placements(doc, 1);
    if (!list || list->empty()) return 0;
    for (const auto& placement : *list)
        if (!(placement.alpha >= 0.0 && placement.alpha <= 1.0)) __builtin_trap();
    const auto& first = list->front();
    const ie::PlacementRef ref{first.id, first.path, first.op_index};
    {
        Document copy = doc.clone();
        (void)ie::set_placement_rect(copy, 1, ref, {10, 10, 110, 60});
        save(copy);
    }
    {
        Document copy = doc.clone();
        (void)ie::replace_placement_image(copy, 1, ref, replacement_png());
        save(copy);
    }
    {
        Document copy = doc.clone();
        (void)ie::remove_placement(copy, 1, ref);
        save(copy);
    }
    return 0;
}
