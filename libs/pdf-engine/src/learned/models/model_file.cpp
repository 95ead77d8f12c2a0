/*
 * Turns the text form of a tree ensemble into flat node tables and back, and holds a model to a
 * declared shape. read_model builds one node array, with child indices counted from the start of
 * their own tree, plus the tree and part offsets by which the walkers find their way; write_model
 * goes the other way. read_shapes parses the limits a model has to keep, and check_shape compares
 * the two. Reading stops at the first error and returns it as text naming the place. write_model
 * and check_shape index the tables without testing them, so they need a model whose offsets and
 * children are as read_model leaves them.
 */
#include "learned/models/model_file.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace pdf_engine::learned::models {
namespace {

// The lines are views into `text`, so its storage must outlive them. A newline at the very end
// adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // This has to come before the remove_prefix below: npos + 1 wraps to 0, nothing would be
        // removed and the loop would never end.
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Runs of blanks count as one separator, so no word is empty and a blank line gives no words. The
// words are views into `line`.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
            ++at;
        }
        if (at > start) {
            words.push_back(line.substr(start, at - start));
        }
    }
    return words;
}

// The whole word has to be digits: "12x" stops early and is refused, as are a sign, an empty word
// and a value too large for size_t. Leading zeros pass, so "007" reads as 7.
std::optional<std::size_t> read_count(std::string_view word) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size() || word.empty()) {
        return std::nullopt;
    }
    return value;
}

// A leaf has no letter here; it is told by its own line form, "l VALUE".
std::optional<Rule> read_rule(std::string_view word) {
    if (word == "L") return Rule::left;
    if (word == "R") return Rule::right;
    if (word == "Z") return Rule::zero;
    return std::nullopt;
}

// The inverse of read_rule. A leaf or a value outside the enum gives '?', so callers test for a
// leaf before they ask.
char rule_letter(std::uint8_t rule) {
    switch (static_cast<Rule>(rule)) {
        case Rule::left:
            return 'L';
        case Rule::right:
            return 'R';
        case Rule::zero:
            return 'Z';
        case Rule::leaf:
            break;
    }
    return '?';
}

// In check_shape's message a part whose count is left open shows as 0, the value read_shapes
// stores for "?".
std::string join_counts(const std::vector<std::size_t>& counts) {
    std::string out;
    for (std::size_t count : counts) {
        if (!out.empty()) out += ' ';
        out += std::to_string(count);
    }
    return out;
}

// The first child of a depth-first listing follows its node at once; a tree
// is well formed when a walk from the root meets every node once, in order.
std::expected<void, std::string> check_tree_order(std::span<const Node> nodes) {
    // An explicit stack keeps a deep tree from using up the call stack. The caller must pass at
    // least one node and have checked that each child lies inside the span, since nodes[at] is
    // read unchecked.
    std::vector<std::uint32_t> stack{0};
    std::uint32_t next = 0;
    while (!stack.empty()) {
        std::uint32_t at = stack.back();
        stack.pop_back();
        // `next` is the index the listing should have reached. A root with yes 1 and no 2 pops 0,
        // 1, 2 and passes; with yes 2 and no 1 it pops 2 while 1 is due and fails. A node shared
        // by two parents fails too, as its second visit comes when `next` has moved on.
        if (at != next) {
            return std::unexpected("node " + std::to_string(next) + ": not listed depth first");
        }
        ++next;
        const Node& node = nodes[at];
        if (node.rule != static_cast<std::uint8_t>(Rule::leaf)) {
            // The second child goes on first, so that the first child and its whole subtree are
            // popped before it.
            stack.push_back(node.no);
            stack.push_back(node.yes);
        }
    }
    // Nodes left over after the walk have no parent; `next` is the first of them.
    if (next != nodes.size()) {
        return std::unexpected("node " + std::to_string(next) + ": reached from no node");
    }
    return {};
}

}  // namespace

// Accepts "inf", "-inf" and the exact hexadecimal spelling write_double gives, so 1.5 is
// "0x1.8p+0" and neither "1.5" nor "0x1.80p+0" is read. NaN is never returned.
std::optional<double> read_double(std::string_view text) {
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    std::string_view digits = text;
    bool negative = false;
    // The sign stands before "0x", and from_chars takes hexadecimal digits without that prefix, so
    // both are taken off by hand.
    if (digits.starts_with('-')) {
        negative = true;
        digits.remove_prefix(1);
    }
    if (!digits.starts_with("0x")) return std::nullopt;
    digits.remove_prefix(2);
    double value = 0.0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::hex);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    // Negating after the parse also keeps the sign of zero: "-0x0p+0" becomes -0.0, which is
    // written back with its minus and so passes the comparison below.
    if (negative) value = -value;
    // Only the one spelling `%a` gives: a text with more digits than a double
    // holds would be rounded, and the tree would no longer be the trained one.
    if (write_double(value) != text) return std::nullopt;
    return value;
}

