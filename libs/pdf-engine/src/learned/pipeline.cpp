#include "learned/pipeline.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

#include "learned/joins.hpp"
#include "learned/markers.hpp"
#include "learned/parts.hpp"
#include "learned/support.hpp"
#include "pdf_engine/blocks/lists.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned {

namespace {

std::atomic<bool> g_has_models{false};
std::mutex g_models_lock;
std::shared_ptr<const DecisionModels> g_models;

bool any(const std::vector<bool>& flags) { return std::find(flags.begin(), flags.end(), true) != flags.end(); }
bool all(const std::vector<bool>& flags) { return std::find(flags.begin(), flags.end(), false) == flags.end(); }

// Mean over [from, to) of `values`; absent when the range is empty or
// reaches beyond the list.
std::optional<double> mean_of(std::span<const double> values, std::size_t from, std::size_t to) {
    if (from >= to || to > values.size()) return std::nullopt;
    double sum = 0.0;
    for (std::size_t k = from; k < to; ++k) sum += values[k];
    return sum / static_cast<double>(to - from);
}
std::optional<double> mean_of(std::span<const double> values) { return mean_of(values, 0, values.size()); }

// A block's text lines: the page's own where they are known, else made
// from its spans into `made`, their words into `words`.
const lines::BlockLines& lines_of_block(const blocks::Block& block, const lines::BlockLines* known,
                                        std::vector<features::PageWord>& words, lines::BlockLines& made) {
    if (known) return *known;
    words = words_of_block(block.spans);
    made = lines_of_words(words);
    return made;
}

// Cuts at every change of `flags` (and at `breaks`), checked: the pieces
// with their line ranges, or none when the cut is refused.
struct Piece {
    blocks::Block block;
    std::size_t first = 0;
    std::size_t end = 0;
};
std::optional<std::vector<Piece>> cut_at_changes(const blocks::Block& block, const std::vector<bool>& flags,
                                                 std::span<const std::size_t> breaks, const lines::BlockLines* known) {
    std::vector<std::size_t> cuts;
    for (std::size_t k = 1; k < flags.size(); ++k)
        if (flags[k] != flags[k - 1] || std::find(breaks.begin(), breaks.end(), k) != breaks.end()) cuts.push_back(k);
    // The words and lines once, for the test and the cut.
    // Lines point into their words, which `words` keeps alive.
    std::vector<features::PageWord> words;
    lines::BlockLines made;
    const lines::BlockLines& lines = lines_of_block(block, known, words, made);
    if (!every_part_has_text(lines, cuts)) return std::nullopt;
    auto parts = numbered_parts_of(block, lines, cuts);
    if (parts.size() != cuts.size() + 1) return std::nullopt;
    std::vector<Piece> out;
    out.reserve(parts.size());
    for (std::size_t j = 0; j < parts.size(); ++j)
        out.push_back(Piece{.block = std::move(parts[j].second),
                            .first = j == 0 ? 0 : cuts[j - 1],
                            .end = j < cuts.size() ? cuts[j] : flags.size()});
    return out;
}

// How a text ends: in a hyphen, in a stop (closing brackets and quotes
// aside: "(see below.)"), or open.
enum class Ending { hyphen, stop, open };
Ending ending_of(std::string_view end) {
    char32_t last = text::chars::last_of(end).c;
    if (last == U'-' || last == 0x00AD || last == 0x2010) return Ending::hyphen;
    while (text::chars::is_closer(last) && end.size() > 1) {
        end = end.substr(0, text::chars::last_of(end).pos);
        last = text::chars::last_of(end).c;
    }
    if (last == U'.' || last == U':' || last == U';' || last == U'!' || last == U'?') return Ending::stop;
    return Ending::open;
}

bool opens_in_lower_case(std::string_view text) {
    return !text.empty() && text::chars::is_lowercase(text::chars::decode_at(text, 0).c);
}

// Whether the sentence of line `a` runs on into line `b`: `a` ends in a
// hyphen, or ends without a stop and `b` opens with a lower-case letter.
bool runs_on(const lines::TextLine& a, const lines::TextLine& b) {
    if (a.empty() || b.empty() || a.back()->text.empty() || b.front()->text.empty()) return false;
    const Ending end = ending_of(a.back()->text);
    return end == Ending::hyphen || (end == Ending::open && opens_in_lower_case(b.front()->text));
}

// Whether `text` ends in a hyphen, white space aside; an ASCII last byte
// (most texts end in one) is read without decoding.
bool ends_in_a_hyphen(std::string_view text) {
    const std::string_view end = text::chars::trim_end(text);
    if (end.empty()) return false;
    const auto last = static_cast<unsigned char>(end.back());
    if (last < 0x80) return last == '-';
    return ending_of(end) == Ending::hyphen;
}

// Whether a block after `upper` on its page may open with the rest of a word
// `upper`, a paragraph, broke at its hyphen. Block assembly may leave a line
// of a paragraph as a block of its own ("practi-" / "tioners will"), and
// such a line is no heading. Without the hyphen a lower-case opening tells
// nothing across blocks: headings that are command names ("bibtex") follow
// code lines without a stop.
bool breaks_a_word_before(const blocks::Block& upper, const blocks::Block& lower) {
    return upper.page == lower.page && std::holds_alternative<blocks::Paragraph>(upper.kind) &&
           ends_in_a_hyphen(upper.text);
}

// Whether `text` may hold a dot leader: two dots with at most a space
// between them, or an ellipsis (its first byte, rare in any text, stands for
// it). Byte searches, far cheaper than reading the characters, ahead of the
// test that does.
bool may_hold_a_leader(std::string_view text) {
    for (std::size_t at = text.find('.'); at != std::string_view::npos; at = text.find('.', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] == '.') return true;
        if (at + 2 < text.size() && text[at + 1] == ' ' && text[at + 2] == '.') return true;
    }
    return text.find('\xE2') != std::string_view::npos;
}

