#include "learned/parts.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "learned/markers.hpp"
#include "learned/support.hpp"
#include "pdf_engine/text/block_text.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned {

std::vector<features::PageWord> words_of_block(std::span<const text::TextSpan> spans) {
    std::vector<features::PageWord> out;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const auto& span = spans[k];
        for (auto& w : features::words_of(span)) {
            // The name is the span's own, shared by its copies and kept
            // where the span moves.
            features::PageWord p{
                .text = std::move(w.text),
                .font = span.font_name ? std::optional<std::string_view>(*span.font_name) : std::nullopt,
                .bbox = w.bbox,
                .block = 0,
                .span = k,
                .size = span.font_size,
                .color = std::nullopt,
                .bold = span.is_bold,
                .italic = span.is_italic};
            if (span.color) p.color = std::array<std::uint8_t, 3>{(*span.color)[0], (*span.color)[1], (*span.color)[2]};
            out.push_back(std::move(p));
        }
    }
    return out;
}

lines::BlockLines lines_of_words(std::span<const features::PageWord> words) {
    std::vector<const features::PageWord*> refs;
    refs.reserve(words.size());
    for (const auto& w : words) refs.push_back(&w);
    return lines::group_sorted_words(std::move(refs));
}

bool every_part_has_text(std::span<const text::TextSpan> spans, std::span<const std::size_t> cuts) {
    const auto words = words_of_block(spans);
    return every_part_has_text(lines_of_words(words), cuts);
}

bool every_part_has_text(const lines::BlockLines& lines, std::span<const std::size_t> cuts) {
    // Each part is a run of the lines' texts, joined; a line named in
    // `cuts` (but the first) opens one.
    const std::size_t n = lines.size();
    const auto opens = std::make_unique<bool[]>(n + 1);
    for (const std::size_t c : cuts)
        if (c != 0 && c < n) opens[c] = true;
    std::string line;
    std::vector<std::string> texts;
    std::string joined;
    std::size_t from = 0;
    for (std::size_t to = 1; to <= n; ++to) {
        if (to < n && !opens[to]) continue;
        // A part of one line is that line trimmed, read in one buffer kept
        // from part to part.
        std::string_view part;
        if (to - from == 1 && lines[from].size() >= 2 && !lines[from][0]->text.empty() &&
            !lines[from][1]->text.empty()) {
            // A line whose first two words hold text has text past any
            // marker: a word holds no white space (to trim and leading_marker
            // alike), the line's text is its words joined by spaces, and a
            // marker ends no later than where the second word starts (at the
            // end of the first word and the white space after it), so the
            // second word is left after it.
            from = to;
            continue;
        }
        if (to - from == 1) {
            text_of_line_into(lines[from], line);
            part = text::chars::trim(line);
        } else {
            texts.clear();
            for (std::size_t i = from; i < to; ++i) text_of_line_into(lines[i], texts.emplace_back());
            joined = blocks::join_lines(texts);
            part = joined;
        }
        from = to;
        std::string_view after = part;
        if (const auto m = leading_marker(part)) after = after.substr(m->end);
        if (text::chars::trim(after).empty()) return false;
    }
    return true;
}

namespace {

// The parts' texts as ranges of the block's own text: each part runs from
// the first character of the block's text its rebuilt text matches to the
// next part's first. Rebuilt texts may hold what the block's text does not
// (a line-end hyphen that the join took off, a marker that block assembly
// took off a list item): such characters are passed over, so a cut never
// adds a character. The block's text may also keep a line-end hyphen the
// rebuilt text joined away: it is passed over too, and stays in its part. False, texts untouched, when some character
// of the block's text matches no part or a part matches none.
// The character at `pos`, ASCII bytes read as they are.
[[gnu::always_inline]] inline text::chars::Decoded char_at(std::string_view text, std::size_t pos) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) return {b, 1};
    return text::chars::decode_at(text, pos);
}

[[gnu::always_inline]] inline bool white(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return text::chars::is_whitespace(c);
}

// Where `own`, its leading white space taken off, is all ASCII, holds a
// character that is not white space and stands in `whole` byte for byte
// from `at` on (`at` past white space already): the end of that run in
// `whole`. The character walk of take_texts_from matches each character of
// such a text with the same byte of `whole` (white space on both sides is
// the same bytes), so it would start the part at `at` and leave off inside
// the run, short of its trailing white space only, which the walk's next
// step passes over anyway.
std::optional<std::size_t> ascii_run_at(std::string_view whole, std::size_t at, std::string_view own) {
    std::size_t k = 0;
    while (k < own.size() && static_cast<unsigned char>(own[k]) < 0x80 && white(static_cast<unsigned char>(own[k])))
        ++k;
    own.remove_prefix(k);
    if (own.empty() || at >= whole.size() || whole.size() - at < own.size()) return std::nullopt;
    const char* w = whole.data() + at;
    for (std::size_t i = 0; i < own.size(); ++i)
        if (static_cast<unsigned char>(own[i]) >= 0x80 || own[i] != w[i]) return std::nullopt;
    return at + own.size();
}