// "%a" writes the binary value exactly, so a finite double survives the trip through text with
// every bit. The longest such text is about 24 characters, well within the buffer. A NaN would be
// written in a form read_double refuses.
std::string write_double(double value) {
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    int length = std::snprintf(buffer, sizeof buffer, "%a", value);
    return std::string(buffer, static_cast<std::size_t>(length));
}

// The header lines come in one fixed order, then the trees numbered from 0. `at` is the index of
// the line being read, shared by the lambdas below.
std::expected<ModelFile, std::string> read_model(std::string_view text) {
    ModelFile model;
    std::vector<std::string_view> lines = split_lines(text);
    std::size_t at = 0;
    auto fail = [&](const std::string& why) -> std::unexpected<std::string> {
        return std::unexpected("model " + (model.name.empty() ? std::string("?") : model.name) + ", line " +
                               std::to_string(at + 1) + ": " + why);
    };
    // Returns what follows the key and one space but does not move `at`; the caller steps on once
    // it has taken the value. The value needs at least one character, so a bare "origin " is
    // refused.
    auto header = [&](std::string_view key) -> std::expected<std::string_view, std::string> {
        if (at >= lines.size()) return fail("the file ends before \"" + std::string(key) + "\"");
        std::string_view line = lines[at];
        if (!line.starts_with(key) || line.size() < key.size() + 2 || line[key.size()] != ' ') {
            return fail("expected \"" + std::string(key) + "\"");
        }
        return line.substr(key.size() + 1);
    };
    // Unlike header, this moves past the line when the count reads.
    auto count = [&](std::string_view key) -> std::expected<std::size_t, std::string> {
        auto value = header(key);
        if (!value) return std::unexpected(value.error());
        auto n = read_count(*value);
        if (!n) return fail("\"" + std::string(key) + "\" is not a count");
        ++at;
        return *n;
    };

    auto name = header("model");
    if (!name) return std::unexpected(name.error());
    model.name = std::string(*name);
    ++at;
    auto inputs = count("inputs");
    if (!inputs) return std::unexpected(inputs.error());
    model.inputs = *inputs;
    // Node::feature has 16 bits, so 65536 inputs, with indices 0 to 65535, are the most a node can
    // name.
    if (model.inputs == 0 || model.inputs > std::numeric_limits<std::uint16_t>::max() + std::size_t{1}) {
        return fail("inputs out of range");
    }
    auto outputs = count("outputs");
    if (!outputs) return std::unexpected(outputs.error());
    if (*outputs != 1 && *outputs != 4) return fail("outputs must be 1 or 4");
    model.outputs = *outputs;
    auto trees = count("trees");
    if (!trees) return std::unexpected(trees.error());
    auto parts = header("parts");
    if (!parts) return std::unexpected(parts.error());
    std::size_t total = 0;
    for (std::string_view word : split_words(*parts)) {
        auto n = read_count(word);
        // An empty part is refused here, which leaves 0 free to mean an open count in a Shape.
        if (!n || *n == 0) return fail("a part must hold at least one tree");
        model.parts.push_back(*n);
        total += *n;
        if (total > *trees) break;
    }
    if (total != *trees)
        return fail("the parts hold " + std::to_string(total) + " trees, not " + std::to_string(*trees));
    ++at;
    auto transform = header("transform");
    if (!transform) return std::unexpected(transform.error());
    // Only the name is checked and kept; nothing here applies the transform or ties it to the
    // number of outputs.
    if (*transform != "logistic" && *transform != "softmax" && *transform != "none") {
        return fail("transform must be logistic, softmax or none");
    }
    model.transform = std::string(*transform);
    ++at;
    auto origin = header("origin");
    if (!origin) return std::unexpected(origin.error());
    model.origin = std::string(*origin);
    ++at;
    auto training = header("training");
    if (!training) return std::unexpected(training.error());
    model.training = std::string(*training);
    ++at;

    // Running sums with a last entry past the end: parts 3 and 2 give 0, 3, 5, so add_part finds
    // part 1 in trees 3 and 4.
    model.part_starts.push_back(0);
    for (std::size_t n : model.parts) {
        model.part_starts.push_back(model.part_starts.back() + static_cast<std::uint32_t>(n));
    }

    for (std::size_t tree = 0; tree < *trees; ++tree) {
        auto where = [&](std::size_t node, const std::string& why) -> std::unexpected<std::string> {
            return std::unexpected("model " + model.name + ", tree " + std::to_string(tree) + ", node " +
                                   std::to_string(node) + ": " + why);
        };
        if (at >= lines.size()) return where(0, "the file ends before the tree");
        if (lines[at] != "tree " + std::to_string(tree)) return fail("expected \"tree " + std::to_string(tree) + "\"");
        ++at;
        std::size_t first = model.nodes.size();
        // Keeps the start index well inside 32 bits, with room left for the nodes of this tree.
        if (first > std::numeric_limits<std::uint32_t>::max() / 2) return where(0, "too many nodes");
        model.tree_starts.push_back(static_cast<std::uint32_t>(first));
        // A tree ends at the next "tree " line, at an empty line or at the end of the text. An
        // empty line between two trees is therefore an error, since the next pass expects the
        // "tree" line right there.
        while (at < lines.size() && !lines[at].starts_with("tree ") && !lines[at].empty()) {
            // The position within the tree, the same numbering the children use, not the position
            // in model.nodes.
            std::size_t index = model.nodes.size() - first;
            std::vector<std::string_view> words = split_words(lines[at]);
            // The zeroed fields matter for a leaf: the walkers still read the element its feature
            // names, and 0 exists in every non-empty vector.
            Node node{};
            if (words.size() == 2 && words[0] == "l") {
                auto value = read_double(words[1]);
                if (!value) return where(index, "leaf value \"" + std::string(words[1]) + "\" does not read back");
                // One infinite leaf would swamp the running margin, and two of opposite sign would
                // make it NaN.
                if (!std::isfinite(*value)) return where(index, "a leaf value must be finite");
                node.value = *value;
                node.rule = static_cast<std::uint8_t>(Rule::leaf);
            } else if (words.size() == 6 && words[0] == "n") {
                auto feature = read_count(words[1]);
                // This bound lets a walker read x[feature] unchecked for a vector of `inputs`
                // elements, and makes the cast to 16 bits below exact.
                if (!feature || *feature >= model.inputs) return where(index, "feature out of range");
                // A threshold, unlike a leaf value, may be infinite: "inf" sends each present
                // value to the first child.
                auto threshold = read_double(words[2]);
                if (!threshold) return where(index, "threshold \"" + std::string(words[2]) + "\" does not read back");
                auto rule = read_rule(words[3]);
                if (!rule) return where(index, "rule must be L, R or Z");
                auto yes = read_count(words[4]);
                auto no = read_count(words[5]);
                // Children after their node keep every walk finite.
                if (!yes || !no || *yes <= index || *no <= index || *yes == *no || *yes > 0xFFFFFFF ||
                    *no > 0xFFFFFFF) {
                    return where(index, "children out of order");
                }
                node.value = *threshold;
                node.feature = static_cast<std::uint16_t>(*feature);
                node.rule = static_cast<std::uint8_t>(*rule);
                node.yes = static_cast<std::uint32_t>(*yes);
                node.no = static_cast<std::uint32_t>(*no);
            } else {
                return where(index, "expected \"n FEATURE THRESHOLD RULE YES NO\" or \"l VALUE\"");
            }
            model.nodes.push_back(node);
            ++at;
        }
        // Taken only once the tree is complete, because push_back may move the nodes and leave an
        // earlier span dangling.
        std::span<const Node> tree_nodes(model.nodes.data() + first, model.nodes.size() - first);
        if (tree_nodes.empty()) return where(0, "the tree has no node");
        // The upper bound on children has to wait until the tree's size is known, and has to come
        // before check_tree_order, which follows them unchecked.
        for (std::size_t k = 0; k < tree_nodes.size(); ++k) {
            const Node& node = tree_nodes[k];
            if (node.rule != static_cast<std::uint8_t>(Rule::leaf) &&
                (node.yes >= tree_nodes.size() || node.no >= tree_nodes.size())) {
                return where(k, "a child lies past the tree's last node");
            }
        }
        if (auto order = check_tree_order(tree_nodes); !order) {
            return std::unexpected("model " + model.name + ", tree " + std::to_string(tree) + ", " + order.error());
        }
    }
    // The entry past the end, so tree t always spans tree_starts[t] to tree_starts[t + 1]. It fits
    // in 32 bits: each node but the root is some node's child, so a tree has at most 0x10000000
    // nodes, and the last tree starts below 2^31.
    model.tree_starts.push_back(static_cast<std::uint32_t>(model.nodes.size()));
    while (at < lines.size() && lines[at].empty()) ++at;
    // Blank lines may close the file; a tree beyond the declared count ends up here as well.
    if (at != lines.size()) return fail("text after the last tree");
    return model;
}

