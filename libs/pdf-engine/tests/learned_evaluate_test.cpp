// The tree walk and the ordered sums of the learned ensembles.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "learned/models/evaluate.hpp"
#include "learned/models/generated.hpp"
#include "learned/models/model_file.hpp"

namespace models = pdf_engine::learned::models;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

std::uint8_t rule(models::Rule r) { return static_cast<std::uint8_t>(r); }

models::Node test_node(std::uint16_t feature, double threshold, models::Rule r, std::uint32_t yes, std::uint32_t no) {
    return models::Node{threshold, yes, no, feature, rule(r)};
}
models::Node leaf(double value) { return models::Node{value, 0, 0, 0, rule(models::Rule::leaf)}; }

// -1 for the first child, +1 for the second, of a lone node on input 0.
double side(double threshold, models::Rule r, double x) {
    const models::Node nodes[] = {test_node(0, threshold, r, 1, 2), leaf(-1.0), leaf(1.0)};
    const double v[] = {x};
    return models::walk(models::Tree{nodes}, v);
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

models::ModelFile load_fixture(const std::string& name) {
    std::ifstream in(std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/learned/sample_trees/" + name + ".model");
    std::stringstream text;
    text << in.rdbuf();
    auto model = models::read_model(text.str());
    EXPECT_TRUE(model) << name << ": " << (model ? "" : model.error());
    return model ? std::move(*model) : models::ModelFile{};
}

// Builds a vector of n values, all `fill`, with the given elements set.
std::vector<double> vec(std::size_t n, double fill, std::initializer_list<std::pair<std::size_t, double>> set = {}) {
    std::vector<double> v(n, fill);
    for (auto [i, x] : set) v[i] = x;
    return v;
}

// The check vectors of tools/learned/model_text.py: per input a table of its
// thresholds, the doubles beside each, NaN, both zeros, both infinities and a
// few ordinary values; each element picked by a 64-bit LCG from 262.
std::vector<std::vector<double>> check_vectors(const models::Model& model, std::size_t inputs, std::size_t rows) {
    std::vector<std::set<double>> thresholds(inputs);
    for (const models::Node& node : model.nodes) {
        if (node.rule != static_cast<std::uint8_t>(models::Rule::leaf)) thresholds[node.feature].insert(node.value);
    }
    std::vector<std::vector<double>> tables(inputs);
    for (std::size_t f = 0; f < inputs; ++f) {
        for (double t : thresholds[f]) {
            tables[f].insert(tables[f].end(), {t, std::nextafter(t, INF), std::nextafter(t, -INF)});
        }
        tables[f].insert(tables[f].end(), {NaN, 0.0, -0.0, INF, -INF, -2.0, -0.7, 0.3, 1.1, 2.5});
    }
    std::uint64_t state = 262;
    std::vector<std::vector<double>> out(rows, std::vector<double>(inputs));
    for (std::vector<double>& x : out) {
        for (std::size_t f = 0; f < inputs; ++f) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            x[f] = tables[f][(state >> 33) % tables[f].size()];
        }
    }
    return out;
}

// How many of the model's margins on the check vectors differ in any bit from
// the ones exported_margins.py wrote (a line per vector, one hex word per
// output); the vectors compared go to `rows`.
std::size_t margins_differing(const models::Model& model, std::size_t inputs, const std::string& path,
                              std::size_t& rows) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::string line;
    std::getline(in, line);  // the note
    std::vector<std::vector<double>> vectors = check_vectors(model, inputs, 10000);
    std::size_t differ = 0;
    rows = 0;
    while (std::getline(in, line) && rows < vectors.size()) {
        std::array<double, 4> sums{};
        if (model.outputs == 4) {
            for (std::size_t p = 0; p < model.part_count(); ++p)
                sums = models::add_part4(model, p, vectors[rows], sums);
        } else {
            for (std::size_t p = 0; p < model.part_count(); ++p) {
                sums[0] = models::add_part(model, p, vectors[rows], sums[0]);
            }
        }
        std::istringstream words(line);
        for (std::size_t o = 0; o < model.outputs; ++o) {
            std::string word;
            words >> word;
            if (word.empty() || std::bit_cast<std::uint64_t>(sums[o]) != std::stoull(word, nullptr, 16)) {
                ++differ;
                break;
            }
        }
        ++rows;
    }
    return differ;
}

}  // namespace

