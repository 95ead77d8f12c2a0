// Stamps the open document's watermark on one real document and saves it,
// for watermark_corpus.sh to check with qpdf, pdftotext and pdftoppm:
//   watermark_corpus INPUT OUTPUT TEXT [over]
// With "over" the same watermark is drawn over the page content instead of
// under it (to tell a misplaced watermark from one that opaque content hides).
// prints one line: "ok", the page count, how many pages inherit their
// media box, how many boxes do not start at 0 0, and the milliseconds the
// watermark and the save took; or "failed" and the error.
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_watermark.hpp"
#include "pdf_manip/watermark.hpp"

using namespace folivane_lib::pdf_session;

int main(int argc, char** argv) {
    const bool over = argc == 5 && std::string_view(argv[4]) == "over";
    if (argc != 4 && !over) {
        fmt::print(stderr, "usage: watermark_corpus INPUT OUTPUT TEXT [over]\n");
        return 2;
    }
    auto doc = OpenDocument::open_checked(argv[1], std::nullopt);
    if (!doc) {
        fmt::print("failed\topen: {}\n", doc.error().detail);
        return 1;
    }
    std::size_t inherited = 0;
    std::size_t shifted = 0;
    const auto pages = doc->document().get_pages();
    for (const auto& [n, id] : pages) {
        auto page = doc->document().get_dictionary(id);
        if (page && !(*page)->has("MediaBox")) ++inherited;
        const auto box = pdf_manip::watermark::get_page_box(doc->document(), id);
        if (box.x0 != 0 || box.y0 != 0) ++shifted;
    }
    const auto start = std::chrono::steady_clock::now();
    if (over) {
        auto options = watermark_options(argv[3], 0.5f);
        options.foreground = true;
        auto r = pdf_manip::watermark::apply_text_watermark_tiled(doc->document_mut(), options,
                                                                  pdf_manip::watermark::All{}, std::nullopt);
        if (!r || !doc->sync_after_mutation()) {
            fmt::print("failed\tover\n");
            return 1;
        }
    } else if (auto r = add_watermark(*doc, argv[3], 0.5f); !r) {
        fmt::print("failed\t{}\n", r.error());
        return 1;
    }
    if (auto r = doc->save_to(argv[2]); !r) {
        fmt::print("failed\tsave: {}\n", r.error());
        return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    fmt::print("ok\t{}\t{}\t{}\t{:.1f}\n", pages.size(), inherited, shifted, ms);
    return 0;
}