// Checks nothing and writes the model as it stands. Node lines come out with single spaces and
// plain newlines whatever the blanks in the text they were read from, and the numbers keep every
// bit.
std::string write_model(const ModelFile& model) {
    std::string out;
    out += "model " + model.name + "\n";
    out += "inputs " + std::to_string(model.inputs) + "\n";
    out += "outputs " + std::to_string(model.outputs) + "\n";
    out += "trees " + std::to_string(model.tree_count()) + "\n";
    out += "parts " + join_counts(model.parts) + "\n";
    out += "transform " + model.transform + "\n";
    out += "origin " + model.origin + "\n";
    out += "training " + model.training + "\n";
    for (std::size_t tree = 0; tree < model.tree_count(); ++tree) {
        out += "tree " + std::to_string(tree) + "\n";
        for (std::uint32_t k = model.tree_starts[tree]; k < model.tree_starts[tree + 1]; ++k) {
            const Node& node = model.nodes[k];
            if (node.rule == static_cast<std::uint8_t>(Rule::leaf)) {
                out += "l " + write_double(node.value) + "\n";
            } else {
                out += "n " + std::to_string(node.feature) + " " + write_double(node.value) + " " +
                       rule_letter(node.rule) + " " + std::to_string(node.yes) + " " + std::to_string(node.no) + "\n";
            }
        }
    }
    return out;
}

