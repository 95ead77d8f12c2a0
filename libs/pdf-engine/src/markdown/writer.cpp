// The Markdown writer: one pass over the finished blocks of a structured
// extraction, writing each block in the form of its kind, with page notes
// between pages, nested lists, fenced code, paragraphs joined across page
// breaks and tables gathered over the pages they run across.
#include <fmt/format.h>
#include <algorithm>

#include "pdf_engine/markdown.hpp"
#include "pdf_engine/text/block_lines.hpp"
#include "pdf_engine/text/block_text.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::markdown {

namespace chars = pdf_engine::text::chars;
using namespace pdf_engine::blocks;

namespace {

bool is_ascii_punct(char32_t c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

bool is_figure_block(const Block& b) { return std::holds_alternative<Other>(b.kind) && b.spans.empty(); }

bool same_or_later_cell(const Block& before, const Block& after) {
    const auto* a = std::get_if<TableCell>(&before.kind);
    const auto* b = std::get_if<TableCell>(&after.kind);
    return a && b && std::pair(b->row, b->col) > std::pair(a->row, a->col);
}

// The end of the table run that starts at `i`: cells of one page in rising
// (row, col) order, going on over a page whose first cell continues it.
std::size_t table_run_end(std::span<const Block> blocks, std::size_t i) {
    std::size_t j = i + 1;
    for (;;) {
        while (j < blocks.size() && blocks[j].page == blocks[j - 1].page &&
               same_or_later_cell(blocks[j - 1], blocks[j]))
            ++j;
        if (j < blocks.size() && std::holds_alternative<TableCell>(blocks[j].kind) && blocks[j].continues_previous &&
            blocks[j].page != blocks[j - 1].page) {
            ++j;
            continue;
        }
        return j;
    }
}

// A heading's text as the body writes it but for the faces: the heading is
// already set apart, while a footnote mark or an index keeps its raised or
// lowered form.
std::string heading_text(const Block& b, std::string_view t) {
    auto rich = rich_marks(b, t, false);
    std::erase_if(rich.marks,
                  [](const Mark& m) { return m.style != Style::Superscript && m.style != Style::Subscript; });
    return emit_rich(t, rich.marks, {});
}

bool all_text_spans_monospaced(const Block& b) {
    bool any = false;
    for (const auto& s : b.spans) {
        if (chars::trim(s.text).empty()) continue;
        if (s.is_monospace != true) return false;
        any = true;
    }
    return any;
}

struct Writer {
    explicit Writer(const MarkdownOptions& o) : options(o) {}
    const MarkdownOptions& options;
    bool code_flag = false;
    std::string out;
    std::vector<ListLevel> list_stack;
    std::optional<std::size_t> last_page;
    std::vector<std::size_t> figures_on_page;
    bool after_paragraph = false;

    void separator(bool list_item) {
        if (out.empty()) return;
        out += (list_item && !list_stack.empty()) ? "\n" : "\n\n";
    }

    void write_table(std::span<const Block> run) {
        std::string rendering = table(run, options.table_style);
        if (rendering.empty()) return;
        note_page(out, list_stack, last_page, run.front().page, options.no_page_notes);
        list_stack.clear();
        if (!out.empty()) out += "\n\n";
        while (!rendering.empty() && rendering.back() == '\n') rendering.pop_back();
        out += rendering;
        after_paragraph = false;
    }

    void write_figure(const Block& b) {
        if (figures_on_page.size() <= b.page) figures_on_page.resize(b.page + 1, 0);
        const std::size_t n = ++figures_on_page[b.page];
        std::string reference(chars::trim(b.text));
        if (reference.empty()) reference = fmt::format("figure-{:04}-{:02}.png", b.page + 1, n);
        note_page(out, list_stack, last_page, b.page, options.no_page_notes);
        if (!out.empty()) out += "\n\n";
        list_stack.clear();
        out += "![](";
        out += reference;
        out += ')';
        after_paragraph = false;
    }

    bool fenced(const Block& b, std::string_view t, std::vector<std::string>& lines) const {
        if (!code_flag || !std::holds_alternative<Paragraph>(b.kind) || has_rtl_script(t) || mostly_digits(t) ||
            !all_text_spans_monospaced(b))
            return false;
        lines = fenced_lines(b);
        return lines.size() >= 2;
    }

    void write_block(const Block& b) {
        const std::string_view t = chars::trim(b.text);
        if (t.empty()) return;
        std::vector<std::string> lines;
        const bool fence = fenced(b, t, lines);
        if (after_paragraph && b.continues_previous && !fence && !out.empty() && !is_page_furniture(b.kind)) {
            const auto rich = rich_marks(b, t, options.detect_code);
            const std::string e = emit_rich(t, rich.marks, rich.code);
            if (text::is_hyphen_wrap_candidate(out, t)) {
                out.resize(chars::last_of(out).pos);
            } else {
                out += ' ';
            }
            out += e;
            after_paragraph = true;
            return;
        }
        note_page(out, list_stack, last_page, b.page, options.no_page_notes);
        const auto* item = std::get_if<ListItem>(&b.kind);
        separator(item != nullptr);
        after_paragraph = false;
        if (const auto* h = std::get_if<Heading>(&b.kind)) {
            out.append(std::clamp<std::size_t>(h->level, 1, 6), '#');
            out += ' ';
            out += heading_text(b, t);
            list_stack.clear();
        } else if (item) {
            list_stack.resize(std::min<std::size_t>(list_stack.size(), item->level));
            const std::size_t indent =
                list_stack.empty() ? 0 : list_stack.back().indent + list_stack.back().marker_width;
            const std::string marker = item->number ? fmt::format("{}. ", *item->number) : std::string("- ");
            out.append(indent, ' ');
            out += marker;
            out += body_of(b, t, options.detect_code);
            list_stack.push_back({indent, chars::count(marker)});
        } else if (std::holds_alternative<Caption>(b.kind)) {
            out += '*';
            out += chars::trim(body_of(b, t, options.detect_code));
            out += '*';
            list_stack.clear();
        } else if (fence) {
            std::size_t longest = 0;
            for (const auto& line : lines) longest = std::max(longest, longest_backtick_run(line));
            const std::string fence_text(std::max<std::size_t>(3, longest + 1), '`');
            out += fence_text;
            out += '\n';
            for (std::size_t k = 0; k < lines.size(); ++k) {
                if (k) out += '\n';
                out += lines[k];
            }
            out += '\n';
            out += fence_text;
            list_stack.clear();
        } else {
            out += body_of(b, t, options.detect_code);
            list_stack.clear();
            after_paragraph = std::holds_alternative<Paragraph>(b.kind);
        }
    }
};

}  // namespace

MarkdownOptions options_from(const ExtractOptions& options) {
    MarkdownOptions m;
    m.include_headers = options.markdown_page_headers;
    m.include_footers = options.markdown_page_footers;
    // The page-notes field is handed on as it stands, as the writer's
    // switch that suppresses the notes: left false, the notes are written.
    m.no_page_notes = options.markdown_page_notes;
    m.detect_code = options.markdown_styles;
    m.images = options.images == 1;
    m.table_style = options.markdown_tables ? TableStyle::Pipe : TableStyle::Auto;
    return m;
}

std::string render_markdown(std::span<const Block> blocks, const MarkdownOptions& options) {
    Writer w(options);
    if (options.detect_code) {
        w.code_flag = std::any_of(blocks.begin(), blocks.end(), [](const Block& b) {
            return std::any_of(b.spans.begin(), b.spans.end(),
                               [](const text::TextSpan& s) { return s.is_monospace != true; });
        });
    }
    for (std::size_t i = 0; i < blocks.size();) {
        const Block& b = blocks[i];
        if (std::holds_alternative<TableCell>(b.kind)) {
            const std::size_t j = table_run_end(blocks, i);
            w.write_table(blocks.subspan(i, j - i));
            i = j;
            continue;
        }
        ++i;
        if (std::holds_alternative<Header>(b.kind) && !options.include_headers) continue;
        if (std::holds_alternative<Footer>(b.kind) && !options.include_footers) continue;
        if (is_figure_block(b)) {
            if (options.images) w.write_figure(b);
            continue;
        }
        w.write_block(b);
    }
    if (!w.out.empty()) w.out += '\n';
    return std::move(w.out);
}

void note_page(std::string& out, std::vector<ListLevel>& list_stack, std::optional<std::size_t>& last_page,
               std::size_t page, bool no_page_notes) {
    if (last_page == page) return;
    if (!last_page) {
        last_page = page;
        return;
    }
    if (!out.empty() && !no_page_notes) {
        // Counted from 0, as the blocks store it: the note before the
        // document's second page reads "page 1".
        out += fmt::format("\n\n<!-- page {} -->", page);
        list_stack.clear();
    }
    last_page = page;
}

std::vector<std::string> fenced_lines(const Block& block) {
    std::vector<std::string> lines;
    for (const auto& line : text::lines_of_block(block)) {
        std::string s = text::line_text(block, line);
        s.resize(chars::trim_end(s).size());
        if (!s.empty()) lines.push_back(std::move(s));
    }
    return lines;
}

std::string body_of(const Block& block, std::string_view t, bool detect_code) {
    const auto rich = rich_marks(block, t, detect_code);
    std::string e = emit_rich(t, rich.marks, rich.code);
    if (!rich.code.empty() && rich.code.front().start == 0) return e;
    if (escape_leading_marker(t) != t) return escape_leading_marker(escape_raw_html(t));
    return escape_leading_marker(e);
}

bool opens_a_marker(std::string_view s, char c) {
    if (s.empty() || s.front() != c) return false;
    if (c == '#') {
        std::size_t n = 0;
        while (n < s.size() && n < 6 && s[n] == '#') ++n;
        return n == s.size() || s[n] == ' ' || s[n] == '\t';
    }
    if (s.size() == 1 || s[1] == ' ' || s[1] == '\t') return true;
    if (c != '*' && c != '-') return false;
    std::size_t visible = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto d = chars::decode_at(s, i);
        if (chars::is_whitespace(d.c)) {
            i += d.len;
            continue;
        }
        if (d.c != static_cast<char32_t>(c)) return false;
        ++visible;
        i += d.len;
    }
    return visible >= 3;
}

