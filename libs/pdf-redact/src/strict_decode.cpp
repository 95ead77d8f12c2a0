// Strict decoding of content for redaction: five filters, a cap on every
// step, and a refusal naming page and object wherever the content cannot be
// read completely.
#include <fmt/format.h>

#include <zlib.h>

#include <array>
#include <climits>
#include <set>

#include "folivane_objkit/filters.hpp"
#include "folivane_support/byte_class.hpp"
#include "folivane_support/content_join.hpp"
#include "folivane_support/text.hpp"
#include "pdf_redact/area_filter.hpp"

namespace pdf_redact::area_filter {

namespace {

// Renders an id the way PDF writes a reference, so object 12 generation 0 becomes "12 0 R" in the
// refusals below.
std::string object_text(ObjectId id) { return fmt::format("{} {} R", id.number, id.generation); }

// The full name of a content filter (short names mapped), or none when the
// filter does not belong on content.
std::optional<std::string_view> content_filter(std::string_view name) {
    // Names are matched exactly, case included. Everything unlisted, image filters such as
    // DCTDecode among it, yields none, which content_bytes turns into a refusal.
    if (name == "FlateDecode" || name == "Fl") return "FlateDecode";
    if (name == "LZWDecode" || name == "LZW") return "LZWDecode";
    if (name == "ASCII85Decode" || name == "A85") return "ASCII85Decode";
    if (name == "ASCIIHexDecode" || name == "AHx") return "ASCIIHexDecode";
    if (name == "RunLengthDecode" || name == "RL") return "RunLengthDecode";
    return std::nullopt;
}

// A stream reached through `value` (a reference), or none.
const Stream* stream_at(const Document& document, const Object& value) {
    const ObjectId* id = value.if_reference();
    if (!id) return nullptr;
    // A reference whose object is absent ends here as nullptr, the same answer as for a direct
    // value or a target of another type. Callers therefore cannot tell these cases apart and word
    // their refusals accordingly.
    if (!document.objects.contains(*id)) return nullptr;
    auto followed = document.dereference(value);
    if (!followed) return nullptr;
    return followed->second ? followed->second->if_stream() : nullptr;
}

// A copy of a parameter dictionary with every value followed.
Dictionary followed_params(const Document& document, const Dictionary& params) {
    Dictionary out;
    // Only the top level is followed: a value that is itself an array or dictionary keeps the
    // references inside it. The copy is needed because the decoder gets a temporary stream without
    // the document, where a reference could not be looked up.
    for (const auto& entry : params) out.set(entry.key, resolve(document, entry.value));
    return out;
}

// Whether zlib data inflates to more than `cap` bytes, found by inflating
// into a small window and counting, so that a bomb is refused without its
// output ever being held. Data that is not zlib, or is damaged, is left to
// the object model's decoder, which names the fault.
bool inflates_past(std::span<const std::uint8_t> data, std::size_t cap) {
    // Deflate codes at most 258 bytes in two bits: smaller data cannot reach
    // the cap and needs no counting pass.
    constexpr std::uint64_t MOST_PER_BYTE = 1032;
    // With 1,000 bytes of data the most that can come out is 1,032,000, so under a cap of
    // 2,000,000 the counting is skipped. The product is taken in 64 bits so that it cannot wrap
    // where size_t is narrower.
    if (std::uint64_t{data.size()} * MOST_PER_BYTE + 64 <= cap) return false;
    z_stream zs{};
    // 15 window bits select the zlib wrapper with its largest window, so streams made with any
    // smaller window are read too.
    if (inflateInit2(&zs, 15) != Z_OK) return false;
    std::array<std::uint8_t, 1 << 16> window{};
    std::uint64_t total = 0;
    std::size_t consumed = 0;
    bool past = false;
    for (;;) {
        if (zs.avail_in == 0 && consumed < data.size()) {
            // avail_in is an unsigned int, while the data may be longer than that type can count.
            // Input is therefore handed over in pieces, and `consumed` counts what has been handed
            // over, not what inflate has read.
            const std::size_t feed = std::min<std::size_t>(data.size() - consumed, UINT_MAX);
            zs.next_in = const_cast<Bytef*>(data.data() + consumed);
            zs.avail_in = static_cast<uInt>(feed);
            consumed += feed;
        }
        zs.next_out = window.data();
        zs.avail_out = static_cast<uInt>(window.size());
        const int ret = inflate(&zs, Z_NO_FLUSH);
        // The window is overwritten on each round and only its filled part is counted: 536 bytes
        // left free out of 65,536 add 65,000 to the total.
        total += window.size() - zs.avail_out;
        if (total > cap) {
            past = true;
            break;
        }
        if (ret == Z_OK) continue;
        // Z_BUF_ERROR means no progress was possible. That is worth another round only while a
        // further piece of input waits; with truncated data nothing is left to feed, and the loop
        // must end here instead of spinning.
        if (ret == Z_BUF_ERROR && zs.avail_in == 0 && consumed < data.size()) continue;
        break;
    }
    // Every way out of the loop passes here, since inflateInit2 allocated state that only
    // inflateEnd releases. A new early return inside the loop would leak it.
    inflateEnd(&zs);
    return past;
}

}  // namespace

// ---- readers -----------------------------------------------------------

const Object& resolve(const Document& document, const Object& value) {
    // Walks from reference to target, at most RESOLVE_LOOKUPS times, so a ring of references ends.
    // What cannot be followed comes back as the reference itself, and the caller's type test
    // (if_name, if_dict and so on) then fails. The result refers into the document or to `value`,
    // so it lives no longer than they do.
    const Object* at = &value;
    for (int step = 0; step < RESOLVE_LOOKUPS && at->is_reference(); ++step) {
        const ObjectId id = *at->if_reference();
        auto it = document.objects.find(id);
        if (it == document.objects.end()) return *at;
        auto followed = document.dereference(*at);
        if (!followed || !followed->second) return *at;
        at = followed->second;
    }
    return *at;
}

const Object* get(const Document& document, const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    // Null means that the key is absent. A key whose reference leads nowhere still gives a
    // non-null result, namely that reference, so callers must test the type as well.
    return value ? &resolve(document, *value) : nullptr;
}

std::optional<double> number(const Document& document, const Object& value) {
    const Object& v = resolve(document, value);
    if (const std::int64_t* i = v.if_integer()) return static_cast<double>(*i);
    // Reals are rounded to single precision and widened again, so 0.1 comes out as about
    // 0.1000000015. Integers go straight to double and skip that rounding.
    if (const double* d = v.if_real()) return static_cast<double>(static_cast<float>(*d));
    return std::nullopt;
}

std::optional<Matrix> form_matrix(const Document& document, const Dictionary& dict) {
    Matrix m{1, 0, 0, 1, 0, 0};
    const Object* value = get(document, dict, "Matrix");
    // A missing /Matrix is the identity, which is a valid answer; none is kept for a matrix that
    // is present but is not an array of six numbers. Callers must not treat the two alike.
    if (!value) return m;
    const folivane_objkit::object::Array* arr = value->if_array();
    if (!arr || arr->size() != 6) return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i) {
        auto n = number(document, (*arr)[i]);
        if (!n) return std::nullopt;
        m[i] = *n;
    }
    return m;
}

