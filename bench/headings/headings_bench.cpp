// The heading and paragraph passes of block extraction against the whole
// extraction.
//
//   bench_headings [--pages N] [--runs R] [--pass-runs P]
//       A generated document of N pages (default 1000): headings, wrapped
//       headings with subtitles, prose, numbered steps and double-spaced
//       lines on every page. Prints the time of `extract_blocks` and of the
//       four passes (heading levels, double-spaced runs, heading joins, step
//       splits) on the paragraph blocks the pages give, best of R runs (P
//       for the passes, R by default), and the passes' share.
//
//   bench_headings --check-columns FILE...
//       For every block of each document, the indexed column edge of the
//       heading levels against the direct scan over all blocks; prints the
//       documents and blocks checked and every difference.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/blocks/double_spaced_runs.hpp"
#include "pdf_engine/blocks/furniture.hpp"
#include "pdf_engine/blocks/heading_joins.hpp"
#include "pdf_engine/blocks/headings.hpp"
#include "pdf_engine/blocks/step_splits.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/geometry.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"

namespace {

using pdf_engine::blocks::Block;
using Clock = std::chrono::steady_clock;

// Plain letters only: text_at puts text into a PDF string without escaping, so a parenthesis or
// backslash here could break the page content.
const char* const WORDS[] = {"the",   "of",    "report", "and",   "water",   "people", "system", "to",
                             "found", "value", "change", "in",    "result",  "method", "across", "year",
                             "city",  "form",  "house",  "group", "measure", "world",  "given",  "light"};

std::string words(std::mt19937& rng, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += ' ';
        // Takes the engine's raw output, which the standard fixes for a given seed. A library
        // distribution could pick other words on another platform.
        out += WORDS[rng() % std::size(WORDS)];
    }
    return out;
}

// Each call is a text object of its own, and BT resets the text matrix, so x and y are absolute
// page positions, not offsets from the previous line. Only the operators go through the fixed
// buffer; the text is appended after it and may have any length.
std::string text_at(const char* font, double size, double x, double y, const std::string& text) {
    char head[96];
    std::snprintf(head, sizeof head, "BT /%s %.1f Tf %.1f %.1f Td (", font, size, x, y);
    return head + text + ") Tj ET\n";
}

// Lays a page out from the top, with y as the running baseline. The section starts at 720, the
// prose at 662, the steps at 482 and the double-spaced lines at 368. The last of those sits at
// 214, well clear of the page number at 40. Added content must keep that room.
std::string page_content(std::mt19937& rng, int number) {
    std::string c = text_at("F1", 9, 250, 760, "Example Report of Things");
    double y = 720;
    // The number stands on the first line only. The next line has the same font and size 18 units
    // lower, which makes the two a wrapped heading.
    c += text_at("F2", 16, 72, y, std::to_string(number) + " Section " + words(rng, 3));
    y -= 18;
    c += text_at("F2", 16, 72, y, words(rng, 4));
    y -= 16;
    c += text_at("F3", 11, 72, y, "A subtitle " + words(rng, 3));
    y -= 24;
    for (int p = 0; p < 2; ++p) {
        for (int l = 0; l < 6; ++l, y -= 12) c += text_at("F1", 10, 72, y, words(rng, 11));
        y -= 10;
    }
    c += text_at("F2", 10, 72, y, "Steps to follow");
    y -= 16;
    for (int s = 1; s <= 3; ++s) {
        c += text_at("F1", 10, 72, y, "Step " + std::to_string(s) + ". " + words(rng, 9));
        y -= 12;
        c += text_at("F1", 10, 72, y, words(rng, 8) + ".");
        y -= 26;
    }
    // A pitch of 22 for 10-point text, against 12 in the prose above, is what makes these lines
    // double-spaced.
    for (int l = 0; l < 8; ++l, y -= 22) c += text_at("F1", 10, 72, y, words(rng, 11));
    c += text_at("F1", 9, 300, 40, std::to_string(number));
    return c;
}

