#include "pdf_xlsx/table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"

namespace pdf_xlsx::table {

namespace {

// Blocks whose baselines differ by less than this share a line.
constexpr double LINE_TOLERANCE = 2.0;
// Left edges closer than this share a column; so do right edges, for the
// figures of a column set flush right (an amount's left edge moves with its
// number of digits).
constexpr double COLUMN_TOLERANCE = 5.0;

constexpr std::string_view CURRENCY_SIGNS[] = {"$", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xAC"};  // $ £ ¥ €

double block_x(const TextBlock& b) { return b.bbox[0]; }
double block_right(const TextBlock& b) { return b.bbox[2]; }
double block_y(const TextBlock& b) { return b.bbox[1]; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::size_t MAX_SIGNIFICANT_DIGITS = 15;

// The digits from the first non-zero one to the last, before any exponent.
std::size_t significant_digits(std::string_view s) {
    const std::size_t exponent = s.find_first_of("eE");
    if (exponent != std::string_view::npos) s = s.substr(0, exponent);
    std::size_t first = std::string_view::npos;
    std::size_t last = 0;
    std::size_t position = 0;
    for (const char c : s) {
        if (!is_digit(c)) continue;
        if (c != '0') {
            if (first == std::string_view::npos) first = position;
            last = position;
        }
        ++position;
    }
    return first == std::string_view::npos ? 0 : last - first + 1;
}

// A whole text in the decimal number grammar (one optional sign, digits with
// an optional fraction, an optional exponent), after the rules that keep
// amounts with a decimal comma and codes with leading zeros as text.
// Non-finite values (inf, nan, overflow) are no numbers.
std::optional<double> parse_number(std::string_view s) {
    // from_chars takes no "+": exactly one is accepted and dropped.
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('+') || s.starts_with('-')) return std::nullopt;
    }
    std::string without_commas;
    if (s.find(',') != std::string_view::npos) {
        // Thousands commas only: each followed by exactly three digits,
        // and all of them before the decimal point.
        const std::size_t dot = s.find('.');
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != ',') continue;
            if (dot != std::string_view::npos && i > dot) return std::nullopt;
            if (i + 3 >= s.size() || !is_digit(s[i + 1]) || !is_digit(s[i + 2]) || !is_digit(s[i + 3]))
                return std::nullopt;
            if (i + 4 < s.size() && is_digit(s[i + 4])) return std::nullopt;
        }
        for (const char c : s)
            if (c != ',') without_commas.push_back(c);
        s = without_commas;
    }
    // "007" and "01234" are codes; "0", "0.5" and "-0.25" are numbers.
    std::string_view digits = s;
    if (digits.starts_with('-')) digits.remove_prefix(1);
    if (digits.size() >= 2 && digits[0] == '0' && is_digit(digits[1])) return std::nullopt;
    // A spreadsheet keeps 15 significant digits of a number: a card, account
    // or order number of 16 and more would come back with its last digits
    // changed (4111111111111111 as 4111111111111110), so it stays text.
    if (significant_digits(digits) > MAX_SIGNIFICANT_DIGITS) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string without_currency(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool sign = false;
        for (const std::string_view c : CURRENCY_SIGNS) {
            if (text.substr(i).starts_with(c)) {
                i += c.size();
                sign = true;
                break;
            }
        }
        if (!sign) out.push_back(text[i++]);
    }
    return out;
}

bool is_blank(const TextBlock& b) { return folivane_support::text::trim_unicode_ws(b.text).empty(); }

// Whether the block's text reads as a number. Most texts are words: their
// first character already tells.
bool is_figure(const TextBlock& b) {
    const std::string_view text = folivane_support::text::trim_unicode_ws(b.text);
    if (text.empty()) return false;
    const auto c = static_cast<unsigned char>(text.front());
    // A digit, a sign, a parenthesis, a point, "$", or the first byte of "£", "¥" or "€".
    const bool may_be =
        is_digit(text.front()) || c == '+' || c == '-' || c == '(' || c == '.' || c == '$' || c == 0xC2 || c == 0xE2;
    return may_be && CellValue::from_text(text).kind == CellValue::Kind::Number;
}

// The column a block opens. Figures align with its right edge only when it
// is a cell among others: not a blank block (the space many producers set
// after each cell), nor the only text of its line (a running head or a
// justified line of text ends at the margin where a contents page sets its
// page numbers).
ColumnPosition position_of(const TextBlock& b, const Line& line) {
    const bool blank = is_blank(b);
    const auto with_text = std::ranges::count_if(line.blocks, [](const TextBlock& o) { return !is_blank(o); });
    return {block_x(b), blank || with_text < 2 ? std::numeric_limits<double>::quiet_NaN() : block_right(b), blank};
}

