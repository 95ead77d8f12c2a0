// The Type 2 charstring interpreter of the rendering path: operands and the pen
// in 32-bit floats, lenient with reserved operators and with path operators
// that find an empty stack.

#include <cmath>
#include <limits>

#include "cff_parser/cff.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_font/font/argstack.hpp"
#include "pdf_font/font/cff.hpp"

namespace pdf_font::font::cff {

namespace num = folivane_support::num;
namespace log = folivane_support::log;

namespace {

constexpr std::string_view LOG_TARGET = "pdf_font::font::cff";
// A call or accent composition attempted at this depth fails.
constexpr std::uint32_t MAX_NESTING = 10;
// Subroutines may call one another thousands of times at every level, so the
// work of one glyph could grow without bound; past this many operators the run
// stops as if nested too deeply.
constexpr std::uint32_t MAX_OPERATORS = 1u << 20;

using Result = std::expected<void, CharstringError>;

std::unexpected<CharstringError> fail(CharstringError e) { return std::unexpected(e); }

struct RunState {
    argstack::ArgumentsStack stack;
    BoundedSink sink;
    float x = 0;
    float y = 0;
    bool has_move_to = false;
    bool contour_open = false;
    bool width_only = false;
    std::uint32_t operators = 0;
};

struct GlyphContext {
    const Table& table;
    std::optional<float> width{};
    std::uint32_t stem_count = 0;
    bool has_endchar = false;
    bool has_seac = false;
    // Bytes followed the endchar that ended the glyph (or one of its parts).
    bool data_after_endchar = false;
    std::uint16_t glyph_id = 0;
    std::optional<index::Index> local_subroutines{};
    bool local_subroutines_searched = false;
};

Result parse_char_string(GlyphContext& ctx, std::span<const std::uint8_t> cs, std::uint32_t depth, RunState& st);

void curve(RunState& st, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    const float x1 = st.x + dx1, y1 = st.y + dy1;
    const float x2 = x1 + dx2, y2 = y1 + dy2;
    const float x3 = x2 + dx3, y3 = y2 + dy3;
    st.sink.curve_to(x1, y1, x2, y2, x3, y3);
    st.x = x3;
    st.y = y3;
}

void line(RunState& st, float dx, float dy) {
    st.x += dx;
    st.y += dy;
    st.sink.line_to(st.x, st.y);
}

// hstem, vstem, hstemhm, vstemhm and the implicit stems of the mask operators.
void declare_stems(GlyphContext& ctx, RunState& st) {
    const std::size_t n = st.stack.len();
    if (n % 2 == 1 && !ctx.width) ctx.width = st.stack.at(0);
    ctx.stem_count = num::saturating_add(ctx.stem_count, static_cast<std::uint32_t>(n / 2));
    st.stack.clear();
}

enum class Axis { Both, X, Y };

Result move_to(GlyphContext& ctx, RunState& st, Axis axis) {
    const std::size_t expected = axis == Axis::Both ? 2 : 1;
    const std::size_t n = st.stack.len();
    std::size_t i = 0;
    if (n == expected + 1) {
        if (!ctx.width) ctx.width = st.stack.at(0);
        i = 1;
    } else if (n != expected) {
        return fail(CharstringError::BadArgumentCount);
    }
    const float dx = axis == Axis::Y ? 0.0f : st.stack.at(i);
    const float dy = axis == Axis::X ? 0.0f : st.stack.at(axis == Axis::Both ? i + 1 : i);
    if (st.contour_open) {
        st.sink.close();
    } else {
        st.contour_open = true;
    }
    st.has_move_to = true;
    st.x += dx;
    st.y += dy;
    st.sink.move_to(st.x, st.y);
    st.stack.clear();
    return {};
}

// vhcurveto (vertical first) and hvcurveto.
Result alternating_curves(RunState& st, bool vertical) {
    const std::size_t n = st.stack.len();
    if (n < 4) return fail(CharstringError::BadArgumentCount);
    std::size_t i = 0;
    while (n - i >= 4) {
        const float a = st.stack.at(i), b = st.stack.at(i + 1), c = st.stack.at(i + 2), d = st.stack.at(i + 3);
        i += 4;
        const bool last_extra = n - i == 1;
        const float extra = last_extra ? st.stack.at(i) : 0.0f;
        if (last_extra) i += 1;
        float x1, y1, x2, y2, x3, y3;
        if (vertical) {
            x1 = st.x;
            y1 = st.y + a;
            x2 = x1 + b;
            y2 = y1 + c;
            x3 = x2 + d;
            y3 = last_extra ? y2 + extra : y2;
        } else {
            x1 = st.x + a;
            y1 = st.y;
            x2 = x1 + b;
            y2 = y1 + c;
            y3 = y2 + d;
            x3 = last_extra ? x2 + extra : x2;
        }
        st.sink.curve_to(x1, y1, x2, y2, x3, y3);
        st.x = x3;
        st.y = y3;
        vertical = !vertical;
    }
    if (i != n) return fail(CharstringError::BadArgumentCount);
    st.stack.clear();
    return {};
}

Result flex_operator(RunState& st, std::uint8_t op) {
    const std::size_t n = st.stack.len();
    auto s = [&](std::size_t i) { return st.stack.at(i); };
    const float x0 = st.x, y0 = st.y;
    switch (op) {
        case 34: {  // hflex: dx1 dx2 dy2 dx3 dx4 dx5 dx6
            if (n != 7) return fail(CharstringError::BadArgumentCount);
            const float x1 = x0 + s(0), y1 = y0;
            const float x2 = x1 + s(1), y2 = y1 + s(2);
            const float x3 = x2 + s(3), y3 = y2;
            st.sink.curve_to(x1, y1, x2, y2, x3, y3);
            const float x4 = x3 + s(4), y4 = y3;
            const float x5 = x4 + s(5), y5 = y0;
            const float x6 = x5 + s(6), y6 = y0;
            st.sink.curve_to(x4, y4, x5, y5, x6, y6);
            st.x = x6;
            st.y = y6;
            break;
        }
        case 35: {  // flex: two curves of six, then the flex depth (unused)
            if (n != 13) return fail(CharstringError::BadArgumentCount);
            curve(st, s(0), s(1), s(2), s(3), s(4), s(5));
            curve(st, s(6), s(7), s(8), s(9), s(10), s(11));
            break;
        }
        case 36: {  // hflex1: dx1 dy1 dx2 dy2 dx3 dx4 dx5 dy5 dx6
            if (n != 9) return fail(CharstringError::BadArgumentCount);
            const float x1 = x0 + s(0), y1 = y0 + s(1);
            const float x2 = x1 + s(2), y2 = y1 + s(3);
            const float x3 = x2 + s(4), y3 = y2;
            st.sink.curve_to(x1, y1, x2, y2, x3, y3);
            const float x4 = x3 + s(5), y4 = y3;
            const float x5 = x4 + s(6), y5 = y4 + s(7);
            const float x6 = x5 + s(8), y6 = y0;
            st.sink.curve_to(x4, y4, x5, y5, x6, y6);
            st.x = x6;
            st.y = y6;
            break;
        }
        case 37: {  // flex1: five pairs, then one offset along the dominant axis
            if (n != 11) return fail(CharstringError::BadArgumentCount);
            const float dx = s(0) + s(2) + s(4) + s(6) + s(8);
            const float dy = s(1) + s(3) + s(5) + s(7) + s(9);
            const float x1 = x0 + s(0), y1 = y0 + s(1);
            const float x2 = x1 + s(2), y2 = y1 + s(3);
            const float x3 = x2 + s(4), y3 = y2 + s(5);
            st.sink.curve_to(x1, y1, x2, y2, x3, y3);
            const float x4 = x3 + s(6), y4 = y3 + s(7);
            const float x5 = x4 + s(8), y5 = y4 + s(9);
            float x6, y6;
            if (std::fabs(dx) > std::fabs(dy)) {
                x6 = x5 + s(10);
                y6 = y0;
            } else {
                x6 = x0;
                y6 = y5 + s(10);
            }
            st.sink.curve_to(x4, y4, x5, y5, x6, y6);
            st.x = x6;
            st.y = y6;
            break;
        }
        default:
            return fail(CharstringError::UnsupportedOperator);
    }
    st.stack.clear();
    return {};
}

Result call_subroutine(GlyphContext& ctx, RunState& st, std::uint32_t depth, bool local) {
    if (st.stack.is_empty()) return fail(CharstringError::BadArgumentCount);
    if (depth >= MAX_NESTING) return fail(CharstringError::NestingLimit);
    const index::Index* subrs = &ctx.table.global_subroutines;
    if (local) {
        if (!ctx.local_subroutines && ctx.table.is_cid() && !ctx.local_subroutines_searched) {
            ctx.local_subroutines_searched = true;
            ctx.local_subroutines = ctx.table.cid_local_subroutines(ctx.glyph_id);
        }
        if (!ctx.local_subroutines) return fail(CharstringError::NoLocalSubroutines);
        subrs = &*ctx.local_subroutines;
    }
    const std::int32_t bias = cff_parser::cff::calc_subroutine_bias(subrs->len());
    const auto raw = num::checked_float_cast<std::int32_t>(st.stack.pop());
    if (!raw) return fail(CharstringError::BadSubroutine);
    const auto index = num::checked_add(*raw, bias);
    if (!index || *index < 0) return fail(CharstringError::BadSubroutine);
    const auto body = subrs->get(static_cast<std::uint32_t>(*index));
    if (!body) return fail(CharstringError::BadSubroutine);
    return parse_char_string(ctx, *body, depth + 1, st);
}

Result end_char(GlyphContext& ctx, RunState& st, std::uint32_t depth, bool trailing_data) {
    const std::size_t n = st.stack.len();
    if (n == 4 || (n == 5 && !ctx.width)) {
        const auto accent = seac_code_to_glyph_id(ctx.table.charset, st.stack.pop());
        const auto base = seac_code_to_glyph_id(ctx.table.charset, st.stack.pop());
        if (!accent || !base) return fail(CharstringError::BadSeacCode);
        const float ady = st.stack.pop();
        const float adx = st.stack.pop();
        if (!ctx.width && !st.stack.is_empty()) ctx.width = st.stack.pop();
        ctx.has_seac = true;
        if (depth >= MAX_NESTING) return fail(CharstringError::NestingLimit);
        const auto base_cs = ctx.table.charstrings.get(*base);
        if (!base_cs) return fail(CharstringError::BadSeacCode);
        if (auto r = parse_char_string(ctx, *base_cs, depth + 1, st); !r) return r;
        st.x = adx;
        st.y = ady;
        const auto accent_cs = ctx.table.charstrings.get(*accent);
        if (!accent_cs) return fail(CharstringError::BadSeacCode);
        if (auto r = parse_char_string(ctx, *accent_cs, depth + 1, st); !r) return r;
    } else if (n == 1 && !ctx.width) {
        ctx.width = st.stack.pop();
    }
    if (st.contour_open) {
        st.contour_open = false;
        st.sink.close();
    }
    // The outline is complete at endchar. Subset fonts in the wild leave stray
    // bytes behind it (seen after accent compositions); other readers stop
    // here and draw the glyph, so the rest is skipped and only noted.
    if (trailing_data) ctx.data_after_endchar = true;
    ctx.has_endchar = true;
    return {};
}

// A path operator that fails for want of a moveto or operands while the stack
// is empty ends the charstring as endchar would.
bool ends_on_empty_stack(const Result& r, GlyphContext& ctx, RunState& st) {
    if (r || !st.stack.is_empty()) return false;
    if (r.error() != CharstringError::NoMoveTo && r.error() != CharstringError::BadArgumentCount) return false;
    if (st.contour_open) st.sink.close();
    ctx.has_endchar = true;
    return true;
}

Result path_operator(GlyphContext& ctx, RunState& st, std::uint8_t b, std::uint8_t escaped) {
    const std::size_t n = st.stack.len();
    if (b == 21) return move_to(ctx, st, Axis::Both);
    if (b == 22) return move_to(ctx, st, Axis::X);
    if (b == 4) return move_to(ctx, st, Axis::Y);
    if (!st.has_move_to) return fail(CharstringError::NoMoveTo);
    switch (b) {
        case 5:
            if (n % 2 != 0) return fail(CharstringError::BadArgumentCount);
            for (std::size_t i = 0; i < n; i += 2) line(st, st.stack.at(i), st.stack.at(i + 1));
            break;
        case 6:
        case 7: {
            if (n == 0) return fail(CharstringError::BadArgumentCount);
            bool horizontal = b == 6;
            for (std::size_t i = 0; i < n; ++i) {
                if (horizontal) {
                    line(st, st.stack.at(i), 0);
                } else {
                    line(st, 0, st.stack.at(i));
                }
                horizontal = !horizontal;
            }
            break;
        }
        case 8:
            if (n % 6 != 0) return fail(CharstringError::BadArgumentCount);
            for (std::size_t i = 0; i < n; i += 6) {
                curve(st, st.stack.at(i), st.stack.at(i + 1), st.stack.at(i + 2), st.stack.at(i + 3),
                      st.stack.at(i + 4), st.stack.at(i + 5));
            }
            break;
        case 24: {
            if (n < 8 || (n - 2) % 6 != 0) return fail(CharstringError::BadArgumentCount);
            std::size_t i = 0;
            for (; i < n - 2; i += 6) {
                curve(st, st.stack.at(i), st.stack.at(i + 1), st.stack.at(i + 2), st.stack.at(i + 3),
                      st.stack.at(i + 4), st.stack.at(i + 5));
            }
            line(st, st.stack.at(i), st.stack.at(i + 1));
            break;
        }
        case 25: {
            if (n < 8 || n % 2 != 0) return fail(CharstringError::BadArgumentCount);
            std::size_t i = 0;
            for (; i < n - 6; i += 2) line(st, st.stack.at(i), st.stack.at(i + 1));
            curve(st, st.stack.at(i), st.stack.at(i + 1), st.stack.at(i + 2), st.stack.at(i + 3), st.stack.at(i + 4),
                  st.stack.at(i + 5));
            break;
        }
        case 26:
        case 27: {
            const std::size_t first = n % 2;
            if ((n - first) % 4 != 0) return fail(CharstringError::BadArgumentCount);
            const bool vertical = b == 26;
            if (first == 1) {
                if (vertical) {
                    st.x += st.stack.at(0);
                } else {
                    st.y += st.stack.at(0);
                }
            }
            for (std::size_t i = first; i < n; i += 4) {
                const float a = st.stack.at(i), c1 = st.stack.at(i + 1), c2 = st.stack.at(i + 2),
                            d = st.stack.at(i + 3);
                if (vertical) {
                    curve(st, 0, a, c1, c2, 0, d);
                } else {
                    curve(st, a, 0, c1, c2, d, 0);
                }
            }
            break;
        }
        case 30:
        case 31:
            return alternating_curves(st, b == 30);
        case 12:
            return flex_operator(st, escaped);
        default:
            break;
    }
    st.stack.clear();
    return {};
}

Result parse_char_string(GlyphContext& ctx, std::span<const std::uint8_t> cs, std::uint32_t depth, RunState& st) {
    const std::size_t len = cs.size();
    std::size_t pos = 0;
    auto push = [&](float v) -> Result {
        if (!st.stack.push(v)) return fail(CharstringError::StackFull);
        return {};
    };
    while (pos < len) {
        const std::uint8_t b = cs[pos++];
        // Operands.
        if (b >= 32) {
            Result r;
            if (b <= 246) {
                r = push(static_cast<float>(static_cast<int>(b) - 139));
            } else if (b <= 254) {
                if (pos >= len) return fail(CharstringError::OutOfData);
                const int w = cs[pos++];
                r = push(static_cast<float>(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108));
            } else {
                if (len - pos < 4) return fail(CharstringError::OutOfData);
                const std::uint32_t u = (std::uint32_t{cs[pos]} << 24) | (std::uint32_t{cs[pos + 1]} << 16) |
                                        (std::uint32_t{cs[pos + 2]} << 8) | cs[pos + 3];
                pos += 4;
                r = push(static_cast<float>(static_cast<std::int32_t>(u)) * (1.0f / 65536.0f));
            }
            if (!r) return r;
            continue;
        }
        if (b == 28) {
            if (len - pos < 2) return fail(CharstringError::OutOfData);
            const auto v = static_cast<std::int16_t>((cs[pos] << 8) | cs[pos + 1]);
            pos += 2;
            if (auto r = push(v); !r) return r;
            continue;
        }

        // Operators.
        if (++st.operators > MAX_OPERATORS) return fail(CharstringError::NestingLimit);
        switch (b) {
            case 1:
            case 3:
            case 18:
            case 23:
                declare_stems(ctx, st);
                break;
            case 19:
            case 20: {
                declare_stems(ctx, st);
                const std::size_t mask_bytes = (std::size_t{ctx.stem_count} + 7) / 8;
                if (len - pos < mask_bytes) return {};
                pos += mask_bytes;
                break;
            }
            case 4:
            case 5:
            case 6:
            case 7:
            case 8:
            case 21:
            case 22:
            case 24:
            case 25:
            case 26:
            case 27:
            case 30:
            case 31: {
                auto r = path_operator(ctx, st, b, 0);
                if (ends_on_empty_stack(r, ctx, st)) return {};
                if (!r) return r;
                break;
            }
            case 10:
            case 29: {
                if (auto r = call_subroutine(ctx, st, depth, b == 10); !r) return r;
                // An endchar inside the subroutine ended the glyph.
                if (ctx.has_endchar && !ctx.has_seac) {
                    // As after endchar itself: whatever follows is skipped.
                    if (pos < len) ctx.data_after_endchar = true;
                    return {};
                }
                break;
            }
            case 11:
                return {};
            case 12: {
                if (pos >= len) return fail(CharstringError::OutOfData);
                const std::uint8_t op2 = cs[pos++];
                if (op2 == 0) break;  // dotsection: hints only; the stack stays
                if (op2 == 12) {
                    const float divisor = st.stack.pop();
                    const float dividend = st.stack.pop();
                    if (auto r = push(dividend / divisor); !r) return r;
                    break;
                }
                if (op2 < 34 || op2 > 37) return fail(CharstringError::UnsupportedOperator);
                auto r = path_operator(ctx, st, 12, op2);
                if (ends_on_empty_stack(r, ctx, st)) return {};
                if (!r) return r;
                break;
            }
            case 14:
                return end_char(ctx, st, depth, pos < len);
            default:
                // 0, 2, 9, 13, 15, 16, 17: reserved.
                log::warn(LOG_TARGET, "encountered reserved operator {}", b);
                break;
        }
        if (st.width_only && ctx.width) return {};
    }
    return {};
}

struct Run {
    std::array<float, argstack::MAX_ARGUMENTS> storage{};
    RunState st;
    GlyphContext ctx;

