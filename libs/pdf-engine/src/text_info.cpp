#include "pdf_engine/text_info.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/char_props.hpp"

namespace pdf_engine::text_info {
namespace {

// The most a number takes: a sign, 17 digits, a point, up to 16 zeros
// before the digits ("0.00001…" is never longer than 23 characters by the
// layout's limits) or an exponent of four characters.
constexpr std::size_t NUMBER_SPACE = 48;

char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// A literal: its length is known where it is written.
template <std::size_t N>
char* put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + (N - 1);
}

// Writes a finite value at p in the layout of the Ryū printer: plain
// decimals while the decimal point lies within `max_int_digits` digits (whole
// numbers keep ".0"), leading zeros for small values down to `min_kk`, and
// exponent form ("1e16", "1.5e-7") beyond. Returns the end. A page's span list
// writes tens of thousands of numbers, so the digits are laid out in place
// from `to_chars`' shortest scientific form, without a string per number.
template <class F>
char* put_shortest(char* p, F v, int max_int_digits, int min_kk) {
    if (v == F(0)) return put(p, std::signbit(v) ? "-0.0" : "0.0");
    if (std::signbit(v)) {
        *p++ = '-';
        v = -v;
    }
    // sci is "d[.ddd]e±XX": the shortest digits that read back to v.
    char sci[40];
    const char* const end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    const char* e_at = end - 1;
    while (*e_at != 'e') --e_at;
    int exp10 = 0;
    for (const char* q = e_at + 2; q < end; ++q) exp10 = exp10 * 10 + (*q - '0');
    if (e_at[1] == '-') exp10 = -exp10;
    // The digits are sci[0] and then [rest, e_at).
    const char lead = sci[0];
    const char* const rest = e_at > sci + 1 ? sci + 2 : e_at;
    const int length = 1 + static_cast<int>(e_at - rest);
    const int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
    const auto digits_after = [&](char* at, int skip) {
        // The digits from the (skip)th on; skip >= 1.
        const auto n = static_cast<std::size_t>(e_at - (rest + skip - 1));
        std::memcpy(at, rest + skip - 1, n);
        return at + n;
    };
    if (kk - length >= 0 && kk <= max_int_digits) {
        *p++ = lead;
        p = digits_after(p, 1);
        std::memset(p, '0', static_cast<std::size_t>(kk - length));
        p += kk - length;
        return put(p, ".0");
    }
    if (kk > 0 && kk <= max_int_digits) {
        *p++ = lead;
        const auto before = static_cast<std::size_t>(kk - 1);
        std::memcpy(p, rest, before);
        p += before;
        *p++ = '.';
        return digits_after(p, kk);
    }
    if (kk > min_kk && kk <= 0) {
        p = put(p, "0.");
        std::memset(p, '0', static_cast<std::size_t>(-kk));
        p += -kk;
        *p++ = lead;
        return digits_after(p, 1);
    }
    *p++ = lead;
    if (length > 1) {
        *p++ = '.';
        p = digits_after(p, 1);
    }
    *p++ = 'e';
    return std::to_chars(p, p + 8, kk - 1).ptr;
}

char* put_number(char* p, double v) { return std::isfinite(v) ? put_shortest(p, v, 16, -5) : put(p, "null"); }
char* put_number(char* p, float v) { return std::isfinite(v) ? put_shortest(p, v, 13, -6) : put(p, "null"); }

char* put_bool(char* p, bool b) { return b ? put(p, "true") : put(p, "false"); }

// A JSON array of numbers.
template <class F, std::size_t N>
char* put_array(char* p, const std::array<F, N>& a) {
    *p++ = '[';
    for (std::size_t i = 0; i < N; ++i) {
        if (i) *p++ = ',';
        p = put_number(p, a[i]);
    }
    *p++ = ']';
    return p;
}

template <class F, std::size_t N>
constexpr std::size_t array_space(const std::array<F, N>&) {
    return N * (NUMBER_SPACE + 1) + 2;
}

// Appends what `write` puts at p, at most `space` bytes, in place at the
// string's end: the numbers and keys of a span go out without a copy or a
// capacity check each.
template <class Write>
void append_with(std::string& out, std::size_t space, Write write) {
    const std::size_t at = out.size();
    out.resize_and_overwrite(
        at + space, [&](char* base, std::size_t) { return static_cast<std::size_t>(write(base + at) - base); });
}

}  // namespace

void write_json_number(std::string& out, double v) {
    char buf[NUMBER_SPACE];
    out.append(buf, static_cast<std::size_t>(put_number(buf, v) - buf));
}

void write_json_number(std::string& out, float v) {
    char buf[NUMBER_SPACE];
    out.append(buf, static_cast<std::size_t>(put_number(buf, v) - buf));
}

void write_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        // Plain printable ASCII, most of any text, goes out a run at a time.
        std::size_t run = pos;
        while (run < text.size()) {
            const auto b = static_cast<unsigned char>(text[run]);
            if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
            ++run;
        }
        if (run > pos) {
            out.append(text, pos, run - pos);
            pos = run;
            continue;
        }
        const auto d = pdf_engine::text::chars::decode_at(text, pos);
        const char32_t c = d.c;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0xF];
                } else if (c < 0x80) {
                    out += static_cast<char>(c);
                } else {
                    pdf_engine::text::chars::append(out, c);
                }
        }
        pos += d.len;
    }
    out += '"';
}

