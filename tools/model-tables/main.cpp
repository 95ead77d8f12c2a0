// model-tables: turns the model files of the learned stages into constant node
// tables, one source per model, after checking each against its shape.
//
//   model-tables [--fixture | --branches] SHAPES MODEL_DIR OUT_DIR NAME...
//
// --fixture writes tables for the tests alone: no typed entry points stand
// behind them, so the row length is not checked against one. --branches
// writes, for the benchmark that compares the two forms, each model as nested
// branches instead (learned_branches_NAME.cpp: one function adding every
// tree in order, NAME_branches(x, running)).
//
// A model whose file is absent is written as not available. A model that
// breaks its shape, or does not read, fails the build with a message naming
// the model, tree and node. A source is rewritten only when its text changes,
// so an unchanged model costs no compile.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "learned/models/model_file.hpp"

namespace models = pdf_engine::learned::models;
namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A C++ literal for a double: hex-floats keep the bits, and infinities have
// no literal of their own.
std::string literal(double value) {
    if (std::isinf(value)) {
        return value > 0 ? "std::numeric_limits<double>::infinity()" : "-std::numeric_limits<double>::infinity()";
    }
    return models::write_double(value);
}

std::string source_for(const std::string& name, const models::ModelFile* model, bool fixture) {
    std::string out = "// Written by model-tables from " + name + ".model; edits are lost.\n";
    out += "#include <cstdint>\n#include <limits>\n\n#include \"learned/models/evaluate.hpp\"\n";
    if (!fixture) out += "#include \"pdf_engine/learned/models.hpp\"\n";
    out += "\nnamespace pdf_engine::learned::models::generated {\n\nconst Model* " + name + "();\n";
    if (model == nullptr) {
        out += "\n// No model file: the model is not available.\nconst Model* " + name + "() { return nullptr; }\n";
    } else {
        out += "namespace {\n\n";
        if (!fixture) {
            out += "static_assert(std::tuple_size_v<models::" + name + "::Row> == " + std::to_string(model->inputs) +
                   ");\n\n";
        }
        out += "// origin: " + model->origin + "\n// training: " + model->training + "\n";
        out += "constexpr Node NODES[] = {\n";
        for (const models::Node& node : model->nodes) {
            out += "    {" + literal(node.value) + ", " + std::to_string(node.yes) + ", " + std::to_string(node.no) +
                   ", " + std::to_string(node.feature) + ", " + std::to_string(node.rule) + "},\n";
        }
        out += "};\n\nconstexpr std::uint32_t TREES[] = {";
        for (std::uint32_t start : model->tree_starts) out += std::to_string(start) + ", ";
        out += "};\n\nconstexpr std::uint32_t PARTS[] = {";
        for (std::uint32_t start : model->part_starts) out += std::to_string(start) + ", ";
        out += "};\n\nconstexpr Model MODEL{NODES, TREES, PARTS, " + std::to_string(model->outputs) + "};\n\n";
        out += "}  // namespace\n\nconst Model* " + name + "() { return &MODEL; }\n";
    }
    out += "\n}  // namespace pdf_engine::learned::models::generated\n";
    return out;
}

