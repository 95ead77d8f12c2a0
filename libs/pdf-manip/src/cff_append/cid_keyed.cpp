// A name-keyed CFF program written again as a CID-keyed one. PDF/A-1 lets a
// composite font carry a bare CFF program only when it is CID-keyed, while
// most installed OpenType fonts (URW's among them) hold a name-keyed one.
//
// Each glyph keeps its glyph id and gets that id as its CID: a name-keyed
// CFF under a CIDFont is read with CIDs as glyph ids, so the font draws the
// same glyphs for the same codes before and after. The program's own
// structures are copied as they are (the Top DICT entries, the String,
// Global Subr and CharStrings INDEXes, the Private DICT and its Subrs);
// only the Top DICT gains the CID entries, the charset names CIDs, and one
// Font DICT, chosen for every glyph, points to the old Private DICT.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"

namespace pdf_manip::cff_append {

namespace {
namespace cff_cid_keyed_impl {

constexpr std::string_view REGISTRY = "Adobe";
constexpr std::string_view ORDERING = "Identity";

void put_wide(Bytes& out, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    out.insert(out.end(), {29, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                           static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
}

bool in_int32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Whether every glyph of `after` draws the outline and has the width of the
// same glyph of `before`, under the CID its glyph id is.
bool draws_as_before(const cff_parser::cff::Table& before, const cff_parser::cff::Table& after) {
    if (!after.is_cid() || after.glyph_count != before.glyph_count) return false;
    for (std::uint32_t g = 0; g < before.glyph_count; ++g) {
        const cff_parser::GlyphId glyph{static_cast<std::uint16_t>(g)};
        if (g > 0 && after.charset.gid_to_sid(glyph.value) != glyph.value) return false;
        if (after.glyph_width_f64(glyph) != before.glyph_width_f64(glyph)) return false;
        if (after.glyph_matrix(glyph) != before.glyph_matrix(glyph)) return false;
        retain_charstrings_detail::Outline was, is;
        const auto drawn_before = before.outline(glyph, was);
        const auto drawn_after = after.outline(glyph, is);
        if (drawn_before.has_value() != drawn_after.has_value() || was.words != is.words) return false;
    }
    return true;
}

}  // namespace cff_cid_keyed_impl
}  // namespace

std::optional<Bytes> as_cid_keyed(std::span<const std::uint8_t> program) {
    using namespace cff_cid_keyed_impl;
    const auto before = cff_parser::cff::Table::parse(program);
    if (!before || before->is_cid() || before->glyph_count == 0 || program.size() < 4) return std::nullopt;
    const std::size_t header = program[2];
    const auto names = parse_index(program, header);
    if (!names || names->items.size() != 1) return std::nullopt;
    const auto top = parse_index(program, names->end);
    if (!top || top->items.size() != 1) return std::nullopt;
    const auto strings = parse_index(program, top->end);
    if (!strings || strings->items.size() + 391 + 2 > 65535) return std::nullopt;
    const auto global_subrs = parse_index(program, strings->end);
    if (!global_subrs) return std::nullopt;
    const auto entries = parse_dict(top->items.front());
    if (!entries) return std::nullopt;

    std::optional<std::int32_t> charstrings_at;
    std::optional<std::pair<std::int32_t, std::int32_t>> private_range;  // size, offset
    for (const DictEntry& e : *entries) {
        const auto v = decode_operands(e.operands);
        if (e.op == Bytes{17} && !v.empty()) charstrings_at = v.front();
        if (e.op == Bytes{18} && v.size() >= 2) private_range = std::pair{v[0], v[1]};
        // A synthetic font's glyphs are another font's: nothing to carry over.
        if (e.op == Bytes{12, 20}) return std::nullopt;
    }
    if (!charstrings_at || *charstrings_at < 0 || !private_range || private_range->first < 0 ||
        private_range->second < 0)
        return std::nullopt;
    const auto charstrings = parse_index(program, static_cast<std::size_t>(*charstrings_at));
    if (!charstrings || charstrings->items.size() != before->glyph_count) return std::nullopt;
    const auto private_at = static_cast<std::size_t>(private_range->second);
    const auto private_size = static_cast<std::size_t>(private_range->first);
    if (private_at > program.size() || private_size > program.size() - private_at) return std::nullopt;
    const auto private_entries = parse_dict(program.subspan(private_at, private_size));
    if (!private_entries) return std::nullopt;
    // The local subroutines, found from the Private DICT's start.
    std::optional<Index> local_subrs;
    std::size_t local_subrs_at = 0;
    for (const DictEntry& e : *private_entries) {
        if (e.op != Bytes{19}) continue;
        const auto v = decode_operands(e.operands);
        if (v.empty() || v.front() < 0) return std::nullopt;
        local_subrs_at = private_at + static_cast<std::size_t>(v.front());
        local_subrs = parse_index(program, local_subrs_at);
        if (!local_subrs) return std::nullopt;
    }
    const std::size_t charstrings_from = static_cast<std::size_t>(*charstrings_at);

    std::vector<Bytes> new_strings = strings->items;
    const auto registry_sid = static_cast<std::int64_t>(391 + new_strings.size());
    new_strings.emplace_back(REGISTRY.begin(), REGISTRY.end());
    const auto ordering_sid = static_cast<std::int64_t>(391 + new_strings.size());
    new_strings.emplace_back(ORDERING.begin(), ORDERING.end());
    const Bytes strings_bytes = write_index(new_strings);

    std::vector<std::uint16_t> cids;
    for (std::uint32_t g = 1; g < before->glyph_count; ++g) cids.push_back(static_cast<std::uint16_t>(g));
    const Bytes charset_bytes = write_charset(cids);
    // Format 3 with one range: every glyph takes Font DICT 0.
    const auto count_high = static_cast<std::uint8_t>(before->glyph_count >> 8);
    const auto count_low = static_cast<std::uint8_t>(before->glyph_count);
    const Bytes fd_select_bytes{3, 0, 1, 0, 0, 0, count_high, count_low};

    // The Private DICT with its Subrs right after it: the Subrs operand is
    // written in the five-byte form, so the DICT's size does not depend on it.
    const auto write_private = [&](std::int64_t subrs_at) {
        Bytes dict;
        for (const DictEntry& e : *private_entries) {
            if (e.op == Bytes{19}) {
                put_wide(dict, subrs_at);
            } else {
                append(dict, e.operands);
            }
            append(dict, e.op);
        }
        return dict;
    };
    const Bytes private_dict = write_private(static_cast<std::int64_t>(write_private(0).size()));

    struct Positions {
        std::int64_t charset = 0, fd_select = 0, charstrings = 0, fd_array = 0, private_dict = 0;
    };
    const auto write_top = [&](const Positions& at) -> std::optional<Bytes> {
        Bytes dict;
        // ROS comes first in a CID-keyed Top DICT.
        put_wide(dict, registry_sid);
        put_wide(dict, ordering_sid);
        put_wide(dict, 0);
        dict.insert(dict.end(), {12, 30});
        for (const DictEntry& e : *entries) {
            if (e.op == Bytes{15} || e.op == Bytes{16} || e.op == Bytes{17} || e.op == Bytes{18}) continue;
            append(dict, e.operands);
            append(dict, e.op);
        }
        put_wide(dict, before->glyph_count);
        dict.insert(dict.end(), {12, 34});
        for (const auto& [pos, op] : {std::pair{at.charset, Bytes{15}}, std::pair{at.charstrings, Bytes{17}},
                                      std::pair{at.fd_select, Bytes{12, 37}}, std::pair{at.fd_array, Bytes{12, 36}}}) {
            if (!in_int32(pos)) return std::nullopt;
            put_wide(dict, pos);
            append(dict, op);
        }
        return write_index(std::vector<Bytes>{dict});
    };
    const auto write_fd_array = [&](std::int64_t private_pos) -> std::optional<Bytes> {
        if (!in_int32(private_pos)) return std::nullopt;
        Bytes font_dict;
        put_wide(font_dict, static_cast<std::int64_t>(private_dict.size()));
        put_wide(font_dict, private_pos);
        font_dict.push_back(18);
        return write_index(std::vector<Bytes>{font_dict});
    };

    const auto sized_top = write_top({});
    const auto sized_fd_array = write_fd_array(0);
    if (!sized_top || !sized_fd_array) return std::nullopt;
    const std::span<const std::uint8_t> global_subrs_bytes =
        program.subspan(strings->end, global_subrs->end - strings->end);
    const std::span<const std::uint8_t> charstrings_bytes =
        program.subspan(charstrings_from, charstrings->end - charstrings_from);
    Positions at;
    at.charset =
        static_cast<std::int64_t>(names->end + sized_top->size() + strings_bytes.size() + global_subrs_bytes.size());
    at.fd_select = at.charset + static_cast<std::int64_t>(charset_bytes.size());
    at.charstrings = at.fd_select + static_cast<std::int64_t>(fd_select_bytes.size());
    at.fd_array = at.charstrings + static_cast<std::int64_t>(charstrings_bytes.size());
    at.private_dict = at.fd_array + static_cast<std::int64_t>(sized_fd_array->size());
    const auto new_top = write_top(at);
    const auto fd_array = write_fd_array(at.private_dict);
    if (!new_top || new_top->size() != sized_top->size() || !fd_array || fd_array->size() != sized_fd_array->size())
        return std::nullopt;

    Bytes out(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(names->end));
    append(out, *new_top);
    append(out, strings_bytes);
    append(out, global_subrs_bytes);
    append(out, charset_bytes);
    append(out, fd_select_bytes);
    append(out, charstrings_bytes);
    append(out, *fd_array);
    append(out, private_dict);
    if (local_subrs) append(out, program.subspan(local_subrs_at, local_subrs->end - local_subrs_at));

    const auto after = cff_parser::cff::Table::parse(out);
    if (!after || !draws_as_before(*before, *after)) return std::nullopt;
    return out;
}

}  // namespace pdf_manip::cff_append