// lists::has_dot_leader of the line's words joined by spaces, read word by
// word: a space neither counts as a dot nor ends a run of them, and a word's
// broken UTF-8 ends at its last byte either way, so no joined copy is made.
bool holds_a_dot_leader(const lines::TextLine& line) {
    unsigned dots = 0;
    for (const auto* w : line) {
        const std::string_view text = w->text;
        for (std::size_t pos = 0; pos < text.size();) {
            const text::chars::Decoded d = text::chars::decode_at(text, pos);
            pos += d.len;
            if (d.c == U'.')
                dots += 1;
            else if (d.c == 0x2026)
                dots += 3;
            else if (!text::chars::is_whitespace(d.c))
                dots = 0;
            if (dots > 3) return true;
        }
    }
    return false;
}

bool has_a_letter_or_digit(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const text::chars::Decoded d = text::chars::decode_at(text, pos);
        if (text::chars::is_alphanumeric(d.c)) return true;
        pos += d.len;
    }
    return false;
}

bool has_a_letter_or_digit(const lines::TextLine& line) {
    return std::any_of(line.begin(), line.end(), [](const auto* w) { return has_a_letter_or_digit(w->text); });
}

bool opens_with_a_bullet(std::string_view text) {
    text = text::chars::trim_start(text);
    return !text.empty() && BULLETS.find(text::chars::decode_at(text, 0).c) != std::u32string_view::npos;
}

