// A fuzzed content stream, font dictionary and query through the text
// operations removal of search redaction, on a one-form document: the form
// draws the fuzzed content with /F1 set to the fuzzed font (parsed as a PDF
// value, with a ToUnicode stream and an encoding of its own to refer to)
// and uses itself and a nested form, so the visited set must end the walk.
// The first two bytes split the rest into the three parts. Removal may
// refuse; nothing may crash, hang or run away with memory, and a stream it
// rewrites must read back.
#include <cstddef>
#include <cstdint>
#include <folivane_support/log.hpp>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/parser.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_redact/search_and_redact.hpp"

namespace {

namespace sr = pdf_redact::search_redact;
using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;

class TextOpsDiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return false; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

Object text_ops_name(std::string_view n) { return Object::name(std::string(n)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = (folivane_support::log::set_sink(std::make_shared<TextOpsDiscardSink>()), true);
    (void)installed;
    if (size < 2 || size > (1u << 16)) return 0;
    const std::span<const std::uint8_t> input(data + 2, size - 2);
    const std::size_t first = input.size() * data[0] / 255;
    const std::size_t second = first + (input.size() - first) * data[1] / 255;
    const auto content = input.first(first);
    const auto font_bytes = input.subspan(first, second - first);
    const auto query_bytes = input.subspan(second);
    const std::string query(query_bytes.begin(), query_bytes.end());

    Document doc;
    // Objects 1 and 2 exist for the fuzzed font to refer to.
    doc.add_object(Object(
        Stream(Dictionary{}, {'1', ' ', 'b', 'e', 'g', 'i', 'n', 'b', 'f', 'c', 'h', 'a', 'r', ' ', '<', '4', '1', '>',
                              ' ', '<', '0', '0', '5', '1', '>', ' ', 'e', 'n', 'd', 'b', 'f', 'c', 'h', 'a', 'r'})));
    doc.add_object(Object(Dictionary{{"Differences", Object(Array{Object(65), text_ops_name("Q")})}}));
    auto font = folivane_objkit::parser::direct_object(font_bytes);
    const ObjectId font_id = doc.add_object(font ? std::move(*font) : Object());
    const ObjectId inner =
        doc.add_object(Object(Stream(Dictionary{{"Type", text_ops_name("XObject")}, {"Subtype", text_ops_name("Form")}},
                                     {'B', 'T', ' ', '/', 'F', '1', ' ', '9', ' ', 'T', 'f', ' ',
                                      '(', 'Q', 'X', '7', ')', ' ', 'T', 'j', ' ', 'E', 'T'})));
    const ObjectId form{inner.number + 1, 0};
    Dictionary resources{{"Font", Object(Dictionary{{"F1", Object(font_id)}})},
                         {"XObject", Object(Dictionary{{"Self", Object(form)}, {"In", Object(inner)}})}};
    doc.add_object(Object(Stream(Dictionary{{"Type", text_ops_name("XObject")},
                                            {"Subtype", text_ops_name("Form")},
                                            {"Resources", Object(std::move(resources))}},
                                 {content.begin(), content.end()})));

    auto matcher = sr::build_matcher(query, data[0] % 2 == 0, data[1] % 2 == 0);
    if (!matcher) return 0;
    const pdf_manip::text_run::FontMap fonts;
    const std::array<sr::TextBox, 2> boxes{{{0, 0, 100, 20}, {-1e9, 50, 1e9, 60}}};
    absl::flat_hash_set<ObjectId> visited;
    auto removed = sr::remove_text_ops_from_stream(doc, form, *matcher, fonts, boxes, visited);
    if (removed && *removed > 0) {
        auto object = doc.get_object(form);
        if (object && (*object)->if_stream()) {
            const auto& rewritten = (*object)->if_stream()->content;
            if (!pdf_manip::inline_image::decode_impl(rewritten, false)) __builtin_trap();
        }
    }
    return 0;
}
