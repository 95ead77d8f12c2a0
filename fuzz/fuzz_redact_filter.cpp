// A fuzzed content stream filtered against fixed areas, over a resource
// dictionary with fonts of every layout the filter reads (widths, a
// standard font, a two-byte font with /W, a Type 3 font), an image with a
// soft mask, a form whose own content is fuzzed too, an ExtGState, a
// shading and a property list. The first byte splits the rest into the
// page's content and the form's. The filter and the writing back of its
// result may refuse; nothing may crash, hang or run away with memory.
#include <cstddef>
#include <cstdint>
#include <folivane_support/log.hpp>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_redact/area_filter.hpp"

namespace {

namespace af = pdf_redact::area_filter;
using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

// Drops log messages: enabled turns down each level and target, and write has an empty body, so a
// message that skips the enabled check leaves no output either.
class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return false; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

// PDF names and strings are different object types, so dictionary values such as /Type go through
// this helper, while the /ActualText value below is built with Object::string.
Object name(std::string_view n) { return Object::name(std::string(n)); }
Object ints(std::initializer_list<std::int64_t> values) {
    Array a;
    for (auto v : values) a.push_back(Object(v));
    return Object(std::move(a));
}

// The fixed part of the document; the form's content is set per input.
Document make_document(std::span<const std::uint8_t> form_content, Dictionary& resources) {
    // Objects are added from the leaves up, because add_object returns the reference that the next
    // dictionary has to hold.
    Document doc;
    // Seven widths starting at code 32 cover codes 32 to 38, so code 34 is 408 wide and a letter
    // such as code 65 falls outside the table.
    const auto simple = doc.add_object(Object(Dictionary{{"Type", name("Font")},
                                                         {"Subtype", name("TrueType")},
                                                         {"FirstChar", Object(32)},
                                                         {"Widths", ints({250, 333, 408, 500, 500, 833, 778})}}));
    // There is no /Widths array here, which leaves the metrics of the standard font itself as the
    // source of glyph widths.
    const auto standard = doc.add_object(
        Object(Dictionary{{"Type", name("Font")}, {"Subtype", name("Type1")}, {"BaseFont", name("Helvetica")}}));
    // /W uses both of its forms: 1 [500 600] gives CID 1 width 500 and CID 2 width 600, while 10
    // 20 700 gives CIDs 10 to 20 width 700. Any other CID takes the /DW of 1000.
    const auto cid = doc.add_object(
        Object(Dictionary{{"Type", name("Font")},
                          {"Subtype", name("CIDFontType2")},
                          {"DW", Object(1000)},
                          {"W", Object(Array{Object(1), ints({500, 600}), Object(10), Object(20), Object(700)})}}));
    // Identity-H takes two bytes per code and uses the code as the CID, so the bytes 00 02 select
    // CID 2, which is 600 wide.
    const auto type0 = doc.add_object(Object(Dictionary{{"Type", name("Font")},
                                                        {"Subtype", name("Type0")},
                                                        {"Encoding", name("Identity-H")},
                                                        {"DescendantFonts", Object(Array{Object(cid)})}}));
    const auto type3 = doc.add_object(Object(Dictionary{{"Type", name("Font")}, {"Subtype", name("Type3")}}));
    // One byte per sample makes 2 × 2 = 4 bytes. The mask is narrower than the image that uses it,
    // so one area covers different sample columns in the two.
    const auto smask = doc.add_object(Object(Stream(Dictionary{{"Type", name("XObject")},
                                                               {"Subtype", name("Image")},
                                                               {"Width", Object(2)},
                                                               {"Height", Object(2)},
                                                               {"ColorSpace", name("DeviceGray")},
                                                               {"BitsPerComponent", Object(8)}},
                                                    {10, 20, 30, 40})));
    // A row is 4 pixels × 3 components × 4 bits = 48 bits, or 6 bytes, so two rows need the 12
    // bytes given. A pixel takes 12 bits, which makes every second pixel start in the middle of a
    // byte.
    const auto image = doc.add_object(Object(Stream(Dictionary{{"Type", name("XObject")},
                                                               {"Subtype", name("Image")},
                                                               {"Width", Object(4)},
                                                               {"Height", Object(2)},
                                                               {"ColorSpace", name("DeviceRGB")},
                                                               {"BitsPerComponent", Object(4)},
                                                               {"SMask", Object(smask)}},
                                                    std::vector<std::uint8_t>(12, 0x5a))));
    // These resources name the image alone, so they offer the fuzzed form content no entry for
    // drawing the form itself.
    Dictionary form_resources{{"XObject", Object(Dictionary{{"Im0", Object(image)}})}};
    const auto form = doc.add_object(Object(Stream(Dictionary{{"Type", name("XObject")},
                                                              {"Subtype", name("Form")},
                                                              {"BBox", ints({0, 0, 200, 200})},
                                                              {"Resources", Object(std::move(form_resources))}},
                                                   {form_content.begin(), form_content.end()})));
    // A second form without /BBox that draws the first one.
    const auto outer = doc.add_object(Object(
        Stream(Dictionary{{"Type", name("XObject")},
                          {"Subtype", name("Form")},
                          {"Resources", Object(Dictionary{{"XObject", Object(Dictionary{{"Fm0", Object(form)}})}})}},
               {'/', 'F', 'm', '0', ' ', 'D', 'o'})));
    // Im0 and Fm0 can each be reached by two routes, from the page directly and through a form, so
    // one object may be drawn under different matrices. G0 also sets a font and size, which lets
    // the font change without a Tf operator.
    resources = Dictionary{
        {"Font", Object(Dictionary{
                     {"F1", Object(simple)}, {"F2", Object(standard)}, {"F3", Object(type0)}, {"F4", Object(type3)}})},
        {"XObject", Object(Dictionary{{"Im0", Object(image)}, {"Fm0", Object(form)}, {"Fm1", Object(outer)}})},
        {"ExtGState",
         Object(Dictionary{
             {"G0", Object(Dictionary{{"LW", Object(3)}, {"Font", Object(Array{Object(simple), Object(9)})}})}})},
        {"Shading",
         Object(Dictionary{{"Sh0", Object(Dictionary{{"ShadingType", Object(2)}, {"BBox", ints({0, 0, 50, 50})}})}})},
        {"Properties", Object(Dictionary{{"P0", Object(Dictionary{{"ActualText", Object::string("x")}})}})},
    };
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = (folivane_support::log::set_sink(std::make_shared<DiscardSink>()), true);
    (void)installed;
    // An empty input has no split byte, and size - 1 would wrap around.
    if (size == 0 || size > (1u << 16)) return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    // Multiplying before dividing keeps the fraction: with 100 bytes left, a first byte of 128
    // gives 12800 / 255 = 50. Byte 0 leaves everything to the form and 255 everything to the page,
    // so split never exceeds the input's length.
    const std::size_t split = input.size() * data[0] / 255;
    Dictionary resources;
    Document doc = make_document(input.subspan(split), resources);
    auto operations = pdf_manip::inline_image::decode_impl(input.first(split), false);
    if (!operations) return 0;
    // Read as two corners, the second area has no width and the third starts at a negative x, next
    // to one ordinary rectangle.
    const af::Areas areas{{{10, 10, 60, 40}, {100, 100, 100, 300}, {-5, 500, 400, 520}}};
    af::Filter filter;
    filter.context = "page 1";
    // The filter holds a pointer to the areas, not a copy, so they have to outlive it.
    filter.areas = &areas;
    // The same container serves the filter call and then finish, which is called on it as an
    // rvalue and so has to be its last use.
    af::Container container(doc, resources, std::nullopt);
    auto filtered = filter.filter(doc, *operations, container, af::GState{});
    if (!filtered) return 0;
    (void)pdf_manip::content_editor::ContentEditor(filtered->operations).encode();
    (void)std::move(container).finish(doc, filtered->operations);
    // Neither result is compared with anything, so a normal end does not show that the areas were
    // cleared.
    return 0;
}
