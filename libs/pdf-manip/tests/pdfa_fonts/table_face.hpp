// A WidthFace answering from tables, for the tests of the width lookups and
// the width corrections.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"

namespace pdfa_fonts_test {

using pdf_manip::pdfa_fonts::WidthFace;

// A face answering from tables: cmap subtables by (platform, encoding),
// post and CFF names, advances by glyph (none past the list).
struct TableFace final : WidthFace {
    std::uint16_t upem = 1000;
    // Runs parallel to `subtables`: the record at index r describes the map at index r, so both
    // must grow together, as `add_cmap` makes them.
    std::vector<pdf_font::sfnt::EncodingRecord> records;
    std::vector<std::map<std::uint32_t, std::uint16_t>> subtables;
    // The transparent `std::less<>` lets `find` take a `string_view` without building a
    // `std::string` for each lookup.
    std::map<std::string, std::uint16_t, std::less<>> post, cff;
    // Filled directly by a test; `add_cmap` leaves it untouched, so `unicode_glyph` can answer
    // differently from the subtables.
    std::map<char32_t, std::uint16_t> own_unicode;
    std::vector<std::uint16_t> advances;

    void add_cmap(std::uint16_t platform, std::uint16_t encoding, std::map<std::uint32_t, std::uint16_t> map) {
        records.push_back({platform, encoding, 4});
        subtables.push_back(std::move(map));
    }
    std::uint16_t units_per_em() const override { return upem; }
    // With advances {500, 600}, glyph 1 gives 600 and glyph 2 gives none; a listed 0 is still an
    // answer.
    std::optional<std::uint16_t> advance(std::uint16_t g) const override {
        if (g >= advances.size()) return std::nullopt;
        return advances[g];
    }
    std::optional<std::uint16_t> unicode_glyph(char32_t c) const override {
        const auto it = own_unicode.find(c);
        return it == own_unicode.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::uint16_t> post_glyph(std::string_view n) const override {
        const auto it = post.find(n);
        return it == post.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::uint16_t> cff_glyph(std::string_view n) const override {
        const auto it = cff.find(n);
        return it == cff.end() ? std::nullopt : std::optional(it->second);
    }
    // The span views `records` itself, so a later `add_cmap` may reallocate the vector and leave
    // it dangling.
    std::span<const pdf_font::sfnt::EncodingRecord> cmap_records() const override { return records; }
    // `r` is an index into `cmap_records()` and must be below its size; only a missing code gives
    // none, while a code mapped to glyph 0 returns 0.
    std::optional<std::uint16_t> cmap_lookup(std::size_t r, std::uint32_t code) const override {
        const auto it = subtables[r].find(code);
        return it == subtables[r].end() ? std::nullopt : std::optional(it->second);
    }
};

}  // namespace pdfa_fonts_test
