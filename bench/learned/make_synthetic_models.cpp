// Writes the synthetic model that branches_bench walks in both generated
// forms, with its shape, into OUT: synthetic_judge.model (the judge's shape,
// 200 trees of 31 leaves and depth 6 over 35 inputs, parts of 173 and 27)
// and shapes.txt.
//
//   make-synthetic-models OUT

#include <cstdio>
#include <fstream>
#include <string>

#include "learned/models/model_file.hpp"
#include "synthetic_model.hpp"

int main(int argc, char** argv) {
    namespace models = pdf_engine::learned::models;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-synthetic-models OUT\n");
        return 2;
    }
    const auto synthetic = folivane_bench_learned::make_model(200, 31, 6, 35, 1);
    models::ModelFile file;
    file.name = "synthetic_judge";
    file.inputs = 35;
    file.parts = {173, 27};
    file.transform = "logistic";
    file.origin = "synthetic, bench/learned/make_synthetic_models.cpp";
    file.training = "none";
    file.nodes = synthetic.nodes;
    file.tree_starts = synthetic.trees;
    file.part_starts = {0, 173, 200};
    const std::string out = argv[1];
    std::ofstream(out + "/synthetic_judge.model", std::ios::binary) << models::write_model(file);
    std::ofstream(out + "/shapes.txt", std::ios::binary)
        << "synthetic_judge: inputs 35; outputs 1; parts 173 27; leaves 31; depth 6; transform logistic\n";
    return 0;
}