// The heading flags with the lines no model score makes a heading unset:
// a line holding a dot leader is a contents entry ("2 Goals ...... 1"), a
// line opening with a bullet is an item or an entry ("• Support 13"), and
// a heading piece would cut a sentence that runs on from its last line into
// the next, or into its first line from the one before, and a heading piece
// (a run of heading lines) without a letter or digit is punctuation, a rule
// or a symbol ("***", "}", "...)"). None when no flag changes.
//
// The lines are made into `words` and `made` where `known` is null, and
// `known` then points at them, so that the cut reads them again unmade.
std::optional<std::vector<bool>> settled_heading_flags(const blocks::Block& block, const Decision& d,
                                                       const lines::BlockLines*& known,
                                                       std::vector<features::PageWord>& words, lines::BlockLines& made,
                                                       bool after_a_broken_word, const blocks::Block* next) {
    // One pass over the flags (a vector of bits steps bit by bit) for
    // whether they hold a set line and an unset one.
    bool set = false;
    bool mixed = false;
    for (const bool f : d.heading_flags) {
        if (f)
            set = true;
        else
            mixed = true;
        if (set && mixed) break;
    }
    if (!set) return std::nullopt;
    // The rest of a word the paragraph before broke opens the block, or the
    // block breaks a word the paragraph after goes on with.
    const bool runs_in = after_a_broken_word && opens_in_lower_case(text::chars::trim_start(block.text));
    const bool runs_out = next && std::holds_alternative<blocks::Paragraph>(next->kind) &&
                          opens_in_lower_case(text::chars::trim_start(next->text)) &&
                          breaks_a_word_before(block, *next);
    const bool leaders = may_hold_a_leader(block.text) && lists::has_dot_leader(block.text);
    // A block of heading lines alone is one heading piece: its text tells
    // whether it holds a letter or digit.
    if (!mixed && !leaders && !runs_in && !runs_out && has_a_letter_or_digit(block.text) &&
        !opens_with_a_bullet(block.text))
        return std::nullopt;
    if (!known) {
        words = words_of_block(block.spans);
        made = lines_of_words(words);
        known = &made;
    }
    const lines::BlockLines& lines = *known;
    if (lines.size() != d.heading_flags.size()) return std::nullopt;
    // Copied only once a flag is to change.
    std::optional<std::vector<bool>> settled;
    const auto flag = [&](std::size_t k) -> bool { return settled ? (*settled)[k] : d.heading_flags[k]; };
    const auto unset = [&](std::size_t k) {
        if (!settled) settled = d.heading_flags;
        (*settled)[k] = false;
    };
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (flag(k) && ((leaders && holds_a_dot_leader(lines[k])) ||
                        (!lines[k].empty() && opens_with_a_bullet(lines[k].front()->text))))
            unset(k);
    // The paragraph before runs on into the first line, or the last line
    // into the paragraph after.
    if (!lines.empty() && runs_in && flag(0)) unset(0);
    if (!lines.empty() && runs_out && flag(lines.size() - 1)) unset(lines.size() - 1);
    // Unsetting a line can put a new cut beside it, or leave a piece with
    // no letter or digit: again until none moves.
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t k = 0; k + 1 < lines.size(); ++k)
            if (flag(k) != flag(k + 1) && runs_on(lines[k], lines[k + 1])) {
                unset(flag(k) ? k : k + 1);
                moved = true;
            }
        for (std::size_t k = 0; k < lines.size();) {
            if (!flag(k)) {
                ++k;
                continue;
            }
            std::size_t end = k;
            bool worded = false;
            for (; end < lines.size() && flag(end); ++end) worded = worded || has_a_letter_or_digit(lines[end]);
            if (!worded) {
                for (; k < end; ++k) unset(k);
                moved = true;
            }
            k = end;
        }
    }
    return settled;
}

// Whether table cell `at` shares its row with another cell of its table:
// the cells next to it in the list, up to the first block that is no cell,
// in row 0 and level with it. Such a cell is one column's head, never a
// heading standing over its table.
bool shares_its_row(std::span<const blocks::Block> blocks, std::size_t at) {
    const blocks::Block& cell = blocks[at];
    const auto beside = [&](std::size_t k) {
        const auto* other = std::get_if<blocks::TableCell>(&blocks[k].kind);
        if (!other) return std::optional<bool>();
        const blocks::Block& b = blocks[k];
        return std::optional<bool>(other->row == 0 && b.page == cell.page && b.bbox[1] < cell.bbox[3] &&
                                   cell.bbox[1] < b.bbox[3]);
    };
    for (std::size_t k = at + 1; k < blocks.size(); ++k) {
        const auto r = beside(k);
        if (!r) break;
        if (*r) return true;
    }
    for (std::size_t k = at; k-- > 0;) {
        const auto r = beside(k);
        if (!r) break;
        if (*r) return true;
    }
    return false;
}

bool is_heading(const blocks::Block& b) { return std::holds_alternative<blocks::Heading>(b.kind); }
bool is_paragraph(const blocks::Block& b) { return std::holds_alternative<blocks::Paragraph>(b.kind); }
bool is_list_item(const blocks::Block& b) { return std::holds_alternative<blocks::ListItem>(b.kind); }

// Whether an item's number may be a lone i, v or x read as a letter.
bool letter_number(const blocks::Block& b) {
    const auto* item = std::get_if<blocks::ListItem>(&b.kind);
    return item && item->number && (*item->number == 9 || *item->number == 22 || *item->number == 24);
}

