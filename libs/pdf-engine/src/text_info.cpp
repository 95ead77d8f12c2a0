#include "pdf_engine/text_info.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "text/char_props.hpp"

namespace pdf_engine::text_info {
namespace {

// Writes a finite, non-zero magnitude in the layout of the Ryū printer: plain
// decimals while the decimal point lies within `max_int_digits` digits (whole
// numbers keep ".0"), leading zeros for small values down to `min_kk`, and
// exponent form ("1e16", "1.5e-7") beyond.
template <class F>
void write_shortest(std::string& out, F v, int max_int_digits, int min_kk) {
    if (v == F(0)) {
        out += std::signbit(v) ? "-0.0" : "0.0";
        return;
    }
    if (std::signbit(v)) {
        out += '-';
        v = -v;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // buf is "d[.ddd]e±XX": the shortest digits that read back to v. Read in
    // place: a page's span list writes tens of thousands of numbers.
    const char* const end = r.ptr;
    const char* e_at = buf;
    while (e_at < end && *e_at != 'e') ++e_at;
    char digits[32];
    int length = 0;
    for (const char* p = buf; p < e_at; ++p)
        if (*p != '.') digits[length++] = *p;
    int exp10 = 0;
    std::from_chars(e_at + (e_at[1] == '+' ? 2 : 1), end, exp10);
    const std::string_view all(digits, static_cast<std::size_t>(length));
    const int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
    const int k = kk - length;
    if (k >= 0 && kk <= max_int_digits) {
        out += all;
        out.append(static_cast<std::size_t>(kk - length), '0');
        out += ".0";
    } else if (kk > 0 && kk <= max_int_digits) {
        out += all.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += all.substr(static_cast<std::size_t>(kk));
    } else if (kk > min_kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += all;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += all.substr(1);
        }
        out += 'e';
        char ebuf[8];
        const auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, kk - 1);
        out.append(ebuf, er.ptr);
    }
}

void write_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

void write_key(std::string& out, std::string_view key) {
    out += ',';
    out += '"';
    out += key;
    out += "\":";
}

template <std::size_t N>
void write_array(std::string& out, const std::array<double, N>& a) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
        if (i) out += ',';
        write_json_number(out, a[i]);
    }
    out += ']';
}

}  // namespace

void write_json_number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    write_shortest(out, v, 16, -5);
}

void write_json_number(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    write_shortest(out, v, 13, -6);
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
    write_key(out, "x");
    write_json_number(out, s.x);
    write_key(out, "y");
    write_json_number(out, s.y);
    write_key(out, "width");
    write_json_number(out, s.width);
    write_key(out, "height");
    write_json_number(out, s.height);
    write_key(out, "font_size");
    write_json_number(out, s.font_size);
    if (s.font_name) {
        write_key(out, "fontName");
        write_json_string(out, *s.font_name);
    }
    write_key(out, "isBold");
    write_bool(out, s.is_bold);
    write_key(out, "isItalic");
    write_bool(out, s.is_italic);
    if (s.color) {
        write_key(out, "color");
        out += '[';
        for (std::size_t i = 0; i < 3; ++i) {
            if (i) out += ',';
            write_json_number(out, (*s.color)[i]);
        }
        out += ']';
    }
    write_key(out, "widthSource");
    out += '"';
    out += width_source_name(s.width_source);
    out += '"';
    if (!s.char_bounds.empty()) {
        write_key(out, "charBounds");
        out += '[';
        for (std::size_t i = 0; i < s.char_bounds.size(); ++i) {
            if (i) out += ',';
            write_array(out, s.char_bounds[i]);
        }
        out += ']';
    }
    if (s.transform) {
        write_key(out, "transform");
        write_array(out, *s.transform);
    }
    if (s.font_weight) {
        write_key(out, "fontWeight");
        out += std::to_string(*s.font_weight);
    }
    if (s.is_serif) {
        write_key(out, "isSerif");
        write_bool(out, *s.is_serif);
    }
    if (s.is_monospace) {
        write_key(out, "isMonospace");
        write_bool(out, *s.is_monospace);
    }
    if (s.render_mode) {
        write_key(out, "renderMode");
        out += std::to_string(*s.render_mode);
    }
    if (s.font_metrics) {
        write_key(out, "fontMetrics");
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
