// Reads and skips objects in and out of content-stream mode, reads every key
// of the dictionaries found, walks arrays with every cursor, formats debug
// texts and resolves references through a small table over the input itself.
#include <cstddef>
#include <cstdint>
#include <folivane_support/log.hpp>
#include <memory>

#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object/date.hpp"
#include "pdf_syntax/xref.hpp"

using namespace pdf_syntax;
using object::Object;

namespace {

// Formats every message (so the formatting paths run) and keeps none.
class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

void exercise_array(const object::Array& array) {
    (void)array.debug_string(true);
    (void)array.cache_key();
    auto raw = array.raw_iter();
    (void)raw.collect();
    (void)array.raw_iter().advance_by(3);
    (void)array.iter<float>().collect();
    (void)array.iter<object::Dict>().collect();
    (void)array.iter_skipping<Object>().collect();
    auto flex = array.flex_iter();
    for (int i = 0; i < 8; ++i) {
        if (flex.next<std::tuple<std::uint32_t, object::Array>>()) continue;
        if (flex.next<std::tuple<std::uint32_t, std::uint32_t, float>>()) continue;
        if (!flex.next<object::Name>() && !flex.next<Object>()) break;
    }
    (void)object::rect::from_arr(array);
}

void exercise_object(const Object& object, int depth);

void exercise_dict(const object::Dict& dict, int depth) {
    (void)dict.debug_string(false);
    (void)dict.debug_string(true);
    (void)dict.cache_key();
    auto entries = dict.entries();
    int budget = 64;
    while (auto entry = entries.next()) {
        if (--budget < 0) break;
        const auto& key = entry->first;
        (void)dict.contains_key(key);
        (void)dict.get_ref(key);
        (void)dict.get_raw<Object>(key);
        (void)dict.get<std::uint32_t>(key);
        (void)dict.get<object::Rect>(key);
        (void)dict.get<std::array<float, 6>>(key);
        (void)dict.get<absl::InlinedVector<std::tuple<float, float>, 4>>(key);
        if (auto value = dict.get<Object>(key)) {
            if (auto* s = value->as_string()) (void)object::date::DateTime::from_bytes(s->as_bytes());
            // Bounded, so that values referring to one another do not multiply the work.
            if (depth < 2) exercise_object(*value, depth + 1);
        }
    }
    (void)dict.without_parent_chain().get<object::Dict>("Parent");
}

void exercise_object(const Object& object, int depth) {
    (void)object.debug_string(false);
    (void)object.debug_string(true);
    (void)object.cache_key();
    if (auto* d = object.as_dict()) exercise_dict(*d, depth);
    if (auto* s = object.as_stream()) exercise_dict(s->dict(), depth);
    if (auto* a = object.as_array()) exercise_array(*a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    leniency::start_collecting();

    const SharedBytes bytes = SharedBytes::copy_of(Bytes(data, size));
    for (bool in_content_stream : {false, true}) {
        const auto ctx = reader::ReaderContext::detached(in_content_stream, PdfLimits::unlimited());
        byte_reader::Reader reader(bytes);
        // A few objects in a row, as a content stream or an object body holds them.
        for (int i = 0; i < 4 && !reader.at_end(); ++i) {
            reader.skip_white_spaces_and_comments();
            if (auto object = reader::read<Object>(reader, ctx)) {
                exercise_object(*object, 0);
            } else {
                reader.advance(1);
            }
        }
        byte_reader::Reader skipper(bytes);
        while (!skipper.at_end()) {
            skipper.skip_white_spaces_and_comments();
            if (!Object::skip(skipper, in_content_stream)) skipper.advance(1);
        }
        byte_reader::Reader inline_image(bytes);
        (void)reader::read_without_context<object::dict::InlineImageDict>(inline_image);
    }

    // A table over the input: objects 1 to 4 at fixed fractions of it, so that
    // references between them resolve (cycles, chains, damaged entries).
    xref::MapRepr map;
    for (std::int32_t k = 1; k <= 4; ++k)
        map.map.emplace(object::ObjectIdentifier{k, 0}, xref::EntryType::normal(size * (k - 1) / 4));
    map.map.emplace(object::ObjectIdentifier{5, 0}, xref::EntryType::obj_stream(5, 0));
    const xref::XRef table = xref::XRef::from_map(bytes, std::move(map));
    for (std::int32_t k = 1; k <= 5; ++k) {
        if (auto object = table.get<Object>(object::ObjectIdentifier{k, 0})) exercise_object(*object, 0);
    }
    byte_reader::Reader indirect(bytes);
    (void)reader::skip_not_in_content_stream<object::IndirectObject<Object>>(indirect);

    (void)leniency::take_collected();
    return 0;
}
