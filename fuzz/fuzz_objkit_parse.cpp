// Runs the writable model's parsers over arbitrary bytes: a direct object, an
// indirect object (with stream lengths looked up through a small source), a
// cross-reference section, and a content stream. Streams that come out are
// decoded under a small limit, strictly, leniently and in place. Content that
// parses strictly must encode and parse back to the same operations.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/parser.hpp"

namespace {

using namespace folivane_objkit;
using object::Object;
using object::ObjectId;

constexpr std::size_t LIMIT = 1 << 20;

// Lengths by reference: object n holds the integer n * 7, object 0 refers
// to itself (a cycle), everything else is missing.
class Source final : public parser::ObjectSource {
public:
    std::expected<Object, Error> get_object(ObjectId id, parser::ResolvingIds& resolving) const override {
        if (!resolving.insert(id).second) return std::unexpected(error::ReferenceCycle{id.number, id.generation});
        if (id.number == 0) return get_object(id, resolving);
        if (id.generation != 0) return std::unexpected(error::MissingXrefEntry{});
        return Object(static_cast<std::int64_t>(id.number) * 7);
    }
    std::optional<std::size_t> max_decompressed_size() const override { return LIMIT; }
};

void decode_all(const object::Stream& s) {
    (void)s.decode_filters_mode(LIMIT, true);
    (void)s.decode_filters_mode(LIMIT, false);
    object::Stream copy = s;
    if (copy.decompress_with_limit(LIMIT)) {
        if (copy.content.size() > LIMIT) std::abort();
    }
}

bool finite(const Object& o) {
    if (const double* r = o.if_real()) return std::isfinite(*r);
    if (const object::Array* a = o.if_array()) {
        for (const Object& e : *a) {
            if (!finite(e)) return false;
        }
    }
    if (const object::Dictionary* d = o.if_dict()) {
        for (const auto& e : *d) {
            if (!finite(e.value)) return false;
        }
    }
    if (const object::Stream* s = o.if_stream()) {
        for (const auto& e : s->dict) {
            if (!finite(e.value)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const parser::Input in(data, size);
    const Source source;

    (void)parser::direct_object(in);

    parser::ResolvingIds resolving;
    if (auto obj = parser::_indirect_object(in, 0, std::nullopt, &source, resolving)) {
        if (const object::Stream* s = obj->second.if_stream()) decode_all(*s);
    }

    (void)parser::xref_and_trailer(in, &source);

    auto parsed = parser::_content(in);
    if (parsed && parsed->rest.empty()) {
        content::Content c;
        c.operations = std::move(parsed->operations);
        for (const auto& op : c.operations) {
            for (const Object& operand : op.operands) {
                if (const object::Stream* image = operand.if_stream()) decode_all(*image);
                if (!finite(operand)) return 0;  // written as 0: no exact round trip
            }
        }
        auto bytes = c.encode();
        if (!bytes) return 0;  // e.g. "1 BI": a BI operation without its image
        auto again = content::Content::decode_strict(*bytes);
        if (!again || again->operations != c.operations) std::abort();
    }
    return 0;
}