// The column of a block, among the positions (ascending): the first opened
// by a block with text whose left edge lies within the tolerance of the
// block's own; but for a figure, the first so opened that lies over it with
// its right edge within the tolerance of the figure's, when that edge lies
// nearer (figures are set flush right, their left edges moving with their
// digits; one set flush left keeps its column); else the first opened by a
// blank block whose left edge lies within it. A figure next to the space
// after another cell joins its own column, not the space's. Words keep to
// their left edges (the lines of justified text all end at one margin), but
// a word whose left edge meets no column and whose right edge meets a
// column of figures is one of its cells ("n.a." among amounts).
std::optional<std::size_t> column_of(std::span<const ColumnPosition> columns, const TextBlock& block) {
    const auto first = [&](auto&& matches) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (matches(columns[i])) return i;
        return std::nullopt;
    };
    const auto near = [](double a, double b) { return std::abs(a - b) < COLUMN_TOLERANCE; };
    const double x = block_x(block), right = block_right(block);
    // Ending near the block's right edge and lying over it: a subscript
    // just after a letter ends near the letter too.
    const auto flush_with = [&](const ColumnPosition& p) { return near(p.right, right) && x < p.right && p.x < right; };
    const auto left = first([&](const ColumnPosition& p) { return !p.blank && near(p.x, x); });
    if (is_figure(block)) {
        const auto flush = first(flush_with);
        if (flush && (!left || std::abs(columns[*flush].right - right) < std::abs(columns[*left].x - x))) return flush;
    }
    if (left) return left;
    if (!is_blank(block))
        if (auto c = first([&](const ColumnPosition& p) { return p.figures && flush_with(p); })) return c;
    return first([&](const ColumnPosition& p) { return p.blank && near(p.x, x); });
}

}  // namespace

CellValue CellValue::from_text(std::string_view text) {
    using folivane_support::text::trim_unicode_ws;
    const std::string_view trimmed = trim_unicode_ws(text);
    if (trimmed.empty()) return empty();
    const std::string cleaned_text = without_currency(trimmed);
    const std::string_view cleaned = trim_unicode_ws(cleaned_text);
    if (cleaned.ends_with('%')) {
        if (const auto v = parse_number(trim_unicode_ws(cleaned.substr(0, cleaned.size() - 1))))
            return of_number(*v / 100.0);
    }
    if (cleaned.size() >= 2 && cleaned.starts_with('(') && cleaned.ends_with(')')) {
        if (const auto v = parse_number(cleaned.substr(1, cleaned.size() - 2))) return of_number(-*v);
    }
    if (const auto v = parse_number(cleaned)) return of_number(*v);
    return of_text(std::string(trimmed));
}

std::vector<CellValue> map_line_to_cells(const Line& line, std::span<const ColumnPosition> columns) {
    std::vector<CellValue> cells(columns.size());
    if (cells.empty()) return cells;
    for (const TextBlock& block : line.blocks) {
        CellValue& cell = cells[column_of(columns, block).value_or(0)];
        // A bullet in a symbolic Symbol reads as a private-use character,
        // which the sheet's face draws as a box.
        const std::string text = folivane_extract::text::read_symbol_codes(block);
        // Text joins text; a number already in the cell is replaced.
        cell = CellValue::from_text(cell.kind == CellValue::Kind::Text ? cell.text + " " + text : text);
    }
    return cells;
}

std::vector<DetectedTable> detect_tables(std::span<const TextBlock> blocks, std::uint32_t page) {
    std::vector<const TextBlock*> kept;
    for (const TextBlock& b : blocks)
        if (!b.text.empty()) kept.push_back(&b);
    if (kept.empty()) return {};
    // Top of the page first; a NaN baseline compares as equal to every other.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TextBlock* a, const TextBlock* b) { return block_y(*a) > block_y(*b); });

    std::vector<Line> lines;
    for (const TextBlock* b : kept) {
        const auto joins = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
            return std::abs(line.y - block_y(*b)) < LINE_TOLERANCE;
        });
        if (joins != lines.end()) {
            joins->blocks.push_back(*b);
        } else {
            lines.push_back(Line{{*b}, block_y(*b)});
        }
    }
    for (Line& line : lines)
        std::stable_sort(line.blocks.begin(), line.blocks.end(),
                         [](const TextBlock& a, const TextBlock& b) { return block_x(a) < block_x(b); });

    std::vector<ColumnPosition> columns;
    for (const Line& line : lines)
        for (const TextBlock& b : line.blocks) {
            auto c = column_of(columns, b);
            if (!c) {
                c = columns.size();
                columns.push_back(position_of(b, line));
            }
            if (is_figure(b)) columns[*c].figures = true;
        }
    std::stable_sort(columns.begin(), columns.end(),
                     [](const ColumnPosition& a, const ColumnPosition& b) { return a.x < b.x; });
    if (columns.size() < 2) return {};

    const auto tabular = [&](const Line& line) {
        std::vector<std::size_t> hits;
        for (const TextBlock& b : line.blocks)
            if (const auto c = column_of(columns, b); c && std::find(hits.begin(), hits.end(), *c) == hits.end())
                hits.push_back(*c);
        return hits.size() >= 2;
    };

    std::vector<DetectedTable> tables;
    std::vector<const Line*> run;
    const auto close_run = [&] {
        if (run.size() >= 2) {
            DetectedTable t;
            t.column_count = columns.size();
            t.page = page;
            for (const Line* line : run) t.rows.push_back(map_line_to_cells(*line, columns));
            tables.push_back(std::move(t));
        }
        run.clear();
    };
    for (const Line& line : lines) {
        if (tabular(line))
            run.push_back(&line);
        else
            close_run();
    }
    close_run();
    return tables;
}

}  // namespace pdf_xlsx::table
