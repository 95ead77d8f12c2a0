#include "xfa_layout_engine/text.hpp"

#include "folivane_support/text.hpp"

namespace xfa_layout_engine::text {

namespace {

// The hard lines: every piece between line feeds, a last empty one after a final line feed.
template <class F>
void for_each_hard_line(std::string_view text, F&& f) {
    for (;;) {
        const std::size_t nl = text.find('\n');
        f(text.substr(0, nl));
        if (nl == std::string_view::npos) return;
        text.remove_prefix(nl + 1);
    }
}

// Whether the character at the front of `rest` is white space; its length in `length`.
bool white_space_at(std::string_view rest, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(rest.front());
    if (byte < 0x80) {
        length = 1;
        return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
    }
    std::string_view r = rest;
    const auto c = folivane_support::text::next_utf8(r);
    length = rest.size() - r.size();
    return c && folivane_support::text::is_white_space(*c);
}

// Takes the next word (run of non-white-space) off `rest`; empty at the end.
std::string_view next_word(std::string_view& rest) {
    std::size_t start = 0, length = 0;
    while (start < rest.size() && white_space_at(rest.substr(start), length)) start += length;
    std::size_t end = start;
    while (end < rest.size() && !white_space_at(rest.substr(end), length)) end += length;
    const std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
}

}  // namespace

std::pair<double, double> measure_text(std::string_view text, const FontMetrics& metrics) {
    if (text.empty()) return {0, 0};
    double width = 0;
    std::size_t lines = 0;
    for_each_hard_line(text, [&](std::string_view line) {
        ++lines;
        const double w = metrics.measure_width(line);
        if (w > width) width = w;
    });
    return {width, static_cast<double>(lines) * metrics.line_height()};
}

TextLayout wrap_text(std::string_view text, const FontMetrics& metrics, bool use_line_height, double max_width,
                     double indent, double line_height) {
    TextLayout layout;
    if (text.empty()) return layout;
    const double space = metrics.space_width();
    const auto emit = [&](std::string line, bool start, double w) {
        layout.lines.push_back(std::move(line));
        layout.paragraph_starts.push_back(start);
        if (w > layout.width) layout.width = w;
    };
    for_each_hard_line(text, [&](std::string_view hard) {
        std::string_view rest = hard;
        std::string_view word = next_word(rest);
        if (word.empty()) {
            layout.lines.emplace_back();
            layout.paragraph_starts.push_back(true);
            return;
        }
        std::string line;
        double line_width = 0;
        bool first = true;
        for (; !word.empty(); word = next_word(rest)) {
            const double available = first ? std::max(max_width - indent, 0.0) : max_width;
            const double w = metrics.measure_width(word);
            const double gap = line.empty() ? 0 : space;
            if (!line.empty() && line_width + gap + w > available) {
                const std::size_t capacity = line.capacity();
                emit(std::move(line), first, line_width);
                first = false;
                line = std::string();
                line.reserve(capacity);
                line.assign(word);
                line_width = w;
                continue;
            }
            if (!line.empty()) line += ' ';
            line += word;
            line_width += gap + w;
        }
        emit(std::move(line), first, line_width);
    });
    layout.height = static_cast<double>(layout.lines.size()) * (use_line_height ? line_height : metrics.line_height());
    return layout;
}

}  // namespace xfa_layout_engine::text