std::string_view width_source_name(WidthSource source) {
    return source == WidthSource::Estimate ? "Estimate" : "Metric";
}

TextSpanInfo TextSpanInfo::from(TextSpan span) {
    TextSpanInfo info;
    const std::size_t n = pdf_engine::text::span_char_count(span);
    info.width = span.width > 0.0 ? span.width : 0.5 * span.font_size * static_cast<double>(n);
    info.x = span.x;
    info.y = span.y;
    info.height = span.font_size;
    info.font_size = span.font_size;
    info.text = std::move(span.text);
    info.font_name = std::move(span.font_name);
    info.is_bold = span.is_bold;
    info.is_italic = span.is_italic;
    if (span.color) {
        const auto& c = *span.color;
        info.color = std::array<float, 3>{static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
                                          static_cast<float>(c[2]) / 255.0f};
    }
    info.width_source = span.width_source;
    info.char_bounds = std::move(span.char_bounds);
    info.transform = span.transform;
    info.font_weight = span.font_weight;
    info.is_serif = span.is_serif;
    info.is_monospace = span.is_monospace;
    info.render_mode = span.render_mode;
    info.font_metrics = span.font_metrics;
    return info;
}

void write_json(std::string& out, const FontMetrics& m) {
    out += "{\"ascent\":";
    write_json_number(out, m.ascent);
    out += ",\"descent\":";
    write_json_number(out, m.descent);
    if (m.cap_height) {
        out += ",\"capHeight\":";
        write_json_number(out, *m.cap_height);
    }
    if (m.x_height) {
        out += ",\"xHeight\":";
        write_json_number(out, *m.x_height);
    }
    out += '}';
}

void write_json(std::string& out, const TextSpanInfo& s) {
    out += "{\"text\":";
    write_json_string(out, s.text);
    append_with(out, 5 * (NUMBER_SPACE + 16), [&](char* p) {
        p = put(p, ",\"x\":");
        p = put_number(p, s.x);
        p = put(p, ",\"y\":");
        p = put_number(p, s.y);
        p = put(p, ",\"width\":");
        p = put_number(p, s.width);
        p = put(p, ",\"height\":");
        p = put_number(p, s.height);
        p = put(p, ",\"font_size\":");
        return put_number(p, s.font_size);
    });
    if (s.font_name) {
        out += ",\"fontName\":";
        write_json_string(out, *s.font_name);
    }
    append_with(out, 64 + 3 * (NUMBER_SPACE + 1) + 32, [&](char* p) {
        p = put(p, ",\"isBold\":");
        p = put_bool(p, s.is_bold);
        p = put(p, ",\"isItalic\":");
        p = put_bool(p, s.is_italic);
        if (s.color) {
            p = put(p, ",\"color\":");
            p = put_array(p, *s.color);
        }
        p = put(p, ",\"widthSource\":\"");
        p = put(p, width_source_name(s.width_source));
        *p++ = '"';
        return p;
    });
    if (!s.char_bounds.empty()) {
        const std::size_t box_space = array_space(s.char_bounds.front()) + 1;
        append_with(out, 16 + s.char_bounds.size() * box_space, [&](char* p) {
            p = put(p, ",\"charBounds\":[");
            for (std::size_t i = 0; i < s.char_bounds.size(); ++i) {
                if (i) *p++ = ',';
                p = put_array(p, s.char_bounds[i]);
            }
            *p++ = ']';
            return p;
        });
    }
    append_with(out, 160 + (s.transform ? array_space(*s.transform) : 0), [&](char* p) {
        if (s.transform) {
            p = put(p, ",\"transform\":");
            p = put_array(p, *s.transform);
        }
        if (s.font_weight) {
            p = put(p, ",\"fontWeight\":");
            p = std::to_chars(p, p + 8, *s.font_weight).ptr;
        }
        if (s.is_serif) {
            p = put(p, ",\"isSerif\":");
            p = put_bool(p, *s.is_serif);
        }
        if (s.is_monospace) {
            p = put(p, ",\"isMonospace\":");
            p = put_bool(p, *s.is_monospace);
        }
        if (s.render_mode) {
            p = put(p, ",\"renderMode\":");
            p = std::to_chars(p, p + 8, static_cast<unsigned>(*s.render_mode)).ptr;
        }
        return p;
    });
    if (s.font_metrics) {
        out += ",\"fontMetrics\":";
        write_json(out, *s.font_metrics);
    }
    out += '}';
}

std::string to_json(const TextSpanInfo& info) {
    std::string out;
    write_json(out, info);
    return out;
}

std::string to_json(std::span<const TextSpanInfo> infos) {
    // One reservation for the whole list: about 300 bytes of keys and numbers
    // per span and 80 per character box.
    std::size_t estimate = 2;
    for (const auto& info : infos) estimate += 320 + info.text.size() + 80 * info.char_bounds.size();
    std::string out;
    out.reserve(estimate);
    out += '[';
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (i) out += ',';
        write_json(out, infos[i]);
    }
    out += ']';
    return out;
}

}  // namespace pdf_engine::text_info
