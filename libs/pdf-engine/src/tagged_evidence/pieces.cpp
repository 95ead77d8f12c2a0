// The blocks rebuilt from the evidence: cut where spans change owner,
// pieces of one element on one page joined, kinds from the roles, the body
// in the tree's order.
#include <algorithm>
#include <cmath>
#include <limits>

#include <folivane_support/text.hpp>

#include "pdf_engine/blocks/lists.hpp"
#include "pdf_engine/blocks/reading_order.hpp"
#include "pdf_engine/tagged_evidence.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::tagged_evidence {

using blocks::Block;

namespace {

std::string rebuilt_text(const std::vector<text::TextSpan>& spans, bool cell_path_words) {
    text::TextBlock line{spans};
    return line.text_with_cell_path_words(cell_path_words);
}

// Unicode white space off the front of the text.
std::string_view trim_start(std::string_view s) {
    while (!s.empty()) {
        std::string_view rest = s;
        auto c = folivane_support::text::next_utf8(rest);
        if (!c || !folivane_support::text::is_white_space(*c)) break;
        s = rest;
    }
    return s;
}
std::string_view trim(std::string_view s) {
    s = trim_start(s);
    // White space is ASCII or a multi-byte sequence; walk back one character at a time.
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::string_view last = s.substr(start);
        auto c = folivane_support::text::next_utf8(last);
        if (!c || !folivane_support::text::is_white_space(*c) || !last.empty()) break;
        s = s.substr(0, start);
    }
    return s;
}

bool is_section_kind(const lists::Marker& m) {
    return std::holds_alternative<lists::Section>(m.kind) || std::holds_alternative<lists::SectionSign>(m.kind);
}

blocks::BlockKind list_item_kind(Block& block, const ListItem& role) {
    const auto marker = lists::marker_at(block.text);
    std::optional<std::uint32_t> value;
    if (marker && !is_section_kind(*marker)) {
        const std::string_view prefix = trim(std::string_view(block.text).substr(0, marker->body));
        if (std::string_view(block.text).starts_with(prefix))
            block.text = std::string(trim_start(std::string_view(block.text).substr(prefix.size())));
        value = marker->value(false);
    }
    blocks::ListItem item{static_cast<std::uint8_t>(std::min<int>(role.level, 4)), std::nullopt};
    if (const auto* old = std::get_if<blocks::ListItem>(&block.kind)) {
        item.number = value ? value : old->number;
    } else {
        item.number = value;
    }
    return item;
}

blocks::TableCell table_cell(const Cell& c, bool header) {
    return blocks::TableCell{header, c.row, c.col, c.row_span, c.col_span};
}

}  // namespace

std::vector<Piece> split_mixed(std::vector<Block> blocks, std::span<const BlockMap> maps, bool cell_path_words) {
    std::vector<Piece> pieces;
    pieces.reserve(blocks.size());
    struct Group {
        std::optional<std::size_t> owner;
        std::vector<std::size_t> spans;
    };
    std::vector<Group> groups;
    std::vector<std::optional<std::size_t>> next_owner;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        Block& block = blocks[b];
        const BlockMap& map = maps[b];
        if (map.mostly_artifact()) {
            pieces.push_back(Piece{std::move(block), map.top_owner(), true});
            continue;
        }
        const std::size_t n = block.spans.size();
        auto owner_of = [&](std::size_t s) { return s < map.span_owners.size() ? map.span_owners[s] : std::nullopt; };
        // The owner of the first owned span from s on.
        next_owner.assign(n + 1, std::nullopt);
        for (std::size_t s = n; s-- > 0;) next_owner[s] = owner_of(s) ? owner_of(s) : next_owner[s + 1];
        groups.clear();
        for (std::size_t s = 0; s < n; ++s) {
            const auto owner = owner_of(s);
            if (owner) {
                if (!groups.empty() && groups.back().owner == owner) {
                    groups.back().spans.push_back(s);
                } else {
                    groups.push_back(Group{owner, {s}});
                }
            } else if (!groups.empty() && groups.back().owner) {
                groups.back().spans.push_back(s);
            } else if (next_owner[s + 1]) {
                groups.push_back(Group{next_owner[s + 1], {s}});
            } else if (!groups.empty()) {
                groups.back().spans.push_back(s);
            } else {
                groups.push_back(Group{std::nullopt, {s}});
            }
        }
        if (groups.size() < 2) {
            pieces.push_back(Piece{std::move(block), map.top_owner(), false});
            continue;
        }
        for (const auto& g : groups) {
            Block part;
            part.kind = block.kind;
            part.page = block.page;
            part.table_origin = block.table_origin;
            part.table_measures = block.table_measures;
            part.score = block.score;
            part.provenance = block.provenance;
            for (std::size_t s : g.spans) part.spans.push_back(block.spans[s]);
            part.text = rebuilt_text(part.spans, cell_path_words);
            blocks::recompute_bbox(part);
            pieces.push_back(Piece{std::move(part), g.owner, false});
        }
    }
    return pieces;
}

