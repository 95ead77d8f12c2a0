// The decoded streams of one validation run, kept by object identifier so
// that a form, an appearance, a glyph procedure, a soft-mask group or a
// tiling pattern reached from many pages is decoded once per run, whichever
// rule reaches it first. A stream's filters run once: a failure is kept too.
//
// The cache is bounded: once the bytes it holds reach CAPACITY, further
// results are handed back without being kept. Streams that are no body of
// an indirect object are decoded on every call. It belongs to one run and
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf_compliance/check/device_colour.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check {

using DecodedBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

class DecodedStreamCache {
public:
    static constexpr std::uint64_t CAPACITY = std::uint64_t{64} << 20;

    // The stream's data through its filter chain; none when a filter fails.
    std::optional<DecodedBuffer> decoded(const pdf_syntax::object::Stream& stream);

    // The stream under `key` of `holder` (a reference followed): a stream
    // given by reference is read once per run however many resource
    // dictionaries name it (the forms that every page of a book shares).
    std::optional<pdf_syntax::object::Stream> stream_entry(const pdf_syntax::object::Dict& holder,
                                                           const pdf_syntax::object::Name& key);
    // The same when the stream's /Subtype is the name `subtype` ("Form",
    // "Image"), which is read once per referenced stream too.
    std::optional<pdf_syntax::object::Stream> stream_entry(const pdf_syntax::object::Dict& holder,
                                                           const pdf_syntax::object::Name& key,
                                                           std::string_view subtype);

    // Scans of decoded content that the colour walks repeat on every page
    // that draws a shared form: made once per buffer, which they keep.
    DeviceColourUse colour_use(const DecodedBuffer& content);
    // The forms, patterns and fonts it draws with ("Do", "scn" and "SCN",
    // "Tf"), as the content stream walk and the form walk read them.
    struct ResourceNames {
        std::vector<pdf_syntax::object::Name> forms, patterns, fonts;
    };
    const ResourceNames& resource_names(const DecodedBuffer& content);
    // The same for a page's content as `page_content` gives it, which the
    // page keeps while its document is open: the rules that walk every
    // content stream of the pages lex each page's content for them once.
    const ResourceNames& page_resource_names(pdf_syntax::Bytes content);

    // Whether a /Font resource dictionary holds a Type 3 font (whose glyph
    // procedures a stream read through it may draw): every stream read
    // through the same dictionary asks, in every walk of the run, and the
    // answer resolves each font. Kept by the dictionary's bytes, which
    // name the same fonts wherever they stand in one document.
    bool holds_type3_font(const pdf_syntax::object::Dict& fonts);

    // How many times a filter chain ran, and how many calls the cache
    // answered (for the tests and benchmarks that count decodings).
    std::size_t decodings() const { return decodings_; }
    std::size_t hits() const { return hits_; }
    std::uint64_t kept_bytes() const { return kept_bytes_; }

private:
    struct Entry {
        // Null when the filters failed.
        DecodedBuffer bytes;
        // The raw data the entry was decoded from: an identifier alone does
        // not tell two streams apart after a repair renumbered objects.
        const std::uint8_t* source = nullptr;
        std::size_t source_len = 0;
    };
    std::unordered_map<std::uint64_t, Entry> entries_;
    // Streams read by reference; none for a reference that gives no stream.
    struct StreamEntry {
        std::optional<pdf_syntax::object::Stream> stream;
        // The /Subtype name, none when it is absent or no name.
        std::optional<std::string> subtype;
    };
    std::unordered_map<std::uint64_t, StreamEntry> streams_;
    struct Scans {
        DecodedBuffer content;
        std::optional<DeviceColourUse> colour;
        std::optional<ResourceNames> resources;
    };
    Scans& scans_of(const DecodedBuffer& content);
    std::unordered_map<const std::vector<std::uint8_t>*, Scans> scans_;
    std::map<std::pair<const std::uint8_t*, std::size_t>, ResourceNames> page_names_;
    std::map<absl::uint128, bool> type3_fonts_;
    std::uint64_t kept_bytes_ = 0;
    std::size_t decodings_ = 0;
    std::size_t hits_ = 0;
};

}  // namespace pdf_compliance::check
