/*
 * Scores the text lines of a page with a small message-passing network. verdicts drives it:
 * page_graph turns the blocks' lines into nodes with input values, neighbour slots and edge
 * features, forward runs the network over that graph, and verdicts turns the raw scores into
 * probabilities. A node's index is its place in block order, then line order, and the per-node
 * lists share that index. The network's arrays are borrowed, so page_graph and forward have
 * well_formed compare them with the declared shape before indexing. A missing value travels as NaN
 * until as_input makes it -1.
 */
#include "learned/line_gnn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "learned/captions.hpp"
#include "learned/support.hpp"

namespace pdf_engine::learned::line_gnn {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

constexpr std::array<std::string_view, 5> V1_CLASSES{"other", "heading", "list", "table", "caption"};
constexpr std::array<std::string_view, 7> V2_CLASSES{"other",   "heading",     "list",       "table",
                                                     "caption", "page_header", "page_footer"};

// How many values a named group adds to each node; page_graph must append exactly as many, and an
// unlisted name counts as zero. A network with the groups "style" and "judged" has to declare 61 +
// 5 + 1 = 67 inputs.
std::size_t extra_width(std::string_view group) {
    if (group == "style" || group == "vector") return 5;
    if (group == "judged") return 1;
    return 0;
}

float relu(float x) { return x > 0.0f ? x : 0.0f; }

// out = bias + Σ_k v[k] · row k of a weight of shape v.size() x out.size().
// A zero input adds nothing and is skipped.
void apply(std::span<const float> weight, std::span<const float> bias, std::span<const float> v, std::span<float> out) {
    // The output length is the row stride, so out must have the weight's exact column count, and
    // it must not share memory with v because the bias overwrites it first. With weight {1, 3, 5,
    // 7}, bias {10, 20} and v {2, 0} the result is {12, 26}.
    const std::size_t o = out.size();
    std::copy(bias.begin(), bias.begin() + static_cast<std::ptrdiff_t>(o), out.begin());
    for (std::size_t k = 0; k < v.size(); ++k) {
        const float x = v[k];
        if (x == 0.0f) continue;
        const float* row = weight.data() + k * o;
        for (std::size_t j = 0; j < o; ++j) out[j] += x * row[j];
    }
}

// Strict, so intervals that merely touch, such as 0..10 and 10..20, do not overlap.
bool overlaps(double a0, double a1, double b0, double b1) { return std::min(a1, b1) > std::max(a0, b0); }

}  // namespace

bool LineNetwork::well_formed() const {
    std::size_t want_inputs = BASE_INPUTS;
    for (const auto g : extra_inputs) want_inputs += extra_width(g);
    const std::size_t h = hidden;
    const std::size_t c = class_names.size();
    const std::size_t e = SLOTS * EDGE_FEATURES;
    if (want_inputs != inputs || h == 0 || c == 0 || layers > 3) return false;
    if (node_mean.size() != inputs || node_spread.size() != inputs) return false;
    if (edge_mean.size() != e || edge_spread.size() != e) return false;
    if (encode_weight.size() != inputs * h || encode_bias.size() != h) return false;
    // Each slot has its own weight, which maps a neighbour's state plus four edge values to a
    // message of h values: for h = 64 that is 68 * 64 = 4352 floats.
    for (std::size_t s = 0; s < SLOTS; ++s)
        if (edge_weight[s].size() != (h + EDGE_FEATURES) * h || edge_bias[s].size() != h) return false;
    // The per-layer lists may be longer than layers but not shorter; this has to be settled before
    // the loop below indexes them.
    if (own_weight.size() < layers || own_bias.size() < layers || mix_weight.size() < layers ||
        mix_bias.size() < layers)
        return false;
    for (std::size_t l = 0; l < layers; ++l)
        if (own_weight[l].size() != h * h || own_bias[l].size() != h || mix_weight[l].size() != SLOTS * h * h ||
            mix_bias[l].size() != h)
            return false;
    if (classes_weight.size() != h * c || classes_bias.size() != c) return false;
    return link_weight.size() == 2 * h + EDGE_FEATURES && link_bias.size() == 1;
}

