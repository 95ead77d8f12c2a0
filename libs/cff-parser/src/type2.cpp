// The Type 2 charstring interpreter in its two readings. Where they differ the
// code asks `Strict` once, at the point of difference.

#include "cff_parser/type2.hpp"

#include <array>
#include <cmath>

#include "cff_parser/encoding.hpp"
#include "folivane_support/log.hpp"

namespace cff_parser::type2 {

namespace num = folivane_support::num;
namespace log = folivane_support::log;

std::string_view to_string(CharstringError error) {
    switch (error) {
        case CharstringError::NoCharstring:
            return "the glyph has no charstring";
        case CharstringError::OutOfData:
            return "the charstring ends in the middle of a number or operator";
        case CharstringError::EmptyOutline:
            return "the glyph outline is empty";
        case CharstringError::UnsupportedOperator:
            return "unsupported charstring operator";
        case CharstringError::NoEndchar:
            return "the charstring has no endchar";
        case CharstringError::DataAfterEndchar:
            return "data follows endchar";
        case CharstringError::NestingLimit:
            return "subroutines or accents are nested too deeply";
        case CharstringError::StackFull:
            return "the argument stack is full";
        case CharstringError::BadArgumentCount:
            return "wrong number of operator arguments";
        case CharstringError::BoundsOverflow:
            return "the glyph bounding box does not fit 16 bits";
        case CharstringError::NoMoveTo:
            return "a drawing operator comes before any moveto";
        case CharstringError::BadSubroutine:
            return "invalid subroutine index";
        case CharstringError::NoLocalSubroutines:
            return "the font has no local subroutines";
        case CharstringError::BadSeacCode:
            return "invalid accent or base character code";
        case CharstringError::ReservedOperator:
            return "reserved charstring operator";
    }
    return "unknown charstring error";
}

std::optional<std::uint16_t> seac_glyph(const charset::Charset& charset, double code) {
    const auto c = num::checked_float_cast<std::int32_t>(code);
    if (!c || *c < 0 || *c > 255) return std::nullopt;
    const std::uint16_t sid = encoding::STANDARD_ENCODING[static_cast<std::size_t>(*c)];
    // Predefined charsets go through the same string-id lookup as custom ones:
    // the test is on the string id, never on the code.
    return charset.sid_to_gid(sid);
}

namespace {

constexpr std::string_view TARGET = "cff_parser::type2";
// A call or accent composition attempted at this depth fails.
constexpr std::uint32_t MAX_NESTING = 10;
// Subroutines may call one another thousands of times at every level, so the
// work of one glyph could grow without bound; past this many operators the run
// stops as if nested too deeply.
constexpr std::uint32_t MAX_OPERATORS = 1u << 20;

using Result = std::expected<void, CharstringError>;

std::unexpected<CharstringError> fail(CharstringError e) { return std::unexpected(e); }

enum class Axis { Both, X, Y };

// One outline or width request: the state shared by the glyph's charstring,
// its subroutines and its accent parts.
template <class Number, Strictness S>
class Run {
public:
    static constexpr bool STRICT = S == Strictness::Strict;

    Run(const Font& font, std::uint16_t glyph, OutlineBuilder& builder, bool width_only)
        : font_(font),
          stack_(storage_),
          sink_(builder),
          width_only_(width_only),
          glyph_(glyph),
          local_subroutines_(font.local_subroutines) {}

    Result parse(std::span<const std::uint8_t> cs, std::uint32_t depth);