std::string escape_leading_marker(std::string_view s) {
    const std::string_view b = chars::trim_start(s);
    const std::string_view w = s.substr(0, s.size() - b.size());
    if (b.empty()) return std::string(w);
    const auto escaped = [&] { return std::string(w) + "\\" + std::string(b); };
    if (b.starts_with("```") || b.starts_with("~~~")) return escaped();
    const char c = b.front();
    switch (c) {
        case '#':
        case '-':
        case '*':
            return opens_a_marker(b, c) ? escaped() : std::string(s);
        case '+':
            return (b.size() == 1 || b[1] == ' ' || b[1] == '\t') ? escaped() : std::string(s);
        case '<':
        case '>':
        case '`':
        case '|':
        case '~':
            return escaped();
        default:
            break;
    }
    if (c >= '0' && c <= '9') {
        std::size_t n = 0;
        while (n < b.size() && b[n] >= '0' && b[n] <= '9') ++n;
        if (n <= 9 && n < b.size() && (b[n] == '.' || b[n] == ')') && opens_a_marker(b.substr(n), b[n]))
            return std::string(w) + std::string(b.substr(0, n)) + "\\" + std::string(b.substr(n));
    }
    return std::string(s);
}

bool mostly_digits(std::string_view text) {
    std::size_t visible = 0, digits = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = chars::decode_at(text, i);
        i += d.len;
        if (chars::is_whitespace(d.c)) continue;
        ++visible;
        if ((d.c >= '0' && d.c <= '9') || is_ascii_punct(d.c)) ++digits;
    }
    return visible > 0 && 2 * digits > visible;
}

void append_escaped_raw_html(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<' && i + 1 < text.size()) {
            const char n = text[i + 1];
            if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || n == '/' || n == '!' || n == '?') out += '\\';
        }
        out += c;
    }
}

std::string escape_raw_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped_raw_html(out, text);
    return out;
}

}  // namespace pdf_engine::markdown
