// Runs the page operations on one real document and writes what they give,
// for corpus.sh to check with qpdf and pdftotext:
//   manip_corpus INPUT OUTDIR
// writes OUTDIR/extract.pdf (last page, then the first), OUTDIR/delete.pdf
// (every second page deleted), OUTDIR/rotate.pdf (every page turned by -90),
// OUTDIR/self-merge.pdf (the document inserted into itself after page 1),
// OUTDIR/images/ (the images) and prints one line per output with its page
// count, the source page numbers it should show and the time it took.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "folivane_extract/images.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_manip/output_file.hpp"
#include "pdf_manip/pages.hpp"

using folivane_objkit::document::Document;
namespace fs = std::filesystem;
namespace pages = pdf_manip::pages;

namespace {

// The comma depends on the output so far being empty: {5, 1} gives "5,1" and an empty list gives
// an empty string.
std::string join(const std::vector<std::uint32_t>& v) {
    std::string out;
    for (auto n : v) out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

// Starts when constructed and can be read repeatedly. Each block below makes its own and reads it
// after saving, so the times for the PDF outputs include writing the file.
struct Timer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

// Prints the failure line itself, so callers print their success line only on true and each output
// gets one line either way.
bool save(Document& doc, const fs::path& path) {
    if (auto r = pdf_manip::output_file::save_document(doc, path); !r) {
        fmt::print("{}\tsave-failed\t{}\n", path.filename().string(), r.error().to_string());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fmt::print(stderr, "usage: manip_corpus INPUT OUTDIR\n");
        return 2;
    }
    const fs::path out = argv[2];
    fs::create_directories(out);
    auto loaded = Document::load(argv[1]);
    // A document that does not load is reported in the output, not by the exit code, which stays
    // 0; only wrong usage gives 2.
    if (!loaded) {
        fmt::print("load\tfailed\t{}\n", loaded.error().message());
        return 0;
    }
    const auto count = static_cast<std::uint32_t>(loaded->get_pages().size());
    fmt::print("source\t{}\n", count);
    // The lists below assume that page 1 exists.
    if (count == 0) return 0;

    {
        Timer t;
        std::vector<std::uint32_t> want = {count, 1};
        // With a single page, last and first are the same, and the list would name it twice.
        if (count == 1) want = {1};
        auto r = pages::extract_pages(*loaded, want);
        if (!r)
            fmt::print("extract.pdf\tfailed\t{}\n", r.error().to_string());
        else if (save(*r, out / "extract.pdf"))
            fmt::print("extract.pdf\t{}\t{}\t{:.1f}\n", want.size(), join(want), t.ms());
    }
    // A single page has no second page to delete.
    if (count > 1) {
        Timer t;
        Document copy = loaded->clone();
        std::vector<std::uint32_t> doomed, kept;
        // Splits the pages by parity: of five, 2 and 4 are deleted, and 1, 3 and 5 are the source
        // pages the result should show.
        for (std::uint32_t n = 1; n <= count; ++n) (n % 2 == 0 ? doomed : kept).push_back(n);
        auto r = pages::delete_pages(copy, doomed);
        if (!r)
            fmt::print("delete.pdf\tfailed\t{}\n", r.error().to_string());
        else if (save(copy, out / "delete.pdf"))
            fmt::print("delete.pdf\t{}\t{}\t{:.1f}\n", kept.size(), join(kept), t.ms());
    }
    {
        Timer t;
        // Works on a clone because the loaded document is the source for the later blocks too.
        Document copy = loaded->clone();
        bool ok = true;
        // Stops at the first page that fails, after which nothing is saved, so a partly turned
        // document is never written.
        for (std::uint32_t n = 1; n <= count && ok; ++n) {
            if (auto r = pages::rotate_page(copy, n, -90); !r) {
                fmt::print("rotate.pdf\tfailed\t{}\n", r.error().to_string());
                ok = false;
            }
        }
        if (ok && save(copy, out / "rotate.pdf")) fmt::print("rotate.pdf\t{}\t-\t{:.1f}\n", count, t.ms());
    }
    {
        Timer t;
        Document copy = loaded->clone();
        auto r = pages::insert_pages(copy, *loaded, 2);
        // Builds the expected order: page 1, the whole document, then the rest from page 2. Three
        // pages give 1,1,2,3,2,3, so the result has twice the source's pages.
        std::vector<std::uint32_t> order = {1};
        for (std::uint32_t n = 1; n <= count; ++n) order.push_back(n);
        for (std::uint32_t n = 2; n <= count; ++n) order.push_back(n);
        if (!r)
            fmt::print("self-merge.pdf\tfailed\t{}\n", r.error().to_string());
        else if (save(copy, out / "self-merge.pdf"))
            fmt::print("self-merge.pdf\t{}\t{}\t{:.1f}\n", order.size(), join(order), t.ms());
    }
    {
        Timer t;
        auto images = folivane_extract::images::extract_all_images(*loaded);
        std::size_t png = 0, stored = 0, kept = 0;
        if (images) {
            for (const auto& image : *images) {
                // JPEG and JPX data is only counted, without trying a conversion. The rest is
                // converted to PNG as a test, with the result dropped. Failures are all counted,
                // but only the first three are printed, so one document cannot flood the output.
                if (image.data_format == folivane_extract::images::DataFormat::Jpeg ||
                    image.data_format == folivane_extract::images::DataFormat::Jpx)
                    ++stored;
                else if (auto r = folivane_extract::images::to_png(image))
                    ++png;
                else if (++kept <= 3)
                    fmt::print("unconverted\t{}\t{}\t{}\n", image.color_space, image.bits_per_component, r.error());
            }
        }
        fmt::print("images\t{}\tpng={} stored={} unconverted={}\t{:.1f}\n", images ? images->size() : 0, png, stored,
                   kept, t.ms());
    }
    return 0;
}