const Dictionary* dict_of(const Document& document, const Object& value) {
    const Object& v = resolve(document, value);
    if (const Dictionary* d = v.if_dict()) return d;
    // A stream answers with its own dictionary, so a value may be given as either kind. The
    // pointer reaches into the document and is not a copy.
    if (const Stream* s = v.if_stream()) return &s->dict;
    return nullptr;
}

// ---- own decoders ------------------------------------------------------

std::expected<Bytes, std::string> ascii_hex_decode(std::span<const std::uint8_t> data) {
    // Only what stands before the first > is decoded, and whatever follows it is ignored. Data
    // without the marker may have been cut short, so it is refused and not decoded as far as it
    // goes.
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{'>'});
    if (end == data.end()) return std::unexpected(std::string("ASCIIHex data ends without its > end marker"));
    Bytes out;
    out.reserve(static_cast<std::size_t>(end - data.begin()) / 2 + 1);
    // Holds the first digit of a pair until the second arrives, and -1 between pairs. White space
    // leaves it alone, so "4 A" still gives the one byte 0x4A.
    int high = -1;
    for (auto it = data.begin(); it != end; ++it) {
        const std::uint8_t b = *it;
        if (b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20) continue;
        int v = -1;
        if (b >= '0' && b <= '9') v = b - '0';
        if (b >= 'A' && b <= 'F') v = b - 'A' + 10;
        if (b >= 'a' && b <= 'f') v = b - 'a' + 10;
        if (v < 0) return std::unexpected(fmt::format("ASCIIHex data holds the character 0x{:02x}", b));
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    // An odd last digit counts as if a 0 followed: "4A6>" gives 0x4A and then 6 * 16 = 0x60.
    if (high >= 0) out.push_back(static_cast<std::uint8_t>(high * 16));
    return out;
}