std::string generated_pdf(int pages) {
    // The fixed seed gives the same document for the same page count, so times from different runs
    // can be compared.
    std::mt19937 rng(1);
    // The index is the object number; slot 0 stays empty because object 0 is the head of the free
    // list.
    std::vector<std::string> objects(4 + 2 * static_cast<std::size_t>(pages) + 1);
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    const auto font = [](const char* base) {
        return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base + " /Encoding /WinAnsiEncoding >>";
    };
    objects[3] = font("Helvetica");
    objects[4] = font("Helvetica-Bold");
    objects[5] = font("Helvetica-Oblique");
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        const std::size_t page_id = 6 + 2 * static_cast<std::size_t>(p);
        const std::size_t content_id = page_id + 1;
        // The last content stream has number 2 * pages + 5, one beyond the slots made above. For
        // 1000 pages that is object 2005 with 2005 slots, so the list grows by one here.
        if (objects.size() <= content_id) objects.resize(content_id + 1);
        const std::string data = page_content(rng, p + 1);
        objects[content_id] = "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
        objects[page_id] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                           std::to_string(content_id) +
                           " 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R >> >> >>";
        kids += std::to_string(page_id) + " 0 R ";
    }
    objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets(objects.size(), 0);
    for (std::size_t n = 1; n < objects.size(); ++n) {
        // The xref needs the byte position where "n 0 obj" begins, so it is taken before the
        // object is appended.
        offsets[n] = out.size();
        out += std::to_string(n) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size()) + "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t n = 1; n < objects.size(); ++n) {
        // A classic xref entry is exactly 20 bytes, because readers may find entry n by
        // multiplication. The space before the newline is part of that length.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[n]);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size()) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The paragraph blocks of every page as the driver collects them before its
// document passes.
std::vector<Block> paragraph_blocks(const pdf_engine::document::PdfDocument& doc) {
    std::vector<Block> list;
    const auto& pages = doc.pdf().pages();
    for (std::size_t p = 0; p < doc.page_count(); ++p) {
        // A fresh device for each page, since into_paragraph_blocks consumes it. That call also
        // gets the number of blocks gathered so far.
        auto device = pdf_engine::text::TextExtractionDevice::with_mode(0);
        const auto [width, height] = pdf_engine::geometry::page_size(pages[p]);
        const auto m = pdf_syntax::page::initial_transform(pages[p], false);
        pdf_interpret::context::Context context(pdf_interpret::geometry::Affine{m[0], m[1], m[2], m[3], m[4], m[5]},
                                                pdf_interpret::geometry::Rect{0, 0, width, height},
                                                pages[p].context().xref(), doc.text_extraction_settings());
        pdf_interpret::interpret::interpret_page(pages[p], context, device);
        auto blocks = std::move(device).into_paragraph_blocks(p, list.size());
        std::move(blocks.begin(), blocks.end(), std::back_inserter(list));
    }
    return list;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int timing(int pages, int runs, int pass_runs) {
    auto doc = pdf_engine::document::PdfDocument::open(pdf_syntax::SharedBytes::copy_of(generated_pdf(pages)));
    if (!doc) {
        std::fprintf(stderr, "the generated document does not open\n");
        return 1;
    }
    // Larger than any real time, so the first run always replaces it.
    double whole = 1e300;
    std::size_t count = 0;
    std::size_t heading_count = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        auto blocks = doc->extract_blocks(pdf_engine::blocks::ExtractOptions{});
        whole = std::min(whole, seconds_since(start));
        if (!blocks) return 1;
        count = blocks->size();
        heading_count = static_cast<std::size_t>(std::count_if(blocks->begin(), blocks->end(), [](const Block& b) {
            return std::holds_alternative<pdf_engine::blocks::Heading>(b.kind);
        }));
    }
    // Collected and marked once, outside the clock: neither step counts towards the time of the
    // passes.
    auto input = paragraph_blocks(*doc);
    pdf_engine::furniture::mark(input);
    double passes = 1e300;
    double each[4] = {1e300, 1e300, 1e300, 1e300};
    for (int r = 0; r < pass_runs; ++r) {
        // The passes change the list, so each run works on its own copy. The copy is made before
        // the clock starts.
        auto list = input;
        const auto start = Clock::now();
        auto mark = start;
        // One clock reading ends a pass and starts the next, so no time falls between laps. The
        // calls must follow the order of the passes, since k only picks the slot.
        const auto lap = [&](int k) {
            const auto now = Clock::now();
            each[k] = std::min(each[k], std::chrono::duration<double>(now - mark).count());
            mark = now;
        };
        pdf_engine::headings::classify(list);
        lap(0);
        list = pdf_engine::document::join_double_spaced_runs(std::move(list), 0);
        lap(1);
        pdf_engine::blocks::join_heading_subtitles(list);
        pdf_engine::blocks::join_heading_lines(list);
        // Covers both heading joins, subtitles and lines, which are reported as one figure.
        lap(2);
        pdf_engine::blocks::split_paragraphs_on_steps(list);
        lap(3);
        // The best total comes from a single run, while each pass keeps its own best. Runs of 3 +
        // 5 and 4 + 3 give passes of 3 and 3 but a total of 7, so the parts may add up to less
        // than the whole.
        passes = std::min(passes, seconds_since(start));
    }
    std::printf("pages %d, blocks before the passes %zu, after the extraction %zu (%zu headings)\n", pages,
                input.size(), count, heading_count);
    std::printf("extract_blocks %.3f s, the four passes %.4f s: %.2f %%\n", whole, passes, 100.0 * passes / whole);
    std::printf("heading levels %.4f s, double-spaced runs %.4f s, heading joins %.4f s, step splits %.4f s\n", each[0],
                each[1], each[2], each[3]);
    return 0;
}