// A lone i, v or x marker is read as a letter (9, 22, 24); the numbered
// items next to it on the page tell a roman list apart: "(i)" opens one
// unless it follows an h or precedes a j, "(v)" and "(x)" continue one after
// a 4 or a 9 (or before a 6 or an 11). `letters` names each such item made
// here, in page order, with its roman value.
void read_roman_letters(std::vector<blocks::Block>& blocks,
                        std::span<const std::pair<std::size_t, std::uint32_t>> letters) {
    const auto number_at = [&](std::size_t k) -> std::optional<std::uint32_t> {
        const auto* item = std::get_if<blocks::ListItem>(&blocks[k].kind);
        return item ? item->number : std::nullopt;
    };
    for (const auto& [at, roman] : letters) {
        auto* item = std::get_if<blocks::ListItem>(&blocks[at].kind);
        if (!item || !item->number) continue;
        std::optional<std::uint32_t> before;
        std::optional<std::uint32_t> after;
        for (std::size_t k = at; k-- > 0 && !before;) before = number_at(k);
        for (std::size_t k = at + 1; k < blocks.size() && !after; ++k) after = number_at(k);
        const std::uint32_t letter = *item->number;
        const bool lettered = before == letter - 1 || after == letter + 1;
        const bool as_roman = roman == 1 ? !lettered : before == roman - 1 || after == roman + 1;
        if (as_roman) item->number = roman;
    }
}

// The level of a heading made of `block`: the document's own level for
// headings set as it is (block assembly levelled them over the whole
// document), 1 without the document's headings.
std::uint8_t made_heading_level(const blocks::Block& block, const features::DocumentFacts* facts) {
    return facts ? facts->heading_level(block.spans) : 1;
}

// A made item that stands at the left edge of an item block assembly made
// (within promoted_level's tolerance, overlapping it, on its page) is nested
// as that item is: counting the page's item edges misplaces it wherever an
// item's box reaches left of its marker (a wrapped line back at the margin)
// or a level has items at two edges.
void kept_item_levels(std::span<const blocks::Block> blocks, std::span<const std::size_t> candidates,
                      std::span<std::uint8_t> levels) {
    if (candidates.empty()) return;
    std::vector<std::size_t> kept;
    for (std::size_t k = 0, c = 0; k < blocks.size(); ++k) {
        while (c < candidates.size() && candidates[c] < k) ++c;
        if (c < candidates.size() && candidates[c] == k) continue;
        if (is_list_item(blocks[k])) kept.push_back(k);
    }
    if (kept.empty()) return;
    std::vector<double> sizes;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const blocks::Block& block = blocks[candidates[c]];
        sizes.clear();
        for (const auto& s : block.spans) sizes.push_back(s.font_size);
        const double median = sizes.empty() ? 0.0 : features::median(sizes);
        const double tolerance = median > 0.0 ? median * 0.35 : 3.5;
        std::optional<std::uint8_t> level;
        double nearest = tolerance;
        for (const std::size_t k : kept) {
            const blocks::Block& other = blocks[k];
            if (other.page != block.page) continue;
            if (!(nan_min(other.bbox[2], block.bbox[2]) > nan_max(other.bbox[0], block.bbox[0]))) continue;
            const double distance = std::abs(other.bbox[0] - block.bbox[0]);
            if (!(distance <= nearest)) continue;
            if (level && distance == nearest) continue;
            nearest = distance;
            level = std::get<blocks::ListItem>(other.kind).level;
        }
        if (level) levels[c] = *level;
    }
}

}  // namespace

namespace {

// by_heading_lines with `flags` in place of the decision's heading flags:
// the ones apply_traced settled, without a copy of the decision.
std::vector<blocks::Block> by_flagged_lines(blocks::Block block, const std::vector<bool>& flags, const Decision& d,
                                            const lines::BlockLines* known, const features::DocumentFacts* facts) {
    // A heading cut apart keeps its level in the pieces that stay headings.
    const auto* was = std::get_if<blocks::Heading>(&block.kind);
    const bool keeps = was != nullptr;
    const std::uint8_t kept = was ? was->level : 1;
    auto pieces = cut_at_changes(block, flags, d.break_lines, known);
    std::vector<blocks::Block> out;
    if (!pieces) {
        out.push_back(std::move(block));
        return out;
    }
    for (auto& p : *pieces) {
        if (flags[p.first])
            p.block.kind = blocks::Heading{.level = keeps ? kept : made_heading_level(p.block, facts)};
        else if (is_heading(p.block))
            p.block.kind = blocks::Paragraph{};
        p.block.score = mean_of(d.heading_probabilities, p.first, p.end);
        out.push_back(std::move(p.block));
    }
    return out;
}

}  // namespace