std::expected<Bytes, std::string> run_length_decode(std::span<const std::uint8_t> data) {
    Bytes out;
    std::size_t p = 0;
    // Each length byte starts a run: below 128 it is followed by b + 1 literal bytes, above 128 by
    // one byte to repeat 257 - b times, and 128 ends the data. The bytes 02 41 42 43 FE 5A 80 give
    // ABC and then ZZZ, with p going 0, 4, 6.
    while (true) {
        if (p >= data.size()) return std::unexpected(std::string("RunLength data ends without its end-of-data byte"));
        const std::uint8_t b = data[p];
        if (b == 128) break;
        if (b < 128) {
            const std::size_t n = std::size_t{b} + 1;
            // Written as a subtraction from the size, which cannot wrap because p < data.size()
            // was checked above.
            if (data.size() - p - 1 < n)
                return std::unexpected(std::string("RunLength data ends inside a literal run"));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(p + 1),
                       data.begin() + static_cast<std::ptrdiff_t>(p + 1 + n));
            p += n + 1;
        } else {
            if (p + 1 >= data.size()) return std::unexpected(std::string("RunLength data ends inside a repeat run"));
            out.insert(out.end(), std::size_t{257} - b, data[p + 1]);
            p += 2;
        }
        // Checked after every run. A run adds at most 128 bytes, so the output never grows further
        // than that past the cap before it is refused.
        if (out.size() > DECODE_CAP) return std::unexpected(fmt::format("decodes to more than {} bytes", DECODE_CAP));
    }
    return out;
}

// ---- stream decoding ---------------------------------------------------

std::expected<Bytes, std::string> objkit_strict(const Document& document, std::string_view filter, Bytes bytes,
                                                const Dictionary* params) {
    const std::string full(content_filter(filter).value_or(filter));
    // Deflate is measured before the real decoder runs. The refusal is built from the object
    // model's own memory limit error, so its wording matches what that decoder would report.
    if (full == "FlateDecode" && inflates_past(bytes, DECODE_CAP))
        return std::unexpected(
            folivane_objkit::Error(folivane_objkit::error::Decompress{
                                       folivane_objkit::error::DecompressError::memory_limit_exceeded(DECODE_CAP)})
                .message());
    Dictionary dict;
    // One filter is applied at a time: the temporary stream carries just this name and its
    // parameters, never the whole chain of the stream it came from.
    dict.set("Filter", Object::name(full));
    if (params) dict.set("DecodeParms", Object(followed_params(document, *params)));
    Stream temporary(std::move(dict), std::move(bytes));
    auto decoded = temporary.decode_filters_mode(DECODE_CAP, true);
    if (!decoded) return std::unexpected(decoded.error().message());
    return std::move(*decoded);
}

