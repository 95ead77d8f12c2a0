// model-tables refuses a model that breaks its shape, naming the model, tree
// and node, and writes an absent model as not available.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "pdf_engine/learned/models.hpp"

namespace {

namespace fs = std::filesystem;

// The status is the raw result of std::system, so the tests only ask whether it is zero. The
// output holds what the tool wrote to its error stream.
struct TablesRun {
    int status;
    std::string output;
};

// Runs the real tool on files written into `dir`. An empty `model` writes no model file at all,
// which is how a test asks for an absent model.
TablesRun run_tables(const fs::path& dir, const std::string& shapes, const std::string& model) {
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // tool starts.
    std::ofstream(dir / "shapes.txt") << shapes;
    if (!model.empty()) std::ofstream(dir / "demo.model") << model;
    std::string command = std::string(FOLIVANE_MODEL_TABLES) + " " + (dir / "shapes.txt").string() + " " +
                          dir.string() + " " + (dir / "out").string() + " demo 2>" + (dir / "err.txt").string();
    int status = std::system(command.c_str());
    std::ifstream err(dir / "err.txt");
    std::stringstream text;
    text << err.rdbuf();
    return {status, text.str()};
}

// A file that cannot be opened gives an empty string, so a search in it fails the test instead of
// crashing it.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses rule Z on every node, the one rule that TABLE_SHAPES allows. The threshold goes in as text,
// so a case can pass a spelling the reader refuses.
std::string table_stumps(std::size_t trees, const std::string& parts, const std::string& threshold = "0x1.8p+0") {
    std::string text = "model demo\ninputs 3\noutputs 1\ntrees " + std::to_string(trees) + "\nparts " + parts +
                       "\ntransform none\norigin tests\ntraining 00\n";
    for (std::size_t t = 0; t < trees; ++t) {
        text += "tree " + std::to_string(t) + "\nn 0 " + threshold + " Z 1 2\nl 0x1p-3\nl -0x1p-2\n";
    }
    return text;
}

class ModelTables : public ::testing::Test {
protected:
    void SetUp() override {
        // Process number and test name together keep tests that run at the same time out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("model_tables_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process number may have left, since a stale
        // model or output file would change the result.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

constexpr const char* TABLE_SHAPES = "demo: inputs 3; parts 150 50; leaves 31; depth 6; every node rule Z\n";

}  // namespace

TEST_F(ModelTables, RefusesModelsThatBreakTheirShape) {
    struct Case {
        std::string model;
        // Cutting the model at 200 characters ends it in the third tree, after a header of 93 and
        // two trees of 45 each. That case therefore only asks that some tree is named.
        std::string message;
    } cases[] = {
        {table_stumps(201, "150 51"), "model demo: parts 150 51, the shape has 150 50"},
        {table_stumps(200, "151 49"), "model demo: parts 151 49, the shape has 150 50"},
        {table_stumps(200, "150 50").substr(0, 200), "model demo, tree"},
        {table_stumps(200, "150 50", "1.5"), "model demo, tree 0, node 0: threshold \"1.5\" does not read back"},
        {[] {
             auto t = table_stumps(200, "150 50");
             // Searching from the end changes the last tree, so the check has to go through all
             // 200 and report number 199.
             t.replace(t.rfind(" Z "), 3, " L ");
             return t;
         }(),
         "model demo, tree 199, node 0: rule L where only Z is allowed"},
    };
    for (const Case& c : cases) {
        // The cases share one directory, and each run writes over the shapes and model of the run
        // before.
        TablesRun run = run_tables(dir_, TABLE_SHAPES, c.model);
        EXPECT_NE(run.status, 0) << c.message;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST_F(ModelTables, WritesTablesOnlyWhenTheyChange) {
    TablesRun run = run_tables(dir_, TABLE_SHAPES, table_stumps(200, "150 50"));
    ASSERT_EQ(run.status, 0) << run.output;
    fs::path out = dir_ / "out" / "learned_models_demo.cpp";
    std::string source = read_text(out);
    // The threshold must reach the generated source in the same hex spelling, which keeps its
    // exact bits.
    EXPECT_NE(source.find("{0x1.8p+0, 1, 2, 0, 2}"), std::string::npos);
    auto written = fs::last_write_time(out);
    // Sets the file's time back by an hour, so that a second write would show even on a file
    // system with coarse times. The same input must leave that time alone.
    fs::last_write_time(out, written - std::chrono::hours(1));
    ASSERT_EQ(run_tables(dir_, TABLE_SHAPES, table_stumps(200, "150 50")).status, 0);
    EXPECT_EQ(fs::last_write_time(out), written - std::chrono::hours(1));
}

TEST_F(ModelTables, AbsentModelIsNotAvailable) {
    TablesRun run = run_tables(dir_, TABLE_SHAPES, "");
    // A missing model is no error: the tool succeeds and still writes the source file, with a null
    // result in it.
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(read_text(dir_ / "out" / "learned_models_demo.cpp").find("return nullptr;"), std::string::npos);
    // A shipped model answers available() exactly when its file is in the tree
    // (the build has already refused any file that breaks its shape).
    namespace m = pdf_engine::learned::models;
    fs::path shipped = fs::path(FOLIVANE_SOURCE_DIR) / "libs/pdf-engine/models";
    // Compares the two answers instead of expecting true, so the test holds with or without the
    // model file.
    EXPECT_EQ(m::table_judge::available(), fs::exists(shipped / "table_judge.model"));
    EXPECT_EQ(m::table_is_v2::available(), fs::exists(shipped / "table_is_v2.model"));
    EXPECT_EQ(m::heading_lines::available(), fs::exists(shipped / "heading_lines.model"));
    EXPECT_EQ(m::line_classes::available(), fs::exists(shipped / "line_classes.model"));
}