std::span<const std::string_view> class_names(Version version) {
    if (version == Version::v2) return V2_CLASSES;
    return V1_CLASSES;
}

const LineNetwork* built_in(Version) {
    // No trained weights ship yet; the stage stays off until they do.
    return nullptr;
}

float as_input(double v) { return std::isnan(v) ? -1.0f : static_cast<float>(v); }

// Compares each line with every other, so the work grows with the square of the node count. Boxes
// are read with y growing upwards. Two lines whose boxes intersect fill none of the four geometric
// slots for each other.
std::vector<std::array<std::int32_t, SLOTS>> neighbours_of(std::span<const Meta> nodes) {
    const std::size_t n = nodes.size();
    std::vector<std::array<std::int32_t, SLOTS>> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto& slots = out[i];
        slots.fill(-1);
        // An entry means something only once its slot is filled, which is why consider tests the
        // slot before the distance.
        std::array<double, 4> best{};
        const auto& a = nodes[i].box;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == i) continue;
            const auto& b = nodes[k].box;
            const auto consider = [&](std::size_t slot, double distance) {
                // A later candidate must be strictly closer.
                if (slots[slot] < 0 || distance < best[slot]) {
                    slots[slot] = static_cast<std::int32_t>(k);
                    best[slot] = distance;
                }
            };
            // Lines count as above or below only if they share some horizontal extent, and the
            // distance is the vertical gap alone. For this box at (0, 10, 50, 20) and another at
            // (40, 25, 90, 35), the shared part is 40..50 and the gap 25 - 20 = 5, so the other is
            // a candidate for slot 0.
            if (overlaps(a[0], a[2], b[0], b[2])) {
                if (b[1] >= a[3]) consider(0, b[1] - a[3]);
                if (b[3] <= a[1]) consider(1, a[1] - b[3]);
            }
            if (overlaps(a[1], a[3], b[1], b[3])) {
                if (b[2] <= a[0]) consider(2, a[0] - b[2]);
                if (b[0] >= a[2]) consider(3, b[0] - a[2]);
            }
        }
        // Page order ignores geometry and block borders, so the same line may also sit in one of
        // the first four slots. forward relies on slot 5 being the next line.
        slots[4] = i == 0 ? -1 : static_cast<std::int32_t>(i - 1);
        slots[5] = i + 1 < n ? static_cast<std::int32_t>(i + 1) : -1;
    }
    return out;
}