std::expected<Bytes, std::string> content_bytes(const Document& document, const Stream& stream) {
    const Object* filter_value = stream.dict.find("Filter");
    // Without a /Filter the stored bytes already are the content and are returned as a copy.
    if (!filter_value) return stream.content;
    std::vector<std::string> chain;
    const Object& filter = resolve(document, *filter_value);
    if (const std::string* name = filter.if_name()) {
        chain.push_back(*name);
    } else if (const auto* list = filter.if_array()) {
        for (const Object& item : *list) {
            // Array entries may be references too, so each is resolved before its name is read. An
            // empty array is accepted and leaves the bytes as they are.
            const std::string* name = resolve(document, item).if_name();
            if (!name) return std::unexpected(std::string("a /Filter entry that is not a name"));
            chain.push_back(*name);
        }
    } else {
        return std::unexpected(std::string("a /Filter that is not a name or an array"));
    }
    const Object* parms_value = stream.dict.find("DecodeParms");
    const Object* parms = parms_value ? &resolve(document, *parms_value) : nullptr;
    // Works on a copy, because the document's stream must stay encoded as it was; this function
    // only reads.
    Bytes data = stream.content;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Dictionary* params = nullptr;
        if (parms) {
            if (const Dictionary* d = parms->if_dict()) {
                // A lone parameter dictionary belongs to the first filter. With an array, entry i
                // goes to filter i, and a null or missing entry means no parameters: [null
                // <<...>>] beside two filters gives them to the second alone.
                if (i == 0) params = d;
            } else if (const auto* list = parms->if_array(); list && i < list->size()) {
                params = resolve(document, (*list)[i]).if_dict();
            }
        }
        const std::string& name = chain[i];
        const auto full = content_filter(name);
        // Names are checked as their turn comes, so for [/FlateDecode /DCTDecode] the first step
        // is decoded before the second is refused, and damage in the first step is what gets
        // reported.
        if (!full)
            return std::unexpected(
                fmt::format("the {} filter does not belong on content", folivane_support::text::lossy_utf8(name)));
        // `data` may be moved into the decoder because it is either refilled from the result below
        // or abandoned with the error.
        std::expected<Bytes, std::string> step;
        if (*full == "ASCIIHexDecode")
            step = ascii_hex_decode(data);
        else if (*full == "RunLengthDecode")
            step = run_length_decode(data);
        else
            step = objkit_strict(document, *full, std::move(data), *full == "ASCII85Decode" ? nullptr : params);
        if (!step) return std::unexpected(std::move(step.error()));
        data = std::move(*step);
    }
    return data;
}

// ---- pages -------------------------------------------------------------

std::expected<std::vector<ObjectId>, RedactError> content_stream_ids(const Document& document,
                                                                     std::uint32_t page_number, ObjectId page) {
    auto dict = document.get_dictionary(page);
    if (!dict) return std::unexpected(RedactError(dict.error()));
    const Object* contents = (*dict)->find("Contents");
    // A page without /Contents is an empty page, not an error, so it yields an empty list.
    if (!contents) return std::vector<ObjectId>{};
    const folivane_objkit::object::Array* entries = contents->if_array();
    std::vector<ObjectId> single;
    if (!entries) {
        const ObjectId* id = contents->if_reference();
        if (!id)
            return std::unexpected(
                RedactError::refused(fmt::format("page {}: /Contents is not a stream", page_number)));
        const Object* target = nullptr;
        // /Contents may be a reference to a stream or to an array of streams. A missing object
        // leaves `target` null and falls through to the same refusal as a target of the wrong
        // type.
        if (document.objects.contains(*id)) {
            if (auto followed = document.dereference(*contents)) target = followed->second;
        }
        if (target && target->is_stream()) {
            single.push_back(*id);
        } else if (target && target->if_array()) {
            entries = target->if_array();
        } else {
            return std::unexpected(RedactError::refused(
                fmt::format("page {}: /Contents {} is not a content stream", page_number, object_text(*id))));
        }
    }
    // Still no array at this point means that the reference led to one stream.
    if (!entries) return single;
    std::vector<ObjectId> ids;
    ids.reserve(entries->size());
    for (const Object& entry : *entries) {
        const ObjectId* id = entry.if_reference();
        if (!id)
            return std::unexpected(
                RedactError::refused(fmt::format("page {}: a /Contents entry is not a reference", page_number)));
        if (!stream_at(document, entry))
            return std::unexpected(RedactError::refused(
                fmt::format("page {}: content stream {} is missing", page_number, object_text(*id))));
        // Order and repeats are kept, since the page's content is its streams read in sequence and
        // a stream listed twice is drawn twice.
        ids.push_back(*id);
    }
    return ids;
}

