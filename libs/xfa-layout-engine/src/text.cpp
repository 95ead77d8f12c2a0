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
constexpr bool ascii_blank(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// What a byte can be at the start of a character: an ASCII letter of a
// word, ASCII white space, or the lead of a longer character (decoded to
// tell). One look-up per byte instead of a test for each class.
enum class ByteKind : std::uint8_t { Letter, Blank, Other };
constexpr std::array<ByteKind, 256> byte_kinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (unsigned byte = 0; byte < 256; ++byte)
        kinds[byte] = byte >= 0x80                                    ? ByteKind::Other
                      : ascii_blank(static_cast<unsigned char>(byte)) ? ByteKind::Blank
                                                                      : ByteKind::Letter;
    return kinds;
}();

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

// A word and its width on the line.
struct Word {
    std::string_view text;
    double width = 0;
};

// Takes the next word (run of non-white-space) off `rest`, with its width;
// empty at the end. Asked for every word the layout wraps, so ASCII bytes,
// nearly all of a form's text, are told apart without decoding, and with a
// built-in table their widths are summed while the word is scanned.
Word next_word(std::string_view& rest, const FontMetrics& metrics, const std::array<std::uint16_t, 128>* table) {
    const char* const data = rest.data();
    const std::size_t size = rest.size();
    std::size_t i = 0, length = 0;
    while (i < size) {
        const ByteKind kind = byte_kinds[static_cast<unsigned char>(data[i])];
        if (kind == ByteKind::Blank) {
            ++i;
        } else if (kind == ByteKind::Letter || !white_space_at(rest.substr(i), length)) {
            break;
        } else {
            i += length;
        }
    }
    const std::size_t start = i;
    std::uint64_t total = 0;
    bool ascii = true;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(data[i]);
        const ByteKind kind = byte_kinds[byte];
        if (kind == ByteKind::Letter) {
            if (table) total += (*table)[byte];
            ++i;
        } else if (kind == ByteKind::Blank || white_space_at(rest.substr(i), length)) {
            break;
        } else {
            ascii = false;
            i += length;
        }
    }
    Word word{rest.substr(start, i - start)};
    rest.remove_prefix(i);
    word.width = table && ascii ? static_cast<double>(total) / 1000.0 * metrics.size : metrics.measure_width(word.text);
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
    // The room the first line takes anyway, made here so that each line
    // goes in by the plain append, not by the growing path (for the flags
    // that path is several times the cost of the append).
    layout.lines.reserve(1);
    layout.paragraph_starts.reserve(1);
    const double space = metrics.space_width();
    const auto* const table = metrics.builtin_widths();
    const auto emit = [&](std::string line, bool start, double w) {
        layout.lines.push_back(std::move(line));
        layout.paragraph_starts.push_back(start);
        if (w > layout.width) layout.width = w;
    };
    for_each_hard_line(text, [&](std::string_view hard) {
        std::string_view rest = hard;
        Word word = next_word(rest, metrics, table);
        if (word.text.empty()) {
            layout.lines.emplace_back();
            layout.paragraph_starts.push_back(true);
            return;
        }
        LineText line;
        double line_width = 0;
        bool first = true;
        for (; !word.text.empty(); word = next_word(rest, metrics, table)) {
            const double available = first ? std::max(max_width - indent, 0.0) : max_width;
            const double w = word.width;
            const double gap = line.empty() ? 0 : space;
            if (!line.empty() && line_width + gap + w > available) {
                emit(line.take(), first, line_width);
                first = false;
                line.add(word.text);
                line_width = w;
                continue;
            }
            line.add(word.text);
            line_width += gap + w;
        }
        emit(line.take(), first, line_width);
    });
    layout.height = static_cast<double>(layout.lines.size()) * (use_line_height ? line_height : metrics.line_height());
    return layout;
}

}  // namespace xfa_layout_engine::text