std::vector<blocks::Block> by_heading_lines(blocks::Block block, const Decision& d, const lines::BlockLines* known,
                                            const features::DocumentFacts* facts) {
    return by_flagged_lines(std::move(block), d.heading_flags, d, known, facts);
}

std::vector<blocks::Block> by_caption_lines(blocks::Block block, const Decision& d, const lines::BlockLines* known) {
    auto pieces = cut_at_changes(block, d.caption_flags, {}, known);
    std::vector<blocks::Block> out;
    if (!pieces) {
        out.push_back(std::move(block));
        return out;
    }
    for (auto& p : *pieces) {
        if (d.caption_flags[p.first]) {
            p.block.kind = blocks::Caption{};
            p.block.score = mean_of(d.caption_probabilities, p.first, p.end);
        }
        out.push_back(std::move(p.block));
    }
    return out;
}

blocks::Block demoted(blocks::Block block, const Decision& d, const lines::BlockLines* known) {
    // Lines point into their words, which `words` keeps alive.
    std::vector<features::PageWord> words;
    lines::BlockLines made;
    const lines::BlockLines& lines = lines_of_block(block, known, words, made);
    if (!lines.empty() && !lines.front().empty()) {
        // The leftmost word: in right-to-left text the logical last one, so
        // it goes back in front only when it is a marker.
        const std::string& first = lines.front().front()->text;
        if (!block.text.starts_with(first) && leading_marker(first)) block.text = first + " " + block.text;
    }
    block.kind = blocks::Paragraph{};
    block.score = d.item_probability;
    return block;
}

