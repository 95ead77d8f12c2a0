// The model file reader and writer, and the shape validator.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "learned/models/model_file.hpp"

namespace models = pdf_engine::learned::models;

namespace {

// A model of `trees` identical stumps on input 0, cut into `parts`.
std::string stump_model(std::size_t trees, const std::string& parts, const std::string& rule = "L") {
    // The text must match the writer's output byte for byte, because the round trip compares whole
    // files. The tree count comes from `trees` and never from `parts`, so a caller can make the
    // two disagree.
    std::string text = "model demo\ninputs 3\noutputs 1\ntrees " + std::to_string(trees) + "\nparts " + parts +
                       "\ntransform logistic\norigin tests\ntraining 00\n";
    for (std::size_t t = 0; t < trees; ++t) {
        // Node 0 tests against 1.5 and names nodes 1 and 2 as its children, which are the leaves
        // 0.125 and -0.25. Numbers are in hex form because the reader refuses decimal ones.
        text += "tree " + std::to_string(t) + "\nn 0 0x1.8p+0 " + rule + " 1 2\nl 0x1p-3\nl -0x1p-2\n";
    }
    return text;
}

// A tree of full depth `depth` on input 1 (2^depth leaves).
std::string deep_model(std::size_t depth) {
    std::string text =
        "model demo\ninputs 3\noutputs 1\ntrees 1\nparts 1\ntransform logistic\norigin tests\ntraining 00\ntree 0\n";
    // Number of the next node to be written. Nodes are numbered in the order they are listed,
    // parent first, then the whole left subtree, then the right.
    std::size_t next = 0;
    // A lambda cannot name itself, so it receives itself as `self` in order to recurse.
    auto emit = [&](auto&& self, std::size_t level) -> void {
        std::size_t me = next++;
        if (level == depth) {
            text += "l 0x1p+0\n";
            return;
        }
        // Remembers where this node's line starts. The right child's number is known only once the
        // left subtree is written, so it has to be put in afterwards.
        std::size_t at = text.size();
        text += "n 1 0x1p+0 L " + std::to_string(me + 1) + " ";
        self(self, level + 1);
        // Skips the fixed start of the line, the digits of the left child's number and one space,
        // then adds the right child's number and the line end. At depth 1 the root is first "n 1
        // 0x1p+0 L 1 ", the left leaf takes number 1, and "2" goes in ahead of that leaf's line.
        // Positions held by outer calls lie earlier in the text, so they stay valid.
        text.insert(at + std::string("n 1 0x1p+0 L ").size() + std::to_string(me + 1).size() + 1,
                    std::to_string(next) + "\n");
        self(self, level + 1);
    };
    emit(emit, 0);
    return text;
}

// Three lines under one name build up a single shape. The rule for input 2 replaces the general
// one for that input, so a node there must use R although other nodes may use only Z or L.
constexpr const char* SHAPES =
    "# synthetic\n"
    "demo: inputs 3; outputs 1; parts 150 50; leaves 31; depth 6; transform logistic\n"
    "demo: every node rule Z L\n"
    "demo: input 2 rule R\n";

}  // namespace

TEST(ModelFile, DoublesReadBackToTheirBits) {
    const double values[] = {0.0,
                             -0.0,
                             1.0000000180025095e-35,
                             -1.0000000180025095e-35,
                             1e300,
                             std::nextafter(1e300, 2e300),
                             0.4334603250026704,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double v : values) {
        auto back = models::read_double(models::write_double(v));
        ASSERT_TRUE(back) << models::write_double(v);
        // Compares bits because == holds 0.0 and -0.0 to be equal and would miss a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(v)) << models::write_double(v);
    }
    // Decimal, over-long and NaN texts do not read back to themselves.
    for (const char* text :
         {"0.5", "1e300", "0x1.00000000000001p+0", "0x1.8P+0", "nan", "0x", "", "+0x1p+0", "0x1p+0 "}) {
        // A value has just one accepted spelling. A capital P, a leading plus or a trailing space
        // is refused even though the number itself is clear, and 14 hex digits after the point are
        // more than the 13 a double holds.
        EXPECT_FALSE(models::read_double(text)) << text;
    }
}

TEST(ModelFile, RoundTripsThroughTheWriter) {
    auto model = models::read_model(stump_model(3, "2 1"));
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(model->tree_count(), 3u);
    // Running totals with the end included: parts of 2 and 1 trees start at 0 and 2, and the last
    // entry 3 is the tree count.
    EXPECT_EQ(model->part_starts, (std::vector<std::uint32_t>{0, 2, 3}));
    EXPECT_EQ(models::write_model(*model), stump_model(3, "2 1"));
    auto deep = models::read_model(deep_model(3));
    ASSERT_TRUE(deep) << deep.error();
    // Depth 3 gives 15 nodes, so the child numbers of nested subtrees have to survive too, not
    // just those of a stump.
    EXPECT_EQ(models::write_model(*deep), deep_model(3));
}

