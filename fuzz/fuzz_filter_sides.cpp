// Feeds the same bytes to both object models' filters (the read side's
// decoders and the writable model's chain over them), under one limit.
// Where both models read the data alike, their outputs must be the same
// bytes: whatever the writable model decodes strictly (its reading that
// refuses all damage) the read side must decode to the same bytes, for
// LZW, ASCIIHex without NUL bytes and ASCII85 without NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "folivane_objkit/object.hpp"
#include "pdf_syntax/filter/filter.hpp"

namespace {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

constexpr std::size_t LIMIT = 1 << 20;

constexpr const char* NAMES[] = {"FlateDecode", "LZWDecode", "ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    const std::string name = NAMES[pick % 5];
    const bool early_off = pick & 0x80;
    const pdf_syntax::filter::ByteView input(data + 1, size - 1);

    Dictionary dict{{"Filter", Object::name(name)}};
    if (early_off) dict.set("DecodeParms", Dictionary{{"EarlyChange", Object(0)}});
    const Stream stream(std::move(dict), folivane_objkit::object::Bytes(input.begin(), input.end()));
    auto strict = stream.decode_filters_mode(LIMIT, true);
    auto lenient = stream.decode_filters_mode(LIMIT, false);
    if (strict && strict->size() > LIMIT) std::abort();
    if (lenient && lenient->size() > LIMIT) std::abort();

    auto filter = pdf_syntax::filter::Filter::from_name(name);
    pdf_syntax::filter::DecodeParms parms;
    if (early_off) parms.early_change = 0;
    auto read = filter->apply(input, parms, {}, {LIMIT});
    if (read && read->data.size() > LIMIT) std::abort();

    const bool has_nul = std::memchr(input.data(), 0, input.size()) != nullptr;
    const bool alike = name == "LZWDecode" || ((name == "ASCIIHexDecode" || name == "ASCII85Decode") && !has_nul);
    if (alike && strict) {
        if (!read || read->data != *strict) std::abort();
    }
    return 0;
}
