// Reading AcroForms: parse_acroform + build_form_model on a real form
// (FOLIVANE_FORMS_PDF, by default the corpus's form1.pdf) and on a form of
// 5,000 text fields made in code, and 5,000 lookups by name on the latter.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../corpus.hpp"
#include "folivane_forms/model.hpp"
#include "folivane_forms/parse.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

// A multiple of 50, because generated_form puts FIELDS / 50 fields on each of 50 pages, here 100.
// A remainder would be dropped by the integer division.
constexpr int FIELDS = 5000;

// 5,000 text fields, each with its widget as a kid, over 50 pages.
std::string generated_form() {
    folivane_test::PdfBuilder b;
    // Reserved numbers let objects name each other before they are written. The page tree needs
    // every page in /Kids and each page needs its /Parent, so this one is set last.
    const auto pages = b.reserve();
    std::string kids, fields;
    constexpr int PER_PAGE = FIELDS / 50;
    for (int p = 0; p < 50; ++p) {
        const auto page = b.reserve();
        std::string annots;
        for (int i = 0; i < PER_PAGE; ++i) {
            // Runs from 0 to 4999 without gaps: page 3, field 7 gives 307. The names are therefore
            // distinct, and a lookup by name has one match.
            const int n = p * PER_PAGE + i;
            const auto field = b.reserve();
            // Rows are 6 units high and 7 apart. The last one, i = 99, spans 7 to 13, so all 100
            // stay inside the 792-unit page.
            const auto widget =
                b.add("<< /Type /Annot /Subtype /Widget /Parent " + b.ref(field) + " /P " + b.ref(page) +
                      " /Rect [50 " + std::to_string(700 - 7 * i) + " 300 " + std::to_string(706 - 7 * i) + "] >>");
            b.set(field, "<< /T (field" + std::to_string(n) + ") /FT /Tx /V (value " + std::to_string(n) +
                             ") /DA (/Helv 0 Tf 0 g) /Kids [" + b.ref(widget) + "] >>");
            annots += b.ref(widget) + " ";
            fields += b.ref(field) + " ";
        }
        b.set(page, "<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
        kids += b.ref(page) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 50 >>");
    // The fields are listed flat as roots, so a qualified name is a single part such as field307.
    const auto form = b.add("<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /AcroForm " + b.ref(form) + " >>");
    b.trailer("/Root " + b.ref(catalog));
    return b.build();
}

// A file that can't be read gives an empty string, which parse_and_model reports as an error in
// place of a time.
std::string real_form() {
    const char* env = std::getenv("FOLIVANE_FORMS_PDF");
    const std::filesystem::path path =
        env ? std::filesystem::path(env) : bench_corpus_root() / "real/npm-pdftron-samples/form1.pdf";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void parse_and_model(benchmark::State& state, const std::string& bytes) {
    if (bytes.empty()) {
        state.SkipWithError("no form file (FOLIVANE_FORMS_PDF)");
        return;
    }
    std::size_t fields = 0;
    for (auto _ : state) {
        // The document is opened each time, as a command does on a fresh view.
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
        if (!pdf) {
            state.SkipWithError("the form does not open");
            return;
        }
        auto tree = folivane_forms::parse::parse_acroform(*pdf);
        // Without a tree the model is a default-made value of the same type, so the run goes on.
        auto model = tree ? folivane_forms::model::build_form_model(*tree)
                          : decltype(folivane_forms::model::build_form_model(*tree)){};
        fields = model.size();
        benchmark::DoNotOptimize(model);
    }
    state.counters["fields"] = static_cast<double>(fields);
}

void BM_RealForm(benchmark::State& state) {
    // Static, because the library may call the function several times while it settles the
    // iteration count; the file is read only once.
    static const std::string bytes = real_form();
    parse_and_model(state, bytes);
}
BENCHMARK(BM_RealForm)->Unit(benchmark::kMillisecond);

void BM_Generated5000(benchmark::State& state) {
    static const std::string bytes = generated_form();
    parse_and_model(state, bytes);
}
BENCHMARK(BM_Generated5000)->Unit(benchmark::kMillisecond);

// Every field looked up once by its name: each lookup builds the qualified
// names of the leaves before it.
void BM_FindByName5000(benchmark::State& state) {
    static const std::string bytes = generated_form();
    // Opening and parsing stay outside the timed loop, which holds lookups alone.
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    const auto tree = folivane_forms::parse::parse_acroform(*pdf);
    std::vector<std::string> names;
    for (const auto id : tree->terminal_fields()) names.push_back(tree->fully_qualified_name(id));
    for (auto _ : state) {
        for (const auto& n : names) benchmark::DoNotOptimize(tree->find_by_name(n));
    }
    // One iteration is a whole pass over the names, so the time of one lookup is the reported time
    // divided by this counter.
    state.counters["lookups"] = static_cast<double>(names.size());
}
BENCHMARK(BM_FindByName5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