// One line is "NAME: clause; clause", with "#" starting a remark, as in "a: inputs 3; parts 2 ?".
// Lines with the same name add to one shape, so its clauses may be spread over several lines, and
// a repeated clause replaces the earlier one.
std::expected<std::vector<Shape>, std::string> read_shapes(std::string_view text) {
    std::vector<Shape> shapes;
    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        if (split_words(line).empty()) continue;
        auto fail = [&](const std::string& why) {
            return std::unexpected("shapes, line " + std::to_string(n + 1) + ": " + why);
        };
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return fail("expected \"NAME: ...\"");
        // The name is taken as it stands, blanks included, and check_shape compares it exactly
        // with the model's.
        std::string name(line.substr(0, colon));
        Shape* shape = nullptr;
        for (Shape& known : shapes) {
            if (known.name == name) shape = &known;
        }
        if (shape == nullptr) {
            // Growing the vector may move the shapes, so the pointer is taken afterwards and used
            // for this line only.
            shapes.emplace_back();
            shape = &shapes.back();
            shape->name = name;
        }
        std::string_view rest = line.substr(colon + 1);
        while (!rest.empty()) {
            std::size_t semicolon = rest.find(';');
            std::vector<std::string_view> words = split_words(rest.substr(0, semicolon));
            rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
            // An empty clause is no error, so a line may end in a semicolon.
            if (words.empty()) continue;
            auto number = [&](std::size_t i) { return i < words.size() ? read_count(words[i]) : std::nullopt; };
            // Joins the letters from word `from` on: "L Z" gives "LZ". Gives nothing when there
            // are none or when one word is not a rule, so the clause falls through to the unknown
            // one.
            auto rules = [&](std::size_t from) -> std::optional<std::string> {
                std::string letters;
                for (std::size_t i = from; i < words.size(); ++i) {
                    if (!read_rule(words[i])) return std::nullopt;
                    letters += words[i];
                }
                if (letters.empty()) return std::nullopt;
                return letters;
            };
            std::string_view key = words[0];
            // The word count is part of the match: "inputs 3 4" is reported as an unknown clause
            // instead of losing the 4.
            if ((key == "inputs" || key == "outputs" || key == "leaves" || key == "depth") && words.size() == 2 &&
                number(1)) {
                std::size_t value = *number(1);
                (key == "inputs"    ? shape->inputs
                 : key == "outputs" ? shape->outputs
                 : key == "leaves"  ? shape->leaves
                                    : shape->depth) = value;
            } else if (key == "parts" && words.size() >= 2) {
                // Without this a second parts clause would append to the first.
                shape->parts.clear();
                for (std::size_t i = 1; i < words.size(); ++i) {
                    // "?" stands for a part whose tree count is not fixed yet.
                    if (words[i] == "?") {
                        // Stored as 0, which cannot be mistaken for a written count because a
                        // literal 0 is refused below.
                        shape->parts.push_back(0);
                        continue;
                    }
                    if (!number(i) || *number(i) == 0) return fail("parts are tree counts");
                    shape->parts.push_back(*number(i));
                }
            } else if (key == "transform" && words.size() == 2) {
                shape->transform = std::string(words[1]);
            } else if (key == "every" && words.size() >= 4 && words[1] == "node" && words[2] == "rule" && rules(3)) {
                shape->every_rule = rules(3);
            } else if (key == "input" && words.size() >= 4 && number(1) && words[2] == "rule" && rules(3)) {
                // The input index is not compared with `inputs` here, whose clause may still
                // follow.
                shape->input_rules[*number(1)] = *rules(3);
            } else {
                return fail("unknown clause \"" + std::string(key) + "\"");
            }
        }
    }
    // Runs after the last line because a shape may be completed by a later one. Limits left at 0
    // or empty are not missing: check_shape takes leaves, depth and transform so as no limit.
    for (const Shape& shape : shapes) {
        if (shape.inputs == 0 || shape.parts.empty()) {
            return std::unexpected("shapes: " + shape.name + " lacks inputs or parts");
        }
    }
    return shapes;
}

