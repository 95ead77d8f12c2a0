// What every simple font (Type 1, TrueType, standard) reads from its font
// dictionary: widths, the encoding with its Differences, the names, the
// descriptor's vertical metrics and the ToUnicode CMap.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf_font/cmap.hpp"
#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/encoding.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::font {

// FirstChar, LastChar and Widths as a table indexed by code (each entry a
// width in thousandths or missing), and the descriptor's MissingWidth.
struct Widths {
    std::vector<std::optional<float>> entries;
    float missing_width = 0;
};

// Empty entries when FirstChar, LastChar or Widths is absent; none when
// LastChar is below FirstChar. A present table covers at least codes 0 to
// 256; codes above 256 are never looked up, so it is not made longer for
// them whatever FirstChar says.
std::optional<Widths> read_widths(const pdf_syntax::object::Dict& font_dict,
                                  const pdf_syntax::object::Dict& descriptor);

// The base encoding and the Differences (code to glyph name).
struct SimpleEncoding {
    Encoding base = Encoding::BuiltIn;
    absl::flat_hash_map<std::uint8_t, std::string> differences;
    // The Differences name of a code, else the base encoding's.
    std::optional<std::string_view> name(std::uint8_t code) const;
};

SimpleEncoding read_encoding(const pdf_syntax::object::Dict& font_dict);
// The encoding named by `key`: BuiltIn when absent or not a name; any name
// but MacRomanEncoding, WinAnsiEncoding and MacExpertEncoding logs
// "Unknown font encoding …" and gives Standard.
Encoding get_encoding_base(const pdf_syntax::object::Dict& dict, std::string_view key);

// "g" and a decimal glyph number.
std::optional<std::uint32_t> glyph_num_string(std::string_view name);

// BaseFont as text ("{non-ascii key}" when it is not UTF-8), with a subset
// prefix ("ABCDEF+") removed.
std::optional<std::string> base_font_name(const pdf_syntax::object::Dict& dict);
std::string strip_subset_prefix(std::string name);

// Ascent and Descent (both needed) with CapHeight and XHeight of a font descriptor.
std::optional<VerticalMetrics> descriptor_metrics(const pdf_syntax::object::Dict& descriptor);

// The font's ToUnicode CMap (a stream, or the name of a predefined CMap),
// parsed once per cache and shared; null when absent or unreadable (an
// unreadable one is tried again next time).
std::shared_ptr<const pdf_font::cmap::CMap> read_to_unicode(const pdf_syntax::object::Dict& font_dict,
                                                            const interpret::InterpreterSettings& settings,
                                                            const cache::Cache& cache);

// A stream's decoded bytes as a shared buffer; a stream over the decoded-size
// limit also sends the sink its StreamTooLarge warning.
std::optional<std::shared_ptr<const std::vector<std::uint8_t>>> decode_font_stream(
    const pdf_syntax::object::Stream& stream, const interpret::WarningSink& sink);

}  // namespace pdf_interpret::font
