#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "learned/models/evaluate.hpp"
#include "learned/models/model_file.hpp"

// A file the reader accepts must be a sound model: it writes out and reads
// back to the same tables, and every tree walks to a finite leaf whatever the
// vector. Anything else is refused with a message, never a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace models = pdf_engine::learned::models;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)models::read_double(text);
    auto shapes = models::read_shapes(text);
    auto model = models::read_model(text);
    if (!model) {
        if (model.error().empty()) std::abort();
        return 0;
    }
    if (shapes) {
        for (const models::Shape& shape : *shapes) (void)models::check_shape(*model, shape);
    }
    auto again = models::read_model(models::write_model(*model));
    if (!again || again->nodes.size() != model->nodes.size() || again->tree_starts != model->tree_starts ||
        again->part_starts != model->part_starts) {
        std::abort();
    }
    const models::Model view = model->view();
    for (std::size_t t = 0; t < view.tree_count(); ++t) {
        models::Tree tree = view.tree(t);
        for (const models::Node& node : tree.nodes) {
            bool leaf = node.rule == static_cast<std::uint8_t>(models::Rule::leaf);
            if (leaf ? !std::isfinite(node.value)
                     : node.feature >= model->inputs || node.yes >= tree.nodes.size() || node.no >= tree.nodes.size() ||
                           std::isnan(node.value)) {
                std::abort();
            }
        }
    }
    for (double fill : {std::numeric_limits<double>::quiet_NaN(), 0.0, std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()}) {
        std::vector<double> x(model->inputs, fill);
        for (std::size_t part = 0; part < view.part_count(); ++part) (void)models::add_part(view, part, x, 0.0);
    }
    return 0;
}
