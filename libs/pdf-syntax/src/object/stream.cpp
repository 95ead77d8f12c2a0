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

namespace {

constexpr std::string_view FILTER_TARGET = "pdf_syntax::filter";

struct FilterList {
    absl::InlinedVector<Filter, 2> filters;
    absl::InlinedVector<Dict, 2> params;
    std::optional<std::string> unusable;
};

// A parameter dictionary written directly at `key`, or a reference to one.
std::optional<Dict> params_at(const Dict& dict, std::string_view key) {
    auto raw = dict.get_raw<Dict>(key);
    if (!raw) return std::nullopt;
    return std::move(*raw).resolve(dict.ctx());
}

// The next element of a parameter array as a dictionary; anything else (null,
// a number, a stream, an unresolvable reference, the end) is the empty one.
Dict next_params(std::optional<array::ArrayIter>& params, const reader::ReaderContext& ctx) {
    if (!params) return Dict::empty();
    auto element = params->next();
    if (!element) return Dict::empty();
    auto value = std::move(*element).resolve(ctx);
    if (value && value->as_dict()) return *value->as_dict();
    return Dict::empty();
}

FilterList filter_list(const Dict& dict) {
    FilterList out;
    // F and DP are the inline-image spellings; a stream object never has F.
    std::optional<Object> value = dict.get<Object>("F");
    if (!value) value = dict.get<Object>("Filter");
    if (!value || value->is_null()) return out;

    if (const Name* name = value->as_name()) {
        auto filter = Filter::from_name(name->as_bytes());
        if (!filter) {
            out.unusable = std::string(name->as_str());
            return out;
        }
        std::optional<Dict> params = params_at(dict, "DP");
        if (!params) params = params_at(dict, "DecodeParms");
        out.filters.push_back(*filter);
        out.params.push_back(params ? std::move(*params) : Dict::empty());
        return out;
    }

    const Array* names = value->as_array();
    if (!names) {
        out.unusable = value->debug_string();
        return out;
    }
    std::optional<Array> params = dict.get<Array>("DP");
    if (!params) params = dict.get<Array>("DecodeParms");
    std::optional<array::ArrayIter> param_iter;
    reader::ReaderContext params_ctx;
    if (params) {
        param_iter.emplace(params->raw_iter());
        params_ctx = params->ctx();
    }

    array::ArrayIter name_iter = names->raw_iter();
    std::size_t count = 0;
    while (auto element = name_iter.next()) {
        ++count;
        auto resolved = MaybeRef<Object>(*element).resolve(names->ctx());
        const Name* name = resolved ? resolved->as_name() : nullptr;
        if (!name) {
            // The filters after this entry are not known, so none can be applied.
            if (!out.unusable) out.unusable = resolved ? resolved->debug_string() : object::debug_string(*element);
            break;
        }
        Dict element_params = next_params(param_iter, params_ctx);
        auto filter = Filter::from_name(name->as_bytes());
        if (!filter) {
            // Left out with its parameters, so later pairs keep their places;
            // the stream still cannot be decoded.
            if (!out.unusable) out.unusable = std::string(name->as_str());
            continue;
        }
        out.filters.push_back(*filter);
        out.params.push_back(std::move(element_params));
    }
    // One filter written as an array with its parameters written as a single
    // dictionary: the dictionary can only belong to that filter. Ignoring it
    // would leave predictor rows undone while reporting success.
    if (count == 1 && out.filters.size() == 1 && !params && out.params[0].is_empty()) {
        std::optional<Dict> single = params_at(dict, "DP");
        if (!single) single = params_at(dict, "DecodeParms");
        if (single) out.params[0] = std::move(*single);
    }
    return out;
}

// A Crypt filter with no Name, or the Name Identity, leaves the data as stored.
bool is_identity_crypt(const Dict& params) {
    if (!params.contains_key("Name")) return true;
    auto name = params.get<Name>("Name");
    return name && *name == "Identity";
}

// The cap for a filter whose output feeds another filter. ASCIIHexDecode,
// ASCII85Decode and RunLengthDecode give less than they take, so an input a
// little over the final limit can still decode within it; twice the limit
// covers them and still bounds what any stage may build.
std::uint64_t intermediate_cap(std::uint64_t limit) {
    using folivane_support::num::saturating_add;
    using folivane_support::num::saturating_mul;
    return saturating_add<std::uint64_t>(saturating_mul<std::uint64_t>(limit, 2), 64);
}

}  // namespace

Stream::Stream(SharedBytes data, Dict dict, std::optional<std::uint64_t> max_decoded_size) {
    FilterList list = filter_list(dict);
    inner_ = std::make_shared<const StreamInner>(StreamInner{std::move(dict), std::move(data), std::move(list.filters),
                                                             std::move(list.params), max_decoded_size,
                                                             std::move(list.unusable)});
}

