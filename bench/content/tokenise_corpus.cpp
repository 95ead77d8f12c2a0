// Reads every page's content of real documents with the typed operator
// reader: one line per file with the page count, the decoded content size,
// the operators read, the operators whose operands did not convert, the pages
// whose reading stopped before the end of their content, and the reading
// throughput (decoding the content is not timed). Exits 1 when any page
// stopped early or a file did not open.
//
//   bench_tokenise_corpus [--password P] FILE...
//
// Without files it reads the three largest files of the folder named by
// real/ of the corpus (FOLIVANE_CORPUS, bench/corpus.hpp), if there is one; options of
// Google Benchmark (as bench/run.sh passes them) are ignored.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../corpus.hpp"
#include "pdf_syntax/content.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using namespace pdf_syntax;

struct Totals {
    std::size_t files = 0;
    std::size_t pages = 0;
    std::uint64_t bytes = 0;
    std::uint64_t operators = 0;
    std::uint64_t errors = 0;
    std::size_t early = 0;
    double seconds = 0;
};

bool read_file(const char* path, Totals& totals, std::string_view password) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto pdf = pdf::Pdf::new_with_password(SharedBytes::from_vector(std::move(bytes)), as_bytes(password));
    if (!pdf) {
        fmt::print("{}: does not open: {}\n", path, pdf.error().debug_string());
        return false;
    }
    std::vector<SharedBytes> contents;
    std::uint64_t size = 0;
    for (const auto& page : pdf->pages()) {
        const auto content = page.page_stream();
        contents.push_back(SharedBytes::copy_of(content.value_or(Bytes{})));
        size += contents.back().size();
    }
    std::uint64_t operators = 0;
    std::uint64_t errors = 0;
    std::vector<std::size_t> early;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const auto count = content::count_operators(contents[i]);
        operators += count.operators;
        errors += count.errors;
        if (count.stopped_early) early.push_back(i + 1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fmt::print("{}: pages {} content {} bytes operators {} operand errors {} early stops {} ({:.1f} MB/s)\n", path,
               contents.size(), size, operators, errors, early.size(),
               seconds > 0 ? static_cast<double>(size) / seconds / 1e6 : 0.0);
    for (const std::size_t page : early) fmt::print("  stopped early on page {}\n", page);
    totals.files += 1;
    totals.pages += contents.size();
    totals.bytes += size;
    totals.operators += operators;
    totals.errors += errors;
    totals.early += early.size();
    totals.seconds += seconds;
    return early.empty();
}

// The three largest PDF files below the corpus folder, largest first.
std::vector<std::string> largest_corpus_files() {
    namespace fs = std::filesystem;
    const fs::path root = bench_corpus_root() / "real";
    std::vector<std::pair<std::uintmax_t, std::string>> found;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return {};
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".pdf")
            found.emplace_back(entry.file_size(ec), entry.path().string());
    }
    std::sort(found.rbegin(), found.rend());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < found.size() && i < 3; ++i) out.push_back(found[i].second);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string password;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
            password = argv[++i];
        } else if (std::strncmp(argv[i], "--benchmark", 11) != 0) {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) files = largest_corpus_files();
    Totals totals;
    bool ok = true;
    for (const auto& file : files) ok = read_file(file.c_str(), totals, password) && ok;
    fmt::print(
        "total: files {} pages {} content {} bytes operators {} operand errors {} early stops {} ({:.1f} MB/s)\n",
        totals.files, totals.pages, totals.bytes, totals.operators, totals.errors, totals.early,
        totals.seconds > 0 ? static_cast<double>(totals.bytes) / totals.seconds / 1e6 : 0.0);
    return ok ? 0 : 1;
}
