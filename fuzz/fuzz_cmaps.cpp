// The text and binary CMap readers and the PostScript object reader under
// arbitrary input. The first byte chooses the mode:
//   0: the rest as a CMap source (text, or binary when it starts with "bcmap");
//   1: the rest as the segments of a binary CMap (the header is added);
//   2: the rest as PostScript objects, each decoded.
// A usecmap of "Self" reads the input again, so parent chains up to the depth
// limit are exercised; other names come from the built-in bundle. Every CMap
// that parses is copied and asked for codes taken from the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"
#include "pdf_font/postscript.hpp"

using namespace pdf_font;

namespace {

void exercise(const cmap::CMap& map, std::span<const std::uint8_t> input) {
    const cmap::CMap copy = map;
    for (std::size_t i = 0; i + 4 <= input.size() && i < 256; i += 3) {
        const std::uint32_t code = std::uint32_t{input[i]} << 24 | std::uint32_t{input[i + 1]} << 16 |
                                   std::uint32_t{input[i + 2]} << 8 | input[i + 3];
        for (std::uint8_t length = 1; length <= 4; ++length) {
            const std::uint32_t c = length == 4 ? code : code >> (8 * (4 - length));
            (void)copy.lookup_cid_code(c, length);
        }
        (void)copy.lookup_bf_string_inner(code & 0xFFFF, true);
        (void)copy.lookup_bf_string_inner(code, false);
    }
}

void postscript_objects(std::span<const std::uint8_t> input) {
    postscript::reader::Reader reader(input);
    std::vector<std::uint8_t> buffer;
    for (int steps = 0; steps < 100000; ++steps) {
        auto object = postscript::object::read(reader);
        if (!object) {
            if (!postscript::object::skip(reader)) break;
            continue;
        }
        if (const auto* s = std::get_if<postscript::string::String>(&*object)) {
            (void)s->decode_into(buffer);
        } else if (const auto* n = std::get_if<postscript::name::Name>(&*object)) {
            (void)n->decode();
        } else if (const auto* a = std::get_if<postscript::Array>(&*object)) {
            postscript::Scanner items(a->bytes);
            while (auto item = items.parse_string()) (void)item->decode_into(buffer);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::vector<std::uint8_t> wrapped;
    std::span<const std::uint8_t> source = rest;
    switch (data[0] % 3) {
        case 0:
            break;
        case 1: {
            const std::size_t total = rest.size() + 10;
            wrapped = {'b',
                       'c',
                       'm',
                       'a',
                       'p',
                       1,
                       static_cast<std::uint8_t>(total >> 24),
                       static_cast<std::uint8_t>(total >> 16),
                       static_cast<std::uint8_t>(total >> 8),
                       static_cast<std::uint8_t>(total)};
            wrapped.insert(wrapped.end(), rest.begin(), rest.end());
            source = wrapped;
            break;
        }
        default:
            postscript_objects(rest);
            return 0;
    }
    const cmap::CMapResolver resolver = [source](cmap::CMapName name) -> std::optional<std::span<const std::uint8_t>> {
        if (name.bytes() == "Self") return source;
        return cmap::bcmap::embedded::load_embedded(name);
    };
    if (auto map = cmap::parse::parse_inner(source, resolver, 0)) exercise(*map, rest);
    return 0;
}