PageGraph page_graph(std::span<const BlockVectors> vectors, std::span<const text::Box> figures,
                     const LineNetwork& network, double page_width, double page_height) {
    if (!network.well_formed()) throw PageFailure("line network: arrays do not match its shape");
    const double w = page_width > 0.0 ? page_width : 1.0;
    const double h = page_height > 0.0 ? page_height : 1.0;
    PageGraph g;
    std::vector<Meta> meta;
    std::vector<double> values;
    for (std::size_t b = 0; b < vectors.size(); ++b) {
        const auto& v = vectors[b];
        const std::size_t lines = std::min(v.lines.size(), v.boxes.size());
        for (std::size_t k = 0; k < lines; ++k) {
            const auto& [box, size] = v.boxes[k];
            // The order of appending decides which mean, spread and weight row each value meets,
            // so it has to agree with the network's arrays, and the extra groups follow in the
            // order the network lists them. The total is not compared here; forward throws when it
            // differs from network.inputs.
            values.assign(v.lines[k].begin(), v.lines[k].end());
            values.insert(values.end(), v.block_vector.begin(), v.block_vector.end());
            const auto near = captions::figure_proximity(box, size, figures);
            values.insert(values.end(), near.begin(), near.end());
            values.insert(values.end(), {box[0] / w, box[1] / h, box[2] / w, box[3] / h});
            for (const auto group : network.extra_inputs) {
                if (group == "style") {
                    if (k < v.styles.size())
                        values.insert(values.end(), v.styles[k].begin(), v.styles[k].end());
                    else
                        values.insert(values.end(), 5, NaN);
                } else {
                    values.insert(values.end(), extra_width(group), NaN);
                }
            }
            std::vector<float> in(values.size());
            std::transform(values.begin(), values.end(), in.begin(), as_input);
            g.inputs.push_back(std::move(in));
            meta.push_back(Meta{.box = box, .block = b, .size = size});
        }
    }
    g.neighbours = neighbours_of(meta);
    g.edges.resize(meta.size());
    for (std::size_t i = 0; i < meta.size(); ++i) {
        const auto& a = meta[i];
        const double c = a.size > 0.0 ? a.size : 1.0;
        for (std::size_t s = 0; s < SLOTS; ++s) {
            float* out = g.edges[i].data() + s * EDGE_FEATURES;
            const std::int32_t k = g.neighbours[i][s];
            if (k < 0) {
                // On a filled slot the fourth value is 0 or 1, so -1 there tells an empty slot
                // apart.
                std::fill(out, out + EDGE_FEATURES, -1.0f);
                continue;
            }
            const auto& b = meta[static_cast<std::size_t>(k)];
            // Gaps are 0 on an axis where the boxes overlap. With a at (0, 10, 50, 20), size 10,
            // and b at (40, 25, 90, 35), size 12, gx is 0 and gy is 5, giving a distance of 0.5, a
            // left-edge shift of 4 and a size ratio of 1.2.
            const double gx = nan_max(nan_max(a.box[0] - b.box[2], b.box[0] - a.box[2]), 0.0);
            const double gy = nan_max(nan_max(a.box[1] - b.box[3], b.box[1] - a.box[3]), 0.0);
            const double size = b.size != 0.0 ? b.size : 1.0;
            out[0] = as_input(std::hypot(gx, gy) / c);
            out[1] = as_input((b.box[0] - a.box[0]) / c);
            out[2] = as_input(size / c);
            out[3] = as_input(a.block == b.block ? 1.0 : 0.0);
        }
    }
    return g;
}