std::vector<Piece> join_pieces(std::vector<Piece> pieces, bool cell_path_words) {
    std::vector<Piece> out;
    out.reserve(pieces.size());
    for (auto& piece : pieces) {
        if (!out.empty()) {
            Piece& last = out.back();
            const bool one_element =
                !piece.artifact && !last.artifact && piece.owner && last.owner && *piece.owner == *last.owner;
            if (one_element && piece.block.page == last.block.page) {
                auto& spans = last.block.spans;
                spans.insert(spans.end(), std::make_move_iterator(piece.block.spans.begin()),
                             std::make_move_iterator(piece.block.spans.end()));
                last.block.text = rebuilt_text(spans, cell_path_words);
                if (!spans.empty()) blocks::recompute_bbox(last.block);
                continue;
            }
            // One element broken by a page break stays two blocks, each on
            // its own page; the later one is marked as continuing once the
            // final order stands.
            if (one_element) piece.continues_element = true;
        }
        out.push_back(std::move(piece));
    }
    return out;
}

void set_kinds(std::vector<Piece>& pieces, std::span<const TaggedElement> elements,
               std::span<const std::pair<double, double>> page_sizes) {
    for (auto& piece : pieces) {
        Block& block = piece.block;
        blocks::BlockKind kind;
        if (piece.artifact) {
            const bool upper = block.page < page_sizes.size() && page_sizes[block.page].second > 0 &&
                               (block.bbox[1] + block.bbox[3]) / 2.0 >= page_sizes[block.page].second * 0.5;
            kind = upper ? blocks::BlockKind{blocks::Header{}} : blocks::BlockKind{blocks::Footer{}};
        } else if (!piece.owner) {
            continue;
        } else {
            const ElementRole& role = elements[*piece.owner].role;
            if (const auto* h = std::get_if<Heading>(&role)) {
                kind = blocks::Heading{std::min<std::uint8_t>(h->level, 3)};
            } else if (const auto* l = std::get_if<ListItem>(&role)) {
                kind = list_item_kind(block, *l);
            } else if (const auto* d = std::get_if<DataCell>(&role)) {
                kind = table_cell(*d, false);
            } else if (const auto* th = std::get_if<HeaderCell>(&role)) {
                kind = table_cell(*th, true);
            } else {
                kind = blocks::Paragraph{};
            }
        }
        if (kind == block.kind) continue;
        block.kind = kind;
        block.table_measures.reset();
        block.score.reset();
    }
}

std::vector<Block> order_by_tree(std::vector<Piece> pieces, std::span<const TaggedElement> elements,
                                 bool cell_path_words, std::span<const TaggedElement> empty_cells) {
    struct Entry {
        double key;
        std::size_t position;
        std::size_t piece;
    };
    std::vector<Entry> entries;
    std::vector<std::size_t> furniture;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (blocks::is_page_furniture(pieces[i].block.kind)) {
            furniture.push_back(i);
            continue;
        }
        const auto& owner = pieces[i].owner;
        const double key =
            owner ? static_cast<double>(elements[*owner].preorder) : std::numeric_limits<double>::quiet_NaN();
        entries.push_back(Entry{key, entries.size(), i});
    }
    // Runs without owner take keys between their neighbours.
    for (std::size_t i = 0; i < entries.size();) {
        if (!std::isnan(entries[i].key)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < entries.size() && std::isnan(entries[end].key)) ++end;
        const std::size_t n = end - i;
        const bool has_p = i > 0;
        const bool has_q = end < entries.size();
        const double p = has_p ? entries[i - 1].key : 0.0;
        const double q = has_q ? entries[end].key : 0.0;
        for (std::size_t k = 1; k <= n; ++k) {
            double& key = entries[i + k - 1].key;
            const double kd = static_cast<double>(k);
            const double nd = static_cast<double>(n);
            if (has_p && has_q) {
                key = p + kd * (q - p) / (nd + 1.0);
            } else if (has_p) {
                key = p + kd;
            } else if (has_q) {
                key = q - (nd - kd + 1.0);
            } else {
                key = static_cast<double>(entries[i + k - 1].position);
            }
        }
        i = end;
    }
    // Total order of doubles; no NaN is left, so plain comparison agrees with it
    // apart from the sign of zero, which the keys never carry.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.position < b.position;
    });
    std::vector<Block> list;
    std::vector<bool> continues;
    std::vector<std::optional<std::size_t>> owners;
    list.reserve(pieces.size());
    for (const auto& e : entries) {
        Piece& piece = pieces[e.piece];
        // Pieces of one element that the page's geometry kept apart (a cell
        // wrapped over lines the table finder put in different rows, lines
        // of two columns read across) stand together once the tree's order
        // stands: on one page they are one block, as the join makes them.
        if (!list.empty() && piece.owner && owners.back() == piece.owner && list.back().page == piece.block.page) {
            Block& last = list.back();
            last.spans.insert(last.spans.end(), std::make_move_iterator(piece.block.spans.begin()),
                              std::make_move_iterator(piece.block.spans.end()));
            last.text = rebuilt_text(last.spans, cell_path_words);
            if (!last.spans.empty()) blocks::recompute_bbox(last);
            if (const auto* item = std::get_if<ListItem>(&elements[*piece.owner].role))
                last.kind = list_item_kind(last, *item);
            continue;
        }
        list.push_back(std::move(piece.block));
        continues.push_back(piece.continues_element);
        owners.push_back(piece.owner);
    }
    for (std::size_t i : furniture) list.push_back(std::move(pieces[i].block));
    for (auto& b : list) b.continues_previous = false;
    list = reading_order::arrange(std::move(list), 0);
    // arrange keeps the body first in its order. A table cell never takes the
    // mark: on a cell it means a table continued from the previous page.
    for (std::size_t i = 0; i < continues.size() && i < list.size(); ++i)
        if (continues[i] && !std::holds_alternative<blocks::TableCell>(list[i].kind)) list[i].continues_previous = true;
    continue_tables(list, owners, elements, empty_cells);
    for (std::size_t i = 0; i < list.size(); ++i) list[i].reading_index = i;
    return list;
}