namespace {

std::expected<Bytes, RedactError> decode_content_stream(const Document& document, std::uint32_t page_number,
                                                        ObjectId id) {
    const Stream* stream = stream_at(document, Object(id));
    if (!stream)
        return std::unexpected(
            RedactError::refused(fmt::format("page {}: content stream {} is missing", page_number, object_text(id))));
    auto bytes = content_bytes(document, *stream);
    if (!bytes)
        return std::unexpected(RedactError::refused(fmt::format("page {}: content stream {} cannot be decoded: {}",
                                                                page_number, object_text(id), bytes.error())));
    return std::move(*bytes);
}

}  // namespace

std::expected<Bytes, RedactError> page_content_strict(const Document& document, std::uint32_t page_number,
                                                      ObjectId page) {
    auto ids = content_stream_ids(document, page_number, page);
    if (!ids) return std::unexpected(std::move(ids.error()));
    folivane_support::content_join::ContentJoiner joined;
    for (const ObjectId id : *ids) {
        auto piece = decode_content_stream(document, page_number, id);
        // The first stream that fails ends the whole read. Joining the rest would hand on content
        // with a gap in it.
        if (!piece) return std::unexpected(std::move(piece.error()));
        joined.append(*piece);
    }
    return std::move(joined).take();
}

std::expected<void, RedactError> check_page_decodes(const Document& document, std::uint32_t page_number, ObjectId page,
                                                    const Dictionary& resources) {
    auto ids = content_stream_ids(document, page_number, page);
    if (!ids) return std::unexpected(std::move(ids.error()));
    for (const ObjectId id : *ids) {
        auto piece = decode_content_stream(document, page_number, id);
        // The decoded bytes are dropped here; only whether they can be had matters.
        if (!piece) return std::unexpected(std::move(piece.error()));
    }
    constexpr int MAX_DEPTH = 32;
    // Depth-first walk over resource dictionaries with a stack of its own in place of recursion.
    // The number is how many forms deep the dictionary lies, 0 being the page's own resources.
    std::vector<std::pair<Dictionary, int>> stack;
    stack.emplace_back(resources, 0);
    std::set<ObjectId> visited;
    while (!stack.empty()) {
        auto [res, depth] = std::move(stack.back());
        stack.pop_back();
        const Object* xobjects_value = res.find("XObject");
        const Dictionary* xobjects = xobjects_value ? dict_of(document, *xobjects_value) : nullptr;
        if (!xobjects) continue;
        for (const auto& entry : *xobjects) {
            const ObjectId* id = entry.value.if_reference();
            // An id is entered before its type is known, so each object is looked at once per
            // page. This also ends the walk when a form lists itself or two forms list each other.
            if (!id || !visited.insert(*id).second) continue;
            const Stream* form = stream_at(document, entry.value);
            if (!form) continue;
            const Object* subtype = form->dict.find("Subtype");
            const std::string* subtype_name = subtype ? subtype->if_name() : nullptr;
            // Images and other XObjects are passed over, so an image compressed with DCTDecode
            // does not cause a refusal here.
            if (!subtype_name || *subtype_name != "Form") continue;
            if (auto bytes = content_bytes(document, *form); !bytes)
                return std::unexpected(RedactError::refused(fmt::format(
                    "page {}: Form XObject {} cannot be decoded: {}", page_number, object_text(*id), bytes.error())));
            if (depth < MAX_DEPTH) {
                const Object* own = form->dict.find("Resources");
                if (const Dictionary* inner = own ? dict_of(document, *own) : nullptr)
                    stack.emplace_back(*inner, depth + 1);
            }
        }
    }
    return {};
}

