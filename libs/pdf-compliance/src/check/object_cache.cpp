#include "pdf_compliance/check/object_cache.hpp"

#include <utility>

namespace pdf_compliance::check {

namespace {

using pdf_syntax::Bytes;

// The bytes of a view that lie outside the file buffer: those of a decoded
// object stream, which the object keeps alive.
std::uint64_t outside(Bytes view, Bytes file) {
    if (view.empty()) return 0;
    const auto* begin = file.data();
    const auto* end = file.data() + file.size();
    if (view.data() >= begin && view.data() + view.size() <= end) return 0;
    return view.size();
}

// A dictionary's record: the shared record, its key index (a slot holds a
// name and an offset; flat tables keep some slots empty) and a name's heap
// bytes beyond the inline ones.
std::uint64_t dict_footprint(const pdf_syntax::object::Dict& dict, Bytes file) {
    std::uint64_t n = sizeof(pdf_syntax::object::dict::Repr) + 32;
    const auto& offsets = dict.offsets();
    n += static_cast<std::uint64_t>(offsets.capacity()) * (sizeof(pdf_syntax::object::Name) + sizeof(std::size_t) + 1);
    for (const auto& [key, offset] : offsets) {
        if (!key.is_inline()) n += key.size();
    }
    return n + outside(dict.data().bytes(), file);
}

}  // namespace

std::uint64_t ObjectCache::footprint(const pdf_syntax::object::Object& object, Bytes file) {
    using Kind = pdf_syntax::object::Object::Kind;
    std::uint64_t n = sizeof(pdf_syntax::object::Object);
    switch (object.kind()) {
        case Kind::Dict:
            n += dict_footprint(*object.as_dict(), file);
            break;
        case Kind::Array:
            n += 64 + outside(object.as_array()->data().bytes(), file);
            break;
        case Kind::Stream: {
            const auto& stream = *object.as_stream();
            n += sizeof(pdf_syntax::object::stream::StreamInner) + 32 + dict_footprint(stream.dict(), file) +
                 outside(stream.data().bytes(), file);
            break;
        }
        case Kind::String:
            if (!object.as_string()->is_inline()) n += object.as_string()->size();
            break;
        case Kind::Name:
            if (!object.as_name()->is_inline()) n += object.as_name()->size();
            break;
        default:
            break;
    }
    return n;
}

ObjectCache ObjectCache::build(const pdf_syntax::pdf::Pdf& pdf, std::uint64_t bound) {
    ObjectCache cache;
    const auto& xref = pdf.xref();
    cache.entries_ = xref.len();
    if (xref.is_empty()) return cache;
    const Bytes file = pdf.data().bytes();
    auto walk = xref.objects();
    cache.objects_.reserve(walk.entries().size());
    while (auto object = walk.next()) {
        const std::uint64_t cost = footprint(*object, file);
        if (cache.counted_bytes_ + cost > bound) {
            cache.complete_ = false;
            break;
        }
        cache.counted_bytes_ += cost;
        cache.objects_.push_back(std::move(*object));
    }
    cache.objects_.shrink_to_fit();
    return cache;
}

}  // namespace pdf_compliance::check