bool take_texts_from(std::string_view whole, std::span<std::pair<std::size_t, blocks::Block>> parts,
                     std::span<const std::string> owns) {
    namespace chars = text::chars;
    std::vector<std::size_t> starts;
    starts.reserve(parts.size());
    std::size_t at = 0;
    const auto skip_white = [&] {
        while (at < whole.size()) {
            const auto d = char_at(whole, at);
            if (!white(d.c)) break;
            at += d.len;
        }
    };
    for (const std::string_view own : owns) {
        // Most parts' texts lie in the block's text as they are: an ASCII
        // text found whole where the walk stands takes the range the walk
        // below would give it, character by character, without the walk.
        skip_white();
        if (const auto found = ascii_run_at(whole, at, own)) {
            starts.push_back(at);
            at = *found;
            continue;
        }
        std::optional<std::size_t> start;
        for (std::size_t k = 0; k < own.size();) {
            const auto c = char_at(own, k);
            k += c.len;
            if (white(c.c)) continue;
            skip_white();
            if (at >= whole.size()) continue;
            auto w = char_at(whole, at);
            if (w.c == U'-' && c.c != U'-') {
                // A line-end hyphen the block's text kept where the rebuilt
                // text joined the word: passed over on the text's side, so
                // the part's range still holds it.
                std::size_t next = at + w.len;
                while (next < whole.size() && white(char_at(whole, next).c)) next += char_at(whole, next).len;
                if (next < whole.size() && char_at(whole, next).c == c.c) {
                    at = next;
                    w = char_at(whole, at);
                }
            }
            if (w.c != c.c) continue;
            if (!start) start = at;
            at += w.len;
        }
        if (!start) return false;
        starts.push_back(*start);
    }
    skip_white();
    if (at != whole.size()) return false;
    for (std::size_t j = 0; j < parts.size(); ++j) {
        const std::size_t end = j + 1 < starts.size() ? starts[j + 1] : whole.size();
        parts[j].second.text.assign(chars::trim(whole.substr(starts[j], end - starts[j])));
    }
    return true;
}

// Where the parts do not follow the block's text in order (the cells of a
// table row read across, say), the line-end hyphens the block's text does
// not hold come off the ends of the parts that carry them.
void drop_surplus_end_hyphens(std::string_view whole, std::span<std::pair<std::size_t, blocks::Block>> parts) {
    const auto hyphens = [](std::string_view t) { return std::count(t.begin(), t.end(), '-'); };
    auto surplus = -hyphens(whole);
    for (const auto& [p, piece] : parts) surplus += hyphens(piece.text);
    for (auto& [p, piece] : parts) {
        if (surplus <= 0) return;
        const std::string_view t = text::chars::trim(piece.text);
        if (t.size() < 2 || t.back() != '-') continue;
        piece.text = std::string(text::chars::trim_end(t.substr(0, t.size() - 1)));
        --surplus;
    }
}

// The last guard for such parts: a character goes into a part only while
// the block's text still holds one more of it (the spans may repeat glyphs
// that block assembly merged), so no cut adds a character.
void keep_to_the_text(std::string_view whole, std::span<std::pair<std::size_t, blocks::Block>> parts) {
    namespace chars = text::chars;
    std::unordered_map<char32_t, long> held;
    for (const char32_t c : chars::decode(whole))
        if (!chars::is_whitespace(c)) ++held[c];
    for (auto& [p, piece] : parts) {
        std::string kept;
        kept.reserve(piece.text.size());
        for (std::size_t k = 0; k < piece.text.size();) {
            const auto d = chars::decode_at(piece.text, k);
            if (chars::is_whitespace(d.c) || held[d.c]-- > 0) kept.append(piece.text, k, d.len);
            k += d.len;
        }
        piece.text = blocks::join_lines(std::vector<std::string>{kept});
    }
}

}  // namespace

std::vector<std::pair<std::size_t, blocks::Block>> numbered_parts_of(const blocks::Block& block,
                                                                     std::span<const std::size_t> cuts) {
    const auto words = words_of_block(block.spans);
    return numbered_parts_of(block, lines_of_words(words), cuts);
}

