// The line decisions applied to real pages with models that answer yes to
// everything (margin +20; --models no: −20, nothing changes; with stage 8 a
// line network that runs every line on by the same margin, of H hidden
// values, 1 by default): what the cuts, promotions and demotions do to the
// text, and what the decision step costs against the extraction that feeds
// it, per page.
//
//   bench_learned_decisions FILE... [--stages 0,5,6,7] [--models yes|no] [--labels DIR] [--repeat N]
//                           [--network-hidden H] [--threads N] [--dump FILE]
//
// Each file's blocks are taken at the learned entry (every stage off, as
// learned-features takes them); then every page goes through the decision
// step and its application N times (default 1) with the stages given. Per
// file the program prints the non-white-space characters of the blocks
// before and after: lost (taken off as a list marker by a promotion, and any
// other), added (a marker put back by a demotion, and any other), and the
// wall time per page of both steps. decisions_cost.sh reads the instruction
// counts under callgrind, with --threads 1 (every loop on the main thread,
// whatever cores the process is given while it runs).
//
// With --dump FILE every block out of the decisions is written to FILE, one
// line each (file, page, origin, kind with its level and number, score, box
// and continuation bits, spans, text), so that two builds' outputs can be
// compared byte for byte.
//
// With --labels DIR the models are the oracle of oracle_models.cpp, answering
// from DIR/STEM.jsonl (learned-labels of the tagged twin); the program then
// also prints, per class, the share of labelled glyphs in blocks of that kind
// (recall) and of glyphs in such blocks that are labelled so (precision),
// before and after, and how many cuts the rules made and refused.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "folivane_support/parallel.hpp"
#include "learned/decide.hpp"
#include "learned/markers.hpp"
#include "learned/parts.hpp"
#include "learned/pipeline.hpp"
#include "learned/support.hpp"
#include "learned_entry.hpp"
#include "oracle_models.hpp"
#include "pdf_engine/document.hpp"
#include "text/char_props.hpp"

namespace learned = pdf_engine::learned;
namespace chars = pdf_engine::text::chars;

