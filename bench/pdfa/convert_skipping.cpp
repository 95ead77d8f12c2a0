// The whole conversion with some of its steps left out, for the checks that
// compare a file converted with and without the steps they are about
// (encoding_repairs_check.py --base-skip), where an older build would also
// lack every step that landed after them:
//
//   pdfa_convert_skipping IN OUT LEVEL [STEP...]
//
// LEVEL is "1b", "2b", ... Every step whose name is given is passed over;
// the document is saved as it stands (no PDF/A trailer work), so compare two
// outputs of this runner with each other.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pdf_manip/pdfa.hpp"

int main(int argc, char** argv) {
    using namespace pdf_manip::pdfa;
    if (argc < 4) {
        std::fprintf(stderr, "usage: pdfa_convert_skipping IN OUT LEVEL [STEP...]\n");
        return 2;
    }
    const auto level = target_from_name(argv[3]);
    if (!level) {
        std::fprintf(stderr, "unknown level %s\n", argv[3]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto loaded = load_for_conversion(file);
    if (!loaded) {
        std::fprintf(stderr, "%s: %s\n", argv[1], loaded.error().to_string().c_str());
        return 1;
    }
    const std::set<std::string, std::less<>> skipped(argv + 4, argv + argc);
    std::vector<PdfAStep> steps;
    for (PdfAStep& step : conversion_steps())
        if (!skipped.contains(step.stage)) steps.push_back(std::move(step));
    PdfAConvertOptions options;
    options.level = *level;
    const auto report = convert_document_with_steps(loaded->document, options, steps);
    if (!report) {
        std::fprintf(stderr, "%s: %s\n", argv[1], report.error().to_string().c_str());
        return 1;
    }
    if (!loaded->document.save(argv[2])) {
        std::fprintf(stderr, "%s: not saved\n", argv[2]);
        return 1;
    }
    std::printf("%zu of %zu steps run\n", steps.size(), conversion_steps().size());
    return 0;
}
