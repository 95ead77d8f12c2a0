// Input: content bytes. They go through the string cutter (the result must
// decode again when anything was cut), the Flate frame search (the length
// must lie inside the input), and the marked-content balancing of a page
// whose two content streams are the input's halves and which draws a form
// holding the whole input; balancing twice must change nothing the second
// time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_cleanup.hpp"

namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

Document page_of(std::span<const std::uint8_t> data) {
    Document doc;
    const std::size_t half = data.size() / 2;
    const auto first = doc.add_object(Object(Stream(Dictionary{}, Bytes(data.begin(), data.begin() + half))));
    const auto second = doc.add_object(Object(Stream(Dictionary{}, Bytes(data.begin() + half, data.end()))));
    const auto form = doc.add_object(Object(
        Stream(Dictionary{{"Type", Object("XObject")}, {"Subtype", Object("Form")}}, Bytes(data.begin(), data.end()))));
    const auto pages = doc.add_object(Object(Dictionary{}));
    const auto page = doc.add_object(
        Object(Dictionary{{"Type", Object("Page")},
                          {"Parent", Object(pages)},
                          {"Contents", Object(Array{Object(first), Object(second)})},
                          {"Resources", Object(Dictionary{{"XObject", Object(Dictionary{{"X0", Object(form)}})}})}}));
    doc.objects.at(pages) =
        Object(Dictionary{{"Type", Object("Pages")}, {"Kids", Object(Array{Object(page)})}, {"Count", Object(1)}});
    const auto catalog = doc.add_object(Object(Dictionary{{"Type", Object("Catalog")}, {"Pages", Object(pages)}}));
    doc.trailer.set("Root", Object(catalog));
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    const Bytes cut = pdf_manip::inline_image::truncate_image_stream_strings(input, 16);
    if (cut != Bytes(input.begin(), input.end()) && !pdf_manip::content_editor::ContentEditor::from_stream(cut))
        std::abort();

    if (const auto length = pdf_manip::inline_image::flate_frame_length(input); length && *length > size) std::abort();

    Document doc = page_of(input);
    (void)pdf_manip::pdfa_cleanup::fix_unbalanced_emc(doc);
    const auto again = pdf_manip::pdfa_cleanup::fix_unbalanced_emc(doc);
    if (again.dropped != 0 || again.appended != 0) std::abort();
    return 0;
}
