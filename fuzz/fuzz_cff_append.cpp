// Feeds arbitrary bytes to the CFF rewriting toolkit: every reader, and
// each rewrite with small fixed arguments. A rewrite that gives a program
// must give one the font parser accepts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pdf_manip::cff_append;
    const std::span<const std::uint8_t> bytes(data, size);
    // Collects sizes and flags from the calls so that their results are used; the return statement
    // reads it.
    std::size_t sum = 0;
    if (const auto entries = parse_dict(bytes)) sum += entries->size();
    if (const auto index = parse_index(bytes, 0)) sum += index->items.size() + index->end;
    if (const auto charset = parse_charset(bytes, 3, size > 4 ? bytes[4] : 2)) sum += charset->size();
    if (const auto widths = private_widths(bytes)) sum += static_cast<std::uint32_t>(widths->first);
    sum += decode_operands(bytes).size();
    // Runs from -38,000 for byte 0 to 38,500 for byte 255, past both ends of a signed 16-bit
    // integer, so values on either side of those limits are tried.
    if (size > 0) sum += t2_int(static_cast<std::int32_t>(bytes[0]) * 300 - 38000).has_value();
    // The patch writes into its buffer, and libFuzzer's input must not be modified.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    // The remainder keeps the first position inside the input, and the size test guards both byte
    // reads and the division.
    if (size > 2) sum += patch_operand_in_place(copy, bytes[0] % size, bytes[1] % 6, -5000);
    if (const auto spans = top_dict_spans(bytes)) sum += spans->charstrings_offset;

    // The common check for rewritten programs: one that the font parser refuses aborts the run. A
    // rewrite that gives nothing is no failure.
    const auto accepted = [](const std::vector<std::uint8_t>& program) {
        if (!cff_parser::cff::Table::parse(program)) std::abort();
    };
    if (const auto out = set_charstring_widths(bytes, {{1, 500}, {2, 250.5}})) accepted(*out);
    if (const auto out = try_append_blank_glyph(bytes, 250)) accepted(*out);
    if (const auto out = duplicate_single_notdef(bytes)) accepted(*out);
    if (const auto out = duplicate_blank_cid_zero(bytes, 50)) accepted(out->first);
    if (const auto out = inline_encoding_supplements(bytes, {65, 97})) accepted(*out);
    const std::vector<std::pair<std::uint16_t, std::string>> copies{{1, "copy.one"}, {2, "copy.two"}};
    if (const auto out = append_glyph_copies(bytes, copies)) accepted(*out);
    // Only the size of this result is used; it does not go through accepted.
    if (const auto out = rebuild_top_dict_with_encoding(bytes, std::vector<std::uint8_t>{0, 1, 65})) sum += out->size();
    if (const auto charset = top_dict_spans(bytes)) {
        const std::vector<std::uint16_t> glyphs{1};
        const std::vector<Bytes> items{{14}, {14}};
        if (const auto out = rebuild_with_wide_offsets(bytes, glyphs, items)) sum += out->size();
    }
    // The blanking subsetter with a kept set from the input's last bytes: a
    // program it gives has the input's length and still parses.
    if (size > 8) {
        // One entry for each 16-bit glyph number. At most eight are set, all below 64: a last byte
        // of 200 keeps glyph 8.
        std::vector<bool> kept(65536, false);
        for (std::size_t i = size - 8; i < size; ++i) kept[bytes[i] % 64] = true;
        const auto subset = retain_charstrings(bytes, kept);
        // Any other alternative of the result is passed over, as a rewrite that gives nothing is
        // above.
        if (const auto* out = std::get_if<Bytes>(&subset)) {
            if (out->size() != size) std::abort();
            accepted(*out);
        }
    }
    return sum == static_cast<std::size_t>(-1) ? 1 : 0;
}
