// One text replacement on the same page of a one-page file and of a long
// file: the content operation alone (it reads and writes one page, so its
// time should not grow with the page count) and the rebuild of the views
// that follows every edit (which serialises and re-parses the document).
//
// FOLIVANE_TEXT_EDIT_PDF names a long file, FOLIVANE_TEXT_EDIT_PAGE the page
// (from 1) and FOLIVANE_TEXT_EDIT_WORD a word on it (replaced by its
// reversal and back, so every iteration edits the same text). Without them
// a generated 300-page document is measured.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "folivane_lib/open_document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_manip/text_edit.hpp"

namespace {

using folivane_lib::pdf_session::OpenDocument;
using Bytes = std::vector<std::uint8_t>;

struct Input {
    Bytes long_file;
    Bytes one_page;
    std::uint32_t page = 1;  // in the long file
    std::string word;
};

std::string env(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// The page alone: every other page deleted, the rest saved again.
Bytes only_page(const Bytes& file, std::uint32_t page) {
    auto doc = folivane_objkit::document::Document::load_mem(file);
    if (!doc) return {};
    std::vector<std::uint32_t> others;
    for (const auto& [n, id] : doc->get_pages())
        if (n != page) others.push_back(n);
    doc->delete_pages(others);
    doc->prune_objects();
    Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    if (!doc->save_internal(sink)) return {};
    return out;
}

// Pages that each show a line in Helvetica.
Bytes generated(std::size_t count) {
    folivane_test::PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (std::size_t i = 0; i < count; ++i) {
        const auto content = b.add_stream("", "BT /F1 12 Tf 72 720 Td (Hello world, page by page) Tj ET");
        const auto page = b.add("<< /Type /Page /Parent " + folivane_test::PdfBuilder::ref(pages) +
                                " /MediaBox [0 0 612 792] /Contents " + folivane_test::PdfBuilder::ref(content) +
                                " /Resources << /Font << /F1 " + folivane_test::PdfBuilder::ref(font) + " >> >> >>");
        kids += folivane_test::PdfBuilder::ref(page) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + folivane_test::PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + folivane_test::PdfBuilder::ref(catalog));
    const std::string file = b.build();
    return Bytes(file.begin(), file.end());
}

const Input& input() {
    static const Input in = [] {
        Input i;
        const std::string path = env("FOLIVANE_TEXT_EDIT_PDF", "");
        if (path.empty()) {
            i.long_file = generated(300);
            i.word = "world";
        } else {
            std::ifstream f(path, std::ios::binary);
            i.long_file.assign(std::istreambuf_iterator<char>(f), {});
            i.page = static_cast<std::uint32_t>(std::stoul(env("FOLIVANE_TEXT_EDIT_PAGE", "1")));
            i.word = env("FOLIVANE_TEXT_EDIT_WORD", "");
        }
        i.one_page = only_page(i.long_file, i.page);
        return i;
    }();
    return in;
}

// Arg 0: the one-page file; 1: the long file.
struct Subject {
    std::optional<OpenDocument> doc;
    std::uint32_t page = 1;
    std::string word;
    std::string reversed;
    bool flipped = false;

    explicit Subject(bool long_file) {
        const Input& in = input();
        auto opened = OpenDocument::open_bytes_checked(long_file ? in.long_file : in.one_page, {});
        if (opened) doc.emplace(std::move(*opened));
        page = long_file ? in.page : 1;
        word = in.word;
        reversed.assign(word.rbegin(), word.rend());
    }
    // Replaces the word by its reversal, or back.
    bool edit() {
        auto r = pdf_manip::text_edit::replace_text(doc->document_mut(), page, flipped ? reversed : word,
                                                    flipped ? word : reversed, std::nullopt);
        flipped = !flipped;
        return r && r->replaced;
    }
};

void BM_ReplaceOperation(benchmark::State& state) {
    Subject s(state.range(0) == 1);
    if (!s.doc || s.word.empty()) {
        state.SkipWithError("no document or no word to replace");
        return;
    }
    for (auto _ : state) {
        if (!s.edit()) {
            state.SkipWithError("the word was not replaced");
            return;
        }
    }
    state.counters["pages"] = static_cast<double>(s.doc->document().get_pages().size());
}
BENCHMARK(BM_ReplaceOperation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SyncAfterMutation(benchmark::State& state) {
    Subject s(state.range(0) == 1);
    if (!s.doc || s.word.empty() || !s.edit()) {
        state.SkipWithError("no document or no word to replace");
        return;
    }
    for (auto _ : state) {
        if (!s.doc->sync_after_mutation()) {
            state.SkipWithError("the views could not be rebuilt");
            return;
        }
    }
    state.counters["pages"] = static_cast<double>(s.doc->document().get_pages().size());
}
BENCHMARK(BM_SyncAfterMutation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
