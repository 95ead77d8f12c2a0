/*
 * Reads and writes PDF object streams, in which many objects share one stream behind a header of
 * "number offset" pairs. Reading goes through new_with_limit: it decompresses the stream, cuts the
 * content at /First, turns the header into tokens, and parses one object per pair into the
 * `objects` map. Writing is the reverse: add_object fills the same map, build lays out header and
 * body, and to_stream_object wraps them in a dictionary and optionally deflates them.
 * can_be_compressed is a separate test for whether an object may be placed in such a stream;
 * add_object does not call it.
 */
#include "folivane_objkit/object_stream.hpp"

#include <fmt/format.h>

#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/filters.hpp"
#include "folivane_objkit/parser.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/parallel.hpp"
#include "folivane_support/text.hpp"

namespace folivane_objkit::object_stream {

using object::Bytes;
using object::Dictionary;
using object::Object;
using object::ObjectId;
using object::Stream;

namespace {

constexpr std::string_view TARGET = "folivane_objkit::object_stream";

// The first invalid UTF-8 sequence of `bytes`, as the standard error text;
// none when the bytes are valid. An input that ends inside a sequence is
// "incomplete"; otherwise the text gives the length of the invalid part.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    auto cont = [](std::uint8_t b) { return b >= 0x80 && b <= 0xBF; };
    auto invalid = [&](std::size_t len) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, i);
    };
    auto incomplete = [&] { return fmt::format("incomplete utf-8 byte sequence from index {}", i); };
    while (i < n) {
        const std::uint8_t first = bytes[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        // 0x80 to 0xBF can only continue a sequence, 0xC0 and 0xC1 could only start an overlong
        // form, and nothing above 0xF4 starts a valid one. All of these fall to the one-byte
        // error.
        if (first >= 0xC2 && first <= 0xDF) {
            width = 2;
        } else if (first >= 0xE0 && first <= 0xEF) {
            width = 3;
        } else if (first >= 0xF0 && first <= 0xF4) {
            width = 4;
        } else {
            return invalid(1);
        }
        if (i + 1 >= n) return incomplete();
        const std::uint8_t second = bytes[i + 1];
        bool second_ok = cont(second);
        if (width == 3) {
            // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above
            // 0x9F would encode a surrogate.
            if (first == 0xE0) second_ok = second >= 0xA0 && second <= 0xBF;
            if (first == 0xED) second_ok = second >= 0x80 && second <= 0x9F;
        } else if (width == 4) {
            // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F
            // would pass U+10FFFF.
            if (first == 0xF0) second_ok = second >= 0x90 && second <= 0xBF;
            if (first == 0xF4) second_ok = second >= 0x80 && second <= 0x8F;
        }
        if (!second_ok) return invalid(1);
        // The bytes accepted so far make up the invalid length: E2 82 41 reports 2 bytes, while E2
        // 82 at the end of the input is incomplete.
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= n) return incomplete();
            if (!cont(bytes[i + k])) return invalid(k);
        }
        i += width;
    }
    return std::nullopt;
}

// Unicode white space, as the header of an object stream is split at it.
bool is_unicode_space(char32_t c) { return folivane_support::text::is_white_space(c); }