// The same trees as nested conditionals, the leaves added in tree order;
// a test routes NaN as walk() does.
std::string branches_for(const std::string& name, const models::ModelFile& model) {
    std::string out = "// Written by model-tables --branches from " + name + ".model; edits are lost.\n";
    out += "#include <cmath>\n#include <limits>\n\nnamespace pdf_engine::learned::models::generated {\n\n";
    out += "double " + name + "_branches(const double* x, double running);\n";
    out += "double " + name + "_branches(const double* x, double running) {\n    double v;\n";
    for (std::size_t t = 0; t < model.tree_count(); ++t) {
        const models::Tree tree = model.view().tree(t);
        auto emit = [&](auto&& self, std::uint32_t at, std::size_t indent) -> void {
            const models::Node& node = tree.nodes[at];
            const std::string pad(indent * 4, ' ');
            if (node.rule == static_cast<std::uint8_t>(models::Rule::leaf)) {
                out += pad + "v = " + literal(node.value) + ";\n";
                return;
            }
            const std::string xf = "x[" + std::to_string(node.feature) + "]";
            const std::string t_text = literal(node.value);
            std::string test;
            switch (static_cast<models::Rule>(node.rule)) {
                case models::Rule::left:
                    test = "std::isnan(" + xf + ") || " + xf + " <= " + t_text;
                    break;
                case models::Rule::right:
                    test = xf + " <= " + t_text;
                    break;
                default:
                    test = "(std::isnan(" + xf + ") ? 0.0 : " + xf + ") <= " + t_text;
                    break;
            }
            out += pad + "if (" + test + ") {\n";
            self(self, node.yes, indent + 1);
            out += pad + "} else {\n";
            self(self, node.no, indent + 1);
            out += pad + "}\n";
        };
        emit(emit, 0, 1);
        out += "    running = running + v;\n";
    }
    out += "    return running;\n}\n\n}  // namespace pdf_engine::learned::models::generated\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bool fixture = argc > 1 && std::string(argv[1]) == "--fixture";
    bool branches = argc > 1 && std::string(argv[1]) == "--branches";
    if (fixture || branches) {
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: model-tables [--fixture | --branches] SHAPES MODEL_DIR OUT_DIR NAME...\n");
        return 2;
    }
    auto shapes_text = read_file(argv[1]);
    if (!shapes_text) {
        std::fprintf(stderr, "model-tables: cannot read %s\n", argv[1]);
        return 1;
    }
    auto shapes = models::read_shapes(*shapes_text);
    if (!shapes) {
        std::fprintf(stderr, "model-tables: %s\n", shapes.error().c_str());
        return 1;
    }
    fs::path model_dir = argv[2];
    fs::path out_dir = argv[3];
    fs::create_directories(out_dir);
    int status = 0;
    for (int i = 4; i < argc; ++i) {
        std::string name = argv[i];
        const models::Shape* shape = nullptr;
        for (const models::Shape& known : *shapes) {
            if (known.name == name) shape = &known;
        }
        if (shape == nullptr) {
            std::fprintf(stderr, "model-tables: model %s has no shape\n", name.c_str());
            status = 1;
            continue;
        }
        std::optional<models::ModelFile> model;
        if (auto text = read_file(model_dir / (name + ".model"))) {
            auto read = models::read_model(*text);
            if (!read) {
                std::fprintf(stderr, "model-tables: %s\n", read.error().c_str());
                status = 1;
                continue;
            }
            if (read->name != name) {
                std::fprintf(stderr, "model-tables: model %s: the file names the model %s\n", name.c_str(),
                             read->name.c_str());
                status = 1;
                continue;
            }
            if (auto checked = models::check_shape(*read, *shape); !checked) {
                std::fprintf(stderr, "model-tables: %s\n", checked.error().c_str());
                status = 1;
                continue;
            }
            // The tables must give back the file: a writer that lost a bit would show here.
            if (models::write_model(*read) != *text) {
                std::fprintf(stderr, "model-tables: model %s: the file does not read back to its own text\n",
                             name.c_str());
                status = 1;
                continue;
            }
            model = std::move(*read);
        }
        if (branches && !model) {
            std::fprintf(stderr, "model-tables: model %s: no file to write as branches\n", name.c_str());
            status = 1;
            continue;
        }
        std::string source =
            branches ? branches_for(name, *model) : source_for(name, model ? &*model : nullptr, fixture);
        fs::path out = out_dir / ((branches ? "learned_branches_" : "learned_models_") + name + ".cpp");
        if (read_file(out) != source) {
            std::ofstream(out, std::ios::binary) << source;
        }
    }
    return status;
}
