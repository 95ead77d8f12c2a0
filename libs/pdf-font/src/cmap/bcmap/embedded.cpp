// The built-in predefined-CMap bundle: decompressed once, on first use, then
// read by every thread without locking.
#include "pdf_font/cmap/bcmap/embedded.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "folivane_support/log.hpp"
#include "pdf_font/cmap/bcmap/reader.hpp"

// Defined by the assembled data file that carries the bundle.
extern "C" const unsigned char folivane_cmap_bundle_data[];
extern "C" const unsigned long long folivane_cmap_bundle_size;

namespace pdf_font::cmap::bcmap::embedded {

namespace {

constexpr std::string_view TARGET = "pdf_font::cmap::bcmap::embedded";

// The bundle is well under a megabyte; anything far larger is not ours.
constexpr std::size_t MAX_DECOMPRESSED = 64u << 20;

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
    // Ties the decoder state to the scope, so every return below destroys it.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    // The floor of 4096 bytes matters for tiny inputs: a buffer of size 0 would stay at 0 however
    // often it was doubled.
    std::vector<std::uint8_t> out(std::max<std::size_t>(compressed.size() * 2, 4096));
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    std::size_t written = 0;
    for (;;) {
        // The output pointer and room are worked out anew in each round because resize() may move
        // the buffer. The input pointer and count carry over, since the decoder advances them
        // itself.
        std::size_t available_out = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = static_cast<std::size_t>(next_out - out.data());
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Trailing bytes after the stream mean the data are not one bundle.
            if (available_in != 0) return std::nullopt;
            out.resize(written);
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            // The buffer doubles until it reaches the limit of 64 MiB; a stream that still wants
            // room then is refused.
            if (out.size() >= MAX_DECOMPRESSED) return std::nullopt;
            out.resize(std::min(out.size() * 2, MAX_DECOMPRESSED));
            continue;
        }
        // An error, or input that ends inside the stream.
        return std::nullopt;
    }
}

[[noreturn]] void fatal(std::string_view message) {
    folivane_support::log::error(TARGET, "{}", message);
    fmt::print(stderr, "{}\n", message);
    // abort() is not required to flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace

// The decompressed bytes are a 32-bit size, the Huffman tables of that size, then whole binary
// CMaps back to back until the end. Any mismatch gives an error text instead of a partly filled
// bundle.
std::expected<Bundle, std::string_view> Bundle::decode(std::span<const std::uint8_t> compressed) {
    auto data = decompress(compressed);
    if (!data) return std::unexpected("embedded cmap bundle decompression failed");
    Bundle bundle;
    bundle.data = std::move(*data);
    const std::span<const std::uint8_t> bytes = bundle.data;

    reader::Reader head(bytes);
    auto huffman_size = head.read_u32();
    if (!huffman_size) return std::unexpected("embedded cmap bundle: missing huffman size");
    // The subtraction cannot wrap, because reading the size has already proved that four bytes are
    // there.
    if (bytes.size() - 4 < *huffman_size) return std::unexpected("embedded cmap bundle: truncated huffman data");

    // This reader covers the table block alone, so a damaged table cannot read on into the CMaps.
    reader::Reader tables(bytes.subspan(4, *huffman_size));
    auto delta = huffman::decode_single_table(tables, 4);
    // Both tables come from the same reader, delta first with 4-byte symbols, then length with
    // 1-byte symbols. The second can only be found once the first has been read in full.
    auto length = delta ? huffman::decode_single_table(tables, 1) : std::nullopt;
    if (!delta || !length) return std::unexpected("embedded cmap bundle: corrupt huffman tables");
    bundle.delta_table = std::move(*delta);
    bundle.length_table = std::move(*length);

    std::size_t p = 4 + static_cast<std::size_t>(*huffman_size);
    while (p < bytes.size()) {
        const std::size_t left = bytes.size() - p;
        if (left < 6) return std::unexpected("embedded cmap bundle: truncated entry header");
        if (left < 10) return std::unexpected("embedded cmap bundle: missing file_len");
        // Bytes 6 to 9 of an entry hold its total length, the same header field that parse_bcmap
        // checks.
        reader::Reader len(bytes.subspan(p + 6, 4));
        const std::uint32_t file_len = *len.read_u32();
        // The minimum of 10 also guarantees progress: a length of 0 would leave `p` in place and
        // loop forever.
        if (file_len < 10 || file_len > left) return std::unexpected("embedded cmap bundle: truncated entry data");
        // Kept as offsets, not pointers, so they stay valid when the bundle is copied or moved. An
        // entry at 100 with length 40 is stored as 100 to 140, and the next one starts at 140.
        bundle.entries.emplace_back(p, p + file_len);
        p += file_len;
    }
    return bundle;
}

Bundle Bundle::decode_or_exit(std::span<const std::uint8_t> compressed) {
    auto decoded = decode(compressed);
    // fatal() does not return, so `decoded` holds a bundle from here on.
    if (!decoded) fatal(decoded.error());
    folivane_support::log::debug(TARGET, "embedded cmap bundle ready: {} entries, {} bytes", decoded->entries.size(),
                                 decoded->data.size());
    return std::move(*decoded);
}

std::span<const std::uint8_t> compressed_bundle() {
    return {folivane_cmap_bundle_data, static_cast<std::size_t>(folivane_cmap_bundle_size)};
}

const Bundle& bundle() {
    // A function-local static: the first caller builds it, concurrent callers
    // wait for that one build.
    static const Bundle instance = Bundle::decode_or_exit(compressed_bundle());
    return instance;
}

std::optional<std::span<const std::uint8_t>> load_embedded(CMapName name) {
    auto index = name.predefined_index();
    // Entries are found by position: entry k of the bundle must be the CMap of predefined name k,
    // so the two orders have to match.
    if (!index) return std::nullopt;
    const Bundle& b = bundle();
    if (*index >= b.entries.size()) return std::nullopt;
    const auto [start, end] = b.entries[*index];
    // The span points into the static bundle and owns nothing; callers need not copy it to keep
    // it.
    return std::span<const std::uint8_t>(b.data).subspan(start, end - start);
}

}  // namespace pdf_font::cmap::bcmap::embedded
