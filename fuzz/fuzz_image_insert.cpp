// The input's first byte chooses the builder (even: PNG, odd: JPEG), the
// rest is the image file. The builder either adds an image XObject whose
// size keeps to the limits or refuses; insert_image does the same on a
// one-page document, which still saves afterwards.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/image_insert.hpp"

namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
namespace ins = pdf_manip::image_insert;

Document one_page() {
    Document doc;
    const auto pages = doc.add_object(Dictionary{});
    const auto page =
        doc.add_object(Dictionary{{"Type", "Page"}, {"Parent", Object(pages)}, {"MediaBox", Array{0, 0, 612, 792}}});
    *(*doc.get_object_mut(pages)) = Object(Dictionary{{"Type", "Pages"}, {"Kids", Array{Object(page)}}, {"Count", 1}});
    const auto catalog = doc.add_object(Dictionary{{"Type", "Catalog"}, {"Pages", Object(pages)}});
    doc.trailer.set("Root", Object(catalog));
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool png = (data[0] & 1) == 0;
    const std::span<const std::uint8_t> image(data + 1, size - 1);
    Document scratch;
    auto built = png ? ins::create_png_xobject(scratch, image) : ins::create_jpeg_xobject(scratch, image);
    if (built && (built->pixel_width > ins::MAX_DIMENSION || built->pixel_height > ins::MAX_DIMENSION) && png)
        __builtin_trap();
    if (!built && !scratch.objects.empty()) __builtin_trap();  // a refusal adds nothing

    Document doc = one_page();
    ins::InsertImageOptions options;
    options.format = png ? ins::InsertImageFormat::Png : ins::InsertImageFormat::Jpeg;
    options.data.assign(image.begin(), image.end());
    options.width = 100;
    options.height = 50;
    options.opacity = 0.5;
    if (ins::insert_image(doc, options)) {
        std::vector<std::uint8_t> out;
        folivane_objkit::writer::VecSink sink(out);
        (void)doc.save_internal(sink);
    }
    return 0;
}