std::vector<std::pair<std::size_t, blocks::Block>> numbered_parts_of(const blocks::Block& block,
                                                                     const lines::BlockLines& lines,
                                                                     std::span<const std::size_t> cuts) {
    blocks::Block copy = block;
    return numbered_parts_of(std::move(copy), lines, cuts, nullptr);
}

std::vector<std::pair<std::size_t, blocks::Block>> numbered_parts_of(blocks::Block&& block,
                                                                     const lines::BlockLines& lines,
                                                                     std::span<const std::size_t> cuts,
                                                                     std::vector<std::string>* rebuilt) {
    // The spans and the text are taken out, so that the rest of the block is
    // the shell every part starts from, and each span moves into its part.
    std::vector<text::TextSpan> spans = std::move(block.spans);
    block.spans.clear();
    const std::string whole = std::move(block.text);
    block.text.clear();
    // The first line of each span's words.
    std::vector<std::optional<std::size_t>> first_line(spans.size());
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (const auto* w : lines[l]) {
            auto& f = checked_at(first_line, w->span, "span of a block word");
            if (!f || l < *f) f = l;
        }
    std::vector<std::size_t> sorted(cuts.begin(), cuts.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    // Each part's spans in their order, one list for all parts: part p's
    // run from first_of[p] to first_of[p + 1] in `members`.
    // Plain arrays, zeroed by new: vectors of a size made here would cost
    // every other user of that vector constructor in this library its inlining.
    const std::size_t part_count = sorted.size() + 1;
    const auto part_of = std::make_unique<std::size_t[]>(spans.size());
    const auto first_of = std::make_unique<std::size_t[]>(part_count + 1);
    std::size_t part = 0;
    for (std::size_t s = 0; s < spans.size(); ++s) {
        if (first_line[s]) {
            const std::size_t h = *first_line[s];
            part = static_cast<std::size_t>(std::upper_bound(sorted.begin(), sorted.end(), h) - sorted.begin());
        }
        // A span without words stays with the span before it.
        part_of[s] = part;
        ++first_of[part + 1];
    }
    for (std::size_t p = 0; p < part_count; ++p) first_of[p + 1] += first_of[p];
    const auto members = std::make_unique<std::size_t[]>(spans.size());
    {
        const auto next = std::make_unique<std::size_t[]>(part_count);
        std::copy_n(first_of.get(), part_count, next.get());
        for (std::size_t s = 0; s < spans.size(); ++s) members[next[part_of[s]]++] = s;
    }
    const auto size_of = [&](std::size_t p) { return first_of[p + 1] - first_of[p]; };
    // Everything but spans, box, text and the continuation flag as in the
    // block.
    const blocks::Block& shell = block;
    const bool continues = block.continues_previous;
    const auto shell_box = block.bbox;
    std::vector<std::pair<std::size_t, blocks::Block>> out;
    out.reserve(part_count);
    // Each part's text rebuilt from its spans, made once: handed out in
    // `rebuilt` when asked for, else kept here.
    std::vector<std::string> own_texts;
    std::vector<std::string>& owns = rebuilt ? *rebuilt : own_texts;
    owns.clear();
    owns.reserve(part_count);
    std::size_t last = part_count;
    while (last > 0 && size_of(last - 1) == 0) --last;
    for (std::size_t p = 0; p < part_count; ++p) {
        if (size_of(p) == 0) continue;
        // Made in place in the result: the last part takes the shell
        // itself, the others a copy of it.
        blocks::Block& piece = (p + 1 == last ? out.emplace_back(std::piecewise_construct, std::forward_as_tuple(p),
                                                                 std::forward_as_tuple(std::move(block)))
                                              : out.emplace_back(std::piecewise_construct, std::forward_as_tuple(p),
                                                                 std::forward_as_tuple(shell)))
                                   .second;
        piece.continues_previous = p == 0 && continues;
        piece.spans.reserve(size_of(p));
        for (std::size_t m = first_of[p]; m < first_of[p + 1]; ++m) piece.spans.push_back(std::move(spans[members[m]]));
        piece.bbox = bbox_of(piece.spans).value_or(shell_box);
        owns.push_back(text_of_spans(piece.spans));
    }
    // A block whose text the spans no longer rebuild keeps its parts' own
    // texts.
    if (!out.empty() && !take_texts_from(whole, out, owns)) {
        for (std::size_t j = 0; j < out.size(); ++j) out[j].second.text = owns[j];
        drop_surplus_end_hyphens(whole, out);
        keep_to_the_text(whole, out);
    }
    return out;
}

std::vector<blocks::Block> parts_of(const blocks::Block& block, std::span<const std::size_t> cuts) {
    std::vector<blocks::Block> out;
    for (auto& [p, b] : numbered_parts_of(block, cuts)) out.push_back(std::move(b));
    return out;
}

std::optional<text::Box> bbox_of(std::span<const text::TextSpan> spans) {
    if (spans.empty()) return std::nullopt;
    text::Box u{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    // nan_min and nan_max with one test of the new value fewer: a NaN
    // value never compares less or greater, so it leaves a number in place.
    const auto lower = [](double held, double v) { return held != held || v < held ? v : held; };
    const auto upper = [](double held, double v) { return held != held || v > held ? v : held; };
    const auto add = [&](const text::Box& b) {
        u[0] = lower(u[0], b[0]);
        u[1] = lower(u[1], b[1]);
        u[2] = upper(u[2], b[2]);
        u[3] = upper(u[3], b[3]);
    };
    // Once every side is a number, a NaN value never compares less or
    // greater and a number replaces a side only when it does: the
    // comparisons alone do what `add` does.
    const auto numbers = [&] { return u[0] == u[0] && u[1] == u[1] && u[2] == u[2] && u[3] == u[3]; };
    for (const auto& s : spans) {
        if (s.char_bounds.empty()) {
            add({s.x, s.y, s.x + s.width, s.y + s.height});
            continue;
        }
        const text::Box* b = s.char_bounds.data();
        const text::Box* const end = b + s.char_bounds.size();
        for (; b != end && !numbers(); ++b) add(*b);
        for (; b != end; ++b) {
            const text::Box& v = *b;
            u[0] = v[0] < u[0] ? v[0] : u[0];
            u[1] = v[1] < u[1] ? v[1] : u[1];
            u[2] = v[2] > u[2] ? v[2] : u[2];
            u[3] = v[3] > u[3] ? v[3] : u[3];
        }
    }
    return u;
}

std::string text_of_spans(std::span<const text::TextSpan> spans) {
    // A span joins the line of the run before it or opens the next one, so
    // every line is a run of consecutive spans, read where it lies.
    const auto same_line = [&](std::size_t head, std::size_t k) {
        return nan_max(spans[k].font_size, spans[head].font_size) * 0.5 >= std::abs(spans[k].y - spans[head].y);
    };
    // One line (most cut parts are one): its text trimmed, as joining it
    // alone would give it, without the list and the copy.
    std::size_t one = 1;
    while (one < spans.size() && same_line(0, one)) ++one;
    if (!spans.empty() && one == spans.size()) {
        std::string line = text::logical_text_of(spans, false);
        // Trimmed where it lies.
        const std::string_view t = text::chars::trim(line);
        if (t.size() == line.size()) return line;
        const auto from = static_cast<std::size_t>(t.data() - line.data());
        const std::size_t length = t.size();
        line.erase(from + length);
        line.erase(0, from);
        return line;
    }
    std::vector<std::string> texts;
    std::size_t start = 0;
    for (std::size_t k = 1; k <= spans.size(); ++k) {
        if (k < spans.size()) {
            const auto& head = spans[start];
            const auto& s = spans[k];
            if (nan_max(s.font_size, head.font_size) * 0.5 >= std::abs(s.y - head.y)) continue;
        }
        texts.push_back(text::logical_text_of(spans.subspan(start, k - start), false));
        start = k;
    }
    return blocks::join_lines(texts);
}

blocks::Block as_item(blocks::Block block, std::string text) {
    const auto marker = leading_marker(text);
    const std::string_view after = std::string_view(text).substr(marker ? marker->end : 0);
    block.text = std::string(text::chars::trim(after));
    block.kind = blocks::ListItem{.level = 0, .number = marker ? marker->number : std::nullopt};
    return block;
}

blocks::Block item_of_part(blocks::Block part) {
    const std::string rebuilt = text_of_spans(part.spans);
    return item_of_part(std::move(part), rebuilt);
}

blocks::Block item_of_part(blocks::Block part, std::string_view rebuilt) {
    make_item_of_part(part, rebuilt);
    return part;
}

void make_item_of_part(blocks::Block& part, std::string_view rebuilt) {
    const auto marker = leading_marker(rebuilt);
    std::string_view text = text::chars::trim(part.text);
    if (marker) {
        const std::string_view mark = text::chars::trim_end(rebuilt.substr(0, marker->end));
        if (text.starts_with(mark)) text = text.substr(mark.size());
    }
    // The text cut down where it lies.
    text = text::chars::trim(text);
    if (text.empty()) {
        part.text.clear();
    } else {
        const auto from = static_cast<std::size_t>(text.data() - part.text.data());
        const std::size_t length = text.size();
        part.text.erase(from + length);
        part.text.erase(0, from);
    }
    part.kind = blocks::ListItem{.level = 0, .number = marker ? marker->number : std::nullopt};
}

}  // namespace pdf_engine::learned