std::optional<SharedBytes> Stream::raw_data() const {
    const SharedBytes& data = inner_->data;
    const reader::ReaderContext& ctx = inner_->dict.ctx();
    if (ctx.is_detached()) return data;
    const xref::XRef& xref = ctx.xref();
    // Data inside content streams and object streams were decrypted with their container.
    if (!xref.is_encrypted() || ctx.in_content_stream() || ctx.in_object_stream()) return data;
    const auto id = ctx.current_object();
    if (!id) return data;
    // Cross-reference streams are stored in the clear.
    if (auto type = inner_->dict.get<Name>("Type"); type && *type == "XRef") return data;
    // A stream whose own Crypt filter says Identity is stored in the clear.
    if (!inner_->filters.empty() && inner_->filters[0].kind() == Filter::Kind::Crypt &&
        is_identity_crypt(inner_->filter_params[0]))
        return data;
    // Empty data hold nothing to decrypt (under AES a real ciphertext has at
    // least one block, yet writers leave empty streams as they are).
    if (data.empty()) return data;
    auto plain = xref.decrypt(id->obj_number, id->gen_number, data.bytes(), true);
    if (!plain) {
        folivane_support::log::warn(TARGET, "failed to decrypt stream of object {}", id->debug_string());
        leniency::emit(leniency::DECRYPTION_FAILED);
        return std::nullopt;
    }
    return SharedBytes::from_vector(std::move(*plain));
}

std::expected<FilterResult, DecodeFailure> Stream::decoded_image(ImageDecodeParams image) const {
    const PdfLimits limits = inner_->dict.ctx().limits();
    if (limits.max_image_pixels == PdfLimits::UNLIMITED)
        image.max_pixels.reset();
    else
        image.max_pixels = limits.max_image_pixels;
    if (image.max_pixels && image.width != 0 && image.height != 0) {
        const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
        if (pixels > *image.max_pixels) {
            folivane_support::log::warn(TARGET, "image pixel count {} exceeds limit {}, stopping image decode", pixels,
                                        *image.max_pixels);
            return std::unexpected(DecodeFailure::image_filter());
        }
    }
    if (inner_->unusable_filter) {
        folivane_support::log::warn(FILTER_TARGET, "failed to apply filter {}", *inner_->unusable_filter);
        return std::unexpected(DecodeFailure::stream_filter());
    }

    auto raw = raw_data();
    if (!raw) return std::unexpected(DecodeFailure::stream_filter());

    const std::optional<std::uint64_t> limit = inner_->max_decoded_size;
    auto too_large = [&](std::uint64_t size) -> std::expected<FilterResult, DecodeFailure> {
        folivane_support::log::warn(TARGET, "decoded stream size {} exceeds limit {}, stopping decode", size, *limit);
        return std::unexpected(DecodeFailure::stream_too_large(size, *limit));
    };

    FilterResult current;
    filter::ByteView input = raw->bytes();
    const auto& filters = inner_->filters;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const Filter f = filters[i];
        const Dict& params = inner_->filter_params[i];
        if (f.kind() == Filter::Kind::Crypt && is_identity_crypt(params)) {
            if (input.data() != current.data.data()) current.data.assign(input.begin(), input.end());
            current.image_data.reset();
            input = current.data;
            continue;
        }
        filter::OutputLimit cap;
        if (limit) cap.max_bytes = i + 1 == filters.size() ? *limit : intermediate_cap(*limit);
        auto result = f.apply(input, decode_parms(params, f), image, cap);
        if (!result) {
            if (result.error().kind == DecodeFailure::Kind::StreamTooLarge) return too_large(result.error().size);
            return std::unexpected(result.error());
        }
        current = std::move(*result);
        input = current.data;
    }
    if (limit && input.size() > *limit) return too_large(input.size());
    if (input.data() != current.data.data() || input.size() != current.data.size())
        current.data.assign(input.begin(), input.end());
    return current;
}

std::expected<std::vector<std::uint8_t>, DecodeFailure> Stream::decoded() const {
    auto result = decoded_image(ImageDecodeParams{});
    if (!result) return std::unexpected(result.error());
    return std::move(result->data);
}

std::expected<SharedBuffer, DecodeFailure> Stream::decoded_shared() const {
    const reader::ReaderContext& ctx = inner_->dict.ctx();
    const auto id = ctx.current_object();
    auto decode = [&]() -> std::expected<SharedBuffer, DecodeFailure> {
        auto bytes = decoded();
        if (!bytes) return std::unexpected(bytes.error());
        return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    };
    if (ctx.is_detached() || !id || ctx.xref().is_empty()) return decode();

    // No lock is held while decoding: two threads may decode the same stream
    // at once and the cache keeps one of the results.
    xref::DecodedStreams& cache = ctx.xref().inner()->decoded_streams;
    if (auto hit = cache.get(*id, inner_->data.bytes())) return std::move(*hit);
    auto buffer = decode();
    if (buffer) cache.insert(*id, inner_->data.bytes(), *buffer);
    return buffer;
}

std::optional<Stream> Stream::read(Reader& reader, const reader::ReaderContext& ctx) {
    const std::size_t start = reader.offset();
    auto dict = dict::read_inner(reader, ctx, "<<", ">>");
    if (!dict) {
        reader.jump(start);
        return std::nullopt;
    }
    // A dictionary without "stream" after it is no stream. Going on to the
    // scan would take the data of whatever stream comes next in the file.
    Reader ahead = reader;
    ahead.skip_white_spaces_and_comments();
    if (!ahead.starts_with("stream")) {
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
