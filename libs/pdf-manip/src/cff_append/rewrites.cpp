// The CFF rewrites that append new structures at the end of a copy of the
// program and point the Top DICT at them, so that every other offset stays
// valid and every byte not meant to change stays as it was.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cff_parser/cff.hpp"
#include "fd_select.hpp"
#include "folivane_support/num.hpp"
#include "pdf_manip/cff_append.hpp"

namespace pdf_manip::cff_append {

namespace {
namespace cff_rewrites_impl {

using folivane_support::num::checked_add;
using ByteSpan = std::span<const std::uint8_t>;

constexpr double EPSILON = 2.220446049250313e-16;

std::optional<std::size_t> as_size(std::int32_t v) {
    if (v < 0) return std::nullopt;
    return static_cast<std::size_t>(v);
}

// The length of the Type 2 number at `at`; 0 for an operator; none when cut.
std::optional<std::size_t> t2_number_length(ByteSpan cs, std::size_t at) {
    const std::uint8_t b = cs[at];
    std::size_t n = 0;
    if (b == 28)
        n = 3;
    else if (b >= 32 && b <= 246)
        n = 1;
    else if (b >= 247 && b <= 254)
        n = 2;
    else if (b == 255)
        n = 5;
    else
        return 0;
    if (cs.size() - at < n) return std::nullopt;
    return n;
}

// The integer value of the Type 2 number at `at` (a 16.16 value only when
// it is whole).
std::optional<std::int64_t> t2_number_value(ByteSpan cs, std::size_t at) {
    const std::uint8_t b = cs[at];
    if (b == 28) return static_cast<std::int16_t>(cs[at + 1] << 8 | cs[at + 2]);
    if (b >= 32 && b <= 246) return std::int64_t{b} - 139;
    if (b >= 247 && b <= 250) return (std::int64_t{b} - 247) * 256 + cs[at + 1] + 108;
    if (b >= 251 && b <= 254) return -(std::int64_t{b} - 251) * 256 - cs[at + 1] - 108;
    const auto fixed = static_cast<std::int32_t>(std::uint32_t{cs[at + 1]} << 24 | std::uint32_t{cs[at + 2]} << 16 |
                                                 std::uint32_t{cs[at + 3]} << 8 | std::uint32_t{cs[at + 4]});
    if ((fixed & 0xFFFF) != 0) return std::nullopt;
    return fixed >> 16;
}

std::int64_t bias(std::size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// The charstring with its first subroutine call (the number just before
// the first operator, and that operator) replaced by the subroutine's
// bytes, its closing return dropped; none when the first operator is no
// call or the subroutine does not exist.
std::optional<Bytes> inline_first_call(const Bytes& cs, const std::vector<Bytes>& local,
                                       const std::vector<Bytes>& global) {
    std::size_t at = 0;
    std::size_t last = 0;
    std::size_t count = 0;
    while (true) {
        if (at >= cs.size() || count == 49) return std::nullopt;
        const auto n = t2_number_length(cs, at);
        if (!n) return std::nullopt;
        if (*n == 0) break;
        last = at;
        at += *n;
        ++count;
    }
    const std::uint8_t op = cs[at];
    if ((op != 10 && op != 29) || count == 0) return std::nullopt;
    const std::vector<Bytes>& subrs = op == 10 ? local : global;
    const auto value = t2_number_value(cs, last);
    if (!value) return std::nullopt;
    const std::int64_t index = *value + bias(subrs.size());
    if (index < 0 || static_cast<std::uint64_t>(index) >= subrs.size()) return std::nullopt;
    Bytes body = subrs[static_cast<std::size_t>(index)];
    if (!body.empty() && body.back() == 11) body.pop_back();
    Bytes next(cs.begin(), cs.begin() + static_cast<std::ptrdiff_t>(last));
    next.insert(next.end(), body.begin(), body.end());
    next.insert(next.end(), cs.begin() + static_cast<std::ptrdiff_t>(at + 1), cs.end());
    return next;
}

// Where a charstring's width operand is: a glyph without one, a number of
// the charstring's own bytes, or a number some subroutine pushes (which
// only inlining that call can reach).
struct WidthAt {
    enum Kind { Absent, Own, InSubroutine } kind = Absent;
    std::size_t offset = 0;  // of the charstring's own number
    std::size_t length = 0;
};

constexpr int MAX_CALL_DEPTH = 10;
// Calls repeated at every level multiply: a program may make the run as
// long as it likes within the depth, so it is cut off.
constexpr std::size_t MAX_STEPS = 1 << 16;

// Runs the charstring, following subroutine calls, up to its first
// operator that takes the width: the operands then on the stack tell
// whether the lowest of them is the width (an odd count before a stem or
// hint mask, one more than the move needs, one or five before endchar),
// and where that number was pushed. None when the start cannot be
// classified: a cut number, a missing subroutine, a fractional index,
// calls nested too deep or too many, an overfull stack or any other
// operator first.
std::optional<WidthAt> locate_width(ByteSpan top, const std::vector<Bytes>& local, const std::vector<Bytes>& global) {
    struct Pushed {
        bool top_level = false;
        std::size_t offset = 0;
        std::size_t length = 0;
        std::optional<std::int64_t> value;
    };
    std::vector<Pushed> stack;
    std::vector<std::pair<ByteSpan, std::size_t>> frames{{top, 0}};
    for (std::size_t steps = 0;; ++steps) {
        if (steps == MAX_STEPS) return std::nullopt;
        auto& [cs, at] = frames.back();
        if (at >= cs.size()) return std::nullopt;
        const auto n = t2_number_length(cs, at);
        if (!n) return std::nullopt;
        if (*n > 0) {
            if (stack.size() == 48) return std::nullopt;
            stack.push_back({frames.size() == 1, at, *n, t2_number_value(cs, at)});
            at += *n;
            continue;
        }
        const std::uint8_t op = cs[at];
        ++at;
        if (op == 10 || op == 29) {
            if (stack.empty() || !stack.back().value) return std::nullopt;
            const std::vector<Bytes>& subrs = op == 10 ? local : global;
            const std::int64_t index = *stack.back().value + bias(subrs.size());
            stack.pop_back();
            if (index < 0 || static_cast<std::uint64_t>(index) >= subrs.size()) return std::nullopt;
            if (static_cast<int>(frames.size()) > MAX_CALL_DEPTH) return std::nullopt;
            frames.emplace_back(subrs[static_cast<std::size_t>(index)], 0);
            continue;
        }
        if (op == 11) {
            if (frames.size() == 1) return std::nullopt;
            frames.pop_back();
            continue;
        }
        // The count the operator takes without a width; a count that is
        // neither that nor one more is a charstring this cannot read.
        const std::size_t count = stack.size();
        std::size_t plain = 0;
        switch (op) {
            case 1:
            case 3:
            case 18:
            case 23:
            case 19:
            case 20:
                plain = count - count % 2;
                break;
            case 4:
            case 22:
                plain = 1;
                break;
            case 21:
                plain = 2;
                break;
            case 14:
                plain = count >= 4 ? 4 : 0;
                break;
            default:
                return std::nullopt;
        }
        if (count == plain) return WidthAt{};
        if (count != plain + 1) return std::nullopt;
        const Pushed& lowest = stack.front();
        if (lowest.top_level) return WidthAt{WidthAt::Own, lowest.offset, lowest.length};
        return WidthAt{WidthAt::InSubroutine, 0, 0};
    }
}

std::int32_t round_clamped(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// The width operand for `width` over (nominal, default): empty for the
// default width; none when no Type 2 number holds the difference.
std::optional<Bytes> width_operand(double width, std::int32_t nominal, std::int32_t fallback) {
    if (std::abs(width - fallback) <= EPSILON) return Bytes{};
    const double d = width - nominal;
    if (std::isnan(d)) return std::nullopt;
    if (d == std::trunc(d) && d >= -32768.0 && d <= 32767.0) return t2_int(static_cast<std::int32_t>(d));
    // The 16.16 form holds -32768 up to just below 32768; beyond that a
    // clamped value would be another width.
    const double fixed = std::round(d * 65536.0);
    if (!(fixed >= -2147483648.0 && fixed <= 2147483647.0)) return std::nullopt;
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(fixed));
    return Bytes{255, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                 static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

struct Program {
    TopDictSpans spans;
    Index charstrings;
    std::vector<std::uint16_t> charset;
};

std::optional<Program> read_program(ByteSpan program) {
    if (program.size() < 3) return std::nullopt;
    auto spans = top_dict_spans(program);
    if (!spans) return std::nullopt;
    auto charstrings = parse_index(program, spans->charstrings_offset);
    if (!charstrings) return std::nullopt;
    auto charset = parse_charset(program, spans->charset_offset, charstrings->items.size());
    if (!charset) return std::nullopt;
    return Program{*spans, std::move(*charstrings), std::move(*charset)};
}

// Where a Top or Font DICT's Private operator (size, offset) puts the
// Private DICT; none when its operands are missing or lie outside the
// program.
struct PrivateSpan {
    std::size_t offset = 0;
    ByteSpan bytes;
};

std::optional<PrivateSpan> private_span(ByteSpan program, const DictEntry& entry) {
    const auto values = decode_operands(entry.operands);
    if (values.size() < 2) return std::nullopt;
    const auto size = as_size(values[0]);
    const auto offset = as_size(values[1]);
    if (!size || !offset || *offset > program.size() || *size > program.size() - *offset) return std::nullopt;
    return PrivateSpan{*offset, program.subspan(*offset, *size)};
}

// The local Subrs of the first Top DICT's Private DICT; empty when any part
// of the way there cannot be read.
std::vector<Bytes> local_subrs(ByteSpan program, const Index& top) {
    if (top.items.empty()) return {};
    const auto entries = parse_dict(top.items.front());
    if (!entries) return {};
    for (const DictEntry& e : *entries) {
        if (e.op != Bytes{18}) continue;
        const auto span = private_span(program, e);
        if (!span) return {};
        const auto priv = parse_dict(span->bytes);
        if (!priv) return {};
        for (const DictEntry& p : *priv) {
            if (p.op != Bytes{19}) continue;
            const auto subrs = decode_operands(p.operands);
            if (subrs.empty()) return {};
            const auto rel = as_size(subrs.front());
            const auto at = rel ? checked_add(span->offset, *rel) : std::nullopt;
            if (!at) return {};
            const auto index = parse_index(program, *at);
            return index ? index->items : std::vector<Bytes>{};
        }
        return {};
    }
    return {};
}

// What a glyph's width is written against: its Private DICT's nominal and
// default widths, and the local Subrs its calls reach.
struct WidthBase {
    std::int32_t nominal = 0;
    std::int32_t fallback = 0;
    std::vector<Bytes> subrs;
};

// The width base of one Font DICT of a CID-keyed program. A Font DICT
// without a Private DICT has the defaults 0; local Subrs that cannot be
// read are left empty, as for a name-keyed program.
std::optional<WidthBase> font_dict_base(ByteSpan program, const Bytes& font_dict) {
    const auto entries = parse_dict(font_dict);
    if (!entries) return std::nullopt;
    WidthBase out;
    for (const DictEntry& e : *entries) {
        if (e.op != Bytes{18}) continue;
        const auto span = private_span(program, e);
        if (!span) return std::nullopt;
        const auto priv = parse_dict(span->bytes);
        if (!priv) return std::nullopt;
        for (const DictEntry& p : *priv) {
            const auto v = decode_operands(p.operands);
            if (p.op == Bytes{20} || p.op == Bytes{21}) {
                (p.op == Bytes{20} ? out.fallback : out.nominal) = v.empty() ? 0 : v.front();
            } else if (p.op == Bytes{19} && !v.empty()) {
                const auto rel = as_size(v.front());
                const auto at = rel ? checked_add(span->offset, *rel) : std::nullopt;
                const auto index = at ? parse_index(program, *at) : std::nullopt;
                if (index) out.subrs = index->items;
            }
        }
    }
    return out;
}

// A CID-keyed program as far as its widths go: where the single Top DICT's
// CharStrings operand lies, the glyphs, and each glyph's Font DICT.
struct CidProgram {
    OperandSpan charstrings_operand;
    std::size_t charstrings_offset = 0;
    Index charstrings;
    std::vector<std::uint16_t> charset;
    std::vector<std::uint8_t> fds;
    std::vector<WidthBase> bases;
    std::vector<Bytes> gsubrs;
};

std::optional<CidProgram> read_cid_program(ByteSpan program) {
    if (program.size() < 3) return std::nullopt;
    const auto names = parse_index(program, program[2]);
    const auto top = names ? parse_index(program, names->end) : std::nullopt;
    const auto strings = top ? parse_index(program, top->end) : std::nullopt;
    const auto gsubrs = strings ? parse_index(program, strings->end) : std::nullopt;
    if (!gsubrs || top->items.size() != 1) return std::nullopt;
    // The one DICT's first byte: after the count, the offset size and the
    // two offsets (the first normally 1).
    const std::size_t t = names->end;
    if (t + 3 > program.size()) return std::nullopt;
    const std::size_t off_size = program[t + 2];
    if (off_size < 1 || off_size > 4 || program.size() - t - 3 < 2 * off_size) return std::nullopt;
    std::size_t first = 0;
    for (std::size_t i = 0; i < off_size; ++i) first = first << 8 | program[t + 3 + i];
    const auto dict_at = first >= 1 ? checked_add(t + 2 + 2 * off_size, first) : std::nullopt;
    const Bytes& dict = top->items.front();
    if (!dict_at || *dict_at > program.size() || dict.size() > program.size() - *dict_at ||
        !std::equal(dict.begin(), dict.end(), program.begin() + static_cast<std::ptrdiff_t>(*dict_at)))
        return std::nullopt;
    const auto entries = parse_dict(dict);
    if (!entries) return std::nullopt;
    bool ros = false;
    std::optional<std::size_t> charset_at, charstrings_at, fd_array_at, fd_select_at;
    CidProgram out;
    std::size_t at = *dict_at;
    for (const DictEntry& e : *entries) {
        const auto values = decode_operands(e.operands);
        const auto offset = values.empty() ? std::nullopt : as_size(values.front());
        if (e.op == Bytes{12, 30}) ros = true;
        if (e.op == Bytes{15}) charset_at = offset;
        if (e.op == Bytes{12, 36}) fd_array_at = offset;
        if (e.op == Bytes{12, 37}) fd_select_at = offset;
        if (e.op == Bytes{17}) {
            charstrings_at = offset;
            out.charstrings_operand = OperandSpan{at, e.operands.size()};
        }
        at += e.operands.size() + e.op.size();
    }
    if (!ros || !charset_at || *charset_at < 3 || !charstrings_at || *charstrings_at == 0 || !fd_array_at ||
        !fd_select_at)
        return std::nullopt;
    auto charstrings = parse_index(program, *charstrings_at);
    if (!charstrings || charstrings->items.empty()) return std::nullopt;
    auto charset = parse_charset(program, *charset_at, charstrings->items.size());
    auto fds = detail::read_fd_select(program, *fd_select_at, charstrings->items.size());
    const auto fd_array = parse_index(program, *fd_array_at);
    if (!charset || !fds || !fd_array || fd_array->items.empty()) return std::nullopt;
    for (const Bytes& font_dict : fd_array->items) {
        auto base = font_dict_base(program, font_dict);
        if (!base) return std::nullopt;
        out.bases.push_back(std::move(*base));
    }
    for (const std::uint8_t fd : *fds)
        if (fd >= out.bases.size()) return std::nullopt;
    out.charstrings_offset = *charstrings_at;
    out.charstrings = std::move(*charstrings);
    out.charset = std::move(*charset);
    out.fds = std::move(*fds);
    out.gsubrs = gsubrs->items;
    return out;
}

// Every glyph of the map given its width in `items`, each against the base
// `base_of` gives it; false when any glyph's width cannot be located or
// written. `changed` tells whether any item changed, `inlined` lists the
// glyphs whose leading calls were copied in.
template <typename BaseOf>
bool write_widths(std::vector<Bytes>& items, const std::map<std::uint16_t, double>& widths,
                  const std::vector<Bytes>& gsubrs, BaseOf base_of, bool& changed,
                  std::vector<std::uint16_t>& inlined) {
    for (const auto& [glyph, width] : widths) {
        if (glyph >= items.size()) return false;
        const WidthBase& base = base_of(glyph);
        Bytes item = items[glyph];
        std::optional<WidthAt> at;
        for (int round = 0;; ++round) {
            at = locate_width(item, base.subrs, gsubrs);
            if (!at) return false;
            if (at->kind != WidthAt::InSubroutine) break;
            // The width a shared subroutine pushes cannot be changed there:
            // this glyph gets its own copy of the call.
            auto copied = round < MAX_CALL_DEPTH ? inline_first_call(item, base.subrs, gsubrs) : std::nullopt;
            if (!copied) return false;
            item = std::move(*copied);
            inlined.push_back(glyph);
        }
        auto operand = width_operand(width, base.nominal, base.fallback);
        if (!operand) return false;
        // Written where the old width stood, or first: an operand put below
        // everything else stays the lowest whatever the calls push and pop.
        const std::size_t from = at->kind == WidthAt::Own ? at->offset : 0;
        const std::size_t to = at->kind == WidthAt::Own ? at->offset + at->length : 0;
        operand->insert(operand->begin(), item.begin(), item.begin() + static_cast<std::ptrdiff_t>(from));
        operand->insert(operand->end(), item.begin() + static_cast<std::ptrdiff_t>(to), item.end());
        if (*operand != items[glyph]) {
            items[glyph] = std::move(*operand);
            changed = true;
        }
    }
    return true;
}

// The rewritten program read back by the font parser: every glyph of the
// map at its new width, and every glyph whose calls were copied in drawing
// what it drew (a width number changed, added or dropped at the bottom of
// the stack moves no point; a copied call could).
bool widths_read_back(ByteSpan program, ByteSpan out, const std::map<std::uint16_t, double>& widths,
                      const std::vector<std::uint16_t>& inlined);

// A glyph's outline as words; none when it cannot be drawn (an empty glyph
// among them, which is still the same glyph when both programs say so).
std::optional<std::vector<std::uint32_t>> outline_words(const cff_parser::cff::Table& table, std::uint16_t glyph) {
    retain_charstrings_detail::Outline outline;
    if (!table.outline(cff_parser::GlyphId{glyph}, outline)) return std::nullopt;
    return std::move(outline.words);
}

// Where the bytes at `at` (`length` long) of `program` lie in `out`, which
// `rebuild_with_wide_offsets` laid out: past the Top DICT INDEX they moved
// with its change of size, before it they stayed; none when they overlap it.
bool widths_read_back(ByteSpan program, ByteSpan out, const std::map<std::uint16_t, double>& widths,
                      const std::vector<std::uint16_t>& inlined) {
    const auto table = cff_parser::cff::Table::parse(out);
    if (!table) return false;
    for (const auto& [glyph, width] : widths) {
        const auto got = table->glyph_width_f64(cff_parser::GlyphId{glyph});
        if (!got || std::abs(*got - width) > 1.0 / 65536.0 + 1e-9) return false;
    }
    if (inlined.empty()) return true;
    const auto before = cff_parser::cff::Table::parse(program);
    if (!before) return false;
    for (const std::uint16_t glyph : inlined)
        if (outline_words(*before, glyph) != outline_words(*table, glyph)) return false;
    return true;
}

std::optional<std::size_t> moved_position(ByteSpan program, ByteSpan out, std::size_t at, std::size_t length) {
    const auto names = parse_index(program, program[2]);
    const auto top = names ? parse_index(program, names->end) : std::nullopt;
    const auto new_top = names ? parse_index(out, names->end) : std::nullopt;
    if (!top || !new_top) return std::nullopt;
    if (at + length <= names->end) return at;
    if (at < top->end) return std::nullopt;
    const std::size_t moved = at - top->end + new_top->end;
    if (moved > out.size() || length > out.size() - moved) return std::nullopt;
    return moved;
}

// The bytes a glyph is drawn and named from: the Top DICT, strings,
// subroutines, CharStrings, Private DICT and charset. Two programs whose
// sources are equal show the same glyphs.
struct GlyphSources {
    std::vector<Bytes> top, strings, global, charstrings, local;
    Bytes private_dict;
    std::vector<std::uint16_t> charset;
    bool operator==(const GlyphSources&) const = default;
};

std::optional<GlyphSources> glyph_sources(ByteSpan program) {
    const auto read = read_program(program);
    const auto names = read ? parse_index(program, program[2]) : std::nullopt;
    const auto top = names ? parse_index(program, names->end) : std::nullopt;
    const auto strings = top ? parse_index(program, top->end) : std::nullopt;
    const auto global = strings ? parse_index(program, strings->end) : std::nullopt;
    if (!global || top->items.empty()) return std::nullopt;
    GlyphSources out{top->items, strings->items, global->items, read->charstrings.items, local_subrs(program, *top),
                     {},         read->charset};
    const auto entries = parse_dict(top->items.front());
    if (!entries) return std::nullopt;
    for (const DictEntry& e : *entries) {
        if (e.op != Bytes{18}) continue;
        const auto span = private_span(program, e);
        if (!span) return std::nullopt;
        out.private_dict.assign(span->bytes.begin(), span->bytes.end());
    }
    return out;
}

// The CharStrings INDEX a rewrite no longer points at is zeroed, so that it
// compresses to almost nothing in the font file; left as it was when
// anything a glyph is drawn or named from would then read otherwise (a
// structure the program placed inside it), or the font's own encoding
// would.
void blank_unreferenced(Bytes& out, std::size_t at, std::size_t length) {
    if (at > out.size() || length > out.size() - at) return;
    const auto before = glyph_sources(out);
    const auto table = cff_parser::cff::Table::parse(out);
    if (!before || !table) return;
    Bytes blanked = out;
    std::fill_n(blanked.begin() + static_cast<std::ptrdiff_t>(at), length, std::uint8_t{0});
    const auto after = glyph_sources(blanked);
    const auto blanked_table = cff_parser::cff::Table::parse(blanked);
    if (!after || *after != *before || !blanked_table) return;
    for (unsigned code = 0; code < 256; ++code) {
        const auto x = table->glyph_index(static_cast<std::uint8_t>(code));
        const auto y = blanked_table->glyph_index(static_cast<std::uint8_t>(code));
        if (x.has_value() != y.has_value() || (x && x->value != y->value)) return;
    }
    out = std::move(blanked);
}

bool parses(ByteSpan program) { return cff_parser::cff::Table::parse(program).has_value(); }

// The program with `extra` appended to its String INDEX: the Top DICT is
// written again in the five-byte form with every offset moved by the
// growth. None for a Top DICT INDEX of more than one DICT, a CID-keyed
// program, or an offset that points before the end of the strings (nothing
// a well-formed program places there).
std::optional<Bytes> with_strings_appended(ByteSpan program, std::span<const Bytes> extra) {
    const auto names = parse_index(program, program[2]);
    const std::size_t t = names ? names->end : 0;
    const auto top = names ? parse_index(program, t) : std::nullopt;
    if (!top || top->items.size() != 1) return std::nullopt;
    const auto strings = parse_index(program, top->end);
    const auto entries = parse_dict(top->items.front());
    if (!strings || !entries) return std::nullopt;
    std::vector<Bytes> items = strings->items;
    items.insert(items.end(), extra.begin(), extra.end());
    if (items.size() > 65535 - 391) return std::nullopt;
    const Bytes strings_bytes = write_index(items);
    const auto wide = [](Bytes& out, std::int64_t v) {
        const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
        out.insert(out.end(), {29, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                               static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
    };
    const auto moved = [&](std::int64_t at, std::int64_t shift) -> std::optional<std::int64_t> {
        if (at < static_cast<std::int64_t>(strings->end) || at > static_cast<std::int64_t>(program.size()))
            return std::nullopt;
        const std::int64_t v = at + shift;
        return v <= INT32_MAX ? std::optional(v) : std::nullopt;
    };
    const auto write_top = [&](std::int64_t shift) -> std::optional<Bytes> {
        Bytes dict;
        for (const DictEntry& entry : *entries) {
            if (entry.op == Bytes{12, 30}) return std::nullopt;  // ROS: CID-keyed
            const std::vector<std::int32_t> values = decode_operands(entry.operands);
            const bool predefined = entry.op == Bytes{15} || entry.op == Bytes{16};
            if (entry.op == Bytes{15} || entry.op == Bytes{16} || entry.op == Bytes{17}) {
                if (values.empty()) return std::nullopt;
                if (predefined && values.front() >= 0 && values.front() < 3 - (entry.op == Bytes{16})) {
                    wide(dict, values.front());
                } else {
                    const auto v = moved(values.front(), shift);
                    if (!v) return std::nullopt;
                    wide(dict, *v);
                }
            } else if (entry.op == Bytes{18}) {
                if (values.size() < 2) return std::nullopt;
                const auto v = moved(values[1], shift);
                if (!v) return std::nullopt;
                wide(dict, values[0]);
                wide(dict, *v);
            } else {
                dict.insert(dict.end(), entry.operands.begin(), entry.operands.end());
            }
            dict.insert(dict.end(), entry.op.begin(), entry.op.end());
        }
        return write_index(std::vector<Bytes>{dict});
    };
    const auto sized = write_top(0);
    if (!sized) return std::nullopt;
    const std::int64_t shift =
        static_cast<std::int64_t>(sized->size() + strings_bytes.size()) - static_cast<std::int64_t>(strings->end - t);
    const auto new_top = write_top(shift);
    if (!new_top || new_top->size() != sized->size()) return std::nullopt;
    Bytes out(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(t));
    out.insert(out.end(), new_top->begin(), new_top->end());
    out.insert(out.end(), strings_bytes.begin(), strings_bytes.end());
    out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(strings->end), program.end());
    return out;
}

}  // namespace cff_rewrites_impl
}  // namespace

std::optional<Bytes> rebuild_with_wide_offsets(std::span<const std::uint8_t> program,
                                               std::span<const std::uint16_t> glyphs,
                                               std::span<const Bytes> charstrings) {
    if (program.size() < 3) return std::nullopt;
    const auto names = parse_index(program, program[2]);
    if (!names) return std::nullopt;
    const std::size_t t = names->end;
    const auto top = parse_index(program, t);
    if (!top || top->items.empty()) return std::nullopt;
    const std::size_t e = top->end;
    const auto entries = parse_dict(top->items.front());
    if (!entries) return std::nullopt;
    const Bytes charset_bytes = write_charset(glyphs);
    const Bytes charstrings_bytes = write_index(charstrings);

    const auto wide = [](Bytes& out, std::int64_t v) {
        const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
        out.insert(out.end(), {29, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                               static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
    };
    const auto in_range = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    const auto write_top = [&](std::int64_t shift, std::int64_t charset_at,
                               std::int64_t charstrings_at) -> std::optional<Bytes> {
        Bytes dict;
        for (const DictEntry& entry : *entries) {
            const std::vector<std::int32_t> values = decode_operands(entry.operands);
            if (entry.op == Bytes{15} || entry.op == Bytes{17}) {
                const std::int64_t v = entry.op == Bytes{15} ? charset_at : charstrings_at;
                if (!in_range(v)) return std::nullopt;
                wide(dict, v);
            } else if (entry.op == Bytes{16}) {
                if (values.empty()) return std::nullopt;
                const std::int64_t v = values.front() >= 2 ? std::int64_t{values.front()} + shift : values.front();
                if (!in_range(v)) return std::nullopt;
                wide(dict, v);
            } else if (entry.op == Bytes{18}) {
                if (values.size() < 2) return std::nullopt;
                const std::int64_t offset = std::int64_t{values[1]} + shift;
                if (!in_range(offset)) return std::nullopt;
                wide(dict, values[0]);
                wide(dict, offset);
            } else {
                dict.insert(dict.end(), entry.operands.begin(), entry.operands.end());
            }
            dict.insert(dict.end(), entry.op.begin(), entry.op.end());
        }
        return write_index(std::vector<Bytes>{dict});
    };
    const auto first = write_top(0, 0, 0);
    if (!first) return std::nullopt;
    const std::size_t s = first->size();
    if (s < e - t) return std::nullopt;
    const auto shift = static_cast<std::int64_t>(s - (e - t));
    const auto charset_at = static_cast<std::int64_t>(t + s + (program.size() - e));
    const auto charstrings_at = charset_at + static_cast<std::int64_t>(charset_bytes.size());
    const auto second = write_top(shift, charset_at, charstrings_at);
    if (!second || second->size() != s) return std::nullopt;
    Bytes out(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(t));
    out.insert(out.end(), second->begin(), second->end());
    out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(e), program.end());
    out.insert(out.end(), charset_bytes.begin(), charset_bytes.end());
    out.insert(out.end(), charstrings_bytes.begin(), charstrings_bytes.end());
    return out;
}

namespace {

// set_charstring_widths of a CID-keyed program: each glyph's width is
// written against its own Font DICT's Private DICT.
std::optional<Bytes> set_cid_charstring_widths(std::span<const std::uint8_t> program,
                                               const std::map<std::uint16_t, double>& widths) {
    using namespace cff_rewrites_impl;
    const auto read = read_cid_program(program);
    if (!read) return std::nullopt;
    std::vector<Bytes> items = read->charstrings.items;
    std::vector<std::uint16_t> inlined;
    bool changed = false;
    const auto base_of = [&](std::uint16_t glyph) -> const WidthBase& { return read->bases[read->fds[glyph]]; };
    if (!write_widths(items, widths, read->gsubrs, base_of, changed, inlined)) return std::nullopt;
    if (!changed) return Bytes(program.begin(), program.end());

    Bytes out(program.begin(), program.end());
    const Bytes index = write_index(items);
    out.insert(out.end(), index.begin(), index.end());
    if (program.size() > static_cast<std::size_t>(INT32_MAX) ||
        !patch_operand_in_place(out, read->charstrings_operand.start, read->charstrings_operand.len,
                                static_cast<std::int32_t>(program.size()))) {
        // No CID is added: the CIDCount stays as it is.
        auto rebuilt = rebuild_cid_with_blocks(program, read->charset, items, read->fds, 0);
        if (!rebuilt) return std::nullopt;
        out = std::move(*rebuilt);
    }
    const auto back = read_cid_program(out);
    if (!back || back->charstrings.items.size() != items.size() || back->charset != read->charset ||
        back->fds != read->fds)
        return std::nullopt;
    for (std::size_t g = 0; g < items.size(); ++g)
        if (!widths.contains(static_cast<std::uint16_t>(g)) && back->charstrings.items[g] != read->charstrings.items[g])
            return std::nullopt;
    if (!widths_read_back(program, out, widths, inlined)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<Bytes> set_charstring_widths(std::span<const std::uint8_t> program,
                                           const std::map<std::uint16_t, double>& widths) {
    using namespace cff_rewrites_impl;
    const auto read = read_program(program);
    if (!read) return set_cid_charstring_widths(program, widths);
    const auto pw = private_widths(program);
    if (!pw) return std::nullopt;
    const auto names = parse_index(program, program[2]);
    const auto top = names ? parse_index(program, names->end) : std::nullopt;
    const auto strings = top ? parse_index(program, top->end) : std::nullopt;
    const auto gsubrs = strings ? parse_index(program, strings->end) : std::nullopt;
    if (!gsubrs) return std::nullopt;
    const WidthBase base{pw->first, pw->second, local_subrs(program, *top)};

    std::vector<Bytes> items = read->charstrings.items;
    std::vector<std::uint16_t> inlined_glyphs;
    bool changed = false;
    if (!write_widths(
            items, widths, gsubrs->items, [&](std::uint16_t) -> const WidthBase& { return base; }, changed,
            inlined_glyphs))
        return std::nullopt;
    if (!changed) return Bytes(program.begin(), program.end());

    Bytes out(program.begin(), program.end());
    const Bytes index = write_index(items);
    out.insert(out.end(), index.begin(), index.end());
    std::optional<std::size_t> old_index = read->spans.charstrings_offset;
    if (program.size() > static_cast<std::size_t>(INT32_MAX) ||
        !patch_operand_in_place(out, read->spans.charstrings.start, read->spans.charstrings.len,
                                static_cast<std::int32_t>(program.size()))) {
        auto rebuilt = rebuild_with_wide_offsets(program, read->charset, items);
        if (!rebuilt) return std::nullopt;
        out = std::move(*rebuilt);
        old_index = moved_position(program, out, *old_index, read->charstrings.end - *old_index);
    }
    if (old_index) blank_unreferenced(out, *old_index, read->charstrings.end - read->spans.charstrings_offset);

    // Read back with this toolkit and with the font parser: the glyphs not
    // in the map as they were, the changed ones at their new widths.
    const auto spans = top_dict_spans(out);
    const auto back = spans ? parse_index(out, spans->charstrings_offset) : std::nullopt;
    if (!back || back->items.size() != read->charstrings.items.size()) return std::nullopt;
    for (std::size_t g = 0; g < back->items.size(); ++g)
        if (!widths.contains(static_cast<std::uint16_t>(g)) && back->items[g] != read->charstrings.items[g])
            return std::nullopt;
    if (!widths_read_back(program, out, widths, inlined_glyphs)) return std::nullopt;
    return out;
}

std::expected<Bytes, BlankGlyphFailure> try_append_blank_glyph(std::span<const std::uint8_t> program, double width) {
    using namespace cff_rewrites_impl;
    const auto spans = program.size() < 3 ? std::nullopt : top_dict_spans(program);
    if (!spans) return std::unexpected(BlankGlyphFailure::TopDictSpans);
    const auto charstrings = parse_index(program, spans->charstrings_offset);
    if (!charstrings) return std::unexpected(BlankGlyphFailure::CharStrings);
    const auto charset = parse_charset(program, spans->charset_offset, charstrings->items.size());
    if (!charset) return std::unexpected(BlankGlyphFailure::Charset);
    if (charset->size() + 1 != charstrings->items.size()) return std::unexpected(BlankGlyphFailure::CharsetCount);
    if (std::ranges::find(*charset, 1) != charset->end()) return std::unexpected(BlankGlyphFailure::HasSpace);
    const auto pw = private_widths(program);
    if (!pw) return std::unexpected(BlankGlyphFailure::PrivateWidths);
    const auto [nominal, fallback] = *pw;

    const std::int32_t rounded = round_clamped(width);
    Bytes blank;
    if (rounded != fallback) {
        const std::int64_t d = std::int64_t{rounded} - nominal;
        const auto number = d >= INT32_MIN && d <= INT32_MAX ? t2_int(static_cast<std::int32_t>(d)) : std::nullopt;
        if (!number) return std::unexpected(BlankGlyphFailure::Verify);
        blank = *number;
    }
    blank.push_back(14);
    std::vector<Bytes> items = charstrings->items;
    items.push_back(blank);
    std::vector<std::uint16_t> glyphs = *charset;
    glyphs.push_back(1);
    const Bytes charset_bytes = write_charset(glyphs);
    const Bytes index = write_index(items);

    Bytes out(program.begin(), program.end());
    out.insert(out.end(), charset_bytes.begin(), charset_bytes.end());
    out.insert(out.end(), index.begin(), index.end());
    const std::size_t l = program.size();
    const bool patched =
        l + charset_bytes.size() <= static_cast<std::size_t>(INT32_MAX) &&
        patch_operand_in_place(out, spans->charset.start, spans->charset.len, static_cast<std::int32_t>(l)) &&
        patch_operand_in_place(out, spans->charstrings.start, spans->charstrings.len,
                               static_cast<std::int32_t>(l + charset_bytes.size()));
    if (!patched) {
        auto rebuilt = rebuild_with_wide_offsets(program, glyphs, items);
        if (!rebuilt) return std::unexpected(BlankGlyphFailure::Rebuild);
        out = std::move(*rebuilt);
    }

    const auto out_spans = top_dict_spans(out);
    const auto back = out_spans ? parse_index(out, out_spans->charstrings_offset) : std::nullopt;
    if (!back || back->items.size() != items.size()) return std::unexpected(BlankGlyphFailure::Verify);
    for (std::size_t g = 0; g < charstrings->items.size(); ++g)
        if (back->items[g] != charstrings->items[g]) return std::unexpected(BlankGlyphFailure::Verify);
    if (parse_charset(out, out_spans->charset_offset, back->items.size()) != glyphs || !parses(out))
        return std::unexpected(BlankGlyphFailure::Verify);
    return out;
}

namespace {
namespace cff_rewrites_impl {

std::optional<Bytes> append_copies(std::span<const std::uint8_t> program,
                                   std::span<const std::pair<std::uint16_t, std::string>> copies, bool notdef_source) {
    if (copies.empty()) return std::nullopt;
    const auto read = read_program(program);
    if (!read) return std::nullopt;
    const auto before = cff_parser::cff::Table::parse(program);
    if (!before) return std::nullopt;
    std::vector<Bytes> names;
    for (const auto& [source, name] : copies) {
        // A name the program has, or one given twice, would make two glyphs
        // answer to it.
        if ((source == 0 && !notdef_source) || source >= read->charstrings.items.size() || name.empty() ||
            before->glyph_index_by_name(name) ||
            std::ranges::count(copies, name, &std::pair<std::uint16_t, std::string>::second) != 1)
            return std::nullopt;
        names.emplace_back(name.begin(), name.end());
    }
    auto renamed = with_strings_appended(program, names);
    if (!renamed) return std::nullopt;
    const auto strings = read_program(*renamed);
    const auto old_names = parse_index(program, program[2]);
    const auto old_top = old_names ? parse_index(program, old_names->end) : std::nullopt;
    const auto old_strings = old_top ? parse_index(program, old_top->end) : std::nullopt;
    if (!strings || !old_strings) return std::nullopt;
    std::vector<std::uint16_t> glyphs = read->charset;
    std::vector<Bytes> items = read->charstrings.items;
    const std::size_t first_sid = 391 + old_strings->items.size();
    for (std::size_t k = 0; k < copies.size(); ++k) {
        glyphs.push_back(static_cast<std::uint16_t>(first_sid + k));
        items.push_back(read->charstrings.items[copies[k].first]);
    }
    auto out = rebuild_with_wide_offsets(*renamed, glyphs, items);
    if (!out) return std::nullopt;
    // The program's own CharStrings INDEX now leads nowhere.
    const std::size_t length = read->charstrings.end - read->spans.charstrings_offset;
    const std::size_t shifted = strings->spans.charstrings_offset;
    if (const auto old_index = moved_position(*renamed, *out, shifted, length))
        blank_unreferenced(*out, *old_index, length);

    // Every glyph as it was, and each copy drawing its source at its width
    // under its own name.
    const auto back = cff_parser::cff::Table::parse(*out);
    if (!back || back->glyph_count != read->charstrings.items.size() + copies.size()) return std::nullopt;
    for (std::size_t g = 0; g < back->glyph_count; ++g) {
        const std::size_t source =
            g < read->charstrings.items.size() ? g : copies[g - read->charstrings.items.size()].first;
        const auto id = static_cast<std::uint16_t>(g);
        if (back->glyph_width_f64(cff_parser::GlyphId{id}) !=
                before->glyph_width_f64(cff_parser::GlyphId{static_cast<std::uint16_t>(source)}) ||
            outline_words(*back, id) != outline_words(*before, static_cast<std::uint16_t>(source)))
            return std::nullopt;
        const auto name = back->glyph_name(cff_parser::GlyphId{id});
        const auto want = g < read->charstrings.items.size()
                              ? before->glyph_name(cff_parser::GlyphId{id})
                              : std::optional<std::string_view>(copies[g - read->charstrings.items.size()].second);
        if (name != want) return std::nullopt;
    }
    return out;
}

}  // namespace cff_rewrites_impl
}  // namespace

std::optional<Bytes> append_glyph_copies(std::span<const std::uint8_t> program,
                                         std::span<const std::pair<std::uint16_t, std::string>> copies) {
    return cff_rewrites_impl::append_copies(program, copies, false);
}

std::optional<Bytes> append_notdef_copy(std::span<const std::uint8_t> program, std::string_view name) {
    const std::pair<std::uint16_t, std::string> copy{0, std::string(name)};
    return cff_rewrites_impl::append_copies(program, std::span(&copy, 1), true);
}

}  // namespace pdf_manip::cff_append
