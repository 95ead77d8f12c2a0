/*
 * Parses content-stream bytes into operations, measures how many bytes a zlib stream takes up at
 * the start of a slice, and shortens long strings among a content stream's operands. The three
 * entry points keep no state between calls. Decoding and measuring report failure through their
 * return values, while the shortening falls back to an unchanged copy of its input.
 */
#include "pdf_manip/inline_image.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

#include "pdf_manip/content_editor.hpp"

namespace pdf_manip::inline_image {

using folivane_objkit::content::Content;
using folivane_objkit::content::Operation;
using folivane_objkit::object::Object;

std::expected<std::vector<Operation>, ManipError> decode_impl(std::span<const std::uint8_t> bytes, bool strict) {
    auto content = strict ? Content::decode_strict(bytes) : Content::decode(bytes);
    if (!content)
        return std::unexpected(ManipError::message(fmt::format("content decode: {}", content.error().message())));
    return std::move(content->operations);
}

std::optional<std::size_t> flate_frame_length(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    z_stream z{};
    // 15 window bits make zlib expect its own header and checksum around the data, so a gzip
    // stream ends in an error.
    if (inflateInit2(&z, 15) != Z_OK) return std::nullopt;
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    // The output is thrown away: only where the stream ends matters.
    std::array<Bytef, 8192> window{};
    std::size_t consumed = 0;
    std::size_t produced = 0;
    while (true) {
        const std::size_t left = bytes.size() - consumed;
        z.next_in = const_cast<Bytef*>(bytes.data() + consumed);  // zlib's API is not const-correct
        // avail_in is a uInt, so a slice longer than UINT_MAX is fed in pieces, with `consumed`
        // carrying the position.
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
        z.next_out = window.data();
        z.avail_out = static_cast<uInt>(window.size());
        const uInt in_before = z.avail_in;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t used = in_before - z.avail_in;
        const std::size_t out = window.size() - z.avail_out;
        consumed += used;
        produced += out;
        // Tested before the end of the stream, so a stream that finishes beyond the limit gives
        // none as well.
        if (produced > FRAME_OUTPUT_LIMIT) return std::nullopt;
        // The count takes in the zlib header and checksum but not what follows: a 20-byte stream
        // with 5 more bytes behind it gives 20.
        if (rc == Z_STREAM_END) return consumed;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
        // No byte read and none written: the stream needs more input than
        // the slice holds, or is stuck.
        if (used == 0 && out == 0) return std::nullopt;
    }
}

namespace {

constexpr int MAX_DEPTH = 128;

// Cuts the strings in `value` and below; true when one was cut.
bool cut_strings(Object& value, std::size_t limit, int depth) {
    // Values nested deeper than this are left uncut, which bounds the recursion.
    if (depth > MAX_DEPTH) return false;
    if (const auto* s = value.if_string()) {
        if (s->bytes.size() <= limit) return false;
        // The limit counts bytes: with 4, "abcdef" becomes "abcd".
        value = Object::string(s->bytes.substr(0, limit), s->format);
        return true;
    }
    bool cut = false;
    if (auto* array = value.if_array()) {
        // `|=` does not short-circuit, so the items after the first cut are still visited.
        for (Object& item : *array) cut |= cut_strings(item, limit, depth + 1);
    } else if (auto* dict = value.if_dict()) {
        dict->for_each_mut([&](std::string_view, Object& item) { cut |= cut_strings(item, limit, depth + 1); });
    } else if (auto* stream = value.if_stream()) {
        stream->dict.for_each_mut([&](std::string_view, Object& item) { cut |= cut_strings(item, limit, depth + 1); });
    }
    return cut;
}

}  // namespace

std::vector<std::uint8_t> truncate_image_stream_strings(std::span<const std::uint8_t> bytes, std::size_t limit) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    auto editor = content_editor::ContentEditor::from_stream(bytes);
    if (!editor || editor->unparsed_bytes != 0) return copy;
    bool cut = false;
    for (Operation& op : editor->operations)
        for (Object& operand : op.operands) cut |= cut_strings(operand, limit, 0);
    // Without a cut the input comes back byte for byte instead of being encoded anew.
    if (!cut) return copy;
    auto encoded = editor->encode();
    if (!encoded) return copy;
    return std::move(*encoded);
}

}  // namespace pdf_manip::inline_image