namespace {

// Whether bytes a reader stopped at can draw nothing: no operator among
// them (operands a reader is left holding at the end draw nothing), or
// before a literal string that never closes and so swallows the rest.
bool draws_nothing(std::span<const std::uint8_t> tail) {
    using folivane_support::byte_class::is_regular;
    using folivane_support::byte_class::is_white_space;
    std::size_t i = 0;
    const std::size_t n = tail.size();
    while (i < n) {
        const std::uint8_t c = tail[i];
        if (is_white_space(c) || c == '[' || c == ']' || c == '{' || c == '}' || c == '>') {
            ++i;
        } else if (c == '%') {
            while (i < n && tail[i] != '\n' && tail[i] != '\r') ++i;
        } else if (c == '(') {
            int depth = 0;
            for (; i < n; ++i) {
                // A backslash takes the next byte with it, so \( and \) do not change the depth.
                // At the very end this can carry i past n, which the test after the loop allows
                // for.
                if (tail[i] == '\\') {
                    ++i;
                } else if (tail[i] == '(') {
                    ++depth;
                } else if (tail[i] == ')' && --depth == 0) {
                    // Parentheses nest: in "(a(b)c)" the depth runs 1, 2, 1, 0 and the string ends
                    // at the last one.
                    break;
                }
            }
            if (i >= n) return true;
            ++i;
        } else if (c == '<') {
            ++i;
            if (i < n && tail[i] == '<') continue;
            while (i < n && tail[i] != '>') ++i;
        } else if (c == '/') {
            ++i;
            while (i < n && is_regular(tail[i])) ++i;
        } else {
            const std::size_t start = i;
            while (i < n && is_regular(tail[i])) ++i;
            const std::string_view word(reinterpret_cast<const char*>(tail.data()) + start, i - start);
            const bool number = word.find_first_not_of("0123456789+-.") == std::string_view::npos;
            // A word that is neither a number nor one of the three constants is taken for an
            // operator, known or not: "12.5 0" passes, "12.5 0 Td" does not.
            if (!number && word != "true" && word != "false" && word != "null") return false;
            // A byte that is not regular and has no branch above, such as a stray ), gives an
            // empty word. Without this step the loop would never move past it.
            if (i == start) ++i;
        }
    }
    return true;
}

}  // namespace

std::expected<ReadContent, std::string> read_content(std::span<const std::uint8_t> bytes) {
    auto content = folivane_objkit::content::Content::decode(bytes);
    if (!content) return std::unexpected(fmt::format("content decode: {}", content.error().message()));
    ReadContent out{std::move(content->operations), false};
    if (content->unparsed_bytes == 0) return out;
    // The unparsed bytes are the last ones: 500 bytes with 20 unparsed put the tail at byte 480.
    const std::size_t from = bytes.size() - content->unparsed_bytes;
    if (!draws_nothing(bytes.subspan(from)))
        return std::unexpected(fmt::format(
            "the content cannot be read from byte {} of {} on, and what other readers draw from the rest cannot be "
            "told",
            from, bytes.size()));
    out.tail_left_out = true;
    return out;
}

Stream flate_stream(Dictionary dict, std::span<const std::uint8_t> content) {
    // The old parameters describe the old encoding. Kept, they could tell a reader to undo a
    // predictor that the new data never went through. The old /Length counts bytes that are being
    // replaced.
    dict.remove("DecodeParms");
    dict.remove("Length");
    dict.set("Filter", Object::name("FlateDecode"));
    // Deflating memory cannot fail but for memory itself; the plain bytes
    // then stand, without the filter. Level 3: 300 area redactions of the
    // SWIG manual's first 300 pages (35 MB of page content to compress) take
    // 1.42 s at it against 1.54 s at level 6, for a file of 5.95 MB against
    // 5.58 MB (the input is 4.89 MB; mupdf writes the new content plain,
    // 32 MB); level 1 bought a little more time for 6.44 MB.
    auto compressed = folivane_objkit::filters::deflate(content, 3);
    if (!compressed) {
        // Plain bytes under a /Filter naming Flate could not be read, so the entry set above must
        // go again.
        dict.remove("Filter");
        return Stream(std::move(dict), Bytes(content.begin(), content.end()));
    }
    return Stream(std::move(dict), std::move(*compressed));
}

}  // namespace pdf_redact::area_filter
