// The built-in bundle of the 65 predefined CMaps: one Brotli stream in the
// program's read-only data, decompressed once per process on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/bcmap/huffman.hpp"

namespace pdf_font::cmap::bcmap::embedded {

struct Bundle {
    // The decompressed bytes.
    std::vector<std::uint8_t> data;
    std::vector<huffman::HuffmanNode> delta_table;
    std::vector<huffman::HuffmanNode> length_table;
    // Start and end offsets of each bcmap entry in `data`, in bundle order.
    std::vector<std::pair<std::size_t, std::size_t>> entries;

    // Decodes a compressed bundle; the error is the message of what is wrong.
    static std::expected<Bundle, std::string_view> decode(std::span<const std::uint8_t> compressed);
    // Same for data the program carries itself: a broken bundle is an internal
    // fault, so the program ends with the message.
    static Bundle decode_or_exit(std::span<const std::uint8_t> compressed);
};

// The process-wide bundle, built on first use; a broken built-in bundle ends
// the program with the reason.
const Bundle& bundle();

// The bcmap of a predefined CMap, borrowed for the rest of the run; nothing for
// a custom name (the bundle is then not built).
std::optional<std::span<const std::uint8_t>> load_embedded(CMapName name);

// The compressed bundle as carried in the program.
std::span<const std::uint8_t> compressed_bundle();

}  // namespace pdf_font::cmap::bcmap::embedded
