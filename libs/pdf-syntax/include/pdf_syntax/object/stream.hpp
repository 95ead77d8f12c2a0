// The read-side stream: its dictionary, the span of raw bytes after the keyword
// "stream", and the filters the dictionary names. The span shares the owner of
// the bytes it views (the file, a decoded object stream or a decoded content
// stream).
//
// Nothing is decoded when a stream is read. `decoded_image` and `decoded` run
// the filter chain on every call under the document's limits; only
// `decoded_shared` keeps its result, in the document's decoded-stream cache.
#pragma once

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/debug.hpp"
#include "pdf_syntax/decoded_streams.hpp"
#include "pdf_syntax/filter/filter.hpp"
#include "pdf_syntax/filter/types.hpp"
#include "pdf_syntax/object/dict.hpp"
#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::object::stream {

using dict::Dict;
using filter::DecodedImageInfo;
using filter::DecodeFailure;
using filter::Filter;
using filter::FilterResult;
using filter::ImageDecodeParams;
using xref::SharedBuffer;

struct StreamInner {
    Dict dict;
    SharedBytes data;
    // The filters to apply, first to last, each with its parameter dictionary
    // (the empty dictionary where the document gives none); same length.
    absl::InlinedVector<Filter, 2> filters;
    absl::InlinedVector<Dict, 2> filter_params;
    // Upper bound in bytes for the fully decoded data; none means unbounded.
    std::optional<std::uint64_t> max_decoded_size;
    // The first entry of the filter list that names no filter this library
    // knows (an unknown name, or a value that is not a name), as text. The
    // data cannot be decoded then: leaving one filter out would hand still
    // encoded bytes to the next filter or to the caller.
    std::optional<std::string> unusable_filter;
};

class Stream {
public:
    // Takes the filter list and its parameters from the dictionary: F or
    // Filter (one name or an array of names), DP or DecodeParms (one
    // dictionary, or an array with one element per filter). Never fails.
    Stream(SharedBytes data, Dict dict, std::optional<std::uint64_t> max_decoded_size);

    const Dict& dict() const { return inner_->dict; }
    // The raw bytes exactly as they stand in the source.
    const SharedBytes& data() const { return inner_->data; }
    std::optional<std::uint64_t> max_decoded_size() const { return inner_->max_decoded_size; }
    const absl::InlinedVector<Filter, 2>& filters() const { return inner_->filters; }
    const absl::InlinedVector<Dict, 2>& filter_params() const { return inner_->filter_params; }
    const std::optional<std::string>& unusable_filter() const { return inner_->unusable_filter; }
    bool same_record(const Stream& other) const { return inner_ == other.inner_; }

    // The raw bytes, decrypted when the stream is the body of an indirect
    // object of an encrypted document (not inside a content or object stream,
    // not a cross-reference stream, not marked Identity by a Crypt filter).
    // A view of `data()` when nothing is decrypted. None, after a warning,
    // when decryption fails: encrypted bytes are never handed out as plain.
    std::optional<SharedBytes> raw_data() const;

    // Runs the filter chain with the document's pixel limit put into `image`.
    // Each filter stops as soon as its output passes the stream's size limit.
    std::expected<FilterResult, DecodeFailure> decoded_image(ImageDecodeParams image) const;
    // `decoded_image` with the default image parameters; the bytes only.
    std::expected<std::vector<std::uint8_t>, DecodeFailure> decoded() const;
    // The decoded bytes as a shared buffer, through the document's cache when
    // the stream is the body of an indirect object.
    std::expected<SharedBuffer, DecodeFailure> decoded_shared() const;

    // Reads the dictionary at "<<", then "stream", the data and "endstream",
    // falling back to a scan for "endstream" when Length does not fit.
    static std::optional<Stream> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
    // The same with the dictionary already read; the reader stands just after its ">>".
    static std::optional<Stream> read_after_dict(byte_reader::Reader& reader, Dict dict);

    // ‘Stream (len: 1024)’.
    std::string debug_string(bool alternate = false) const;

private:
    std::shared_ptr<const StreamInner> inner_;
};

// One filter's parameter dictionary as the decoders take it: the numbers and
// flags of the keys they read, and for JBIG2Decode the decoded bytes of the
// JBIG2Globals stream (left out when that stream cannot be decoded).
filter::DecodeParms decode_parms(const Dict& params, Filter filter);

}  // namespace pdf_syntax::object::stream

template <>
struct fmt::formatter<pdf_syntax::object::stream::Stream>
    : pdf_syntax::DebugFormatter<pdf_syntax::object::stream::Stream> {};
