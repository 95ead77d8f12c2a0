// A small graph network over the text lines of a page: every line a node
// with six neighbour slots (the nearest lines above, below, left and right,
// and the lines before and after it in page order). After its passes it
// gives each line class probabilities and the probability that the line
// runs on into the next one. All network arithmetic is in 32-bit floats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "learned/vectors.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::learned::line_gnn {

inline constexpr std::size_t SLOTS = 6;
inline constexpr std::size_t EDGE_FEATURES = 4;
// The node values every network reads before its extra groups.
inline constexpr std::size_t BASE_INPUTS = 61;

enum class Version : std::uint8_t { v1 = 1, v2 = 2 };

struct Meta {
    blocks::Box box{};
    std::size_t block = 0;
    double size = 0.0;
};

struct PageGraph {
    std::vector<std::vector<float>> inputs;
    // -1: the slot is empty.
    std::vector<std::array<std::int32_t, SLOTS>> neighbours;
    // Four values per slot, slot by slot.
    std::vector<std::array<float, SLOTS * EDGE_FEATURES>> edges;
};

// A network description. A weight of shape I x O is stored row by row, one
// row per input. The arrays are borrowed: a built-in network's are
// statics, a test's live as long as the test's own arrays.
struct LineNetwork {
    std::vector<std::string_view> class_names;
    std::vector<std::string_view> extra_inputs;
    std::span<const float> node_mean, node_spread;
    std::span<const float> edge_mean, edge_spread;
    std::span<const float> encode_weight, encode_bias;
    std::array<std::span<const float>, SLOTS> edge_weight, edge_bias;
    std::vector<std::span<const float>> own_weight, own_bias;
    std::vector<std::span<const float>> mix_weight, mix_bias;
    std::span<const float> classes_weight, classes_bias;
    std::span<const float> link_weight, link_bias;
    std::size_t hidden = 64;
    std::size_t layers = 3;
    std::size_t inputs = BASE_INPUTS;

    // Every array as long as the shape it serves, the input count that of
    // the extra groups, at most three layers.
    [[nodiscard]] bool well_formed() const;
};

struct LineVerdicts {
    // Per node, in the order of the network's class names.
    std::vector<std::vector<float>> classes;
    // Per node; 0 for the last.
    std::vector<float> next;
};

// The five names of the first network and the seven of the second.
[[nodiscard]] std::span<const std::string_view> class_names(Version version);

// The trained network of that version, or null when this build carries no
// weights for it (the stage is then off).
[[nodiscard]] const LineNetwork* built_in(Version version);

// The nearest float; NaN as -1.
[[nodiscard]] float as_input(double v);

[[nodiscard]] std::vector<std::array<std::int32_t, SLOTS>> neighbours_of(std::span<const Meta> nodes);

// Throws PageFailure when the network is not well formed.
[[nodiscard]] PageGraph page_graph(std::span<const BlockVectors> vectors, std::span<const text::Box> figures,
                                   const LineNetwork& network, double page_width, double page_height);

struct Scores {
    std::vector<std::vector<float>> classes;
    std::vector<float> links;
};
[[nodiscard]] Scores forward(const PageGraph& graph, const LineNetwork& network);

[[nodiscard]] LineVerdicts verdicts(std::span<const BlockVectors> vectors, std::span<const text::Box> figures,
                                    const LineNetwork& network, double page_width, double page_height);

}  // namespace pdf_engine::learned::line_gnn
