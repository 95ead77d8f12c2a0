// Stamps the open document's watermark on one real document and saves it,
// for watermark_corpus.sh to check with qpdf, pdftotext and pdftoppm:
//   watermark_corpus INPUT OUTPUT TEXT [over]
// With "over" the same watermark is drawn over the page content instead of
// under it (to tell a misplaced watermark from one that opaque content hides).
// prints one line: "ok", the page count, how many pages inherit their
// media box, how many boxes do not start at 0 0, the milliseconds the
// watermark and the save took, and the pages (comma-separated, "-" for
// none) too small to hold the text (it is centred on the page, 72 points
// high and turned 45 degrees); or "failed" and the error.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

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
    std::vector<pdf_manip::watermark::PageBox> boxes;
    for (const auto& [n, id] : pages) {
        auto page = doc->document().get_dictionary(id);
        if (page && !(*page)->has("MediaBox")) ++inherited;
        boxes.push_back(pdf_manip::watermark::get_page_box(doc->document(), id));
        if (boxes.back().x0 != 0 || boxes.back().y0 != 0) ++shifted;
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
        fmt::print("failed\tsave: {}\n", r.error().message());
        return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The text's advance, from the widths of the font the watermark uses.
    double advance = 0;
    if (!pages.empty()) {
        const auto& d = doc->document();
        const auto* page = d.get_dictionary(pages.begin()->second).value_or(nullptr);
        const auto* res = page ? d.get_dict_in_dict(*page, "Resources").value_or(nullptr) : nullptr;
        const auto* fonts = res ? d.get_dict_in_dict(*res, "Font").value_or(nullptr) : nullptr;
        const auto* font = fonts ? d.get_dict_in_dict(*fonts, "F_WM").value_or(nullptr) : nullptr;
        const auto* widths = font ? font->find("Widths") : nullptr;
        const std::string encoded = pdf_manip::watermark::encode_win_ansi(argv[3]);
        for (const unsigned char c : encoded) {
            const std::size_t i = c - 32u;
            if (c >= 32 && widths && widths->if_array() && i < widths->if_array()->size())
                advance += widths->if_array()->at(i).as_float().value_or(0) * 72.0 / 1000.0;
        }
    }
    std::string off;
    const double diagonal = advance * std::sqrt(0.5);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        // A font size of margin for the glyphs' height and overhang.
        if (diagonal + 72 > b.width || diagonal + 72 > b.height)
            off += (off.empty() ? "" : ",") + std::to_string(i + 1);
    }
    fmt::print("ok\t{}\t{}\t{}\t{:.1f}\t{}\n", pages.size(), inherited, shifted, ms, off.empty() ? "-" : off);
    return 0;
}
