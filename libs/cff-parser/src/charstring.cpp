// The Type 2 charstring interpreter of the PDF/A reader: strict about operand
// counts and reserved operators, with operands and the pen in 64-bit floats.

#include <cmath>
#include <limits>

#include "cff_parser/argstack.hpp"
#include "cff_parser/cff.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"

namespace cff_parser::cff {

namespace num = folivane_support::num;
namespace log = folivane_support::log;

namespace {

constexpr std::string_view LOG_TARGET = "cff_parser::cff";
// A call or accent composition attempted at this depth fails.
constexpr std::uint32_t MAX_NESTING = 10;
// Subroutines may call one another thousands of times at every level, so the
// work of one glyph could grow without bound; past this many operators the run
// stops as if nested too deeply.
constexpr std::uint32_t MAX_OPERATORS = 1u << 20;

using Result = std::expected<void, CharstringError>;

struct BoundedSink {
    OutlineBuilder& builder;
    float x_min = std::numeric_limits<float>::max();
    float y_min = std::numeric_limits<float>::max();
    float x_max = std::numeric_limits<float>::lowest();
    float y_max = std::numeric_limits<float>::lowest();

    // NaN compares false and so leaves the box as it is.
    void extend(float x, float y) {
        if (x < x_min) x_min = x;
        if (x > x_max) x_max = x;
        if (y < y_min) y_min = y;
        if (y > y_max) y_max = y;
    }
    bool is_initial() const {
        return x_min == std::numeric_limits<float>::max() && y_min == std::numeric_limits<float>::max() &&
               x_max == std::numeric_limits<float>::lowest() && y_max == std::numeric_limits<float>::lowest();
    }
    void move_to(double x, double y) {
        const float fx = num::to_f32(x), fy = num::to_f32(y);
        extend(fx, fy);
        builder.move_to(fx, fy);
    }
    void line_to(double x, double y) {
        const float fx = num::to_f32(x), fy = num::to_f32(y);
        extend(fx, fy);
        builder.line_to(fx, fy);
    }
    void curve_to(double x1, double y1, double x2, double y2, double x, double y) {
        const float fx1 = num::to_f32(x1), fy1 = num::to_f32(y1);
        const float fx2 = num::to_f32(x2), fy2 = num::to_f32(y2);
        const float fx = num::to_f32(x), fy = num::to_f32(y);
        extend(fx1, fy1);
        extend(fx2, fy2);
        extend(fx, fy);
        builder.curve_to(fx1, fy1, fx2, fy2, fx, fy);
    }
    void close() { builder.close(); }
};

struct RunState {
    argstack::ArgumentsStack stack;
    BoundedSink sink;
    double x = 0;
    double y = 0;
    bool has_move_to = false;
    bool contour_open = false;
    bool width_only = false;
    std::uint32_t operators = 0;
};

struct GlyphContext {
    const Table& table;
    std::optional<double> width{};
    std::uint32_t stem_count = 0;
    bool has_endchar = false;
    bool has_seac = false;
    // Bytes followed the endchar that ended the glyph (or one of its parts).
    bool data_after_endchar = false;
    GlyphId glyph_id;
    std::optional<index::Index> local_subroutines{};
    bool local_subroutines_searched = false;
};

Result parse_char_string(GlyphContext& ctx, std::span<const std::uint8_t> cs, std::uint32_t depth, RunState& st);

std::unexpected<CharstringError> fail(CharstringError e) { return std::unexpected(e); }

void curve(RunState& st, double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    const double x1 = st.x + dx1, y1 = st.y + dy1;
    const double x2 = x1 + dx2, y2 = y1 + dy2;
    const double x3 = x2 + dx3, y3 = y2 + dy3;
    st.sink.curve_to(x1, y1, x2, y2, x3, y3);
    st.x = x3;
    st.y = y3;
}

void line(RunState& st, double dx, double dy) {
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

Result move_to(GlyphContext& ctx, RunState& st, std::size_t expected, bool horizontal_only, bool vertical_only) {
    const std::size_t n = st.stack.len();
    std::size_t i = 0;
    if (n == expected + 1) {
        if (!ctx.width) ctx.width = st.stack.at(0);
        i = 1;
    } else if (n != expected) {
        return fail(CharstringError::BadArgumentCount);
    }
    double dx = 0, dy = 0;
    if (horizontal_only) {
        dx = st.stack.at(i);
    } else if (vertical_only) {
        dy = st.stack.at(i);
    } else {
        dx = st.stack.at(i);
        dy = st.stack.at(i + 1);
    }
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
        const double a = st.stack.at(i), b = st.stack.at(i + 1), c = st.stack.at(i + 2), d = st.stack.at(i + 3);
        i += 4;
        const bool last_extra = n - i == 1;
        const double extra = last_extra ? st.stack.at(i) : 0.0;
        if (last_extra) i += 1;
        double x1, y1, x2, y2, x3, y3;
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
    const double x0 = st.x, y0 = st.y;
    switch (op) {
        case 34: {  // hflex: dx1 dx2 dy2 dx3 dx4 dx5 dx6
            if (n != 7) return fail(CharstringError::BadArgumentCount);
            const double x1 = x0 + s(0), y1 = y0;
            const double x2 = x1 + s(1), y2 = y1 + s(2);
            const double x3 = x2 + s(3), y3 = y2;
            st.sink.curve_to(x1, y1, x2, y2, x3, y3);
            const double x4 = x3 + s(4), y4 = y3;
            const double x5 = x4 + s(5), y5 = y0;
            const double x6 = x5 + s(6), y6 = y0;
            st.sink.curve_to(x4, y4, x5, y5, x6, y6);
            st.x = x6;
            st.y = y6;
            break;
        }
        case 35: {  // flex: two curves of six, then the flex depth
            if (n != 13) return fail(CharstringError::BadArgumentCount);
            curve(st, s(0), s(1), s(2), s(3), s(4), s(5));
            curve(st, s(6), s(7), s(8), s(9), s(10), s(11));
            break;
        }
        case 36: {  // hflex1: dx1 dy1 dx2 dy2 dx3 dx4 dx5 dy5 dx6
            if (n != 9) return fail(CharstringError::BadArgumentCount);
            const double x1 = x0 + s(0), y1 = y0 + s(1);
            const double x2 = x1 + s(2), y2 = y1 + s(3);
            const double x3 = x2 + s(4), y3 = y2;
            st.sink.curve_to(x1, y1, x2, y2, x3, y3);
            const double x4 = x3 + s(5), y4 = y3;
            const double x5 = x4 + s(6), y5 = y4 + s(7);
            const double x6 = x5 + s(8), y6 = y0;
            st.sink.curve_to(x4, y4, x5, y5, x6, y6);
            st.x = x6;
            st.y = y6;
            break;
        }
        case 37: {  // flex1: five pairs, then one offset along the dominant axis
            if (n != 11) return fail(CharstringError::BadArgumentCount);
            const double dx = s(0) + s(2) + s(4) + s(6) + s(8);
            const double dy = s(1) + s(3) + s(5) + s(7) + s(9);
            const double x1 = x0 + s(0), y1 = y0 + s(1);
            const double x2 = x1 + s(2), y2 = y1 + s(3);
            const double x3 = x2 + s(4), y3 = y2 + s(5);
            st.sink.curve_to(x1, y1, x2, y2, x3, y3);
            const double x4 = x3 + s(6), y4 = y3 + s(7);
            const double x5 = x4 + s(8), y5 = y4 + s(9);
            double x6, y6;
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
    const std::int32_t bias = calc_subroutine_bias(subrs->len());
    const double raw = *st.stack.pop();
    // The top of the range is exclusive of the largest 32-bit value itself.
    if (std::isnan(raw) || raw < -2147483648.0 || raw >= 2147483647.0) return fail(CharstringError::BadSubroutine);
    const auto index = num::checked_add(static_cast<std::int32_t>(raw), bias);
    if (!index || *index < 0) return fail(CharstringError::BadSubroutine);
    const auto body = subrs->get(static_cast<std::uint32_t>(*index));
    if (!body) return fail(CharstringError::BadSubroutine);
    return parse_char_string(ctx, *body, depth + 1, st);
}

Result end_char(GlyphContext& ctx, RunState& st, std::uint32_t depth, bool trailing_data) {
    const std::size_t n = st.stack.len();
    if (n == 4 || (n == 5 && !ctx.width)) {
        const double accent_code = *st.stack.pop();
        const double base_code = *st.stack.pop();
        const double ady = *st.stack.pop();
        const double adx = *st.stack.pop();
        // A fifth operand is not a width here: the base glyph declares it.
        st.stack.clear();
        const auto accent = seac_code_to_glyph_id(ctx.table.charset, accent_code);
        const auto base = seac_code_to_glyph_id(ctx.table.charset, base_code);
        if (!accent || !base) return fail(CharstringError::BadSeacCode);
        ctx.has_seac = true;
        if (depth >= MAX_NESTING) return fail(CharstringError::NestingLimit);
        const auto base_cs = ctx.table.charstrings.get(base->value);
        if (!base_cs) return fail(CharstringError::BadSeacCode);
        if (st.width_only) {
            // Only the base glyph's width matters; its run's outcome does not.
            (void)parse_char_string(ctx, *base_cs, depth + 1, st);
        } else {
            if (auto r = parse_char_string(ctx, *base_cs, depth + 1, st); !r) return r;
            st.x = adx;
            st.y = ady;
            const auto accent_cs = ctx.table.charstrings.get(accent->value);
            if (!accent_cs) return fail(CharstringError::BadSeacCode);
            if (auto r = parse_char_string(ctx, *accent_cs, depth + 1, st); !r) return r;
        }
    } else if (n == 1 && !ctx.width) {
        ctx.width = *st.stack.pop();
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

Result parse_char_string(GlyphContext& ctx, std::span<const std::uint8_t> cs, std::uint32_t depth, RunState& st) {
    const std::size_t len = cs.size();
    std::size_t pos = 0;
    auto push = [&](double v) -> Result {
        if (!st.stack.push(v)) return fail(CharstringError::StackFull);
        return {};
    };
    while (pos < len) {
        const std::uint8_t b = cs[pos++];
        // Operands.
        if (b >= 32) {
            Result r;
            if (b <= 246) {
                r = push(static_cast<int>(b) - 139);
            } else if (b <= 254) {
                if (pos >= len) return fail(CharstringError::OutOfData);
                const int w = cs[pos++];
                r = push(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
            } else {
                if (len - pos < 4) return fail(CharstringError::OutOfData);
                const std::uint32_t u = (std::uint32_t{cs[pos]} << 24) | (std::uint32_t{cs[pos + 1]} << 16) |
                                        (std::uint32_t{cs[pos + 2]} << 8) | cs[pos + 3];
                pos += 4;
                r = push(static_cast<double>(static_cast<std::int32_t>(u)) / 65536.0);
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
        const std::size_t n = st.stack.len();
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
            case 21:
                if (auto r = move_to(ctx, st, 2, false, false); !r) return r;
                break;
            case 22:
                if (auto r = move_to(ctx, st, 1, true, false); !r) return r;
                break;
            case 4:
                if (auto r = move_to(ctx, st, 1, false, true); !r) return r;
                break;
            case 5:
                if (!st.has_move_to) return fail(CharstringError::NoMoveTo);
                if (n % 2 != 0) return fail(CharstringError::BadArgumentCount);
                for (std::size_t i = 0; i < n; i += 2) line(st, st.stack.at(i), st.stack.at(i + 1));
                st.stack.clear();
                break;
            case 6:
            case 7: {
                if (!st.has_move_to) return fail(CharstringError::NoMoveTo);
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
                st.stack.clear();
                break;
            }
            case 8:
                if (!st.has_move_to) return fail(CharstringError::NoMoveTo);
                if (n % 6 != 0) return fail(CharstringError::BadArgumentCount);
                for (std::size_t i = 0; i < n; i += 6) {
                    curve(st, st.stack.at(i), st.stack.at(i + 1), st.stack.at(i + 2), st.stack.at(i + 3),
                          st.stack.at(i + 4), st.stack.at(i + 5));
                }
                st.stack.clear();
                break;
            case 24: {
                if (!st.has_move_to) return fail(CharstringError::NoMoveTo);
                if (n < 8 || (n - 2) % 6 != 0) return fail(CharstringError::BadArgumentCount);
                std::size_t i = 0;
                for (; i < n - 2; i += 6) {
                    curve(st, st.stack.at(i), st.stack.at(i + 1), st.stack.at(i + 2), st.stack.at(i + 3),
                          st.stack.at(i + 4), st.stack.at(i + 5));
                }
                line(st, st.stack.at(i), st.stack.at(i + 1));
                st.stack.clear();
                break;
            }
            case 25: {
                if (!st.has_move_to) return fail(CharstringError::NoMoveTo);
                if (n < 8 || n % 2 != 0) return fail(CharstringError::BadArgumentCount);
                std::size_t i = 0;
                for (; i < n - 6; i += 2) line(st, st.stack.at(i), st.stack.at(i + 1));
                curve(st, st.stack.at(i), st.stack.at(i + 1), st.stack.at(i + 2), st.stack.at(i + 3),
                      st.stack.at(i + 4), st.stack.at(i + 5));
                st.stack.clear();
                break;
            }
            case 26:
            case 27: {
                if (!st.has_move_to) return fail(CharstringError::NoMoveTo);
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
                    const double a = st.stack.at(i), c1 = st.stack.at(i + 1), c2 = st.stack.at(i + 2),
                                 d = st.stack.at(i + 3);
                    if (vertical) {
                        curve(st, 0, a, c1, c2, 0, d);
                    } else {
                        curve(st, a, 0, c1, c2, d, 0);
                    }
                }
                st.stack.clear();
                break;
            }
            case 30:
            case 31:
                if (!st.has_move_to) return fail(CharstringError::NoMoveTo);
                if (auto r = alternating_curves(st, b == 30); !r) return r;
                break;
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
                if (op2 < 34 || op2 > 37) return fail(CharstringError::UnsupportedOperator);
                if (!st.has_move_to) return fail(CharstringError::NoMoveTo);
                if (auto r = flex_operator(st, op2); !r) return r;
                break;
            }
            case 14:
                return end_char(ctx, st, depth, pos < len);
            default:
                // 0, 2, 9, 13, 15, 16, 17.
                return fail(CharstringError::ReservedOperator);
        }
        if (st.width_only && ctx.width) return {};
    }
    return {};
}

struct Run {
    std::array<double, argstack::MAX_ARGUMENTS> storage{};
    RunState st;
    GlyphContext ctx;

    Run(const Table& table, GlyphId glyph, OutlineBuilder& builder, bool width_only)
        : st{argstack::ArgumentsStack(storage), BoundedSink{builder}}, ctx{.table = table, .glyph_id = glyph} {
        st.width_only = width_only;
        if (const auto* sid = table.sid_metadata(); sid && !sid->local_subroutines.empty()) {
            ctx.local_subroutines = sid->local_subroutines;
        }
    }
};

std::optional<Rect> to_rect(const BoundedSink& sink) {
    auto conv = [](float v) -> std::optional<std::int16_t> {
        if (std::isnan(v)) return std::int16_t{0};
        return num::checked_float_cast<std::int16_t>(v);
    };
    const auto x_min = conv(sink.x_min), y_min = conv(sink.y_min);
    const auto x_max = conv(sink.x_max), y_max = conv(sink.y_max);
    if (!x_min || !y_min || !x_max || !y_max) return std::nullopt;
    return Rect{*x_min, *y_min, *x_max, *y_max};
}

}  // namespace

std::expected<Rect, CharstringError> Table::outline(GlyphId glyph, OutlineBuilder& builder) const {
    OutlineNotes notes;
    auto result = outline(glyph, builder, notes);
    if (notes.data_after_endchar) {
        log::warn(LOG_TARGET, "glyph {}: bytes after endchar ignored", glyph.value);
    }
    return result;
}

std::expected<Rect, CharstringError> Table::outline(GlyphId glyph, OutlineBuilder& builder,
                                                    OutlineNotes& notes) const {
    const auto cs = charstrings.get(glyph.value);
    if (!cs) return fail(CharstringError::NoCharstring);
    Run run(*this, glyph, builder, false);
    const auto r = parse_char_string(run.ctx, *cs, 0, run.st);
    if (run.ctx.data_after_endchar) notes.data_after_endchar = true;
    if (!r) return fail(r.error());
    if (!run.ctx.has_endchar) return fail(CharstringError::NoEndchar);
    if (run.st.sink.is_initial()) return fail(CharstringError::EmptyOutline);
    const auto rect = to_rect(run.st.sink);
    if (!rect) return fail(CharstringError::BoundsOverflow);
    return *rect;
}

std::optional<double> Table::width_impl(GlyphId glyph, bool truncate_private) const {
    const auto cs = charstrings.get(glyph.value);
    if (!cs) return std::nullopt;
    DummyOutline sink;
    Run run(*this, glyph, sink, true);
    if (!parse_char_string(run.ctx, *cs, 0, run.st)) return std::nullopt;

    double default_width = 0;
    double nominal_width = 0;
    if (const auto* sid = sid_metadata()) {
        default_width = sid->default_width;
        nominal_width = sid->nominal_width;
    } else {
        const auto fd = font_dict(glyph);
        if (!fd) return std::nullopt;
        const auto priv = font_dict_private(*fd);
        if (!priv) return std::nullopt;
        const PrivateDict dict = parse_private_dict(*priv);
        default_width = dict.default_width.value_or(0);
        nominal_width = dict.nominal_width.value_or(0);
    }
    if (truncate_private) {
        default_width = std::trunc(default_width);
        nominal_width = std::trunc(nominal_width);
    }
    return run.ctx.width ? *run.ctx.width + nominal_width : default_width;
}

std::optional<double> Table::glyph_width_f64(GlyphId glyph) const { return width_impl(glyph, false); }

std::optional<double> Table::glyph_width_f64_verapdf(GlyphId glyph) const { return width_impl(glyph, true); }

std::optional<std::uint16_t> Table::glyph_width(GlyphId glyph) const {
    const auto w = width_impl(glyph, false);
    if (!w) return std::nullopt;
    const auto v = num::saturating_cast<std::int32_t>(*w);
    if (v < 0 || v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace cff_parser::cff
