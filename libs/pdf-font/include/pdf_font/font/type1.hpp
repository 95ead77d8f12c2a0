// A parsed Type 1 font program: the clear-text part (FontMatrix, Encoding),
// the eexec-encrypted private part (lenIV, Subrs, CharStrings) and the queries
// the font code needs (widths, outlines, glyph indices, encoding).
//
// Accepts the program as a PDF embeds it (clear text followed by binary or
// hexadecimal eexec data) and as a segmented file (segments introduced by 0x80).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_font/font.hpp"

namespace pdf_font::font::type1 {

// The font's Encoding: the built-in StandardEncoding, or a map from code to
// glyph name built from the font's own Encoding array (with no fallback).
class EncodingType {
public:
    using CustomMap = std::map<std::uint8_t, std::string>;

    static EncodingType standard() { return EncodingType(nullptr); }
    static EncodingType custom(std::shared_ptr<const CustomMap> map) { return EncodingType(std::move(map)); }

    bool is_standard() const { return custom_ == nullptr; }
    // The code map of a custom encoding; null for StandardEncoding.
    const CustomMap* custom_map() const { return custom_.get(); }

    // The glyph name of `code`, or none.
    std::optional<std::string_view> encode(std::uint8_t code) const;

private:
    explicit EncodingType(std::shared_ptr<const CustomMap> map) : custom_(std::move(map)) {}
    std::shared_ptr<const CustomMap> custom_;
};

// The glyph name StandardEncoding gives `code`.
std::optional<std::string_view> standard_encoding_name(std::uint8_t code);

struct Parameters {
    // CharStrings names in the order read (duplicates kept).
    std::vector<std::string> glyph_names;
    // WeightVector of a multiple-master font.
    std::optional<std::vector<float>> weight_vector;
    // Decrypted Subrs by index.
    std::map<std::uint32_t, std::vector<std::uint8_t>> subrs;
    // Decrypted CharStrings by glyph name.
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> charstrings;
    // Position of each name in glyph_names (the later of duplicates); names
    // beyond position 65535 have none.
    std::map<std::string, std::uint16_t, std::less<>> glyph_indices;
    std::array<float, 6> font_matrix{0.001f, 0, 0, 0.001f, 0, 0};
    EncodingType encoding = EncodingType::standard();
};

// A shared handle on immutable Parameters; copies share them.
class Table {
public:
    // None when the program is not recognised or damaged beyond use.
    static std::optional<Table> parse(std::span<const std::uint8_t> data);

    const Parameters& parameters() const { return *params_; }
    const std::array<float, 6>& font_matrix() const { return params_->font_matrix; }
    const EncodingType& encoding() const { return params_->encoding; }

    // The advance width (wx of hsbw or sbw, in glyph units) of a glyph.
    std::optional<float> glyph_width(std::string_view name) const;
    // Runs the glyph's charstring into `builder`; true when the name was found
    // and the run succeeded through endchar or seac.
    bool outline(std::string_view name, OutlineBuilder& builder) const;
    // The name's position in the CharStrings.
    std::optional<std::uint16_t> charstring_index(std::string_view name) const;

private:
    explicit Table(std::shared_ptr<const Parameters> params) : params_(std::move(params)) {}
    std::shared_ptr<const Parameters> params_;
};

// The glyph names the clear-text part's Encoding gives the codes (the
// standard names for StandardEncoding), none where it gives none.
// `Table::parse` refuses a program whose private part cannot be read (a
// stream cut off at or after eexec, damaged encrypted bytes, no
// CharStrings), yet the names before it are still the font's. None when the
// program is not recognised or its clear text has no readable Encoding.
std::optional<std::array<std::optional<std::string>, 256>> builtin_glyph_names(std::span<const std::uint8_t> data);

// eexec decryption of the private part: key 55665, the first four plain bytes
// dropped.
std::vector<std::uint8_t> decrypt_eexec(std::span<const std::uint8_t> cipher);
// Decrypts one charstring or subroutine (key 4330 when `encrypted`) and drops
// the first `len_iv` bytes; none when the data is shorter than that.
std::optional<std::vector<std::uint8_t>> decrypt_charstring(std::span<const std::uint8_t> data, std::size_t len_iv,
                                                            bool encrypted);

}  // namespace pdf_font::font::type1
