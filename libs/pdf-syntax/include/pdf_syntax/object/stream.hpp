// The read-side stream: its dictionary and the span of raw bytes after the
// keyword "stream". The span shares the owner of the bytes it views (the file,
// a decoded object stream or a decoded content stream).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/debug.hpp"
#include "pdf_syntax/object/dict.hpp"
#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::object::stream {

using dict::Dict;

struct StreamInner {
    Dict dict;
    SharedBytes data;
    // Upper bound in bytes for the fully decoded data; none means unbounded.
    std::optional<std::uint64_t> max_decoded_size;
};

class Stream {
public:
    Stream(SharedBytes data, Dict dict, std::optional<std::uint64_t> max_decoded_size);

    const Dict& dict() const { return inner_->dict; }
    // The raw bytes exactly as they stand in the source.
    const SharedBytes& data() const { return inner_->data; }
    std::optional<std::uint64_t> max_decoded_size() const { return inner_->max_decoded_size; }
    bool same_record(const Stream& other) const { return inner_ == other.inner_; }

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

}  // namespace pdf_syntax::object::stream

template <>
struct fmt::formatter<pdf_syntax::object::stream::Stream>
    : pdf_syntax::DebugFormatter<pdf_syntax::object::stream::Stream> {};