namespace {

// A line network that runs every line on (link margin `m`) and makes every
// line a heading line by the same margin. With a hidden size of 1 its
// weights are 0; with more (64 is the trained networks' shape) they are
// small fixed pseudo-random values, so that the passes cost what a trained
// network's cost, while the margin still decides.
class ConstantNetwork {
public:
    ConstantNetwork(double m, std::size_t hidden) {
        namespace gnn = learned::line_gnn;
        const auto names = gnn::class_names(gnn::Version::v1);
        const std::size_t h = std::max<std::size_t>(hidden, 1);
        const std::size_t in = gnn::BASE_INPUTS;
        std::uint32_t seed = 12345;
        const auto fill = [&](std::vector<float>& v, std::size_t n) {
            v.resize(n);
            for (auto& x : v) {
                seed = seed * 1664525u + 1013904223u;
                x = h == 1 ? 0.0f : (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 1e-3f;
            }
        };
        mean_.assign(in, 0.0f);
        spread_.assign(in, 1.0f);
        edge_mean_.assign(24, 0.0f);
        edge_spread_.assign(24, 1.0f);
        fill(encode_, in * h);
        fill(encode_bias_, h);
        for (std::size_t s = 0; s < gnn::SLOTS; ++s) {
            fill(edge_[s], (h + 4) * h);
            fill(edge_bias_[s], h);
        }
        own_.resize(3);
        own_bias_.resize(3);
        mix_.resize(3);
        mix_bias_.resize(3);
        for (std::size_t l = 0; l < 3; ++l) {
            fill(own_[l], h * h);
            fill(own_bias_[l], h);
            fill(mix_[l], 6 * h * h);
            fill(mix_bias_[l], h);
        }
        fill(classes_, h * names.size());
        classes_bias_.assign(names.size(), 0.0f);
        classes_bias_[1] = static_cast<float>(m);
        fill(link_, 2 * h + 4);
        link_bias_.assign(1, static_cast<float>(m));

        net_.class_names.assign(names.begin(), names.end());
        net_.node_mean = mean_;
        net_.node_spread = spread_;
        net_.edge_mean = edge_mean_;
        net_.edge_spread = edge_spread_;
        net_.encode_weight = encode_;
        net_.encode_bias = encode_bias_;
        for (std::size_t s = 0; s < gnn::SLOTS; ++s) {
            net_.edge_weight[s] = edge_[s];
            net_.edge_bias[s] = edge_bias_[s];
        }
        for (std::size_t l = 0; l < 3; ++l) {
            net_.own_weight.emplace_back(own_[l]);
            net_.own_bias.emplace_back(own_bias_[l]);
            net_.mix_weight.emplace_back(mix_[l]);
            net_.mix_bias.emplace_back(mix_bias_[l]);
        }
        net_.classes_weight = classes_;
        net_.classes_bias = classes_bias_;
        net_.link_weight = link_;
        net_.link_bias = link_bias_;
        net_.hidden = h;
        net_.layers = 3;
    }
    const learned::line_gnn::LineNetwork& network() const { return net_; }

private:
    std::vector<float> mean_, spread_, edge_mean_, edge_spread_, encode_, encode_bias_, classes_, classes_bias_, link_,
        link_bias_;
    std::array<std::vector<float>, learned::line_gnn::SLOTS> edge_, edge_bias_;
    std::vector<std::vector<float>> own_, own_bias_, mix_, mix_bias_;
    learned::line_gnn::LineNetwork net_;
};

class Constant final : public learned::DecisionModels {
public:
    Constant(double margin, std::size_t hidden) : m_(margin), network_(margin, hidden) {}
    bool available(learned::DecisionModel) const override { return true; }
    double list_item(const learned::ListItemRow&, const learned::RowPlace&) const override { return m_; }
    double list_opens(const learned::lines::LineVector&, const learned::RowPlace&) const override { return m_; }
    std::array<double, 4> line_classes(const learned::heading_lines::LineRow&,
                                       const learned::RowPlace&) const override {
        return {0.0, 0.0, m_, 0.0};
    }
    double heading_lines(const learned::heading_lines::LineRow&, const learned::RowPlace&) const override { return m_; }
    double caption_lines(const learned::captions::CaptionRow&, const learned::RowPlace&) const override { return m_; }
    const learned::line_gnn::LineNetwork* line_network(learned::line_gnn::Version) const override {
        return &network_.network();
    }

private:
    double m_;
    ConstantNetwork network_;
};

using Tally = std::map<char32_t, long>;

void count(Tally& t, std::string_view text, long by) {
    for (const char32_t c : chars::decode(text))
        if (!chars::is_whitespace(c)) t[c] += by;
}

// The marker a promotion took off: what leading_marker finds before its end.
std::string_view marker_of(std::string_view text) {
    const auto m = learned::leading_marker(text);
    return m ? text.substr(0, m->end) : std::string_view{};
}

// Glyphs per class: labelled, in a block of that kind, both.
struct Agreement {
    long truth = 0, said = 0, both = 0;
};
struct Oracle {
    std::map<std::string, std::array<Agreement, 2>> classes;  // before, after
    std::array<long, 2> level_same{}, level_heading{};
    long pages = 0, pages_left_out = 0, heading_refused = 0, caption_refused = 0, opening_refused = 0,
         heading_splits = 0, caption_splits = 0, item_splits = 0;
    // Headings against spans that cross a cut: the labelled headings (the
    // tagged twin's heading elements with a word on a scored page), the
    // heading line runs the oracle asks to cut out of a block, and those of
    // them next to a cut a span crosses. Such a span goes whole to the earlier part, so the
    // heading either takes the words of the line under it or gives its own
    // first words to the part above (or, when no part is left without it,
    // the whole cut is refused).
    long labelled_headings = 0, heading_runs_cut = 0, heading_runs_crossed = 0, heading_takes_below = 0,
         heading_gives_above = 0, crossed_refused = 0, crossed_cuts = 0, heading_cuts = 0;
    // Spans of every block, and those whose words lie on more than one of
    // its lines (the only ones that can cross a cut).
    long spans = 0, spans_over_lines = 0;
};

const char* kind_class(const pdf_engine::blocks::BlockKind& k) {
    if (std::holds_alternative<pdf_engine::blocks::Heading>(k)) return "heading";
    if (std::holds_alternative<pdf_engine::blocks::Caption>(k)) return "caption";
    if (std::holds_alternative<pdf_engine::blocks::ListItem>(k)) return "list_item";
    return "";
}

// Each page word's block among `blocks` (spans are cut whole, so a result
// block's span is found among its origin's spans by text and position).
std::vector<std::size_t> word_blocks(const learned::features::PageFeatures& pf,
                                     std::span<const pdf_engine::blocks::Block> input,
                                     std::span<const pdf_engine::blocks::Block> result,
                                     std::span<const std::size_t> origins) {
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> owner;
    std::map<std::size_t, std::vector<bool>> used;
    for (std::size_t k = 0; k < result.size(); ++k) {
        const std::size_t o = origins[k];
        auto& taken = used[o];
        taken.resize(input[o].spans.size());
        for (const auto& s : result[k].spans)
            for (std::size_t j = 0; j < input[o].spans.size(); ++j) {
                const auto& t = input[o].spans[j];
                if (!taken[j] && t.text == s.text && t.x == s.x && t.y == s.y) {
                    taken[j] = true;
                    owner[{o, j}] = k;
                    break;
                }
            }
    }
    std::vector<std::size_t> out(pf.words.size(), static_cast<std::size_t>(-1));
    for (std::size_t i = 0; i < pf.words.size(); ++i) {
        const auto f = owner.find({pf.words[i].block, pf.words[i].span});
        if (f != owner.end()) out[i] = f->second;
    }
    return out;
}

std::string g_file;
std::size_t g_page = 0;

void score(Oracle& o, int side, const std::vector<learned_bench::WordLabel>& labels,
           const std::vector<std::size_t>& blocks_of, std::span<const pdf_engine::blocks::Block> blocks) {
    for (const char* c : {"heading", "caption", "list_item"}) (void)o.classes[c];
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto& l = labels[i];
        if (l.label.empty() || blocks_of[i] >= blocks.size()) continue;
        const auto& b = blocks[blocks_of[i]];
        const std::string said = kind_class(b.kind);
        for (auto& [c, a] : o.classes) {
            const bool t = l.label == c, s2 = said == c;
            a[static_cast<std::size_t>(side)].truth += t ? static_cast<long>(l.glyphs) : 0;
            a[static_cast<std::size_t>(side)].said += s2 ? static_cast<long>(l.glyphs) : 0;
            a[static_cast<std::size_t>(side)].both += t && s2 ? static_cast<long>(l.glyphs) : 0;
        }
        if (side == 1 && !l.label.empty() && l.label != said &&
            (l.label == "heading" || said == "heading" || std::getenv("DECISIONS_SHOW_ALL")) &&
            std::getenv("DECISIONS_SHOW"))
            fmt::print(stderr, "{} page {}: '{}' labelled {} stands in a {} block: {}\n", g_file, g_page + 1, l.text,
                       l.label, pdf_engine::blocks::kind_label(b.kind), b.text.substr(0, 80));
        if (l.label == "heading" && said == "heading" && l.level) {
            o.level_heading[static_cast<std::size_t>(side)] += static_cast<long>(l.glyphs);
            const auto level = std::get<pdf_engine::blocks::Heading>(b.kind).level;
            if (level == *l.level)
                o.level_same[static_cast<std::size_t>(side)] += static_cast<long>(l.glyphs);
            else if (side == 1 && std::getenv("DECISIONS_SHOW") && std::getenv("DECISIONS_SHOW_ALL"))
                fmt::print(stderr, "{} page {}: '{}' labelled heading level {} stands in a heading of level {}\n",
                           g_file, g_page + 1, l.text, *l.level, level);
        }
    }
}

// The first and last line of each span's words among a block's lines (the
// line count for both where the span has no words).
struct SpanLines {
    std::vector<std::size_t> low, high;
};
SpanLines span_lines(const pdf_engine::blocks::Block& b, const learned::lines::BlockLines& lines) {
    SpanLines out{std::vector<std::size_t>(b.spans.size(), lines.size()),
                  std::vector<std::size_t>(b.spans.size(), lines.size())};
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (const auto* w : lines[l]) {
            out.low[w->span] = std::min(out.low[w->span], l);
            out.high[w->span] = out.high[w->span] == lines.size() ? l : std::max(out.high[w->span], l);
        }
    return out;
}

// The heading line runs of a block the oracle cuts, and the cuts next to
// them that a span crosses (its words on lines on both sides of the cut).
void crossing(Oracle& o, const pdf_engine::blocks::Block& b, const learned::Decision& d, bool refused) {
    const auto words = learned::words_of_block(b.spans);
    const auto lines = learned::lines_of_words(words);
    const auto& flags = d.heading_flags;
    if (lines.size() != flags.size()) return;
    const auto [low, high] = span_lines(b, lines);
    const auto crossed = [&](std::size_t c) {
        for (std::size_t s = 0; s < low.size(); ++s)
            if (low[s] < c && high[s] >= c && high[s] < lines.size()) return true;
        return false;
    };
    for (std::size_t k = 1; k < flags.size(); ++k)
        if (flags[k] != flags[k - 1] ||
            std::find(d.break_lines.begin(), d.break_lines.end(), k) != d.break_lines.end()) {
            ++o.heading_cuts;
            if (crossed(k)) ++o.crossed_cuts;
        }
    for (std::size_t a = 0; a < flags.size();) {
        if (!flags[a]) {
            ++a;
            continue;
        }
        std::size_t e = a;
        while (e < flags.size() && flags[e]) ++e;
        ++o.heading_runs_cut;
        const bool above = a > 0 && crossed(a), below = e < flags.size() && crossed(e);
        if (above || below) {
            ++o.heading_runs_crossed;
            if (above) ++o.heading_gives_above;
            if (below) ++o.heading_takes_below;
            if (refused) ++o.crossed_refused;
            if (std::getenv("DECISIONS_SHOW")) {
                std::string text;
                for (std::size_t l = a; l < e; ++l)
                    for (const auto* w : lines[l]) text += (text.empty() ? "" : " ") + w->text;
                fmt::print(stderr, "{} page {}: heading lines {}-{} of {} '{}' next to a crossed cut ({}{}{})\n",
                           g_file, g_page + 1, a, e, flags.size(), text.substr(0, 80),
                           above ? "gives its first words to the part above" : "", above && below ? ", " : "",
                           below ? "takes the words below" : "");
            }
        }
        a = e;
    }
}

struct Totals {
    long pages = 0, before = 0, lost = 0, lost_markers = 0, added = 0, added_markers = 0, blocks_in = 0, blocks_out = 0;
    double extract_us = 0, decide_us = 0;
};

// One line per block, every field the decisions set, numbers as their bits.
void write_blocks(std::FILE* out, const std::string& file, const learned::PageResult& result) {
    namespace blocks = pdf_engine::blocks;
    const auto bits = [](double v) { return fmt::format("{:a}", v); };
    for (std::size_t k = 0; k < result.blocks.size(); ++k) {
        const auto& b = result.blocks[k];
        std::string kind = fmt::format("kind{}", b.kind.index());
        if (const auto* item = std::get_if<blocks::ListItem>(&b.kind))
            kind += fmt::format(" level {} number {}", item->level,
                                item->number ? std::to_string(*item->number) : std::string("-"));
        if (const auto* heading = std::get_if<blocks::Heading>(&b.kind))
            kind += fmt::format(" level {}", heading->level);
        fmt::print(out, "{}\tpage {}\torigin {}\t{}\tscore {}\tbox {} {} {} {}\tcontinues {} index {}\tspans {}\t{}\n",
                   file, b.page, k < result.origins.size() ? result.origins[k] : 0, kind,
                   b.score ? bits(*b.score) : std::string("-"), bits(b.bbox[0]), bits(b.bbox[1]), bits(b.bbox[2]),
                   bits(b.bbox[3]), b.continues_previous, b.reading_index, b.spans.size(), b.text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    learned::StageSwitches switches{};
    for (const int f : {0, 5, 6, 7}) switches[static_cast<std::size_t>(f)] = 1;
    int repeat = 1;
    std::size_t hidden = 1;
    double margin = 20.0;
    std::string labels_dir;
    std::optional<folivane_support::parallel::ThreadLimit> limit;
    std::FILE* dump = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--labels" && i + 1 < argc) {
            labels_dir = argv[++i];
        } else if (a == "--models" && i + 1 < argc) {
            const std::string v = argv[++i];
            margin = v == "no" ? -20.0 : 20.0;
        } else if (a == "--network-hidden" && i + 1 < argc) {
            hidden = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--dump" && i + 1 < argc) {
            dump = std::fopen(argv[++i], "w");
            if (!dump) {
                std::fprintf(stderr, "bench_learned_decisions: cannot write %s\n", argv[i]);
                return 2;
            }
        } else if (a == "--threads" && i + 1 < argc) {
            limit.emplace(static_cast<unsigned>(std::max(1, std::atoi(argv[++i]))));
        } else if (a == "--stages" && i + 1 < argc) {
            switches.fill(0);
            std::string list = argv[++i];
            for (std::size_t at = 0; at < list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                const int f = std::atoi(list.substr(at, comma - at).c_str());
                if (f >= 0 && f < 30) switches[static_cast<std::size_t>(f)] = 1;
                at = comma + 1;
            }
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: bench_learned_decisions FILE... [--stages 0,5,6,7] [--models yes|no] [--labels DIR] "
                     "[--repeat N] [--network-hidden H] [--threads N] [--dump FILE]\n");
        return 2;
    }
    const Constant yes(margin, hidden);
    learned_bench::OracleModels oracle;
    Oracle seen;
    Totals all;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto doc = pdf_engine::document::PdfDocument::open(std::move(bytes));
        if (!doc) {
            std::fprintf(stderr, "bench_learned_decisions: %s: %s\n", file.c_str(), doc.error().message().c_str());
            continue;
        }
        using clock = std::chrono::steady_clock;
        const auto t0 = clock::now();
        auto entry = folivane_tool::learned_entry_pages(*doc);
        const auto t1 = clock::now();
        if (!entry) {
            std::fprintf(stderr, "bench_learned_decisions: %s: %s\n", file.c_str(), entry.error().c_str());
            continue;
        }
        std::vector<pdf_engine::blocks::Block> every;
        for (const auto& [page, p] : *entry) every.insert(every.end(), p.blocks.begin(), p.blocks.end());
        const auto facts =
            learned::features::document_facts(every, learned::features::pages_of(every, doc->page_count()));
        std::optional<learned_bench::DocumentLabels> labels;
        if (!labels_dir.empty()) {
            labels = learned_bench::read_labels(
                (std::filesystem::path(labels_dir) / std::filesystem::path(file).stem()).string() + ".jsonl");
            if (!labels) {
                std::fprintf(stderr, "bench_learned_decisions: %s: no labels\n", file.c_str());
                continue;
            }
        }
        Totals t;
        t.pages = static_cast<long>(entry->size());
        std::set<std::size_t> heading_elements;
        std::chrono::duration<double, std::micro> decide{0};
        for (const auto& [page, p] : *entry) {
            for (int r = 0; r < repeat; ++r) {
                // Spans with words on more than one line of their block, on
                // every page once.
                if (r == 0)
                    for (const auto& b : p.blocks) {
                        const auto words = learned::words_of_block(b.spans);
                        const auto lines = learned::lines_of_words(words);
                        const auto [low, high] = span_lines(b, lines);
                        seen.spans += static_cast<long>(b.spans.size());
                        for (std::size_t k = 0; k < low.size(); ++k)
                            if (low[k] < high[k] && high[k] < lines.size()) {
                                ++seen.spans_over_lines;
                                if (std::getenv("DECISIONS_SHOW"))
                                    fmt::print(stderr, "{} page {}: span on lines {} to {} of {}: {}\n",
                                               std::filesystem::path(file).stem().string(), page + 1, low[k] + 1,
                                               high[k] + 1, lines.size(), b.spans[k].text.substr(0, 80));
                            }
                    }
                learned::PageProgress progress{.page = page};
                std::optional<learned::PageResult> result;
                const auto s = clock::now();
                try {
                    if (labels) {
                        if (r > 0) continue;
                        // The oracle's answers for this page; the decisions
                        // kept to count the cuts the rules refuse.
                        std::vector<const pdf_engine::blocks::Block*> refs;
                        for (const auto& b : p.blocks) refs.push_back(&b);
                        const auto prepared = learned::prepare_page(refs, facts, p.size.first, p.size.second);
                        const auto found = labels->find(page);
                        if (!oracle.set_page(prepared, found == labels->end() ? nullptr : &found->second)) {
                            ++seen.pages_left_out;
                            continue;
                        }
                        ++seen.pages;
                        g_file = std::filesystem::path(file).stem().string();
                        g_page = page;
                        auto shared = learned::judge_and_decide_shared(refs, facts, switches, {}, p.size.first,
                                                                       p.size.second, p.figures, oracle);
                        auto applied = learned::apply_traced(p.blocks, shared.decisions, {}, &facts);
                        std::vector<std::size_t> pieces(p.blocks.size());
                        for (const std::size_t o : applied.origins) ++pieces[o];
                        for (std::size_t i = 0; i < p.blocks.size(); ++i) {
                            const auto& d = shared.decisions[i];
                            const auto some = [](const std::vector<bool>& f) {
                                return std::find(f.begin(), f.end(), true) != f.end() &&
                                       std::find(f.begin(), f.end(), false) != f.end();
                            };
                            const bool cell = std::holds_alternative<pdf_engine::blocks::TableCell>(p.blocks[i].kind);
                            if (d.opening_lines.empty() && some(d.heading_flags) && !cell) {
                                ++(pieces[i] == 1 ? seen.heading_refused : seen.heading_splits);
                                crossing(seen, p.blocks[i], d, pieces[i] == 1);
                            } else if (d.opening_lines.empty() && some(d.caption_flags) &&
                                       std::holds_alternative<pdf_engine::blocks::Paragraph>(p.blocks[i].kind))
                                ++(pieces[i] == 1 ? seen.caption_refused : seen.caption_splits);
                            else if (!d.opening_lines.empty())
                                ++(pieces[i] == 1 ? seen.opening_refused : seen.item_splits);
                        }
                        for (const auto& w : found->second)
                            if (w.label == "heading" && w.element) heading_elements.insert(*w.element);
                        std::vector<std::size_t> same(p.blocks.size());
                        for (std::size_t i = 0; i < same.size(); ++i) same[i] = i;
                        score(seen, 0, found->second, word_blocks(prepared.features, p.blocks, p.blocks, same),
                              p.blocks);
                        score(seen, 1, found->second,
                              word_blocks(prepared.features, p.blocks, applied.blocks, applied.origins),
                              applied.blocks);
                        result.emplace();
                        result->blocks = std::move(applied.blocks);
                        result->origins = std::move(applied.origins);
                    } else {
                        result = learned::decide_and_apply(p.blocks, facts, switches, {}, p.figures, p.size.first,
                                                           p.size.second, yes, progress);
                    }
                } catch (const learned::PageFailure&) {
                    // The entry keeps such a page as it came.
                }
                decide += clock::now() - s;
                if (!result || r > 0) continue;
                if (dump) write_blocks(dump, file, *result);
                t.blocks_in += static_cast<long>(p.blocks.size());
                t.blocks_out += static_cast<long>(result->blocks.size());
                Tally diff, markers_taken, markers_back;
                std::vector<std::size_t> pieces(p.blocks.size());
                for (const std::size_t o : result->origins) ++pieces[o];
                for (const auto& b : p.blocks) {
                    count(diff, b.text, 1);
                    t.before += static_cast<long>(chars::count(b.text));
                }
                for (std::size_t k = 0; k < result->blocks.size(); ++k) {
                    const auto& out = result->blocks[k];
                    const auto& src = p.blocks[result->origins[k]];
                    count(diff, out.text, -1);
                    const bool now_item = std::holds_alternative<pdf_engine::blocks::ListItem>(out.kind);
                    const bool was_item = std::holds_alternative<pdf_engine::blocks::ListItem>(src.kind);
                    // The whole of its source: one block came of it and took
                    // in no other (a continuation join adds spans).
                    const bool whole = pieces[result->origins[k]] == 1 && out.spans.size() == src.spans.size();
                    if (now_item && !(was_item && whole)) {
                        const std::string before = whole ? src.text : learned::text_of_spans(out.spans);
                        count(markers_taken, marker_of(before), 1);
                    }
                    if (was_item && !now_item && out.text != src.text && out.text.ends_with(src.text))
                        count(markers_back, std::string_view(out.text).substr(0, out.text.size() - src.text.size()), 1);
                }
                for (const auto& [c, n] : diff) {
                    if (n > 0) {
                        const long explained = std::min(n, markers_taken[c]);
                        t.lost_markers += explained;
                        t.lost += n - explained;
                        if (n > explained && std::getenv("DECISIONS_SHOW")) {
                            std::string ch;
                            chars::append(ch, c);
                            fmt::print(stderr, "page {}: {} x '{}' lost\n", page + 1, n - explained, ch);
                        }
                    } else if (n < 0) {
                        const long explained = std::min(-n, markers_back[c]);
                        t.added_markers += explained;
                        t.added += -n - explained;
                        if (-n > explained && std::getenv("DECISIONS_SHOW")) {
                            std::string ch;
                            chars::append(ch, c);
                            fmt::print(stderr, "page {}: {} x '{}' added\n", page + 1, -n - explained, ch);
                        }
                    }
                }
            }
        }
        seen.labelled_headings += static_cast<long>(heading_elements.size());
        t.extract_us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        t.decide_us = decide.count() / repeat;
        fmt::print(
            "{}\t{} pages\t{} -> {} blocks\t{} chars\tlost {} (+{} markers into the kind)\tadded {} (+{} "
            "markers put back)\textract {:.1f} us/page\tdecide {:.1f} us/page\n",
            file, t.pages, t.blocks_in, t.blocks_out, t.before, t.lost, t.lost_markers, t.added, t.added_markers,
            t.extract_us / std::max(1L, t.pages), t.decide_us / std::max(1L, t.pages));
        all.pages += t.pages, all.before += t.before, all.lost += t.lost, all.lost_markers += t.lost_markers;
        all.added += t.added, all.added_markers += t.added_markers, all.blocks_in += t.blocks_in;
        all.blocks_out += t.blocks_out, all.extract_us += t.extract_us, all.decide_us += t.decide_us;
    }
    fmt::print(
        "all\t{} pages\t{} -> {} blocks\t{} chars\tlost {} (+{} markers into the kind)\tadded {} (+{} markers "
        "put back)\textract {:.1f} us/page\tdecide {:.1f} us/page ({:.2f} %)\n",
        all.pages, all.blocks_in, all.blocks_out, all.before, all.lost, all.lost_markers, all.added, all.added_markers,
        all.extract_us / std::max(1L, all.pages), all.decide_us / std::max(1L, all.pages),
        100.0 * all.decide_us / std::max(1.0, all.extract_us));
    if (!labels_dir.empty()) {
        fmt::print("oracle: {} pages scored, {} left out (words differ from the labels)\n", seen.pages,
                   seen.pages_left_out);
        const auto pct = [](long a, long b) { return b > 0 ? 100.0 * static_cast<double>(a) / b : 0.0; };
        for (const auto& [c, a] : seen.classes) {
            fmt::print("{}\tbefore P {:.2f} R {:.2f}\tafter P {:.2f} R {:.2f}\t(glyphs: {} labelled)\n", c,
                       pct(a[0].both, a[0].said), pct(a[0].both, a[0].truth), pct(a[1].both, a[1].said),
                       pct(a[1].both, a[1].truth), a[1].truth);
        }
        fmt::print("heading level agreement: before {:.2f} after {:.2f}\n",
                   pct(seen.level_same[0], seen.level_heading[0]), pct(seen.level_same[1], seen.level_heading[1]));
        fmt::print(
            "cuts: headings {} made, {} refused; captions {} made, {} refused; list openings {} made, {} "
            "refused\n",
            seen.heading_splits, seen.heading_refused, seen.caption_splits, seen.caption_refused, seen.item_splits,
            seen.opening_refused);
        fmt::print(
            "headings and crossing spans: {} labelled headings; {} heading line runs cut out of blocks, {} of them "
            "next to a cut a span crosses ({} take the words below, {} give their first words above, {} refused); "
            "{} of {} heading cuts crossed; {} of {} spans have words on more than one line of their block\n",
            seen.labelled_headings, seen.heading_runs_cut, seen.heading_runs_crossed, seen.heading_takes_below,
            seen.heading_gives_above, seen.crossed_refused, seen.crossed_cuts, seen.heading_cuts, seen.spans_over_lines,
            seen.spans);
    } else {
        fmt::print("spans: {} of {} have words on more than one line of their block\n", seen.spans_over_lines,
                   seen.spans);
    }
    if (dump) std::fclose(dump);
    return all.lost == 0 && all.added == 0 ? 0 : 1;
}