Applied apply_traced(std::vector<blocks::Block> blocks, std::span<const Decision> decisions,
                     std::span<const lines::BlockLines* const> known, const features::DocumentFacts* facts) {
    if (decisions.size() != blocks.size()) throw PageFailure("one decision per block");
    Applied r;
    // A block out for each block in and each cut the decisions can make (a
    // cut falls between two lines), so that the list is never moved as it
    // grows.
    std::size_t most = blocks.size();
    for (const auto& d : decisions)
        most +=
            std::max({d.opening_lines.size(), d.heading_flags.size() + d.break_lines.size(), d.caption_flags.size()});
    r.blocks.reserve(most);
    r.origins.reserve(most);
    std::vector<std::size_t> candidates;
    std::vector<std::pair<std::size_t, std::uint32_t>> letters;
    // Taken by reference: each block is moved once, into the result.
    const auto push = [&](blocks::Block&& b, std::size_t origin, bool candidate) {
        if (candidate) candidates.push_back(r.blocks.size());
        r.blocks.push_back(std::move(b));
        r.origins.push_back(origin);
    };
    // The row-0 cells that head a column, found before any block moves.
    std::vector<std::size_t> column_heads;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* cell = std::get_if<blocks::TableCell>(&blocks[i].kind);
        if (cell && !cell->header && cell->row == 0 && any(decisions[i].heading_flags) && shares_its_row(blocks, i))
            column_heads.push_back(i);
    }
    // The words and lines that settling a block's flags made where the
    // page's own are not known, held for the rules below, which read them
    // instead of making them again.
    std::vector<features::PageWord> settle_words;
    lines::BlockLines settle_lines;
    bool after_a_broken_word = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        auto& b = blocks[i];
        const Decision& d = decisions[i];
        const lines::BlockLines* known_lines = i < known.size() ? known[i] : nullptr;
        const auto* cell = std::get_if<blocks::TableCell>(&b.kind);
        // A cell that is a header, below row 0 or a column's head stays as it
        // is whatever its flags say.
        const bool stays_a_cell =
            cell && (cell->header || cell->row != 0 || std::binary_search(column_heads.begin(), column_heads.end(), i));
        // The heading flags are read by the heading rule alone, which a block
        // with list openings never takes: settled only where they count, and
        // never copied with the rest of the decision.
        std::optional<std::vector<bool>> settled;
        // The block before has moved into the result by now: whether it broke
        // a word this one may go on with was found before it moved.
        if (d.opening_lines.empty() && !stays_a_cell && !d.heading_flags.empty())
            settled = settled_heading_flags(b, d, known_lines, settle_words, settle_lines, !cell && after_a_broken_word,
                                            !cell && i + 1 < blocks.size() ? &blocks[i + 1] : nullptr);
        after_a_broken_word = i + 1 < blocks.size() && !decisions[i + 1].heading_flags.empty() &&
                              decisions[i + 1].opening_lines.empty() && breaks_a_word_before(b, blocks[i + 1]);
        const std::vector<bool>& heading_flags = settled ? *settled : d.heading_flags;
        const bool any_heading = any(heading_flags);
        // Heading rule.
        if ((any_heading || !d.break_lines.empty() || (!heading_flags.empty() && is_heading(b))) &&
            d.opening_lines.empty()) {
            if (stays_a_cell) {
                push(std::move(b), i, false);
            } else if (all(heading_flags) && d.break_lines.empty()) {
                if (!is_heading(b)) {
                    b.kind = blocks::Heading{.level = made_heading_level(b, facts)};
                    b.score = mean_of(d.heading_probabilities);
                }
                push(std::move(b), i, false);
            } else if (!cell && (any_heading || !d.break_lines.empty())) {
                for (auto& piece : by_flagged_lines(std::move(b), heading_flags, d, known_lines, facts))
                    push(std::move(piece), i, false);
            } else {
                if (is_heading(b)) {
                    b.kind = blocks::Paragraph{};
                    b.score = mean_of(d.heading_probabilities);
                }
                push(std::move(b), i, false);
            }
            continue;
        }
        // Caption rule.
        if (any(d.caption_flags) && d.opening_lines.empty() && is_paragraph(b)) {
            if (all(d.caption_flags)) {
                b.kind = blocks::Caption{};
                b.score = mean_of(d.caption_probabilities);
                push(std::move(b), i, false);
            } else {
                for (auto& piece : by_caption_lines(std::move(b), d, known_lines)) push(std::move(piece), i, false);
            }
            continue;
        }
        // List-opening rule.
        std::vector<features::PageWord> words;
        lines::BlockLines made;
        if (!d.opening_lines.empty() && !known_lines) {
            words = words_of_block(b.spans);
            made = lines_of_words(words);
        }
        const lines::BlockLines& lines = known_lines ? *known_lines : made;
        if (!d.opening_lines.empty() && every_part_has_text(lines, d.opening_lines)) {
            std::vector<std::size_t> cuts = d.opening_lines;
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            const auto* before = std::get_if<blocks::ListItem>(&b.kind);
            const bool keeps_level = before != nullptr;
            const std::uint8_t kept_level = before ? before->level : 0;
            const bool was_list_item = is_list_item(b);
            // The block is not read again: its spans move into the parts,
            // and each part's rebuilt text is made once.
            std::vector<std::string> rebuilt;
            auto parts = numbered_parts_of(std::move(b), lines, cuts, &rebuilt);
            for (std::size_t j = 0; j < parts.size(); ++j) {
                auto& [part, piece] = parts[j];
                if (part == 0) {
                    if (d.opens_list) {
                        make_item_of_part(piece, rebuilt[j]);
                        piece.score = d.opening_probability;
                    } else if (d.item_verdict == ItemVerdict::no ||
                               (d.item_verdict == ItemVerdict::unset && !was_list_item)) {
                        piece.kind = blocks::Paragraph{};
                        piece.score.reset();
                    } else {
                        make_item_of_part(piece, rebuilt[j]);
                        piece.score = d.item_probability;
                    }
                } else {
                    piece.continues_previous = false;
                    make_item_of_part(piece, rebuilt[j]);
                    const std::size_t line = cuts[part - 1];
                    piece.score = line != 0 && line - 1 < d.later_opening_probabilities.size()
                                      ? std::optional<double>(d.later_opening_probabilities[line - 1])
                                      : std::nullopt;
                }
                if (letter_number(piece))
                    if (const auto roman = lone_roman_letter(rebuilt[j])) letters.emplace_back(r.blocks.size(), *roman);
                // The first piece of an item keeps its level; an item cut out
                // of it below is nested where it stands, as a made one is (it
                // may be a sub-item, or a sibling of an item it was glued to).
                bool candidate = false;
                if (auto* item = std::get_if<blocks::ListItem>(&piece.kind)) {
                    if (keeps_level && part == 0)
                        item->level = kept_level;
                    else
                        candidate = true;
                }
                push(std::move(piece), i, candidate);
            }
            continue;
        }
        // Verdict rule.
        if (d.item_verdict == ItemVerdict::yes && is_paragraph(b)) {
            auto text = b.text;
            const auto roman = lone_roman_letter(text);
            b = as_item(std::move(b), std::move(text));
            if (roman && letter_number(b)) letters.emplace_back(r.blocks.size(), *roman);
            b.score = d.item_probability;
            push(std::move(b), i, true);
        } else if (d.item_verdict == ItemVerdict::no && is_list_item(b)) {
            push(demoted(std::move(b), d, known_lines), i, false);
        } else {
            push(std::move(b), i, false);
        }
    }

    read_roman_letters(r.blocks, letters);
    // Every level against the blocks as they stand before any is applied.
    // Only list items count as others, so each candidate is measured against
    // the page's items alone: at most one per text line of the page (a
    // page-limit), not every block of it.
    auto levels = promoted_levels(r.blocks, candidates);
    kept_item_levels(r.blocks, candidates, levels);
    for (std::size_t c = 0; c < candidates.size(); ++c)
        if (auto* item = std::get_if<blocks::ListItem>(&r.blocks[candidates[c]].kind)) item->level = levels[c];
    return r;
}

