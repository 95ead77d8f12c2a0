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

// The ASCII white space: blank, tab, line feed, vertical tab, form feed, carriage return.
bool ascii_blank(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// Whether the character at the front of `rest` is white space; its length in `length`.
bool white_space_at(std::string_view rest, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(rest.front());
    if (byte < 0x80) {
        length = 1;
        return ascii_blank(byte);
    }
    std::string_view r = rest;
    const auto c = folivane_support::text::next_utf8(r);
    length = rest.size() - r.size();
    return c && folivane_support::text::is_white_space(*c);
}

// Takes the next word (run of non-white-space) off `rest`; empty at the end.
// Asked for every word the layout wraps, so ASCII bytes, nearly all of a
// form's text, are told apart without decoding.
std::string_view next_word(std::string_view& rest) {
    const char* const data = rest.data();
    const std::size_t size = rest.size();
    std::size_t i = 0, length = 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte < 0x80) {
            if (!ascii_blank(byte)) break;
            ++i;
        } else {
            if (!white_space_at(rest.substr(i), length)) break;
            i += length;
        }
    }
    const std::size_t start = i;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte < 0x80) {
            if (ascii_blank(byte)) break;
            ++i;
        } else {
            if (white_space_at(rest.substr(i), length)) break;
            i += length;
        }
    }
    const std::string_view word = rest.substr(start, i - start);
    rest.remove_prefix(i);
    return word;
}

// The text of one line being filled: while its words stand in the source
// with one blank between them it is that stretch of the source, copied once
// when the line is done; otherwise it is built word by word.
class LineText {
public:
    bool empty() const { return begin_ == nullptr; }
    void add(std::string_view word) {
        if (begin_ == nullptr) {
            begin_ = word.data();
            end_ = word.data() + word.size();
            return;
        }
        if (!built_ && word.data() == end_ + 1 && *end_ == ' ') {
            end_ = word.data() + word.size();
            return;
        }
        if (!built_) {
            text_.assign(begin_, end_);
            built_ = true;
        }
        text_ += ' ';
        text_ += word;
    }
    std::string take() {
        std::string out = built_ ? std::move(text_) : std::string(begin_, end_);
        begin_ = end_ = nullptr;
        built_ = false;
        text_ = std::string();
        return out;
    }

private:
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
    bool built_ = false;
    std::string text_;
};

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
        LineText line;
        double line_width = 0;
        bool first = true;
        for (; !word.empty(); word = next_word(rest)) {
            const double available = first ? std::max(max_width - indent, 0.0) : max_width;
            const double w = metrics.measure_width(word);
            const double gap = line.empty() ? 0 : space;
            if (!line.empty() && line_width + gap + w > available) {
                emit(line.take(), first, line_width);
                first = false;
                line.add(word);
                line_width = w;
                continue;
            }
            line.add(word);
            line_width += gap + w;
        }
        emit(line.take(), first, line_width);
    });
    layout.height = static_cast<double>(layout.lines.size()) * (use_line_height ? line_height : metrics.line_height());
    return layout;
}

}  // namespace xfa_layout_engine::text
