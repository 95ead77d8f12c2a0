/*
 * Runs Type 1 charstrings: number bytes push floats on the operand stack, and operators use them
 * to move the pen and send path segments to the sink. The main loop, `_parse_char_string`, calls
 * itself for subroutines and, through `seac`, for the parts of an accented glyph. All levels share
 * one CharStringParser, so pen, stacks and flex state carry over, and one CharStringRun, which
 * holds the operator count, the width and the endchar flag. A flex spans several operators:
 * OtherSubr 1 sets the flag, moves then only collect operands, and OtherSubr 0 draws two curves
 * from them.
 */
#include "pdf_font/font/type1/charstring.hpp"

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"

namespace pdf_font::font::type1 {

namespace log = folivane_support::log;
namespace num = folivane_support::num;

namespace charstring_parser {

// Each point is relative to the one before it, not to the start of the curve. From pen (10, 10),
// the offsets 5 0 5 5 0 5 give (15, 10), (20, 15) and the end point (20, 20), which becomes the
// new pen.
void CharStringParser::parse_curve_to(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    const float x1 = x + dx1, y1 = y + dy1;
    const float x2 = x1 + dx2, y2 = y1 + dy2;
    const float x3 = x2 + dx3, y3 = y2 + dy3;
    sink.curve_to(x1, y1, x2, y2, x3, y3);
    x = x3;
    y = y3;
}

void CharStringParser::parse_flex() {
    // Bottom to top: the reference point, six pairs, the flex height and the
    // end point; missing values at the bottom count as 0, extra ones are ignored.
    constexpr std::size_t COUNT = 17;
    std::array<float, COUNT> v{};
    const std::size_t len = stack.len();
    const std::size_t present = len < COUNT ? len : COUNT;
    // Values are lined up at the top end. With 15 on the stack, v[0] and v[1] stay 0 and the
    // lowest stack value lands in v[2], so the end point is still at v[15] and v[16].
    for (std::size_t i = 0; i < present; ++i) v[COUNT - present + i] = stack.at(len - present + i);
    // The reference point is only a stop on the way to the first control point, so both offsets
    // are added: (50, 0) and then (-40, 2) make (10, 2). The flex height in v[14] is not used, as
    // the flex is drawn as curves at any size.
    parse_curve_to(v[0] + v[2], v[1] + v[3], v[4], v[5], v[6], v[7]);
    parse_curve_to(v[8], v[9], v[10], v[11], v[12], v[13]);
    // Only the end point stays, for the pop pop setcurrentpoint that follows.
    stack.clear();
    (void)stack.push(v[15]);
    (void)stack.push(v[16]);
}

}  // namespace charstring_parser

namespace charstring {

namespace {

using charstring_parser::CharStringParser;
using Result = std::expected<void, CharstringError>;

constexpr std::string_view TARGET = "pdf_font::font::type1::charstring";
// A subroutine call or accent component attempted at this depth fails.
constexpr std::uint32_t MAX_NESTING = 10;
// Subroutines may call one another many times at every level, so the work of
// one glyph could grow without bound; past this many operators the run stops
// as if nested too deeply.
constexpr std::uint32_t MAX_OPERATORS = 1u << 20;

std::unexpected<CharstringError> fail(CharstringError e) { return std::unexpected(e); }

void trace_operator(std::string_view name, const CharStringParser& p) {
    // Tested first so that the stack is not dumped to text when debug logging is off.
    if (!log::enabled(log::Level::Debug, TARGET)) return;
    log::debug(TARGET, "{}({})", name, p.stack.dump());
}

Result push(CharStringParser& p, float v) {
    if (!p.stack.push(v)) return fail(CharstringError::StackFull);
    return {};
}

// The caller must have moved the pen already; this only reports the new position and drops the
// operands.
void move(CharStringParser& p) {
    p.sink.move_to(p.x, p.y);
    p.stack.clear();
}

// vhcurveto (vertical first) and hvcurveto, several curves per operator.
Result alternating_curves(CharStringParser& p, bool vertical) {
    const std::size_t n = p.stack.len();
    if (n < 4) return fail(CharstringError::BadArgumentCount);
    std::size_t i = 0;
    while (n - i >= 4) {
        const float a = p.stack.at(i), b = p.stack.at(i + 1), c = p.stack.at(i + 2), d = p.stack.at(i + 3);
        i += 4;
        // A fifth value belongs to the last curve alone. With 9 operands the first curve sees 5
        // left and takes no extra; the second ends at i = 8 with 1 left and takes it.
        const bool last_extra = n - i == 1;
        const float extra = last_extra ? p.stack.at(i) : 0.0f;
        if (last_extra) ++i;
        float x1, y1, x2, y2, x3, y3;
        if (vertical) {
            x1 = p.x;
            y1 = p.y + a;
            x2 = x1 + b;
            y2 = y1 + c;
            x3 = x2 + d;
            // A curve that starts vertically ends horizontally, so its end keeps y2 unless the
            // extra operand tilts it. The other branch mirrors this with x and y swapped.
            y3 = last_extra ? y2 + extra : y2;
        } else {
            x1 = p.x + a;
            y1 = p.y;
            x2 = x1 + b;
            y2 = y1 + c;
            y3 = y2 + d;
            x3 = last_extra ? x2 + extra : x2;
        }
        p.sink.curve_to(x1, y1, x2, y2, x3, y3);
        p.x = x3;
        p.y = y3;
        // The next curve starts in the direction in which this one ended.
        vertical = !vertical;
    }
    // Left-over operands are found only after drawing: 6 operands send one curve to the sink and
    // then fail with 2 unused.
    if (i != n) return fail(CharstringError::BadArgumentCount);
    p.stack.clear();
    return {};
}

// A code without a standard name and a name without a charstring both give null. The pointer
// refers into the map in `params`, so the map must not change while it is in use.
const std::vector<std::uint8_t>* find_charstring(const Parameters& params, std::optional<std::string_view> name) {
    if (!name) return nullptr;
    const auto it = params.charstrings.find(*name);
    return it == params.charstrings.end() ? nullptr : &it->second;
}

Result seac(CharStringRun& run, std::uint32_t depth, CharStringParser& p) {
    if (p.stack.len() != 5) return fail(CharstringError::BadArgumentCount);
    // Operands come off in reverse; they were pushed as asb, adx, ady, bchar, achar. Exactly five
    // are required, so the stack is empty when the base glyph starts.
    const float achar = p.stack.pop();
    const float bchar = p.stack.pop();
    const float ady = p.stack.pop();
    const float adx = p.stack.pop();
    const float asb = p.stack.pop();
    // The components are found through StandardEncoding whatever the font's own encoding.
    const auto base_name = standard_encoding_name(num::saturating_cast<std::uint8_t>(bchar));
    const auto accent_name = standard_encoding_name(num::saturating_cast<std::uint8_t>(achar));
    // Set before the checks that follow, so the caller sees it even when the composition fails.
    run.seac_seen = true;
    if (depth >= MAX_NESTING) return fail(CharstringError::NestingLimit);
    const auto* base = find_charstring(run.params, base_name);
    if (!base) return fail(CharstringError::BadSeacCode);
    // For a width no accent is needed. The base is run only if the composite glyph has not set a
    // width itself.
    if (run.width_mode) {
        if (run.width) return {};
        return _parse_char_string(run, *base, depth + 1, p);
    }
    if (auto r = _parse_char_string(run, *base, depth + 1, p); !r) return r;
    // Placed after the base has run, since that moved the pen. `hsbw` adds to x instead of setting
    // it, so this offset carries into the accent: adx 120, side bearing 30 and asb 20 start it at
    // 130, and its own side bearing comes on top.
    p.x = adx + p.side_bearing_x - asb;
    p.y = ady;
    // Looked up only now, so a missing accent fails with the base outline already in the sink.
    const auto* accent = find_charstring(run.params, accent_name);
    if (!accent) return fail(CharstringError::BadSeacCode);
    // The base glyph's endchar is behind us; the accent runs to its own.
    run.endchar_seen = false;
    return _parse_char_string(run, *accent, depth + 1, p);
}

// Mixes multiple master values. The operands are k base values, followed by w - 1 differences for
// each of them. For n = 15 and two masters, the operands 10 20 3 5 with weights[1] = 0.5 give 10 +
// 1.5 = 11.5 and 20 + 2.5 = 22.5. The first weight is not needed because the first master's values
// are absolute.
void blend(CharStringRun& run, CharStringParser& p, std::int32_t n, std::int32_t m) {
    const auto& weights = *run.params.weight_vector;
    const std::size_t w = weights.size();
    // The caller admits only n from 14 to 17, so k is 1 to 4 and fits `values`.
    const std::size_t k = static_cast<std::size_t>(n - 13);
    const std::size_t count = m < 0 ? 0 : static_cast<std::size_t>(m);
    const std::size_t len = p.stack.len();
    // If more operands are announced than present, reading starts at the bottom of the stack.
    const std::size_t base = count <= len ? len - count : 0;
    std::array<float, 4> values{};
    for (std::size_t i = 0; i < k; ++i) {
        float v = p.stack.at(base + i);
        for (std::size_t j = 1; j < w; ++j) {
            // Terms beyond the stack's slots are left out rather than read.
            const std::uint64_t at = std::uint64_t{base} + k + std::uint64_t{i} * (w - 1) + j - 1;
            if (at >= argstack::MAX_ARGUMENTS) break;
            v += p.stack.at(static_cast<std::size_t>(at)) * weights[j];
        }
        values[i] = v;
    }
    for (std::size_t i = 0; i < count && !p.stack.is_empty(); ++i) p.stack.pop();
    p.ps_stack.clear();
    // Pushed last to first, so that the `pop` operators that follow put the results back on the
    // operand stack in their original order.
    for (std::size_t i = k; i-- > 0;) (void)p.ps_stack.push(values[i]);
}

void call_other_subr(CharStringRun& run, CharStringParser& p) {
    // The routine number is on top, with the count of its operands below it.
    const auto n = num::saturating_cast<std::int32_t>(p.stack.pop());
    const auto m = num::saturating_cast<std::int32_t>(p.stack.pop());
    if (n == 1 && m == 0) {
        p.flex = true;
        return;
    }
    // The count of 3 covers just the flex height and end point. The seven coordinate pairs still
    // lie below them, left there by the moves made while `flex` was set.
    if (n == 0 && m == 3) {
        p.parse_flex();
        p.flex = false;
        return;
    }
    if (n >= 14 && n <= 17 && run.params.weight_vector && run.params.weight_vector->size() >= 2) {
        blend(run, p, n, m);
        return;
    }
    // Hint replacement, the flex intermediates and unknown OtherSubrs: hand the
    // operands back through the PostScript stack in their pushed order.
    log::trace(TARGET, "ignoring call_other_subr with {}, {}", n, m);
    p.ps_stack.clear();
    // Popping reverses the order once and the later `pop` operators reverse it again. For hint
    // replacement, `7 1 3 callothersubr pop callsubr` thus gets its 7 back and calls subroutine 7.
    for (std::int32_t i = 0; i < m && !p.stack.is_empty(); ++i) (void)p.ps_stack.push(p.stack.pop());
}

Result two_byte_operator(CharStringRun& run, std::uint8_t op, std::uint32_t depth, CharStringParser& p) {
    switch (op) {
        case 0:
            trace_operator("DOTSECTION", p);
            p.stack.clear();
            return {};
        case 1:
        case 2:
            trace_operator(op == 1 ? "VSTEM3" : "HSTEM3", p);
            p.stack.clear();
            return {};
        case 6:
            trace_operator("SEAC", p);
            return seac(run, depth, p);
        case 7:
            trace_operator("SBW", p);
            // Unlike `hsbw`, this sets the pen outright, and in both directions.
            p.x = p.stack.at(0);
            p.y = p.stack.at(1);
            p.side_bearing_x = p.stack.at(0);
            // The first width wins, so a seac component cannot replace the width of the composite
            // glyph.
            if (run.width_mode && !run.width) run.width = p.stack.at(2);
            p.stack.clear();
            return {};
        case 12: {
            trace_operator("DIV", p);
            // The divisor is on top: `300 2 div` leaves 150. This is how fractions are written,
            // since number bytes encode integers only.
            const float b = p.stack.pop();
            const float a = p.stack.pop();
            return push(p, a / b);
        }
        case 16:
            trace_operator("CALL_OTHER_SUBR", p);
            call_other_subr(run, p);
            return {};
        case 17:
            trace_operator("POP", p);
            // An empty PostScript stack is no error. After a flex the end point already lies on
            // the operand stack, so there may be nothing to bring over.
            if (!p.ps_stack.is_empty()) return push(p, p.ps_stack.pop());
            return {};
        case 33:
            trace_operator("SET_CURRENT_POINT", p);
            // Moves the pen to an absolute position without telling the sink, so the current
            // contour goes on unbroken after a flex.
            p.x = p.stack.at(0);
            p.y = p.stack.at(1);
            p.stack.clear();
            return {};
        default:
            log::error(TARGET, "unknown two-byte operator {}", op);
            return {};
    }
}

}  // namespace

// Success alone does not mean the glyph is complete: `return`, `seac` and simply running out of
// bytes also end a level without error. Whether endchar was met is told by `run.endchar_seen`.
Result _parse_char_string(CharStringRun& run, std::span<const std::uint8_t> bytes, std::uint32_t depth,
                          CharStringParser& p) {
    const std::size_t len = bytes.size();
    std::size_t pos = 0;
    while (pos < len) {
        const std::uint8_t v = bytes[pos++];
        if (v >= 32) {
            float value;
            if (v <= 246) {
                // One byte covers -107 (byte 32) to 107 (byte 246), with 139 as zero.
                value = static_cast<float>(static_cast<int>(v) - 139);
            } else if (v <= 254) {
                if (pos >= len) return fail(CharstringError::OutOfData);
                const int w = bytes[pos++];
                // Two bytes continue on either side: 247 0 is 108 and 250 255 is 1131, while 251 0
                // is -108 and 254 255 is -1131.
                value = static_cast<float>(v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108);
            } else {
                if (len - pos < 4) return fail(CharstringError::OutOfData);
                // Four bytes, highest first, read as two's complement. Beyond 16777216 a float
                // cannot hold every integer, so large values may be rounded.
                const std::uint32_t u = (std::uint32_t{bytes[pos]} << 24) | (std::uint32_t{bytes[pos + 1]} << 16) |
                                        (std::uint32_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
                pos += 4;
                // A plain integer here, not 16.16 fixed as in Type 2.
                value = static_cast<float>(static_cast<std::int32_t>(u));
            }
            if (auto r = push(p, value); !r) return r;
            continue;
        }

        // The count lives in the run and therefore covers all subroutine levels and seac
        // components together. Number bytes are not counted.
        if (++run.operators > MAX_OPERATORS) return fail(CharstringError::NestingLimit);
        const std::size_t n = p.stack.len();
        switch (v) {
            case 1:
            case 3:
                trace_operator("HORIZONTAL_STEM | VERTICAL_STEM", p);
                // Stem hints do not change the outline, so their operands are just dropped.
                p.stack.clear();
                break;
            case 4:
                trace_operator("VERTICAL_MOVE_TO", p);
                // During a flex a move must leave exactly one x, y pair for `parse_flex`. Here
                // only dy was given, so a 0 is put beneath it.
                if (p.flex) {
                    const float dy = p.stack.pop();
                    if (auto r = push(p, 0.0f); !r) return r;
                    if (auto r = push(p, dy); !r) return r;
                } else {
                    p.y += p.stack.at(0);
                    move(p);
                }
                break;
            case 5: {
                trace_operator("LINE_TO", p);
                std::size_t i = 0;
                do {
                    p.x += p.stack.at(i);
                    p.y += p.stack.at(i + 1);
                    p.sink.line_to(p.x, p.y);
                    i += 2;
                } while (i < n);
                p.stack.clear();
                break;
            }
            case 6:
            case 7: {
                trace_operator(v == 6 ? "HORIZONTAL_LINE_TO" : "VERTICAL_LINE_TO", p);
                bool horizontal = v == 6;
                std::size_t i = 0;
                // Directions alternate with each operand: `10 20 30 hlineto` goes 10 right, 20 up
                // and 30 right.
                do {
                    if (horizontal) {
                        p.x += p.stack.at(i);
                    } else {
                        p.y += p.stack.at(i);
                    }
                    p.sink.line_to(p.x, p.y);
                    horizontal = !horizontal;
                } while (++i < n);
                p.stack.clear();
                break;
            }
            case 8: {
                trace_operator("CURVE_TO", p);
                std::size_t i = 0;
                do {
                    // Each curve moves the pen to its end, where the next one starts; 12 operands
                    // make two joined curves.
                    p.parse_curve_to(p.stack.at(i), p.stack.at(i + 1), p.stack.at(i + 2), p.stack.at(i + 3),
                                     p.stack.at(i + 4), p.stack.at(i + 5));
                    i += 6;
                } while (i < n);
                p.stack.clear();
                break;
            }
            case 9:
                trace_operator("CLOSE_PATH", p);
                // The pen stays at the last point drawn, so the next relative move counts from
                // there and not from the start of the contour.
                p.sink.close();
                break;
            case 10: {
                trace_operator("CALL_SUBR", p);
                if (p.stack.is_empty()) return fail(CharstringError::BadArgumentCount);
                if (depth >= MAX_NESTING) return fail(CharstringError::NestingLimit);
                // The number is used as it stands; the bias that Type 2 adds to subroutine numbers
                // does not exist in Type 1.
                const auto index = num::saturating_cast<std::uint32_t>(p.stack.pop());
                const auto it = run.params.subrs.find(index);
                if (it == run.params.subrs.end()) return fail(CharstringError::NoLocalSubroutines);
                if (auto r = _parse_char_string(run, it->second, depth + 1, p); !r) return r;
                // endchar ends the glyph, wherever it stands.
                if (run.endchar_seen) return {};
                break;
            }
            case 11:
                trace_operator("RETURN", p);
                // Ends this level only; the caller carries on after its `callsubr`.
                return {};
            case 12: {
                if (pos >= len) return fail(CharstringError::OutOfData);
                const std::uint8_t op = bytes[pos++];
                if (auto r = two_byte_operator(run, op, depth, p); !r) return r;
                // seac ends this level with the result of its components.
                if (op == 6) return {};
                break;
            }
            case 13:
                trace_operator("HSBW", p);
                if (run.width_mode && !run.width) run.width = p.stack.at(1);
                // Added, not assigned, so that an accent keeps the offset `seac` gave it. The
                // stored side bearing includes that offset too.
                p.x += p.stack.at(0);
                p.side_bearing_x = p.x;
                p.stack.clear();
                break;
            case 14:
                trace_operator("ENDCHAR", p);
                run.endchar_seen = true;
                return {};
            case 21:
                trace_operator("MOVE_TO", p);
                // In a flex both coordinates are already on the stack in the right order and
                // simply stay there.
                if (!p.flex) {
                    p.x += p.stack.at(0);
                    p.y += p.stack.at(1);
                    move(p);
                }
                break;
            case 22:
                trace_operator("HORIZONTAL_MOVE_TO", p);
                if (p.flex) {
                    // Supplies the missing dy above dx to complete the pair.
                    if (auto r = push(p, 0.0f); !r) return r;
                } else {
                    p.x += p.stack.at(0);
                    move(p);
                }
                break;
            case 30:
            case 31:
                trace_operator(v == 30 ? "VH_CURVE_TO" : "HV_CURVE_TO", p);
                if (auto r = alternating_curves(p, v == 30); !r) return r;
                break;
            default:
                // An unknown operator does not fail the glyph, and its operands stay on the stack.
                log::warn(TARGET, "unrecognized charstring op: {}", v);
                break;
        }
    }
    return {};
}

}  // namespace charstring

}  // namespace pdf_font::font::type1
