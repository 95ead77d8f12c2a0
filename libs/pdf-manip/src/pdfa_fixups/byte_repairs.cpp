// Content-stream repairs made on the bytes, without parsing the content:
// inline-image key abbreviations, broken or doubly compressed content,
// garbage before the first token and marked-content operators glued to the
// dictionary before them.
#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "pdf_manip/pdfa_fixups.hpp"
#include "scan.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Object;

namespace {

using namespace scan;

// The abbreviations spelled out, or none when there were none.
std::optional<Bytes> spell_out_inline_keys(const Bytes& bytes) {
    Bytes out;
    out.reserve(bytes.size() + 64);
    bool inside = false;
    bool changed = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t c = bytes[i];
        const auto next_is = [&](std::size_t at, std::string_view set) {
            return at < bytes.size() && set.find(static_cast<char>(bytes[at])) != std::string_view::npos;
        };
        if (!inside) {
            if (c == 'B' && starts_with(bytes, i, "BI") && (i == 0 || is_white(bytes[i - 1])) &&
                (i + 2 == bytes.size() || next_is(i + 2, "\n\r /"))) {
                append(out, "BI");
                i += 2;
                inside = true;
                continue;
            }
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '/' && starts_with(bytes, i, "/F") && next_is(i + 2, " /")) {
            append(out, "/Filter");
            i += 2;
            changed = true;
        } else if (c == '/' && starts_with(bytes, i, "/DP") && next_is(i + 3, " <")) {
            append(out, "/DecodeParms");
            i += 3;
            changed = true;
        } else if (c == 'I' && scan::opens_image_data(bytes, i)) {
            // The image data is copied as it is: binary bytes that happen to
            // read "BI /F " are no dictionary.
            const std::size_t end = image_data_end(bytes, i);
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       bytes.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
            inside = false;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    if (!changed) return std::nullopt;
    return out;
}

bool can_start_token(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("%(+-./<>[]").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool is_single_flate_filter(const Stream& stream) {
    const Object* filter = stream.dict.find("Filter");
    if (filter == nullptr) return false;
    const auto flate = [](const Object& value) {
        const std::string* name = value.if_name();
        return name != nullptr && (*name == "FlateDecode" || *name == "Fl");
    };
    if (const auto* array = filter->if_array()) return array->size() == 1 && flate(array->front());
    return flate(*filter);
}

std::expected<Bytes, ManipError> decode_flate(std::span<const std::uint8_t> bytes) {
    return pdfa_rules::inflate_for_step(bytes, FLATE_DECODE_LIMIT);
}

std::uint64_t fix_inline_image_key_abbreviations(FixupContext& context) {
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = stream_at(context.document, id);
        if (stream == nullptr) continue;
        const Bytes* bytes = context.readable(id, *stream);
        if (bytes == nullptr || bytes->size() < 3) continue;
        if (!contains(*bytes, "BI\n") && !contains(*bytes, "BI\r") && !contains(*bytes, "BI ") &&
            !contains(*bytes, "BI/"))
            continue;
        auto spelled = spell_out_inline_keys(*bytes);
        if (!spelled) continue;
        context.store_plain(id, *stream_for_change(context.document, id), std::move(*spelled));
    }
    return 0;
}

std::uint64_t fix_broken_content_compression(FixupContext& context) {
    std::uint64_t count = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = stream_at(context.document, id);
        if (stream == nullptr || !stream->dict.has("Filter") || stream->content.empty()) continue;
        const pdfa_rules::StepBytes& read = context.decoded(id, *stream);
        // Too large to take in is not broken: the stream stays as stored.
        if (read.over_limit) continue;
        if (!read.decoded && is_single_flate_filter(*stream)) {
            // Deflate data written without its zlib header and checksum:
            // no reader draws it, but it is whole, and it is the page.
            auto raw = Stream::inflate_complete(stream->content, false, FLATE_DECODE_LIMIT);
            if (raw && !raw->empty() && raw->size() <= FLATE_DECODE_LIMIT) {
                context.store_plain(id, *stream_for_change(context.document, id), std::move(*raw));
                ++count;
                continue;
            }
        }
        if (!read.decoded) {
            // Nothing of it can be read, by us or, as far as we can tell, by
            // anyone: an empty stream draws the same and is valid.
            context.store_plain(id, *stream_for_change(context.document, id), {});
            context.warn(
                fmt::format("content stream {} {} R could not be decoded and was emptied", id.number, id.generation));
            ++count;
            continue;
        }
        // Cut short, or a missing or wrong checksum: what a lenient reading
        // gets is what readers draw, so it is kept as plain content instead
        // of being dropped.
        const bool single_flate = is_single_flate_filter(*stream);
        if (!read.complete || (single_flate && !decode_flate(stream->content))) {
            Bytes plain = read.bytes;
            context.store_plain(id, *stream_for_change(context.document, id), std::move(plain));
            ++count;
            continue;
        }
        if (!single_flate || read.bytes.size() < 3 || read.bytes.front() != 'x') continue;
        auto twice = decode_flate(read.bytes);
        if (!twice || twice->empty()) continue;
        context.store_compressed(id, *stream_for_change(context.document, id), std::move(*twice));
        ++count;
    }
    return count;
}

std::uint64_t fix_content_stream_leading_garbage(FixupContext& context) {
    std::uint64_t count = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = stream_at(context.document, id);
        if (stream == nullptr) continue;
        // Undecodable content is left as stored: its stored bytes are not
        // content, and cutting them would only damage them further.
        const Bytes* bytes = context.readable(id, *stream);
        if (bytes == nullptr || bytes->empty() || can_start_token(bytes->front())) continue;
        const auto first = std::find_if(bytes->begin(), bytes->end(), can_start_token);
        Bytes rest(first, bytes->end());
        context.store_compressed(id, *stream_for_change(context.document, id), std::move(rest));
        ++count;
    }
    return count;
}

std::uint64_t fix_glued_marked_content_operators(FixupContext& context) {
    std::uint64_t count = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = stream_at(context.document, id);
        if (stream == nullptr) continue;
        const Bytes* bytes = context.readable(id, *stream);
        if (bytes == nullptr || (!contains(*bytes, ">>BDC") && !contains(*bytes, ">>BMC") && !contains(*bytes, ">>DP")))
            continue;
        const Bytes& b = *bytes;
        Bytes out;
        out.reserve(b.size() + 16);
        std::uint64_t inserted = 0;
        for (std::size_t i = 0; i < b.size();) {
            // Shown text, comments and inline-image data that read ">>BDC"
            // are no operators: a space put there would change them.
            std::size_t whole = i;
            if (b[i] == '(') {
                whole = literal_end(b, i);
            } else if (b[i] == '%') {
                whole = comment_end(b, i);
            } else if (b[i] == 'I' && opens_image_data(b, i) && (i == 0 || is_delimiter(b[i - 1]) || b[i - 1] == 0)) {
                whole = std::max(i + 2, image_data_end(b, i));
            }
            if (whole != i) {
                out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                           b.begin() + static_cast<std::ptrdiff_t>(whole));
                i = whole;
                continue;
            }
            std::string_view glued;
            for (const std::string_view op :
                 {std::string_view(">>BDC"), std::string_view(">>BMC"), std::string_view(">>DP")})
                if (starts_with(b, i, op)) glued = op;
            if (glued.empty()) {
                out.push_back(b[i++]);
                continue;
            }
            append(out, ">> ");
            append(out, glued.substr(2));
            i += glued.size();
            ++inserted;
        }
        if (inserted == 0) continue;
        context.store_compressed(id, *stream_for_change(context.document, id), std::move(out));
        count += inserted;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