TEST(ModelFile, RefusesMalformedFiles) {
    // Two trees in two parts, from which the broken texts below are made. Dropping the last 20
    // characters removes both leaves of tree 1 and the line end before them; keeping 60 stops
    // within the transform line.
    std::string good = stump_model(2, "1 1");
    struct Case {
        std::string text;
        // Only a piece of the error text, searched for within the whole message.
        std::string message;
    } cases[] = {
        {good.substr(0, good.size() - 20), "model demo, tree 1, node"},  // truncated inside the last tree
        {good.substr(0, 60), "model demo, line"},                        // truncated in the header
        {stump_model(2, "1 2"), "the parts hold 3 trees, not 2"},
        {[&] {
             auto t = good;
             // Replaces the first match, which is in tree 0, and the count must equal the length
             // of the text searched for. If the text were not found, replace would throw instead
             // of leaving a good file behind.
             t.replace(t.find("0x1.8p+0"), 8, "1.5");
             return t;
         }(),
         "tree 0, node 0: threshold \"1.5\" does not read back"},
        {[&] {
             auto t = good;
             t.replace(t.find("0x1p-3"), 6, "inf");
             return t;
         }(),
         "tree 0, node 1: a leaf value must be finite"},
        {[&] {
             auto t = good;
             // With 3 inputs the valid numbers are 0 to 2, so 3 is the first one out of range.
             t.replace(t.find("n 0 "), 4, "n 3 ");
             return t;
         }(),
         "tree 0, node 0: feature out of range"},
        {[&] {
             auto t = good;
             // Depth first, a left child comes straight after its parent. Naming node 2 as the
             // left child of node 0 passes over node 1.
             t.replace(t.find(" L 1 2"), 6, " L 2 1");
             return t;
         }(),
         "tree 0, node 1: not listed depth first"},
        {[&] {
             auto t = good;
             t.replace(t.find(" L 1 2"), 6, " L 1 1");
             return t;
         }(),
         "children out of order"},
        {[&] {
             auto t = good;
             // Each stump has nodes 0 to 2, so a right child of 3 points beyond its tree.
             t.replace(t.find(" L 1 2"), 6, " L 1 3");
             return t;
         }(),
         "past the tree's last node"},
        {[&] {
             auto t = good;
             t.replace(t.find(" L "), 3, " X ");
             return t;
         }(),
         "rule must be L, R or Z"},
        {good + "junk\n", "tree 1, node 3: expected \"n FEATURE"},
    };
    for (const Case& c : cases) {
        auto model = models::read_model(c.text);
        ASSERT_FALSE(model) << c.message;
        EXPECT_NE(model.error().find(c.message), std::string::npos) << model.error();
    }
    // Infinite thresholds are numbers like any other.
    auto t = good;
    // Infinity is refused in a leaf but accepted as a threshold.
    t.replace(t.find("0x1.8p+0"), 8, "-inf");
    EXPECT_TRUE(models::read_model(t));
}

TEST(ModelFile, ValidatorRefusesModelsThatBreakTheirShape) {
    auto shapes = models::read_shapes(SHAPES);
    ASSERT_TRUE(shapes) << shapes.error();
    ASSERT_EQ(shapes->size(), 1u);
    const models::Shape& shape = shapes->front();
    EXPECT_EQ(shape.input_rules.at(2), "R");

    auto good = models::read_model(stump_model(200, "150 50"));
    ASSERT_TRUE(good);
    EXPECT_TRUE(models::check_shape(*good, shape));

    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {stump_model(201, "150 51"), "model demo: parts 150 51, the shape has 150 50"},
        {stump_model(200, "151 49"), "model demo: parts 151 49"},
        {stump_model(200, "150 50", "R"), "model demo, tree 0, node 0: rule R where only ZL is allowed"},
        {[] {
             auto t = stump_model(200, "150 50");
             // L is allowed on most inputs, so it is the move to input 2 that makes this node
             // wrong.
             t.replace(t.find("n 0 "), 4, "n 2 ");
             return t;
         }(),
         "model demo, tree 0, node 0: rule L on input 2 where only R is allowed"},
    };
    for (const Case& c : cases) {
        auto model = models::read_model(c.text);
        // These files are well formed and must be read without error; only the shape check may
        // refuse them.
        ASSERT_TRUE(model) << model.error();
        auto checked = models::check_shape(*model, shape);
        ASSERT_FALSE(checked) << c.message;
        EXPECT_NE(checked.error().find(c.message), std::string::npos) << checked.error();
    }
    // One tree of 32 leaves, then one of depth 7.
    models::Shape one_tree = shape;
    // The deep models hold one tree in one part. The limits of 31 leaves and depth 6 stay as they
    // were.
    one_tree.parts = {1};
    EXPECT_TRUE(models::check_shape(*models::read_model(deep_model(4)), one_tree));
    // Depth 5 is within the limit but has 32 leaves among nodes 0 to 62. The last node listed, 62,
    // is the leaf that takes the count past 31.
    auto leaves = models::check_shape(*models::read_model(deep_model(5)), one_tree);
    EXPECT_NE(leaves.error().find("model demo, tree 0, node 62: more than 31 leaves"), std::string::npos)
        << leaves.error();
    // Going down the left side, nodes 0 to 6 are all tests, so node 6 is the seventh. It is met
    // before any leaf, which is why depth is reported and not the number of leaves.
    auto deep = models::check_shape(*models::read_model(deep_model(7)), one_tree);
    EXPECT_NE(deep.error().find("model demo, tree 0, node 6: deeper than 6 tests"), std::string::npos) << deep.error();
}

TEST(ModelFile, ShapesRefuseUnknownClauses) {
    EXPECT_FALSE(models::read_shapes("demo: inputs 3; colour blue\n"));
    EXPECT_FALSE(models::read_shapes("demo: inputs 3\n"));  // no parts
    // A part whose tree count is open takes any count, the others must match.
    auto open = models::read_shapes("demo: inputs 3; parts ? 50; leaves 31; depth 6\n");
    ASSERT_TRUE(open) << open.error();
    EXPECT_TRUE(models::check_shape(*models::read_model(stump_model(200, "150 50")), open->front()));
    // The open first part would take 151, but the second must be 50 and is 49.
    EXPECT_FALSE(models::check_shape(*models::read_model(stump_model(200, "151 49")), open->front()));
}