    const BoundedSink<Number>& sink() const { return sink_; }
    const std::optional<Number>& width() const { return width_; }
    bool has_endchar() const { return has_endchar_; }
    bool data_after_endchar() const { return data_after_endchar_; }

private:
    Result push(Number v) {
        if (!stack_.push(v)) return fail(CharstringError::StackFull);
        return {};
    }
    Number pop_present() {
        if constexpr (STRICT) {
            return *stack_.pop();
        } else {
            return stack_.pop();
        }
    }
    void curve(Number dx1, Number dy1, Number dx2, Number dy2, Number dx3, Number dy3) {
        const Number x1 = x_ + dx1, y1 = y_ + dy1;
        const Number x2 = x1 + dx2, y2 = y1 + dy2;
        const Number x3 = x2 + dx3, y3 = y2 + dy3;
        sink_.curve_to(x1, y1, x2, y2, x3, y3);
        x_ = x3;
        y_ = y3;
    }
    void line(Number dx, Number dy) {
        x_ += dx;
        y_ += dy;
        sink_.line_to(x_, y_);
    }
    void declare_stems();
    Result move_to(Axis axis);
    Result path_operator(std::uint8_t op, std::uint8_t escaped);
    Result alternating_curves(bool vertical);
    Result flex_operator(std::uint8_t op);
    Result call_subroutine(std::uint32_t depth, bool local);
    Result end_char(std::uint32_t depth, bool trailing_data);
    Result accent_composition(std::uint32_t depth);
    bool ends_on_empty_stack(const Result& r);

    const Font& font_;
    std::array<Number, argstack::MAX_ARGUMENTS> storage_{};
    argstack::BasicArgumentsStack<Number, S> stack_;
    BoundedSink<Number> sink_;
    Number x_ = 0;
    Number y_ = 0;
    bool has_move_to_ = false;
    bool contour_open_ = false;
    bool width_only_ = false;
    std::uint32_t operators_ = 0;

