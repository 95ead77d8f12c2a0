/*
 * Reads the entries of a font dictionary that describe a font with one-byte codes: widths,
 * encoding, base name, descriptor metrics and the ToUnicode CMap. The readers take dictionaries
 * and hand back values, keeping no state of their own; parsed CMaps go through the cache that the
 * caller passes in. A missing entry gives an empty result or a default, while a reversed code
 * range makes read_widths fail. read_encoding builds the SimpleEncoding that later turns codes
 * into glyph names.
 */
#include "pdf_interpret/font/simple.hpp"
#include "log_targets.hpp"

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_font/cmap/parse.hpp"
#include "pdf_interpret/util.hpp"

namespace pdf_interpret::font {

namespace {

// Codes of simple fonts are bytes; one slot past them as the table has always had.
constexpr std::size_t TABLE_SIZE = 257;

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

// Takes whole numbers from 0 to 4294967295 and gives nullopt for anything else, so the narrowing
// cast can't change a value.
std::optional<std::uint32_t> unsigned_entry(const Dict& dict, std::string_view key) {
    auto n = dict.get<Number>(key);
    if (!n || !n->is_integer()) return std::nullopt;
    const std::int64_t v = n->as_i64();
    if (v < 0 || v > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<double> number_entry(const Dict& dict, std::string_view key) {
    auto n = dict.get<Number>(key);
    if (!n) return std::nullopt;
    return n->as_f64();
}

}  // namespace

// Returns nullopt just for a reversed range, and StandardKind::new_with_standard then gives up on
// the font. A missing FirstChar, LastChar or Widths is no failure: entries stays empty and
// missing_width is still filled in.
std::optional<Widths> read_widths(const Dict& font_dict, const Dict& descriptor) {
    Widths widths;
    widths.missing_width = static_cast<float>(number_entry(descriptor, "MissingWidth").value_or(0.0));
    const auto first = unsigned_entry(font_dict, "FirstChar");
    const auto last = unsigned_entry(font_dict, "LastChar");
    const auto array = font_dict.get<Array>("Widths");
    if (!first || !last || !array) return widths;
    if (*last < *first) return std::nullopt;
    // FirstChar comes from the file: the table is never made longer than
    // the codes that can be looked up.
    const std::size_t lead = std::min<std::size_t>(*first, TABLE_SIZE);
    widths.entries.assign(lead, std::nullopt);
    // Counted in 64 bits, so the range 0 to 4294967295 doesn't wrap to a count of 0. With
    // FirstChar 32 and LastChar 34, lead is 32 and the three wanted widths land in slots 32 to 34.
    const std::uint64_t wanted = std::uint64_t{*last} - *first + 1;
    std::uint64_t taken = 0;
    auto it = array->iter<Number>();
    while (taken < wanted && widths.entries.size() < TABLE_SIZE) {
        auto n = it.next();
        if (!n) break;
        widths.entries.push_back(static_cast<float>(n->as_f64()));
        ++taken;
    }
    // A table that was read has its full length, so every byte has a slot; an empty slot means the
    // file gave that code no width.
    if (widths.entries.size() < TABLE_SIZE) widths.entries.resize(TABLE_SIZE, std::nullopt);
    return widths;
}

std::optional<std::string_view> SimpleEncoding::name(std::uint8_t code) const {
    // Differences win over the base encoding. The view points into the map's string and is valid
    // no longer than that entry.
    if (auto it = differences.find(code); it != differences.end()) return it->second;
    return map_code(base, code);
}

// No name at all gives BuiltIn, which leaves the choice to the font; a name not listed here gives
// Standard and a logged warning.
Encoding get_encoding_base(const Dict& dict, std::string_view key) {
    auto name = dict.get<Name>(key);
    if (!name) return Encoding::BuiltIn;
    const std::string_view n = name->view();
    if (n == "MacRomanEncoding") return Encoding::MacRoman;
    if (n == "WinAnsiEncoding") return Encoding::WinAnsi;
    if (n == "MacExpertEncoding") return Encoding::MacExpert;
    folivane_support::log::warn(TARGET, "Unknown font encoding {}", name->as_str());
    return Encoding::Standard;
}

SimpleEncoding read_encoding(const Dict& font_dict) {
    SimpleEncoding encoding;
    auto dict = font_dict.get<Dict>("Encoding");
    if (!dict) {
        encoding.base = get_encoding_base(font_dict, "Encoding");
        return encoding;
    }
    encoding.base = get_encoding_base(*dict, "BaseEncoding");
    auto differences = dict->get<Array>("Differences");
    if (!differences) return encoding;
    auto it = differences->flex_iter();
    std::uint8_t code = 0;
    // A number sets the current code; a name takes that code and moves it on by one. [65 /A /B 200
    // /C] puts A at 65, B at 66 and C at 200, and a later name for the same code replaces the
    // earlier one.
    for (;;) {
        if (auto n = it.next<Number>()) {
            // The low byte is kept, so 256 becomes 0; a number that isn't an integer leaves the
            // code unchanged.
            if (n->is_integer()) code = static_cast<std::uint8_t>(n->as_i64() & 0xFF);
            continue;
        }
        if (auto name = it.next<Name>()) {
            encoding.differences[code] = std::string(name->as_str());
            code = static_cast<std::uint8_t>(code + 1);
            continue;
        }
        if (!it.next<Object>()) break;
    }
    return encoding;
}

// Reads a g followed by decimal digits: g12 and g+12 give 12, while g, g+ and g1a give nullopt.
std::optional<std::uint32_t> glyph_num_string(std::string_view name) {
    if (name.size() < 2 || name.front() != 'g') return std::nullopt;
    std::string_view digits = name.substr(1);
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so v fits 32 bits before the next multiplication by ten and
        // can't overflow its 64 bits.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// Only the position of the first plus sign counts: ABCDEF+Helvetica becomes Helvetica, and
// AB+Helvetica stays whole.
std::string strip_subset_prefix(std::string name) {
    if (name.find('+') == 6) name.erase(0, 7);
    return name;
}

std::optional<std::string> base_font_name(const Dict& dict) {
    auto name = dict.get<Name>("BaseFont");
    if (!name) return std::nullopt;
    return strip_subset_prefix(std::string(name->as_str()));
}

std::optional<VerticalMetrics> descriptor_metrics(const Dict& descriptor) {
    auto ascent = number_entry(descriptor, "Ascent");
    auto descent = number_entry(descriptor, "Descent");
    if (!ascent || !descent) return std::nullopt;
    VerticalMetrics m;
    m.ascent = *ascent;
    m.descent = *descent;
    m.cap_height = number_entry(descriptor, "CapHeight");
    m.x_height = number_entry(descriptor, "XHeight");
    return m;
}

std::optional<std::shared_ptr<const std::vector<std::uint8_t>>> decode_font_stream(const Stream& stream,
                                                                                   const interpret::WarningSink& sink) {
    auto decoded = stream.decoded_shared();
    // Of the decode errors, only an oversized stream is reported to the sink; the caller sees
    // nullopt for the others too.
    if (!decoded) {
        if (decoded.error().kind == pdf_syntax::filter::DecodeFailure::Kind::StreamTooLarge) {
            sink(interpret::InterpreterWarning::stream_too_large(decoded.error().size, decoded.error().limit));
        }
        return std::nullopt;
    }
    if (!*decoded) return std::nullopt;
    return *decoded;
}

std::shared_ptr<const pdf_font::cmap::CMap> read_to_unicode(const Dict& font_dict,
                                                            const interpret::InterpreterSettings& settings,
                                                            const cache::Cache& cache) {
    // Holds settings by reference, so it must not outlive this call. With no resolver configured
    // it answers nullopt.
    const pdf_font::cmap::CMapResolver resolver = [&](pdf_font::cmap::CMapName name) {
        if (!settings.cmap_resolver || !*settings.cmap_resolver) return std::optional<std::span<const std::uint8_t>>{};
        return (*settings.cmap_resolver)(name);
    };
    if (auto stream = font_dict.get<Stream>("ToUnicode")) {
        const cache::Key key = cache.stream_key(*stream, "tounicode");
        auto cmap = cache.get_or_insert_some<std::shared_ptr<const pdf_font::cmap::CMap>>(
            key, [&]() -> std::optional<std::shared_ptr<const pdf_font::cmap::CMap>> {
                auto bytes = decode_font_stream(*stream, settings.warning_sink);
                if (!bytes) return std::nullopt;
                // bytes holds a share of the decoded data, which keeps the span valid while it is
                // parsed.
                auto parsed = pdf_font::cmap::parse::parse_inner(std::span<const std::uint8_t>(**bytes), resolver, 0);
                if (!parsed) return std::nullopt;
                return std::make_shared<const pdf_font::cmap::CMap>(std::move(*parsed));
            });
        if (!cmap) return nullptr;
        return *cmap;
    }
    // ToUnicode can also name a CMap, whose data the resolver supplies. The key comes from the
    // name alone, so fonts that name the same CMap look up the same entry.
    if (auto name = font_dict.get<Name>("ToUnicode")) {
        const std::string bytes(name->view());
        const cache::Key key = util::hash128("tounicode-name", std::string_view(bytes));
        auto cmap = cache.get_or_insert_some<std::shared_ptr<const pdf_font::cmap::CMap>>(
            key, [&]() -> std::optional<std::shared_ptr<const pdf_font::cmap::CMap>> {
                auto data = resolver(pdf_font::cmap::CMapName::from_bytes(bytes));
                if (!data) return std::nullopt;
                auto parsed = pdf_font::cmap::parse::parse_inner(*data, resolver, 0);
                if (!parsed) return std::nullopt;
                return std::make_shared<const pdf_font::cmap::CMap>(std::move(*parsed));
            });
        if (!cmap) return nullptr;
        return *cmap;
    }
    return nullptr;
}

}  // namespace pdf_interpret::font