// Reports the first difference, header fields before nodes. An empty result means the model fits.
std::expected<void, std::string> check_shape(const ModelFile& model, const Shape& shape) {
    std::string prefix = "model " + model.name;
    if (model.name != shape.name) return std::unexpected(prefix + ": the file names another model than " + shape.name);
    if (model.inputs != shape.inputs) {
        return std::unexpected(prefix + ": " + std::to_string(model.inputs) + " inputs, the shape has " +
                               std::to_string(shape.inputs));
    }
    if (model.outputs != shape.outputs) return std::unexpected(prefix + ": outputs differ from the shape");
    // The sizes are compared first and the loop stops at the first misfit, so model.parts is not
    // read past its end. A shape of "2 ?" fits parts 2 and 5, but not 3 and 5, nor a lone 2.
    bool parts_fit = model.parts.size() == shape.parts.size();
    for (std::size_t i = 0; parts_fit && i < shape.parts.size(); ++i) {
        parts_fit = shape.parts[i] == 0 || shape.parts[i] == model.parts[i];
    }
    if (!parts_fit) {
        return std::unexpected(prefix + ": parts " + join_counts(model.parts) + ", the shape has " +
                               join_counts(shape.parts));
    }
    if (!shape.transform.empty() && model.transform != shape.transform)
        return std::unexpected(prefix + ": transform differs from the shape");
    for (std::size_t tree = 0; tree < model.tree_count(); ++tree) {
        std::span<const Node> nodes(model.nodes.data() + model.tree_starts[tree],
                                    model.tree_starts[tree + 1] - model.tree_starts[tree]);
        auto where = [&](std::size_t node, const std::string& why) {
            return std::unexpected(prefix + ", tree " + std::to_string(tree) + ", node " + std::to_string(node) + ": " +
                                   why);
        };
        // depth[k] is the number of tests above node k. One forward pass is enough because
        // children come after their node, so the entry is set before node k is reached.
        std::vector<std::size_t> depth(nodes.size(), 0);
        std::size_t leaves = 0;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const Node& node = nodes[k];
            if (node.rule == static_cast<std::uint8_t>(Rule::leaf)) {
                // The count goes up before the limit is looked at; a limit of 0 switches the check
                // off.
                if (++leaves > shape.leaves && shape.leaves != 0)
                    return where(k, "more than " + std::to_string(shape.leaves) + " leaves");
                continue;
            }
            // The node's own test counts as well. With a limit of 2 the root makes 1 and its child
            // 2, while a test one level further down makes 3 and fails; a leaf there is still
            // allowed.
            if (depth[k] + 1 > shape.depth && shape.depth != 0)
                return where(k, "deeper than " + std::to_string(shape.depth) + " tests");
            depth[node.yes] = depth[k] + 1;
            depth[node.no] = depth[k] + 1;
            char letter = rule_letter(node.rule);
            // This rule and the one for the single input below both apply, so a node has to
            // satisfy each that is given.
            if (shape.every_rule && shape.every_rule->find(letter) == std::string::npos) {
                return where(k, std::string("rule ") + letter + " where only " + *shape.every_rule + " is allowed");
            }
            // An input without an entry is bound only by the rule for every node.
            if (auto found = shape.input_rules.find(node.feature);
                found != shape.input_rules.end() && found->second.find(letter) == std::string::npos) {
                return where(k, std::string("rule ") + letter + " on input " + std::to_string(node.feature) +
                                    " where only " + found->second + " is allowed");
            }
        }
    }
    return {};
}

}  // namespace pdf_engine::learned::models
