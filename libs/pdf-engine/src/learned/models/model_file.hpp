#pragma once

// The project's model file (NAME.model): a text header and one block per
// tree, every double a C hex-float so that it reads back to the same bits.
//
//   model table_judge
//   inputs 35
//   outputs 1
//   trees 200
//   parts 173 27
//   transform logistic
//   origin <free text>
//   training <SHA-256 of the training manifest>
//   tree 0
//   n FEATURE THRESHOLD RULE YES NO     (RULE one of L R Z; YES/NO node indices in the tree)
//   l VALUE
//
// Nodes are listed depth first, root first. The shapes file says per model
// what its trees may look like; the generator refuses a model that breaks it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "learned/models/evaluate.hpp"

namespace pdf_engine::learned::models {

struct ModelFile {
    std::string name;
    std::size_t inputs = 0;
    std::size_t outputs = 1;
    std::vector<std::size_t> parts;  // tree count per part
    std::string transform;           // "logistic", "softmax" or "none"
    std::string origin;
    std::string training;
    std::vector<Node> nodes;
    std::vector<std::uint32_t> tree_starts;  // one per tree and one past the end
    std::vector<std::uint32_t> part_starts;  // tree indices, one per part and one past the end

    std::size_t tree_count() const { return tree_starts.empty() ? 0 : tree_starts.size() - 1; }
    Model view() const { return Model{nodes, tree_starts, part_starts, outputs}; }
};

// What a model's trees may look like.
struct Shape {
    std::string name;
    std::size_t inputs = 0;
    std::size_t outputs = 1;
    std::vector<std::size_t> parts;                  // tree count per part; 0 where not fixed yet
    std::size_t leaves = 0;                          // most leaves per tree; 0 where not fixed yet
    std::size_t depth = 0;                           // most tests on a path from the root to a leaf; 0 likewise
    std::string transform;                           // empty where not fixed yet
    std::optional<std::string> every_rule;           // rules allowed at every node, e.g. "Z"
    std::map<std::size_t, std::string> input_rules;  // rules allowed per input
};

// A hex-float as `%a` prints it, "inf" and "-inf"; anything else, or a text
// that does not read back to itself, gives none.
std::optional<double> read_double(std::string_view text);
std::string write_double(double value);

std::expected<ModelFile, std::string> read_model(std::string_view text);
std::string write_model(const ModelFile& model);

std::expected<std::vector<Shape>, std::string> read_shapes(std::string_view text);

// Refuses a model that breaks its shape; the message names the model, and
// the tree and node where one is at fault.
std::expected<void, std::string> check_shape(const ModelFile& model, const Shape& shape);

}  // namespace pdf_engine::learned::models
