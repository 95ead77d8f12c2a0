#include "pdf_syntax/object/stream.hpp"

#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>

#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_syntax::object::stream {

using byte_reader::Reader;

namespace {

constexpr std::string_view TARGET = "pdf_syntax::object::stream";

void skip_blanks(Reader& reader) {
    while (auto b = reader.peek()) {
        if (*b != ' ' && *b != '\t') break;
        reader.advance(1);
    }
}

// The end-of-line after "stream": LF, or CR optionally followed by LF.
bool read_stream_eol(Reader& reader) {
    skip_blanks(reader);
    auto b = reader.peek();
    if (b == std::optional<std::uint8_t>('\n')) {
        reader.advance(1);
        return true;
    }
    if (b == std::optional<std::uint8_t>('\r')) {
        reader.advance(1);
        reader.forward_tag("\n");
        return true;
    }
    return false;
}

// Data delimited by the declared Length; none sends the caller to the scan.
std::optional<SharedBytes> read_with_length(Reader& reader, std::uint32_t length) {
    reader.skip_white_spaces_and_comments();
    if (!reader.forward_tag("stream")) return std::nullopt;
    if (!read_stream_eol(reader)) return std::nullopt;
    const std::size_t start = reader.offset();
    auto end = folivane_support::num::checked_add<std::size_t>(start, length);
    if (!end || *end > reader.len()) return std::nullopt;
    reader.jump(*end);
    reader.skip_white_spaces();
    if (!reader.forward_tag("endstream")) return std::nullopt;
    return reader.share(start, *end);
}

// The data up to the first "endstream", less the white space before it.
std::optional<SharedBytes> scan_for_end(Reader& reader) {
    const std::string_view rest = as_text(reader.tail());
    const std::size_t found = rest.find("stream");
    if (found == std::string_view::npos) {
        reader.jump(reader.len());
        return std::nullopt;
    }
    reader.advance(found + 6);
    if (!read_stream_eol(reader)) return std::nullopt;
    const std::size_t start = reader.offset();
    std::size_t q = start;
    const Bytes data = reader.data();
    while (q < data.size()) {
        if (byte_reader::is_white_space_without_nul(data[q])) {
            const std::size_t data_end = q;
            reader.jump(q);
            reader.skip_white_spaces();
            if (reader.at_end()) return std::nullopt;
            if (reader.forward_tag("endstream")) return reader.share(start, data_end);
            q = reader.offset();
            continue;
        }
        reader.jump(q);
        if (reader.forward_tag("endstream")) return reader.share(start, q);
        ++q;
    }
    reader.jump(data.size());
    return std::nullopt;
}

}  // namespace

Stream::Stream(SharedBytes data, Dict dict, std::optional<std::uint64_t> max_decoded_size)
    : inner_(std::make_shared<const StreamInner>(StreamInner{std::move(dict), std::move(data), max_decoded_size})) {}

std::optional<Stream> Stream::read(Reader& reader, const reader::ReaderContext& ctx) {
    const std::size_t start = reader.offset();
    auto dict = dict::read_inner(reader, ctx, "<<", ">>");
    if (!dict) {
        reader.jump(start);
        return std::nullopt;
    }
    return read_after_dict(reader, std::move(*dict));
}

std::optional<Stream> Stream::read_after_dict(Reader& reader, Dict dict) {
    if (dict.contains_key("F")) {
        folivane_support::log::warn(TARGET, "encountered stream referencing external file, which is unsupported");
        return std::nullopt;
    }
    const std::size_t after_dict = reader.offset();
    const std::uint32_t limit = dict.ctx().limits().max_decoded_stream_size;
    const std::optional<std::uint64_t> max_decoded =
        limit == PdfLimits::UNLIMITED ? std::nullopt : std::optional<std::uint64_t>(limit);

    if (auto length = dict.get<std::uint32_t>("Length")) {
        if (auto data = read_with_length(reader, *length))
            return Stream(std::move(*data), std::move(dict), max_decoded);
    }

    folivane_support::log::warn(TARGET, "failed to parse stream, trying to parse it manually");
    leniency::emit(leniency::STREAM_PARSE_FALLBACK);
    reader.jump(after_dict);
    if (auto data = scan_for_end(reader)) return Stream(std::move(*data), std::move(dict), max_decoded);
    folivane_support::log::error("pdf_syntax::util", "was unable to manually parse the stream");
    return std::nullopt;
}

std::string Stream::debug_string(bool) const { return "Stream (len: " + std::to_string(inner_->data.size()) + ")"; }

}  // namespace pdf_syntax::object::stream