namespace {

const blocks::TableCell& cell_of(const Block& b) { return std::get<blocks::TableCell>(b.kind); }

bool before(const blocks::TableCell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; }

const Cell& cell_role(const TaggedElement& e) {
    if (const auto* h = std::get_if<HeaderCell>(&e.role)) return *h;
    return std::get<DataCell>(e.role);
}

// A block without text for an empty cell, on the page of its row, its box a
// line of no width at the start or end of a neighbour of its row.
Block empty_cell_block(const TaggedElement& e, std::span<const Block> run, std::size_t at) {
    const Cell& c = cell_role(e);
    const Block* next = at < run.size() ? &run[at] : nullptr;
    const Block* prev = at > 0 ? &run[at - 1] : nullptr;
    const Block* near = prev && (!next || cell_of(*prev).row == c.row || cell_of(*next).row != c.row) ? prev : next;
    Block b;
    b.kind = blocks::TableCell{std::holds_alternative<HeaderCell>(e.role), c.row, c.col, c.row_span, c.col_span};
    b.page = near->page;
    b.table_origin = near->table_origin;
    const double x = near == prev ? near->bbox[2] : near->bbox[0];
    b.bbox = {x, near->bbox[1], x, near->bbox[3]};
    return b;
}

}  // namespace

void continue_tables(std::vector<Block>& list, std::vector<std::optional<std::size_t>>& owners,
                     std::span<const TaggedElement> elements, std::span<const TaggedElement> empty_cells) {
    auto table_of = [&](std::size_t i) -> std::optional<std::size_t> {
        if (!owners[i] || *owners[i] >= elements.size()) return std::nullopt;
        if (!std::holds_alternative<blocks::TableCell>(list[i].kind)) return std::nullopt;
        return elements[*owners[i]].table;
    };
    // Empty cells by table, in pre-order; each is placed once, in the first
    // run of its table.
    absl::flat_hash_map<std::size_t, std::vector<std::size_t>> empty_of;
    for (std::size_t k = 0; k < empty_cells.size(); ++k)
        if (empty_cells[k].table) empty_of[*empty_cells[k].table].push_back(k);
    // Blocks made here have no owner element; they take numbers past the
    // elements' so that they are never taken for one seen before.
    std::size_t made = elements.size();
    std::vector<std::size_t> order;
    std::vector<Block> run;
    std::vector<std::size_t> run_owners;
    absl::flat_hash_set<std::size_t> seen;
    std::vector<std::uint16_t> repeated_rows;
    // The empty cells placed in the current run, and the rows that have a
    // cell with content.
    std::vector<std::size_t> placed;
    absl::flat_hash_set<std::uint16_t> filled_rows;
    std::vector<Block> out;
    std::vector<std::optional<std::size_t>> out_owners;
    const std::size_t body = std::min(list.size(), owners.size());
    for (std::size_t start = 0; start < body;) {
        const auto table = table_of(start);
        std::size_t end = start + 1;
        if (table)
            while (end < body && table_of(end) == table) ++end;
        if (!table) {
            out.push_back(std::move(list[start]));
            out_owners.push_back(owners[start]);
            start = end;
            continue;
        }
        // Page order, as the figure merge will have it; each page's cells
        // keep the tree's order.
        order.resize(end - start);
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = start + k;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return list[a].page < list[b].page; });
        run.clear();
        run_owners.clear();
        for (std::size_t i : order) {
            run.push_back(std::move(list[i]));
            run_owners.push_back(*owners[i]);
        }
        // Empty cells before the first cell of the table that follows them
        // in row order; cells seen on an earlier page of the run do not count.
        placed.clear();
        if (auto empties = empty_of.find(*table); empties != empty_of.end()) {
            // Only within the rows and columns the cells with content span:
            // where a row breaks across a page, a producer may add empty
            // cells past the table's last column for the row's rest.
            std::size_t rows = 0;
            std::size_t cols = 0;
            filled_rows.clear();
            for (const auto& b : run) {
                const auto& c = cell_of(b);
                filled_rows.insert(c.row);
                rows = std::max<std::size_t>(rows, std::size_t{c.row} + std::max<std::uint16_t>(c.row_span, 1));
                cols = std::max<std::size_t>(cols, std::size_t{c.col} + std::max<std::uint16_t>(c.col_span, 1));
            }
            for (std::size_t k : empties->second) {
                const TaggedElement& e = empty_cells[k];
                const Cell& c = cell_role(e);
                // A row with nothing in it has no place on the page to give
                // its cells; the writer fills it out as an empty row.
                if (std::size_t{c.row} >= rows || std::size_t{c.col} + std::max<std::uint16_t>(c.col_span, 1) > cols ||
                    !filled_rows.contains(c.row))
                    continue;
                seen.clear();
                std::size_t at = 0;
                for (; at < run.size(); ++at) {
                    if (!seen.insert(run_owners[at]).second) continue;
                    if (!before(cell_of(run[at]), cell_role(e))) break;
                }
                run.insert(run.begin() + static_cast<std::ptrdiff_t>(at), empty_cell_block(e, run, at));
                run_owners.insert(run_owners.begin() + static_cast<std::ptrdiff_t>(at), made++);
                placed.push_back(k);
            }
            empty_of.erase(empties);
        }
        seen.clear();
        for (std::size_t part = 0; part < run.size();) {
            std::size_t part_end = part + 1;
            while (part_end < run.size() && run[part_end].page == run[part].page) ++part_end;
            if (part > 0) {
                // Rows of cells seen before, in their order, then the part's own rows.
                repeated_rows.clear();
                std::optional<std::uint16_t> base;
                for (std::size_t k = part; k < part_end; ++k) {
                    const auto row = cell_of(run[k]).row;
                    if (seen.contains(run_owners[k])) {
                        repeated_rows.push_back(row);
                    } else {
                        base = base ? std::min(*base, row) : row;
                    }
                }
                std::sort(repeated_rows.begin(), repeated_rows.end());
                repeated_rows.erase(std::unique(repeated_rows.begin(), repeated_rows.end()), repeated_rows.end());
                // A header row drawn again takes its empty cells along, so
                // that the writer knows it for the header row it repeats.
                for (std::size_t k : placed) {
                    const Cell& c = cell_role(empty_cells[k]);
                    if (!std::binary_search(repeated_rows.begin(), repeated_rows.end(), c.row)) continue;
                    std::size_t at = part;
                    while (at < part_end && seen.contains(run_owners[at]) && before(cell_of(run[at]), c)) ++at;
                    Block copy = empty_cell_block(empty_cells[k], run, at);
                    copy.page = run[part].page;
                    run.insert(run.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
                    run_owners.insert(run_owners.begin() + static_cast<std::ptrdiff_t>(at), made);
                    seen.insert(made++);
                    ++part_end;
                }
                for (std::size_t k = part; k < part_end; ++k) {
                    auto& cell = std::get<blocks::TableCell>(run[k].kind);
                    std::size_t row = 0;
                    if (seen.contains(run_owners[k])) {
                        row = static_cast<std::size_t>(
                            std::lower_bound(repeated_rows.begin(), repeated_rows.end(), cell.row) -
                            repeated_rows.begin());
                    } else {
                        row = std::size_t{cell.row} - *base + repeated_rows.size();
                    }
                    cell.row = static_cast<std::uint16_t>(std::min<std::size_t>(row, 65535));
                }
                run[part].continues_previous = true;
            }
            for (std::size_t k = part; k < part_end; ++k) seen.insert(run_owners[k]);
            part = part_end;
        }
        for (std::size_t k = 0; k < run.size(); ++k) {
            out.push_back(std::move(run[k]));
            out_owners.push_back(run_owners[k] < elements.size() ? std::optional<std::size_t>(run_owners[k])
                                                                 : std::nullopt);
        }
        start = end;
    }
    for (std::size_t i = body; i < list.size(); ++i) out.push_back(std::move(list[i]));
    list = std::move(out);
    owners = std::move(out_owners);
}

}  // namespace pdf_engine::tagged_evidence