    Run(const Table& table, std::uint16_t glyph, OutlineBuilder& builder, bool width_only)
        : st{argstack::ArgumentsStack(storage), BoundedSink(builder)}, ctx{.table = table, .glyph_id = glyph} {
        st.width_only = width_only;
        if (const auto* sid = table.sid_keyed(); sid && !sid->local_subroutines.empty()) {
            ctx.local_subroutines = sid->local_subroutines;
        }
    }
};

std::optional<std::int16_t> box_value(float v) {
    if (std::isnan(v)) return std::int16_t{0};
    return num::checked_float_cast<std::int16_t>(v);
}

}  // namespace

std::expected<Rect, CharstringError> Table::outline(std::uint16_t gid, OutlineBuilder& builder) const {
    OutlineNotes notes;
    auto result = outline(gid, builder, notes);
    if (notes.data_after_endchar) log::warn(LOG_TARGET, "glyph {}: bytes after endchar ignored", gid);
    return result;
}

std::expected<Rect, CharstringError> Table::outline(std::uint16_t gid, OutlineBuilder& builder,
                                                    OutlineNotes& notes) const {
    const auto cs = charstrings.get(gid);
    if (!cs) return fail(CharstringError::NoCharstring);
    Run run(*this, gid, builder, false);
    const auto r = parse_char_string(run.ctx, *cs, 0, run.st);
    if (run.ctx.data_after_endchar) notes.data_after_endchar = true;
    if (!r) return fail(r.error());
    if (!run.ctx.has_endchar) return fail(CharstringError::NoEndchar);
    const BoundedSink& sink = run.st.sink;
    if (sink.is_initial()) return fail(CharstringError::EmptyOutline);
    const auto x_min = box_value(sink.x_min), y_min = box_value(sink.y_min);
    const auto x_max = box_value(sink.x_max), y_max = box_value(sink.y_max);
    if (!x_min || !y_min || !x_max || !y_max) return fail(CharstringError::BoundsOverflow);
    return Rect{*x_min, *y_min, *x_max, *y_max};
}

std::optional<std::uint16_t> Table::glyph_width(std::uint16_t gid) const {
    const auto* sid = sid_keyed();
    if (!sid) return std::nullopt;
    const auto cs = charstrings.get(gid);
    if (!cs) return std::nullopt;
    DummyOutline sink;
    Run run(*this, gid, sink, true);
    if (!parse_char_string(run.ctx, *cs, 0, run.st)) return std::nullopt;
    const float w = run.ctx.width ? *run.ctx.width + sid->nominal_width : sid->default_width;
    const auto v = num::saturating_cast<std::int32_t>(w);
    if (v < 0 || v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace pdf_font::font::cff