Scores forward(const PageGraph& graph, const LineNetwork& network) {
    if (!network.well_formed()) throw PageFailure("line network: arrays do not match its shape");
    const std::size_t n = graph.inputs.size();
    const std::size_t hs = network.hidden;
    constexpr std::size_t E = SLOTS * EDGE_FEATURES;
    if (graph.neighbours.size() != n || graph.edges.size() != n) throw PageFailure("line network: graph lists differ");
    for (const auto& in : graph.inputs)
        if (in.size() != network.inputs) throw PageFailure("line network: node inputs of the wrong length");

    // Normalised edge features, and the encoded states.
    std::vector<std::array<float, E>> edges(n);
    // States lie flat, node i starting at i * hs. The second buffer lets every node of a layer
    // read its neighbours as they were before that layer, whatever the order of the visits.
    std::vector<float> h(n * hs), next(n * hs);
    std::vector<float> z(network.inputs);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t f = 0; f < E; ++f)
            edges[i][f] = (graph.edges[i][f] - network.edge_mean[f]) / network.edge_spread[f];
        for (std::size_t f = 0; f < network.inputs; ++f)
            z[f] = (graph.inputs[i][f] - network.node_mean[f]) / network.node_spread[f];
        const std::span<float> out(h.data() + i * hs, hs);
        apply(network.encode_weight, network.encode_bias, z, out);
        for (auto& x : out) x = relu(x);
    }

    std::vector<float> message_in(hs + EDGE_FEATURES), mix(SLOTS * hs), own(hs), mixed(hs);
    for (std::size_t l = 0; l < network.layers; ++l) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t s = 0; s < SLOTS; ++s) {
                const std::int32_t k = graph.neighbours[i][s];
                // An empty slot, or an index past the last node, contributes a zero state. Its
                // message need not be zero, since the edge values and the bias still take part.
                if (k >= 0 && static_cast<std::size_t>(k) < n)
                    std::copy_n(h.data() + static_cast<std::size_t>(k) * hs, hs, message_in.begin());
                else
                    std::fill_n(message_in.begin(), hs, 0.0f);
                std::copy_n(edges[i].data() + s * EDGE_FEATURES, EDGE_FEATURES,
                            message_in.begin() + static_cast<std::ptrdiff_t>(hs));
                const std::span<float> m(mix.data() + s * hs, hs);
                // The edge weights belong to the slot and are shared by all layers, while the own
                // and mix weights below change with each layer.
                apply(network.edge_weight[s], network.edge_bias[s], message_in, m);
                for (auto& x : m) x = relu(x);
            }
            apply(network.own_weight[l], network.own_bias[l], std::span<const float>(h.data() + i * hs, hs), own);
            apply(network.mix_weight[l], network.mix_bias[l], mix, mixed);
            for (std::size_t j = 0; j < hs; ++j) next[i * hs + j] = relu(own[j] + mixed[j]);
        }
        h.swap(next);
    }

    Scores out;
    out.classes.resize(n);
    out.links.resize(n);
    std::vector<float> link_in(2 * hs + EDGE_FEATURES);
    float link = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const std::span<const float> state(h.data() + i * hs, hs);
        out.classes[i].resize(network.class_names.size());
        apply(network.classes_weight, network.classes_bias, state, out.classes[i]);
        std::copy(state.begin(), state.end(), link_in.begin());
        // The last node has no successor, so zeros take the place of that state; verdicts replaces
        // the resulting link with 0.
        if (i + 1 < n)
            std::copy_n(h.data() + (i + 1) * hs, hs, link_in.begin() + static_cast<std::ptrdiff_t>(hs));
        else
            std::fill_n(link_in.begin() + static_cast<std::ptrdiff_t>(hs), hs, 0.0f);
        std::copy_n(edges[i].data() + 5 * EDGE_FEATURES, EDGE_FEATURES,
                    link_in.begin() + static_cast<std::ptrdiff_t>(2 * hs));
        apply(network.link_weight, network.link_bias, link_in, std::span<float>(&link, 1));
        out.links[i] = link;
    }
    return out;
}

LineVerdicts verdicts(std::span<const BlockVectors> vectors, std::span<const text::Box> figures,
                      const LineNetwork& network, double page_width, double page_height) {
    LineVerdicts r;
    const auto graph = page_graph(vectors, figures, network, page_width, page_height);
    const std::size_t n = graph.inputs.size();
    // A page without lines ends here, but only after page_graph has checked the network, so a
    // malformed one throws even for an empty page.
    if (n == 0) return r;
    const auto scores = forward(graph, network);
    r.classes.resize(n);
    r.next.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& s = scores.classes[i];
        // Subtracting the top score makes the largest exponent 0, which keeps exp from overflowing
        // and leaves the quotients unchanged. Scores {2, 1, 0} become 1, 0.368 and 0.135 with the
        // sum 1.503, thus about 0.665, 0.245 and 0.090.
        float top = -std::numeric_limits<float>::infinity();
        for (const float x : s)
            if (!std::isnan(x) && x > top) top = x;
        auto& p = r.classes[i];
        p.resize(s.size());
        float sum = 0.0f;
        for (std::size_t c = 0; c < s.size(); ++c) {
            p[c] = std::exp(s[c] - top);
            sum += p[c];
        }
        for (auto& x : p) x /= sum;
        // The logistic function maps a link score of 0 to 0.5 and one of 2 to about 0.88.
        r.next[i] = i + 1 < n ? 1.0f / (1.0f + std::exp(-scores.links[i])) : 0.0f;
    }
    return r;
}

}  // namespace pdf_engine::learned::line_gnn