TEST(TreeWalk, NodeTestsAndMissingRules) {
    constexpr double SIGNED_TINY = 1.0000000180025095e-35;
    const double signalling = std::numeric_limits<double>::signaling_NaN();
    const double negative_nan = -NaN;
    using R = models::Rule;
    struct Case {
        double threshold;
        R rule;
        double x;
        double child;
    } cases[] = {
        // Equality takes the first child, the next double above the second.
        {7.500000000000001, R::left, 7.500000000000001, -1},
        {7.500000000000001, R::left, 7.5, -1},
        {7.500000000000001, R::left, 8.0, 1},
        {7.500000000000001, R::left, std::nextafter(7.500000000000001, INF), 1},
        {0.5007987320423127, R::zero, 0.5007987320423127, -1},
        {0.5007987320423127, R::zero, std::nextafter(0.5007987320423127, INF), 1},
        {SIGNED_TINY, R::left, SIGNED_TINY, -1},
        {SIGNED_TINY, R::left, std::nextafter(SIGNED_TINY, INF), 1},
        {SIGNED_TINY, R::left, 1e-36, -1},
        {SIGNED_TINY, R::left, 1e-34, 1},
        {SIGNED_TINY, R::left, -3.0, -1},
        // -0.0 is +0.0.
        {SIGNED_TINY, R::left, 0.0, -1},
        {SIGNED_TINY, R::left, -0.0, -1},
        {-SIGNED_TINY, R::left, 0.0, 1},
        {-SIGNED_TINY, R::left, -0.0, 1},
        {-SIGNED_TINY, R::left, -SIGNED_TINY, -1},
        {0.0, R::left, -0.0, -1},
        {-0.0, R::left, 0.0, -1},
        // The rules decide NaN whatever its sign or payload.
        {-53.2214126586914, R::zero, NaN, 1},
        {-53.2214126586914, R::left, NaN, -1},
        {-53.2214126586914, R::right, NaN, 1},
        {53.2214126586914, R::zero, NaN, -1},
        {53.2214126586914, R::right, negative_nan, 1},
        {53.2214126586914, R::left, signalling, -1},
        {-53.2214126586914, R::zero, signalling, 1},
        // Infinities are numbers; 1e300 separates present values from the rest.
        {1e300, R::right, 5.0, -1},
        {1e300, R::right, 1e300, -1},
        {1e300, R::right, -INF, -1},
        {1e300, R::right, NaN, 1},
        {1e300, R::right, INF, 1},
        {1e300, R::right, std::nextafter(1e300, INF), 1},
        {INF, R::right, INF, -1},
        {-INF, R::left, -INF, -1},
        {-INF, R::left, std::nextafter(-INF, 0.0), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(side(c.threshold, c.rule, c.x), c.child)
            << "threshold " << c.threshold << " rule " << int(c.rule) << " x " << c.x;
    }
}

TEST(TreeWalk, NodeSettledForEveryNumberStillRoutesNaN) {
    // Below a rule-left node at 70.589866638183608, a rule-right node on the same
    // input and threshold sends every number that reaches it to its first child
    // and NaN to its second. Dropping it as redundant changes the NaN walk.
    const models::Node kept[] = {test_node(0, 70.589866638183608, models::Rule::left, 1, 4),
                                 test_node(0, 70.589866638183608, models::Rule::right, 2, 3), leaf(0.25), leaf(-0.5),
                                 leaf(1.0)};
    const models::Node pruned[] = {test_node(0, 70.589866638183608, models::Rule::left, 1, 2), leaf(0.25), leaf(1.0)};
    const double twelve[] = {12.0};
    const double missing[] = {NaN};
    EXPECT_EQ(models::walk(models::Tree{kept}, twelve), 0.25);
    EXPECT_EQ(models::walk(models::Tree{kept}, missing), -0.5);
    EXPECT_EQ(models::walk(models::Tree{pruned}, missing), 0.25);
}

TEST(TreeWalk, PartsChainAsOneLeftFold) {
    // Stumps on input 0 whose first leaf the vector {0} reaches.
    const double leaves[] = {1.0, 1e-16, 1e-16};
    std::vector<models::Node> nodes;
    std::vector<std::uint32_t> starts;
    for (double v : leaves) {
        starts.push_back(static_cast<std::uint32_t>(nodes.size()));
        nodes.push_back(test_node(0, 0.5, models::Rule::left, 1, 2));
        nodes.push_back(leaf(v));
        nodes.push_back(leaf(-v));
    }
    starts.push_back(static_cast<std::uint32_t>(nodes.size()));
    const std::uint32_t parts[] = {0, 1, 3};
    models::Model model{nodes, starts, parts, 1};
    const double x[] = {0.0};

    double chained = models::add_part(model, 1, x, models::add_part(model, 0, x, 0.0));
    double fold = ((0.0 + 1.0) + 1e-16) + 1e-16;
    EXPECT_TRUE(same_bits(chained, fold));
    EXPECT_EQ(chained, 1.0);
    double separate = models::add_part(model, 0, x, 0.0) + models::add_part(model, 1, x, 0.0);
    EXPECT_EQ(separate, std::nextafter(1.0, 2.0));  // the last bit moved
}

TEST(TreeWalk, FourClassMarginsFollowTheWholeEnsemblesIndex) {
    // 13 stumps cut 5, 6 and 2: part 1 begins inside an iteration, at class 1.
    // Leaves of different magnitudes make every class's order show in its bits.
    std::vector<models::Node> nodes;
    std::vector<std::uint32_t> starts;
    std::vector<double> values;
    for (int t = 0; t < 13; ++t) {
        double v = (t % 3 == 0 ? 1.0 : 1e-16) * (1.0 + t / 64.0);
        values.push_back(v);
        starts.push_back(static_cast<std::uint32_t>(nodes.size()));
        nodes.push_back(test_node(static_cast<std::uint16_t>(t % 2), 0.5, models::Rule::zero, 1, 2));
        nodes.push_back(leaf(v));
        nodes.push_back(leaf(-2 * v));
    }
    starts.push_back(static_cast<std::uint32_t>(nodes.size()));
    const std::uint32_t parts[] = {0, 5, 11};
    models::Model model{nodes, starts, parts, 4};
    const double x[] = {NaN, 7.0};

    std::array<double, 4> margins =
        models::add_part4(model, 1, x, models::add_part4(model, 0, x, {0.0, 0.0, 0.0, 0.0}));
    margins = models::add_trees4(model, 11, 13, x, margins);
    std::array<double, 4> fold{0.0, 0.0, 0.0, 0.0};
    for (int t = 0; t < 13; ++t) {
        double v = t % 2 == 0 ? values[t] : -2 * values[t];
        fold[t % 4] = fold[t % 4] + v;
    }
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(same_bits(margins[c], fold[c])) << "class " << c;
}

TEST(SampleTrees, JudgeTree196Walks) {
    models::ModelFile file = load_fixture("table_judge_tree_196");
    ASSERT_EQ(file.tree_count(), 1u);
    models::Tree tree = file.view().tree(0);
    struct Case {
        std::vector<double> x;
        double value;
    } cases[] = {
        {vec(35, NaN), 0.0004993610845977706},
        {vec(35, 0.0), 0.0004993610845977706},
        {vec(35, NaN, {{20, 70.0}}), 0.0960949989068024},
        {vec(35, 0.0, {{20, 70.0}}), 0.0960949989068024},
        {vec(35, NaN, {{8, 190.0}, {29, 5.0}}), -0.14861348573149338},
        {vec(35, NaN, {{8, 300.0}, {10, 1.0}, {33, 0.005}, {34, 0.02}}), 0.05393480031809478},
        {vec(35, NaN, {{8, 300.0}, {10, 1.0}, {33, 0.005}}), -0.14596120130823334},
        {vec(35, NaN, {{8, 300.0}, {10, 1.0}}), 0.10645372928130886},
    };
    for (const Case& c : cases) EXPECT_TRUE(same_bits(models::walk(tree, c.x), c.value)) << c.value;
}

TEST(SampleTrees, ColumnBoundaryTree0Walks) {
    // Walked by hand through the printed tree: NaN, both zeros and -inf take the
    // first child down to node 3; +inf the second child down to node 29.
    models::ModelFile file = load_fixture("table_column_boundary_tree_0");
    models::Tree tree = file.view().tree(0);
    for (double fill : {NaN, 0.0, -0.0, -INF}) {
        EXPECT_TRUE(same_bits(models::walk(tree, vec(17, fill)), -0.056831704572306324)) << fill;
    }
    EXPECT_TRUE(same_bits(models::walk(tree, vec(17, INF)), 0.27213384295312604));
    // Index 0 at node 3's threshold and the double above it.
    EXPECT_TRUE(same_bits(models::walk(tree, vec(17, 0.0, {{0, 5.195256710052491}})), -0.056831704572306324));
    EXPECT_TRUE(same_bits(models::walk(tree, vec(17, 0.0, {{0, std::nextafter(5.195256710052491, INF)}})),
                          -0.05631427042507178));
}

TEST(SampleTrees, LineClassesTree0Walks) {
    // Walked by hand through the printed tree: NaN, zeros and -inf end at node
    // 2's first leaf; +inf passes nodes 17, 24 and the 1e300 node 29.
    models::ModelFile file = load_fixture("line_classes_tree_0");
    models::Tree tree = file.view().tree(0);
    for (double fill : {NaN, 0.0, -0.0, -INF}) {
        EXPECT_TRUE(same_bits(models::walk(tree, vec(105, fill)), -0.4011209026776797)) << fill;
    }
    EXPECT_TRUE(same_bits(models::walk(tree, vec(105, INF)), -0.4186295068476066));
    // Present values of feature 83 stay on the 1e300 node's first side.
    EXPECT_TRUE(same_bits(models::walk(tree, vec(105, INF, {{83, 1e300}})), -0.6243708347439664));
    EXPECT_TRUE(same_bits(models::walk(tree, vec(105, INF, {{83, NaN}})), -0.4186295068476066));
}

TEST(SampleTrees, TableClassifierTree0Walks) {
    models::ModelFile file = load_fixture("table_is_tree_0");
    models::Tree tree = file.view().tree(0);
    const std::vector<double> candidate{3, 4, 12, 0.5, 2, 3, 1, 0.1, 0.9, 0.2, 0.3, 0, 0.3, 0, 2};
    std::vector<double> fewer = candidate;
    fewer[2] = 11;
    std::vector<double> fewer_empty = fewer;
    fewer_empty[11] = 0.5;
    struct Case {
        std::vector<double> x;
        double value;
    } cases[] = {
        {vec(15, NaN), 0.4595794321200028},  {vec(15, 0.0), 0.4595794321200028}, {vec(15, -INF), 0.4595794321200028},
        {vec(15, INF), 0.42393232194883246}, {candidate, 0.4821027601129611},    {fewer, 0.5607396426410636},
        {fewer_empty, 0.5148736290586688},
    };
    for (const Case& c : cases) EXPECT_TRUE(same_bits(models::walk(tree, c.x), c.value)) << c.value;
}

TEST(SampleTrees, SecondTableClassifierWalks) {
    models::ModelFile file = load_fixture("table_is_v2_tree_0");
    models::Tree tree = file.view().tree(0);
    auto with23 = [](double v23) { return vec(29, NaN, {{6, 1.0}, {8, 0.5}, {28, 0.0}, {23, v23}}); };
    struct Case {
        std::vector<double> x;
        double value;
    } cases[] = {
        {vec(29, NaN), 1.330278901293935},
        {vec(29, 0.0), 1.276647851387256},
        {vec(29, -INF), 1.276647851387256},
        {with23(NaN), 1.2707289027114148},
        {with23(0.4), 1.2707289027114148},
        {with23(0.43346032500267034), 1.2707289027114148},
        {with23(0.3), 1.1574792244420775},
        {with23(0.3734252750873566), 1.1574792244420775},
        {with23(0.4334603250026704), 1.275653712720771},
    };
    for (const Case& c : cases) EXPECT_TRUE(same_bits(models::walk(tree, c.x), c.value)) << c.value;

    // The 1e300 node of tree 125 keeps present values on its first side.
    models::ModelFile deep = load_fixture("table_is_v2_tree_125_node_1e300");
    models::Tree node = deep.view().tree(0);
    for (double v : {5.0, 1e300}) EXPECT_EQ(models::walk(node, vec(29, NaN, {{23, v}})), 0.02373510264220444) << v;
    for (double v : {NaN, INF, std::nextafter(1e300, INF)}) {
        EXPECT_EQ(models::walk(node, vec(29, NaN, {{23, v}})), -0.03832859881837143) << v;
    }
}

TEST(SampleTrees, ListModelTreesWalk) {
    // The list-opening walks are the ones their notes print; the list-item ones
    // were walked by hand through the printed trees. Each row sets a few
    // inputs over a filled vector.
    constexpr double below_zero_test = 1.0000000180025095e-35;
    struct Case {
        const char* tree;
        std::vector<double> x;
        double value;
    } cases[] = {
        // Third list-item part, tree 1: missing, zero and -inf reach the first
        // leaf (feature 43 read as 0.0, feature 21 missing to the first side).
        {"list_item_part_02_tree_1", vec(50, NaN), 0.0016684992591146032},
        {"list_item_part_02_tree_1", vec(50, 0.0), 0.0016684992591146032},
        {"list_item_part_02_tree_1", vec(50, -INF), 0.0016684992591146032},
        {"list_item_part_02_tree_1", vec(50, INF), 0.025394524642026226},
        {"list_item_part_02_tree_1", vec(50, 0.0, {{7, 0.3}}), 0.014356640745990041},
        // Feature 45 missing takes the second side there, 0.0 the first.
        {"list_item_part_02_tree_1", vec(50, 0.0, {{7, 0.5}, {45, NaN}}), -0.012357251638343638},
        {"list_item_part_02_tree_1", vec(50, 0.0, {{7, 0.5}}), -0.004809773285949608},
        {"list_item_part_02_tree_1", vec(50, 0.0, {{43, 42.50000000000001}}), -0.04136258434807758},
        {"list_item_part_02_tree_1", vec(50, 0.0, {{43, std::nextafter(42.50000000000001, INF)}}),
         0.025394524642026226},
        // Fourth part, tree 1: the root reads a missing feature 11 as 0.0 and
        // takes its second side; feature 45 missing goes to the second side.
        {"list_item_part_03_tree_1", vec(50, NaN), -0.027341063383386023},
        {"list_item_part_03_tree_1", vec(50, 0.0), -0.004346733601585759},
        {"list_item_part_03_tree_1", vec(50, -0.0), -0.004346733601585759},
        {"list_item_part_03_tree_1", vec(50, -INF), 0.009026557642909027},
        {"list_item_part_03_tree_1", vec(50, INF), -0.00793986544245961},
        {"list_item_part_03_tree_1", vec(50, 0.0, {{11, -13.23039036538466}}), 0.009026557642909027},
        // First list-opening part, tree 0 (the prior in its leaves).
        {"list_opens_part_00_tree_0", vec(23, 0.0), -3.182788782529314},
        {"list_opens_part_00_tree_0", vec(23, -0.0), -3.182788782529314},
        {"list_opens_part_00_tree_0", vec(23, NaN), -3.1696150240965806},
        {"list_opens_part_00_tree_0", vec(23, -INF), -3.1696150240965806},
        {"list_opens_part_00_tree_0", vec(23, INF), -2.9367676621167633},
        {"list_opens_part_00_tree_0", vec(23, 0.0, {{1, 1e-35}}), -3.182788782529314},
        {"list_opens_part_00_tree_0", vec(23, 0.0, {{1, std::nextafter(below_zero_test, INF)}}), -3.113857297612889},
        // Second part, tree 0: a missing x22 and +inf both fail the 1e300 test.
        {"list_opens_part_01_tree_0", vec(23, 0.0), 0.00022929178936251997},
        {"list_opens_part_01_tree_0", vec(23, NaN), -0.025779126623666212},
        {"list_opens_part_01_tree_0", vec(23, 0.0, {{22, INF}}), -0.025779126623666212},
        {"list_opens_part_01_tree_0", vec(23, 0.0, {{22, 1e300}}), 0.00022929178936251997},
        {"list_opens_part_01_tree_0", vec(23, -INF), 0.00022929178936251997},
        {"list_opens_part_01_tree_0", vec(23, INF), 0.0052906298965412725},
        // Last part, tree 1.
        {"list_opens_part_02_tree_1", vec(23, 0.0), 0.00015138707309063097},
        {"list_opens_part_02_tree_1", vec(23, -0.0), 0.00015138707309063097},
        {"list_opens_part_02_tree_1", vec(23, NaN), 0.00015138707309063097},
        {"list_opens_part_02_tree_1", vec(23, 0.0, {{4, -0.6110999755859442}}), -0.025958348905257608},
        {"list_opens_part_02_tree_1", vec(23, 0.0, {{4, std::nextafter(-0.6110999755859442, INF)}}),
         -0.01813494624822831},
        {"list_opens_part_02_tree_1", vec(23, INF), -0.04144961364743496},
    };
    for (const Case& c : cases) {
        models::ModelFile file = load_fixture(c.tree);
        ASSERT_EQ(file.inputs, c.x.size()) << c.tree;
        EXPECT_TRUE(same_bits(models::walk(file.view().tree(0), c.x), c.value)) << c.tree << " " << c.value;
    }
}

TEST(SampleTrees, FixturesRoundTrip) {
    for (const char* name :
         {"table_judge_tree_196", "table_is_tree_0", "table_is_v2_tree_0", "table_is_v2_tree_125_node_1e300",
          "table_column_boundary_tree_0", "infinite_threshold", "list_item_part_02_tree_1", "list_item_part_03_tree_1",
          "list_opens_part_00_tree_0", "list_opens_part_01_tree_0", "list_opens_part_02_tree_1"}) {
        std::ifstream in(std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/learned/sample_trees/" + name + ".model");
        std::stringstream text;
        text << in.rdbuf();
        auto model = models::read_model(text.str());
        ASSERT_TRUE(model) << name;
        EXPECT_EQ(models::write_model(*model), text.str()) << name;
    }
}

namespace pdf_engine::learned::models::generated {
const Model* table_judge_tree_196();
const Model* table_is_tree_0();
const Model* table_is_v2_tree_0();
const Model* table_is_v2_tree_125_node_1e300();
const Model* infinite_threshold();
const Model* table_column_boundary_tree_0();
const Model* line_classes_tree_0();
const Model* list_item_part_02_tree_1();
const Model* list_item_part_03_tree_1();
const Model* list_opens_part_00_tree_0();
const Model* list_opens_part_01_tree_0();
const Model* list_opens_part_02_tree_1();
}  // namespace pdf_engine::learned::models::generated

TEST(GeneratedTables, WalkAsTheModelFilesDo) {
    namespace gen = models::generated;
    struct Fixture {
        const char* name;
        const models::Model* tables;
    } fixtures[] = {{"table_judge_tree_196", gen::table_judge_tree_196()},
                    {"table_is_tree_0", gen::table_is_tree_0()},
                    {"table_is_v2_tree_0", gen::table_is_v2_tree_0()},
                    {"table_is_v2_tree_125_node_1e300", gen::table_is_v2_tree_125_node_1e300()},
                    {"table_column_boundary_tree_0", gen::table_column_boundary_tree_0()},
                    {"line_classes_tree_0", gen::line_classes_tree_0()},
                    {"list_item_part_02_tree_1", gen::list_item_part_02_tree_1()},
                    {"list_item_part_03_tree_1", gen::list_item_part_03_tree_1()},
                    {"list_opens_part_00_tree_0", gen::list_opens_part_00_tree_0()},
                    {"list_opens_part_01_tree_0", gen::list_opens_part_01_tree_0()},
                    {"list_opens_part_02_tree_1", gen::list_opens_part_02_tree_1()},
                    {"infinite_threshold", gen::infinite_threshold()}};
    for (const Fixture& f : fixtures) {
        models::ModelFile file = load_fixture(f.name);
        ASSERT_NE(f.tables, nullptr) << f.name;
        ASSERT_EQ(f.tables->nodes.size(), file.nodes.size()) << f.name;
        for (std::size_t k = 0; k < file.nodes.size(); ++k) {
            EXPECT_TRUE(same_bits(f.tables->nodes[k].value, file.nodes[k].value)) << f.name << " node " << k;
        }
        // Every threshold, the next double above it, and the uniform vectors.
        std::vector<std::vector<double>> vectors;
        for (double fill : {NaN, 0.0, -0.0, INF, -INF}) vectors.push_back(vec(file.inputs, fill));
        for (const models::Node& node : file.nodes) {
            if (node.rule == static_cast<std::uint8_t>(models::Rule::leaf)) continue;
            for (double fill : {NaN, 0.0}) {
                vectors.push_back(vec(file.inputs, fill, {{node.feature, node.value}}));
                vectors.push_back(vec(file.inputs, fill, {{node.feature, std::nextafter(node.value, INF)}}));
            }
        }
        for (const std::vector<double>& x : vectors) {
            EXPECT_TRUE(same_bits(models::add_part(*f.tables, 0, x, 0.0), models::add_part(file.view(), 0, x, 0.0)))
                << f.name;
        }
    }
    const models::Model& inf = *gen::infinite_threshold();
    EXPECT_EQ(models::add_part(inf, 0, std::vector<double>{INF, -INF}, 0.0), 1.0);
    EXPECT_EQ(models::add_part(inf, 0, std::vector<double>{INF, -3.0}, 0.0), 2.0);
    EXPECT_EQ(models::add_part(inf, 0, std::vector<double>{NaN, -INF}, 0.0), 4.0);
}

// scikit-learn's HistGradientBoostingClassifier, exported with its baseline in
// tree 0's leaves, against its own decision_function: same tests, same missing
// sides, same order of additions, so the same bits on every vector. The
// vectors are rebuilt here as tools/learned/make_hgb_fixture.py built them.
TEST(ScikitLearnCheck, MarginsMatchBitForBit) {
    const std::string dir = std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/learned/hgb/";
    std::ifstream model_in(dir + "hgb_check.model");
    std::stringstream model_text;
    model_text << model_in.rdbuf();
    auto model = models::read_model(model_text.str());
    ASSERT_TRUE(model) << model.error();

    std::size_t rows = 0;
    std::size_t differ = margins_differing(model->view(), model->inputs, dir + "hgb_check.margins", rows);
    EXPECT_EQ(rows, 10000u);
    EXPECT_EQ(differ, 0u) << differ << " of " << rows << " rows differ";
}

// A model the trainer wrote (tools/learned/test_determinism.py) scored by the
// tables the reader builds: reference.py's margins, bit for bit, and a file the
// shape validator takes with the shipped shapes.
TEST(ExportedModels, TrainedExampleMatchesReferenceBitForBit) {
    const std::string dir = std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/learned/train/";
    std::ifstream model_in(dir + "table_row_boundary.model");
    std::stringstream model_text;
    model_text << model_in.rdbuf();
    auto model = models::read_model(model_text.str());
    ASSERT_TRUE(model) << model.error();
    std::ifstream shapes_in(std::string(FOLIVANE_SOURCE_DIR) + "/libs/pdf-engine/models/shapes.txt");
    std::stringstream shapes_text;
    shapes_text << shapes_in.rdbuf();
    auto shapes = models::read_shapes(shapes_text.str());
    ASSERT_TRUE(shapes) << shapes.error();
    for (const models::Shape& shape : *shapes) {
        if (shape.name == model->name) {
            EXPECT_TRUE(models::check_shape(*model, shape)) << shape.name;
        }
    }
    std::size_t rows = 0;
    EXPECT_EQ(margins_differing(model->view(), model->inputs, dir + "table_row_boundary.margins", rows), 0u);
    EXPECT_EQ(rows, 10000u);
}

// Every shipped model, as the build compiled it, against reference.py's margins
// of its model file (retrain.sh writes tests/fixtures/learned/exported/NAME.margins
// beside each model it trains).
TEST(ExportedModels, ShippedModelsMatchReferenceBitForBit) {
    namespace gen = models::generated;
    const struct {
        const char* name;
        const models::Model* model;
        std::size_t inputs;
    } shipped[] = {{"table_judge", gen::table_judge(), 35},
                   {"table_column_boundary", gen::table_column_boundary(), 17},
                   {"table_verifier", gen::table_verifier(), 18},
                   {"table_is", gen::table_is(), 15},
                   {"table_is_v2", gen::table_is_v2(), 29},
                   {"table_region", gen::table_region(), 35},
                   {"table_column_bridge", gen::table_column_bridge(), 14},
                   {"table_row_boundary", gen::table_row_boundary(), 18},
                   {"heading_lines", gen::heading_lines(), 105},
                   {"caption_lines", gen::caption_lines(), 109},
                   {"list_item", gen::list_item(), 50},
                   {"list_opens", gen::list_opens(), 23},
                   {"line_classes", gen::line_classes(), 105}};
    std::size_t checked = 0;
    for (const auto& m : shipped) {
        if (m.model == nullptr) continue;
        const std::string path =
            std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/learned/exported/" + m.name + ".margins";
        ASSERT_TRUE(std::ifstream(path)) << m.name << " is shipped without " << path;
        std::size_t rows = 0;
        EXPECT_EQ(margins_differing(*m.model, m.inputs, path, rows), 0u) << m.name;
        EXPECT_EQ(rows, 10000u) << m.name;
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no trained model is shipped yet";
}