// Decodes one scalar value of valid UTF-8 at `i` and advances.
char32_t next_char(std::span<const std::uint8_t> s, std::size_t& i) {
    // Has no bounds or validity checks of its own, so the span must have passed utf8_error first.
    // For C2 A0 the width is 2, the lead byte gives 2, and (2 << 6) | 0x20 is U+00A0.
    const std::uint8_t b = s[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    std::size_t width = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    char32_t c = b & (width == 2 ? 0x1F : width == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < width; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    i += width;
    return c;
}

// An unsigned 32-bit decimal token (an optional "+" then digits only).
std::optional<std::uint32_t> token_number(std::span<const std::uint8_t> token) {
    std::size_t i = 0;
    if (!token.empty() && token[0] == '+') i = 1;
    // An empty token and a lone "+" are not numbers.
    if (i == token.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < token.size(); ++i) {
        const std::uint8_t b = token[i];
        if (b < '0' || b > '9') return std::nullopt;
        value = value * 10 + (b - '0');
        // Checked after every digit, so the 64-bit value never grows beyond ten times the 32-bit
        // maximum plus 9 and cannot wrap.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The header split at white space, each token read as a number (or none).
std::vector<std::optional<std::uint32_t>> header_tokens(std::span<const std::uint8_t> header) {
    // A token that is not a number keeps its place as none, so later pairs stay aligned: "7 0 x 12
    // 9 30" still pairs 9 with 30, and only the middle pair is lost.
    std::vector<std::optional<std::uint32_t>> tokens;
    std::size_t i = 0;
    // Where the token being read began; NO_TOKEN between tokens.
    constexpr std::size_t NO_TOKEN = static_cast<std::size_t>(-1);
    std::size_t start = NO_TOKEN;
    const auto end_token = [&](std::size_t at) {
        // Between tokens this does nothing, so a run of separators yields no empty tokens.
        if (start != NO_TOKEN) tokens.push_back(token_number(header.subspan(start, at - start)));
        start = NO_TOKEN;
    };
    while (i < header.size()) {
        // Kept from before next_char advances, so that a token ends in front of its separator even
        // when that takes several bytes.
        const std::size_t at = i;
        const char32_t c = next_char(header, i);
        if (c == '%') {
            // A comment (QDF-style files annotate their object streams) runs
            // to the end of its line and separates tokens like white space.
            end_token(at);
            while (i < header.size() && header[i] != '\r' && header[i] != '\n') ++i;
        } else if (is_unicode_space(c)) {
            end_token(at);
        } else if (start == NO_TOKEN) {
            start = at;
        }
    }
    // The last token may run right up to the end of the header with no separator after it.
    end_token(header.size());
    return tokens;
}

// Tests raw bytes, because only the header is checked as UTF-8 and the body may hold any binary
// data.
bool is_pdf_space(std::uint8_t b) { return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' '; }

// The object of one header pair, or none.
std::optional<Object> pair_object(std::span<const std::uint8_t> content, std::uint64_t first,
                                  std::optional<std::uint32_t> number, std::optional<std::uint32_t> offset) {
    if (!number || !offset) return std::nullopt;
    // Offsets count from /First, not from the start of the content: with /First 10 and offset 4
    // the object begins at byte 14. The sum is taken in 64 bits, so a large 32-bit offset does not
    // wrap past the check below.
    std::uint64_t pos = first + *offset;
    if (pos >= content.size()) {
        folivane_support::log::warn(TARGET, "out-of-bounds offset in object stream");
        return std::nullopt;
    }
    // White space and comments before the object.
    while (pos < content.size()) {
        if (is_pdf_space(content[pos])) {
            ++pos;
        } else if (content[pos] == '%') {
            while (pos < content.size() && content[pos] != '\r' && content[pos] != '\n') ++pos;
        } else {
            break;
        }
    }
    if (pos >= content.size()) {
        folivane_support::log::warn(TARGET, "only whitespace after offset in object stream");
        return std::nullopt;
    }
    // The header records no lengths, so the parser gets everything up to the end of the content
    // and has to find the end of the object itself.
    return parser::direct_object_as_read(content.subspan(static_cast<std::size_t>(pos)));
}

}  // namespace

// Decompresses the caller's own stream, since the content is read back from it below. With a
// limit, a failed decompression is returned; without one the result is dropped and the content is
// used as it then stands.
std::expected<ObjectStream, Error> ObjectStream::new_with_limit(Stream& stream, std::optional<std::size_t> limit) {
    if (limit) {
        if (auto r = stream.decompress_with_limit(*limit); !r) return std::unexpected(r.error());
    } else {
        (void)stream.decompress();
    }
    ObjectStream out;
    const std::span<const std::uint8_t> content(stream.content);
    // Returned before /First and /N are looked up, so an empty stream lacking them is not an
    // error.
    if (content.empty()) return out;

    auto first_obj = stream.dict.get("First");
    if (!first_obj) return std::unexpected(first_obj.error());
    auto first_value = (*first_obj)->as_i64();
    if (!first_value) return std::unexpected(first_value.error());
    // Must come before the cast, which would turn -1 into a huge offset.
    if (*first_value < 0) return std::unexpected(error::NumericCast{"number too small to fit in target type"});
    const auto first = static_cast<std::uint64_t>(*first_value);
    if (first > content.size()) return std::unexpected(error::InvalidOffset{first});

    const auto header = content.first(static_cast<std::size_t>(first));
    // header_tokens decodes without checks and relies on this one having passed.
    if (auto bad = utf8_error(header)) return std::unexpected(error::InvalidObjectStream{std::move(*bad)});
    const auto tokens = header_tokens(header);

    auto n_obj = stream.dict.get("N");
    if (!n_obj) return std::unexpected(n_obj.error());
    auto n = (*n_obj)->as_i64();
    if (!n) return std::unexpected(n.error());
    // A wrong /N is only logged, as the tokens decide how many objects are read; a missing or
    // non-integer /N is still an error. With 5 tokens and /N 2, 2 * 2 differs from 5 and the
    // warning is given.
    if (*n < 0 || static_cast<std::uint64_t>(*n) > tokens.size() / 2 ||
        static_cast<std::uint64_t>(*n) * 2 != tokens.size()) {
        folivane_support::log::warn(TARGET,
                                    "object stream: the object stream dictionary specifies a wrong number of objects");
    }

    // An odd token at the end has no partner and is left out: 5 tokens make 2 pairs.
    const std::size_t pairs = tokens.size() / 2;
    // Sized in advance so that each range writes only its own slots. No lock is needed as long as
    // nothing resizes the vector while ranges run.
    std::vector<std::optional<Object>> parsed(pairs);
    auto parse_range = [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            parsed[k] = pair_object(content, first, tokens[2 * k], tokens[2 * k + 1]);
        }
    };
    // Small streams are not worth handing to other threads.
    if (pairs < 32) {
        parse_range(0, pairs);
    } else {
        folivane_support::parallel::for_ranges(pairs, 16, parse_range);
    }
    // Filling the map here, in header order, keeps the result independent of thread timing. If a
    // number occurs twice, the later pair that parsed wins. A filled slot implies that its number
    // token was valid, so the dereference holds. Objects in these streams have generation 0.
    for (std::size_t k = 0; k < pairs; ++k) {
        if (parsed[k]) out.objects.insert_or_assign(ObjectId{*tokens[2 * k], 0}, std::move(*parsed[k]));
    }
    return out;
}

std::expected<void, Error> ObjectStream::add_object(ObjectId id, Object object) {
    if (object.is_stream()) {
        return std::unexpected(error::InvalidObjectStream{"Stream objects cannot be stored in object streams"});
    }
    // The count is tested before the id is looked up, so a full stream also refuses a new value
    // for an id it already holds.
    if (objects.size() >= max_objects) {
        return std::unexpected(error::InvalidObjectStream{
            fmt::format("Object stream has reached maximum capacity of {} objects", max_objects)});
    }
    objects.insert_or_assign(id, std::move(object));
    return {};
}

bool ObjectStream::is_linearized(const document::Document& document) {
    // Only the presence of the key in a directly held dictionary counts, not its value. Without a
    // match this visits every object of the document.
    for (const auto& [id, obj] : document.objects) {
        if (const Dictionary* d = obj.if_dict(); d && d->has("Linearized")) return true;
    }
    return false;
}

bool ObjectStream::can_be_compressed(ObjectId id, const Object& object, const document::Document& document) {
    // Streams cannot be nested in an object stream, and the header has no room for a generation,
    // which readers take as 0.
    if (object.is_stream() || id.generation != 0) return false;
    // The encryption dictionary is needed to decrypt object streams, so it cannot itself sit
    // inside one.
    if (const Object* enc = document.trailer.find("Encrypt")) {
        if (const ObjectId* ref = enc->if_reference(); ref && ref->number == id.number && ref->generation == 0) {
            return false;
        }
    }
    const Dictionary* dict = object.if_dict();
    if (!dict) return true;
    const Object* type = dict->find("Type");
    const std::string* name = type ? type->if_name() : nullptr;
    if (!name) return true;
    if (*name == "XRef" || *name == "ObjStm") return false;
    // The document is scanned only for a catalog, so other objects do not pay for it.
    if (*name == "Catalog") return !is_linearized(document);
    return true;
}

// Returns the uncompressed content and the length of its header, which becomes /First.
std::expected<std::pair<Bytes, std::size_t>, Error> ObjectStream::build() const {
    if (objects.empty()) return std::pair<Bytes, std::size_t>{Bytes{}, 0};
    Bytes body;
    writer::VecSink sink(body);
    std::string header;
    header.reserve(objects.size() * 12);
    for (const auto& [id, obj] : objects) {
        if (!header.empty()) header += ' ';
        // The body size before the object is written is its offset. Visiting object 3 with value
        // 42 and then object 7 with value true gives the header "3 0 7 3 ", the body "42 true "
        // and a header length of 8.
        fmt::format_to(std::back_inserter(header), "{} {}", id.number, body.size());
        if (auto r = writer::Writer::write_object(sink, obj); !r) return std::unexpected(Error(r.error()));
        // Keeps neighbouring objects apart; 42 and 7 would otherwise read as 427.
        body.push_back(' ');
    }
    // Separates the last offset from the first object, and is counted in the header length.
    header += ' ';
    Bytes content;
    content.reserve(header.size() + body.size());
    content.insert(content.end(), header.begin(), header.end());
    content.insert(content.end(), body.begin(), body.end());
    return std::pair<Bytes, std::size_t>{std::move(content), header.size()};
}

std::expected<Bytes, Error> ObjectStream::build_stream_content() const {
    auto built = build();
    if (!built) return std::unexpected(built.error());
    return std::move(built->first);
}

std::expected<Stream, Error> ObjectStream::to_stream_object() const {
    auto built = build();
    if (!built) return std::unexpected(built.error());
    Dictionary dict;
    dict.set("Type", Object::name("ObjStm"));
    // Matches the header because build writes exactly one pair per object.
    dict.set("N", static_cast<std::int64_t>(objects.size()));
    dict.set("First", static_cast<std::int64_t>(built->second));
    Stream stream(std::move(dict), std::move(built->first));
    if (compression_level == 0) return stream;
    // Levels are grouped into three: 1 to 3 become 1, 4 to 6 become 6, and higher ones 9. Level 0
    // has already returned with no /Filter.
    const std::uint32_t level = compression_level <= 3 ? 1 : compression_level <= 6 ? 6 : 9;
    auto out = filters::deflate(stream.content, level);
    if (!out) return std::unexpected(out.error());
    // Set only once deflate has succeeded, so /Filter and the content change together.
    stream.dict.set("Filter", Object::name("FlateDecode"));
    stream.set_content(std::move(*out));
    return stream;
}

}  // namespace folivane_objkit::object_stream