PageResult decide_and_apply(std::vector<blocks::Block> blocks, const features::DocumentFacts& facts,
                            const StageSwitches& switches, std::span<const text::HorizontalRule> horizontal_rules,
                            std::span<const text::Box> figure_regions, double page_width, double page_height,
                            const DecisionModels& models, PageProgress& progress) {
    progress.stage = "decisions";
    std::vector<const blocks::Block*> refs;
    refs.reserve(blocks.size());
    for (const auto& b : blocks) refs.push_back(&b);
    auto shared = judge_and_decide_shared(refs, facts, switches, horizontal_rules, page_width, page_height,
                                          figure_regions, models);
    // Which input blocks were list items or opened with a marker, before
    // any decision: only the continuation joins read it.
    const bool joins = switches[8] != 0 && switches[0] != 0;
    std::vector<bool> was_item;
    if (joins) {
        was_item.reserve(blocks.size());
        for (const auto& b : blocks) was_item.push_back(is_list_item(b) || leading_marker(b.text).has_value());
    }
    progress.stage = "applying decisions";
    // The page's text lines of a block stand for its spans' own where no
    // glued fragment joined its words: the same words, grouped the same way.
    std::vector<const lines::BlockLines*> known;
    if (shared.page) {
        const auto& page = *shared.page;
        known.reserve(blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i)
            known.push_back(i < page.grouped.size() && i < page.glued.size() && page.glued[i] == 0 ? &page.grouped[i]
                                                                                                   : nullptr);
    }
    auto applied = apply_traced(std::move(blocks), shared.decisions, known, &facts);
    for (std::size_t k = 0; k < applied.blocks.size(); ++k) applied.blocks[k].reading_index = k;
    PageResult r;
    if (joins) {
        progress.stage = "list continuations";
        auto joined =
            join_continuations(std::move(applied.blocks), applied.origins, was_item, shared.decisions, shared.judged);
        r.blocks = std::move(joined.blocks);
        r.origins = std::move(joined.origins);
    } else {
        r.blocks = std::move(applied.blocks);
        r.origins = std::move(applied.origins);
    }
    // The table phase (ruled lattices, the rebuild of judged regions, the
    // second table classifier and the split of stacked tables) comes with
    // the table stages; until then the page's blocks stand as decided,
    // without table signals.
    return r;
}

namespace testing {

void set_decision_models(std::shared_ptr<const DecisionModels> models) {
    const std::lock_guard lock(g_models_lock);
    g_has_models.store(static_cast<bool>(models), std::memory_order_release);
    g_models = std::move(models);
}

std::shared_ptr<const DecisionModels> decision_models() {
    if (g_has_models.load(std::memory_order_acquire)) {
        const std::lock_guard lock(g_models_lock);
        if (g_models) return g_models;
    }
    return std::shared_ptr<const DecisionModels>(std::shared_ptr<const DecisionModels>{}, &built_in_models());
}

}  // namespace testing

}  // namespace pdf_engine::learned