    std::optional<Number> width_{};
    std::uint32_t stem_count_ = 0;
    bool has_endchar_ = false;
    bool has_seac_ = false;
    // Bytes followed the endchar that ended the glyph (or one of its parts).
    bool data_after_endchar_ = false;
    std::uint16_t glyph_ = 0;
    std::optional<index::Index> local_subroutines_;
    bool local_subroutines_searched_ = false;
};

// hstem, vstem, hstemhm, vstemhm and the implicit stems of the mask operators.
template <class Number, Strictness S>
void Run<Number, S>::declare_stems() {
    const std::size_t n = stack_.len();
    if (n % 2 == 1 && !width_) width_ = stack_.at(0);
    stem_count_ = num::saturating_add(stem_count_, static_cast<std::uint32_t>(n / 2));
    stack_.clear();
}

template <class Number, Strictness S>
Result Run<Number, S>::move_to(Axis axis) {
    const std::size_t expected = axis == Axis::Both ? 2 : 1;
    const std::size_t n = stack_.len();
    std::size_t i = 0;
    if (n == expected + 1) {
        if (!width_) width_ = stack_.at(0);
        i = 1;
    } else if (n != expected) {
        return fail(CharstringError::BadArgumentCount);
    }
    const Number dx = axis == Axis::Y ? Number{0} : stack_.at(i);
    const Number dy = axis == Axis::X ? Number{0} : stack_.at(axis == Axis::Both ? i + 1 : i);
    if (contour_open_) {
        sink_.close();
    } else {
        contour_open_ = true;
    }
    has_move_to_ = true;
    x_ += dx;
    y_ += dy;
    sink_.move_to(x_, y_);
    stack_.clear();
    return {};
}

// vhcurveto (vertical first) and hvcurveto.
template <class Number, Strictness S>
Result Run<Number, S>::alternating_curves(bool vertical) {
    const std::size_t n = stack_.len();
    if (n < 4) return fail(CharstringError::BadArgumentCount);
    std::size_t i = 0;
    while (n - i >= 4) {
        const Number a = stack_.at(i), b = stack_.at(i + 1), c = stack_.at(i + 2), d = stack_.at(i + 3);
        i += 4;
        const bool last_extra = n - i == 1;
        const Number extra = last_extra ? stack_.at(i) : Number{0};
        if (last_extra) i += 1;
        Number x1, y1, x2, y2, x3, y3;
        if (vertical) {
            x1 = x_;
            y1 = y_ + a;
            x2 = x1 + b;
            y2 = y1 + c;
            x3 = x2 + d;
            y3 = last_extra ? y2 + extra : y2;
        } else {
            x1 = x_ + a;
            y1 = y_;
            x2 = x1 + b;
            y2 = y1 + c;
            y3 = y2 + d;
            x3 = last_extra ? x2 + extra : x2;
        }
        sink_.curve_to(x1, y1, x2, y2, x3, y3);
        x_ = x3;
        y_ = y3;
        vertical = !vertical;
    }
    if (i != n) return fail(CharstringError::BadArgumentCount);
    stack_.clear();
    return {};
}

template <class Number, Strictness S>
Result Run<Number, S>::flex_operator(std::uint8_t op) {
    const std::size_t n = stack_.len();
    auto s = [&](std::size_t i) { return stack_.at(i); };
    const Number x0 = x_, y0 = y_;
    switch (op) {
        case 34: {  // hflex: dx1 dx2 dy2 dx3 dx4 dx5 dx6
            if (n != 7) return fail(CharstringError::BadArgumentCount);
            const Number x1 = x0 + s(0), y1 = y0;
            const Number x2 = x1 + s(1), y2 = y1 + s(2);
            const Number x3 = x2 + s(3), y3 = y2;
            sink_.curve_to(x1, y1, x2, y2, x3, y3);
            const Number x4 = x3 + s(4), y4 = y3;
            const Number x5 = x4 + s(5), y5 = y0;
            const Number x6 = x5 + s(6), y6 = y0;
            sink_.curve_to(x4, y4, x5, y5, x6, y6);
            x_ = x6;
            y_ = y6;
            break;
        }
        case 35: {  // flex: two curves of six, then the flex depth (unused)
            if (n != 13) return fail(CharstringError::BadArgumentCount);
            curve(s(0), s(1), s(2), s(3), s(4), s(5));
            curve(s(6), s(7), s(8), s(9), s(10), s(11));
            break;
        }
        case 36: {  // hflex1: dx1 dy1 dx2 dy2 dx3 dx4 dx5 dy5 dx6
            if (n != 9) return fail(CharstringError::BadArgumentCount);
            const Number x1 = x0 + s(0), y1 = y0 + s(1);
            const Number x2 = x1 + s(2), y2 = y1 + s(3);
            const Number x3 = x2 + s(4), y3 = y2;
            sink_.curve_to(x1, y1, x2, y2, x3, y3);
            const Number x4 = x3 + s(5), y4 = y3;
            const Number x5 = x4 + s(6), y5 = y4 + s(7);
            const Number x6 = x5 + s(8), y6 = y0;
            sink_.curve_to(x4, y4, x5, y5, x6, y6);
            x_ = x6;
            y_ = y6;
            break;
        }
        case 37: {  // flex1: five pairs, then one offset along the dominant axis
            if (n != 11) return fail(CharstringError::BadArgumentCount);
            const Number dx = s(0) + s(2) + s(4) + s(6) + s(8);
            const Number dy = s(1) + s(3) + s(5) + s(7) + s(9);
            const Number x1 = x0 + s(0), y1 = y0 + s(1);
            const Number x2 = x1 + s(2), y2 = y1 + s(3);
            const Number x3 = x2 + s(4), y3 = y2 + s(5);
            sink_.curve_to(x1, y1, x2, y2, x3, y3);
            const Number x4 = x3 + s(6), y4 = y3 + s(7);
            const Number x5 = x4 + s(8), y5 = y4 + s(9);
            Number x6, y6;
            if (std::fabs(dx) > std::fabs(dy)) {
                x6 = x5 + s(10);
                y6 = y0;
            } else {
                x6 = x0;
                y6 = y5 + s(10);
            }
            sink_.curve_to(x4, y4, x5, y5, x6, y6);
            x_ = x6;
            y_ = y6;
            break;
        }
        default:
            return fail(CharstringError::UnsupportedOperator);
    }
    stack_.clear();
    return {};
}

// Every drawing operator: `op` is the one-byte operator, or 12 with the
// escaped flex operator in `escaped`.
template <class Number, Strictness S>
Result Run<Number, S>::path_operator(std::uint8_t op, std::uint8_t escaped) {
    const std::size_t n = stack_.len();
    if (op == 21) return move_to(Axis::Both);
    if (op == 22) return move_to(Axis::X);
    if (op == 4) return move_to(Axis::Y);
    if (!has_move_to_) return fail(CharstringError::NoMoveTo);
    switch (op) {
        case 5:
            if (n % 2 != 0) return fail(CharstringError::BadArgumentCount);
            for (std::size_t i = 0; i < n; i += 2) line(stack_.at(i), stack_.at(i + 1));
            break;
        case 6:
        case 7: {
            if (n == 0) return fail(CharstringError::BadArgumentCount);
            bool horizontal = op == 6;
            for (std::size_t i = 0; i < n; ++i) {
                if (horizontal) {
                    line(stack_.at(i), 0);
                } else {
                    line(0, stack_.at(i));
                }
                horizontal = !horizontal;
            }
            break;
        }
        case 8:
            if (n % 6 != 0) return fail(CharstringError::BadArgumentCount);
            for (std::size_t i = 0; i < n; i += 6) {
                curve(stack_.at(i), stack_.at(i + 1), stack_.at(i + 2), stack_.at(i + 3), stack_.at(i + 4),
                      stack_.at(i + 5));
            }
            break;
        case 24: {
            if (n < 8 || (n - 2) % 6 != 0) return fail(CharstringError::BadArgumentCount);
            std::size_t i = 0;
            for (; i < n - 2; i += 6) {
                curve(stack_.at(i), stack_.at(i + 1), stack_.at(i + 2), stack_.at(i + 3), stack_.at(i + 4),
                      stack_.at(i + 5));
            }
            line(stack_.at(i), stack_.at(i + 1));
            break;
        }
        case 25: {
            if (n < 8 || n % 2 != 0) return fail(CharstringError::BadArgumentCount);
            std::size_t i = 0;
            for (; i < n - 6; i += 2) line(stack_.at(i), stack_.at(i + 1));
            curve(stack_.at(i), stack_.at(i + 1), stack_.at(i + 2), stack_.at(i + 3), stack_.at(i + 4),
                  stack_.at(i + 5));
            break;
        }
        case 26:
        case 27: {
            const std::size_t first = n % 2;
            if ((n - first) % 4 != 0) return fail(CharstringError::BadArgumentCount);
            const bool vertical = op == 26;
            if (first == 1) {
                if (vertical) {
                    x_ += stack_.at(0);
                } else {
                    y_ += stack_.at(0);
                }
            }
            for (std::size_t i = first; i < n; i += 4) {
                const Number a = stack_.at(i), c1 = stack_.at(i + 1), c2 = stack_.at(i + 2), d = stack_.at(i + 3);
                if (vertical) {
                    curve(0, a, c1, c2, 0, d);
                } else {
                    curve(a, 0, c1, c2, d, 0);
                }
            }
            break;
        }
        case 30:
        case 31:
            return alternating_curves(op == 30);
        case 12:
            return flex_operator(escaped);
        default:
            break;
    }
    stack_.clear();
    return {};
}

// The lenient reading: a path operator that fails for want of a moveto or
// operands while the stack is empty ends the charstring as endchar would.
template <class Number, Strictness S>
bool Run<Number, S>::ends_on_empty_stack(const Result& r) {
    if constexpr (STRICT) {
        return false;
    } else {
        if (r || !stack_.is_empty()) return false;
        if (r.error() != CharstringError::NoMoveTo && r.error() != CharstringError::BadArgumentCount) return false;
        if (contour_open_) sink_.close();
        has_endchar_ = true;
        return true;
    }
}

template <class Number, Strictness S>
Result Run<Number, S>::call_subroutine(std::uint32_t depth, bool local) {
    if (stack_.is_empty()) return fail(CharstringError::BadArgumentCount);
    if (depth >= MAX_NESTING) return fail(CharstringError::NestingLimit);
    const index::Index* subrs = &font_.global_subroutines;
    if (local) {
        if (!local_subroutines_ && font_.cid_local_subroutines && !local_subroutines_searched_) {
            local_subroutines_searched_ = true;
            local_subroutines_ = font_.cid_local_subroutines(font_.table, glyph_);
        }
        if (!local_subroutines_) return fail(CharstringError::NoLocalSubroutines);
        subrs = &*local_subroutines_;
    }
    const std::int32_t bias = calc_subroutine_bias(subrs->len());
    const Number raw = pop_present();
    std::optional<std::int32_t> number;
    if constexpr (STRICT) {
        // The top of the range is exclusive of the largest 32-bit value itself.
        if (!std::isnan(raw) && raw >= -2147483648.0 && raw < 2147483647.0) number = static_cast<std::int32_t>(raw);
    } else {
        number = num::checked_float_cast<std::int32_t>(raw);
    }
    if (!number) return fail(CharstringError::BadSubroutine);
    const auto index = num::checked_add(*number, bias);
    if (!index || *index < 0) return fail(CharstringError::BadSubroutine);
    const auto body = subrs->get(static_cast<std::uint32_t>(*index));
    if (!body) return fail(CharstringError::BadSubroutine);
    return parse(*body, depth + 1);
}

// endchar with four operands (five with a width): the base glyph, then the
// accent glyph moved by (adx, ady).
template <class Number, Strictness S>
Result Run<Number, S>::accent_composition(std::uint32_t depth) {
    std::optional<std::uint16_t> accent, base;
    Number adx, ady;
    if constexpr (STRICT) {
        const Number accent_code = pop_present();
        const Number base_code = pop_present();
        ady = pop_present();
        adx = pop_present();
        // A fifth operand is the composite's own width, as the first operand
        // of any stack-clearing operator is: an accented letter may be wider
        // than its base glyph (Imacron 333 over I 329), and fontTools,
        // FreeType and PDFBox all read it so. Only without one does the base
        // glyph's width stand.
        if (!width_ && !stack_.is_empty()) width_ = pop_present();
        stack_.clear();
        accent = seac_glyph(font_.charset, accent_code);
        base = seac_glyph(font_.charset, base_code);
        if (!accent || !base) return fail(CharstringError::BadSeacCode);
    } else {
        accent = seac_glyph(font_.charset, stack_.pop());
        base = seac_glyph(font_.charset, stack_.pop());
        if (!accent || !base) return fail(CharstringError::BadSeacCode);
        ady = stack_.pop();
        adx = stack_.pop();
        if (!width_ && !stack_.is_empty()) width_ = stack_.pop();
    }
    has_seac_ = true;
    if (depth >= MAX_NESTING) return fail(CharstringError::NestingLimit);
    const auto base_cs = font_.charstrings.get(*base);
    if (!base_cs) return fail(CharstringError::BadSeacCode);
    if (STRICT && width_only_) {
        // Only the base glyph's width matters; its run's outcome does not.
        (void)parse(*base_cs, depth + 1);
        return {};
    }
    if (auto r = parse(*base_cs, depth + 1); !r) return r;
    x_ = adx;
    y_ = ady;
    const auto accent_cs = font_.charstrings.get(*accent);
    if (!accent_cs) return fail(CharstringError::BadSeacCode);
    return parse(*accent_cs, depth + 1);
}

template <class Number, Strictness S>
Result Run<Number, S>::end_char(std::uint32_t depth, bool trailing_data) {
    const std::size_t n = stack_.len();
    if (n == 4 || (n == 5 && !width_)) {
        if (auto r = accent_composition(depth); !r) return r;
    } else if (n == 1 && !width_) {
        width_ = pop_present();
    }
    if (contour_open_) {
        contour_open_ = false;
        sink_.close();
    }
    // The outline is complete at endchar. Subset fonts in the wild leave stray
    // bytes behind it (seen after accent compositions); other readers stop
    // here and draw the glyph, so the rest is skipped and only noted.
    if (trailing_data) data_after_endchar_ = true;
    has_endchar_ = true;
    return {};
}

template <class Number, Strictness S>
Result Run<Number, S>::parse(std::span<const std::uint8_t> cs, std::uint32_t depth) {
    const std::size_t len = cs.size();
    std::size_t pos = 0;
    while (pos < len) {
        const std::uint8_t b = cs[pos++];
        // Operands.
        if (b >= 32) {
            Result r;
            if (b <= 246) {
                r = push(static_cast<Number>(static_cast<int>(b) - 139));
            } else if (b <= 254) {
                if (pos >= len) return fail(CharstringError::OutOfData);
                const int w = cs[pos++];
                r = push(static_cast<Number>(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108));
            } else {
                if (len - pos < 4) return fail(CharstringError::OutOfData);
                const std::uint32_t u = (std::uint32_t{cs[pos]} << 24) | (std::uint32_t{cs[pos + 1]} << 16) |
                                        (std::uint32_t{cs[pos + 2]} << 8) | cs[pos + 3];
                pos += 4;
                // 16.16 fixed point, in the reading's own precision.
                r = push(static_cast<Number>(static_cast<std::int32_t>(u)) * (Number{1} / Number{65536}));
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
        if (++operators_ > MAX_OPERATORS) return fail(CharstringError::NestingLimit);
        switch (b) {
            case 1:
            case 3:
            case 18:
            case 23:
                declare_stems();
                break;
            case 19:
            case 20: {
                declare_stems();
                const std::size_t mask_bytes = (std::size_t{stem_count_} + 7) / 8;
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
                auto r = path_operator(b, 0);
                if (ends_on_empty_stack(r)) return {};
                if (!r) return r;
                break;
            }
            case 10:
            case 29: {
                if (auto r = call_subroutine(depth, b == 10); !r) return r;
                // An endchar inside the subroutine ended the glyph.
                if (has_endchar_ && !has_seac_) {
                    // As after endchar itself: whatever follows is skipped.
                    if (pos < len) data_after_endchar_ = true;
                    return {};
                }
                break;
            }
            case 11:
                return {};
            case 12: {
                if (pos >= len) return fail(CharstringError::OutOfData);
                const std::uint8_t op2 = cs[pos++];
                if constexpr (!STRICT) {
                    if (op2 == 0) break;  // dotsection: hints only; the stack stays
                    if (op2 == 12) {
                        const Number divisor = stack_.pop();
                        const Number dividend = stack_.pop();
                        if (auto r = push(dividend / divisor); !r) return r;
                        break;
                    }
                }
                if (op2 < 34 || op2 > 37) return fail(CharstringError::UnsupportedOperator);
                auto r = path_operator(12, op2);
                if (ends_on_empty_stack(r)) return {};
                if (!r) return r;
                break;
            }
            case 14:
                return end_char(depth, pos < len);
            default:
                // 0, 2, 9, 13, 15, 16, 17: reserved.
                if constexpr (STRICT) {
                    return fail(CharstringError::ReservedOperator);
                } else {
                    log::warn(TARGET, "encountered reserved operator {}", b);
                    break;
                }
        }
        if (width_only_ && width_) return {};
    }
    return {};
}

std::optional<std::int16_t> box_value(float v) {
    if (std::isnan(v)) return std::int16_t{0};
    return num::checked_float_cast<std::int16_t>(v);
}

}  // namespace

template <class Number, Strictness S>
std::expected<Rect, CharstringError> Interpreter<Number, S>::outline(const Font& font, std::uint16_t glyph,
                                                                     OutlineBuilder& builder, OutlineNotes& notes) {
    const auto cs = font.charstrings.get(glyph);
    if (!cs) return fail(CharstringError::NoCharstring);
    Run<Number, S> run(font, glyph, builder, false);
    const auto r = run.parse(*cs, 0);
    if (run.data_after_endchar()) notes.data_after_endchar = true;
    if (!r) return fail(r.error());
    if (!run.has_endchar()) return fail(CharstringError::NoEndchar);
    const BoundedSink<Number>& sink = run.sink();
    if (sink.is_initial()) return fail(CharstringError::EmptyOutline);
    const auto x_min = box_value(sink.x_min), y_min = box_value(sink.y_min);
    const auto x_max = box_value(sink.x_max), y_max = box_value(sink.y_max);
    if (!x_min || !y_min || !x_max || !y_max) return fail(CharstringError::BoundsOverflow);
    return Rect{*x_min, *y_min, *x_max, *y_max};
}

template <class Number, Strictness S>
std::expected<std::optional<Number>, CharstringError> Interpreter<Number, S>::width_operand(const Font& font,
                                                                                            std::uint16_t glyph) {
    const auto cs = font.charstrings.get(glyph);
    if (!cs) return fail(CharstringError::NoCharstring);
    DummyOutline sink;
    Run<Number, S> run(font, glyph, sink, true);
    if (const auto r = run.parse(*cs, 0); !r) return fail(r.error());
    return run.width();
}

template class Interpreter<double, Strictness::Strict>;
template class Interpreter<float, Strictness::Lenient>;

}  // namespace cff_parser::type2