// Files start at argument 2, after the option. One that does not open is printed as refused and
// left out of the totals, without affecting the exit code; only a differing block makes it 1.
int check_columns(int argc, char** argv) {
    std::size_t docs = 0, checked = 0, differ = 0;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto doc = pdf_engine::document::PdfDocument::open(pdf_syntax::SharedBytes::copy_of(bytes));
        if (!doc) {
            std::printf("%s\trefused\n", argv[i]);
            continue;
        }
        auto list = paragraph_blocks(*doc);
        pdf_engine::furniture::mark(list);
        const auto metrics = pdf_engine::headings::metrics_of(list);
        pdf_engine::headings::ColumnIndex index(metrics);
        std::size_t here = 0;
        for (std::size_t b = 0; b < metrics.size(); ++b) {
            const double fast = index.column_left(b);
            const double direct = pdf_engine::headings::column_left(metrics, b);
            // The comparison is exact, so a difference too small for the six printed decimals
            // still counts. NaN is unequal to itself: the second test accepts a NaN on both sides,
            // while a NaN on one side is a difference.
            if (!(fast == direct) && !(fast != fast && direct != direct)) {
                ++here;
                std::printf("%s\tblock %zu\tindexed %.6f\tdirect %.6f\n", argv[i], b, fast, direct);
            }
        }
        ++docs;
        checked += metrics.size();
        differ += here;
        std::printf("%s\tblocks %zu\tdiffer %zu\n", argv[i], metrics.size(), here);
        // Shows each result at once even when the output goes to a pipe or file, which would
        // otherwise be buffered.
        std::fflush(stdout);
    }
    std::printf("TOTAL\tdocuments %zu\tblocks %zu\tdiffer %zu\n", docs, checked, differ);
    return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--check-columns") return check_columns(argc, argv);
    int pages = 1000;
    int runs = 3;
    int pass_runs = 0;
    // Reads name and value in pairs. A last name without a value is ignored, and so is an unknown
    // name together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        // atoi gives 0 for text that is not a number, and the lower bound turns that into 1.
        if (arg == "--pages") pages = std::max(1, std::atoi(argv[i + 1]));
        if (arg == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (arg == "--pass-runs") pass_runs = std::max(1, std::atoi(argv[i + 1]));
    }
    // Zero means the option was not given, so the passes then run as often as the extraction.
    return timing(pages, runs, pass_runs > 0 ? pass_runs : runs);
}
