// Every kind the builder makes, on a real page when the development corpus is
// there (else on a page made here), checked by peers: qpdf --check, key order
// through mutool show, pdftoppm and mutool draw of our appearances, and
// mutool's own regenerated appearances (clean -AA) in the same boxes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/corpus.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_annot/builder.hpp"

namespace pdf_annot_peer_render_test {
namespace {

using namespace pdf_annot::builder;
using folivane_objkit::document::Document;
namespace fs = std::filesystem;
namespace ft = folivane_test;

// Either source must give a first page 792 points high with no /Annots: the test takes that height
// as a constant and asserts that the key is absent.
std::string source_pdf() {
    if (const auto page = ft::corpus_file("real/npm-pdftron-samples/lorem_ipsum.pdf")) return ft::read_file(*page);
    // Without the corpus page the page is left blank: mutool draws text in a
    // face that is not embedded, and even the edges of filled shapes, a grey
    // level differently once annotations are on the page, which would count
    // as changes outside every box. What is tested is the annotations' own
    // drawing, which a blank page shows best.
    const std::string text;
    ft::PdfBuilder b;
    // The page needs the number of the page tree for /Parent and the tree needs the number of the
    // page for /Kids, so the tree's number is reserved first and its body set once the page
    // exists.
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto content = b.add_stream("", text);
    const auto page =
        b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 474 792] /Resources << /Font << /F1 " +
              b.ref(font) + " >> >> /Contents " + b.ref(content) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    return b.build();
}

struct Gray {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    // Rows are stored from the top, one byte a pixel, so (x, y) stands at y * width + x. Callers
    // keep both within the image.
    int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A binary PGM as pdftoppm -gray and mutool draw write it.
Gray read_pgm(const fs::path& path) {
    ft::Pnm pnm = ft::read_pnm(path);
    EXPECT_EQ(pnm.channels, 1) << path;
    return Gray{pnm.width, pnm.height, std::vector<std::uint8_t>(pnm.pixels.begin(), pnm.pixels.end())};
}

// One annotation put on the page, with its box in points as left, bottom, right, top. The image
// comparisons work from this list, not from what the file says.
struct Placed {
    std::string what;
    std::array<double, 4> rect;
    // False only exempts the box from having to show a change; its annotation is still counted in
    // /Annots and still may not draw outside the box.
    bool visible = true;
    bool regenerated = false;  // mutool -AA draws it again
};

// Adds the annotations to the document in place and returns them in the order added. The test
// relies on that order when it picks an annotation by position.
std::vector<Placed> place_every_kind(Document& d, std::uint32_t page_number, double page_height) {
    std::vector<Placed> placed;
    int slot = 0;
    // Slots run four to a row, 110 points apart across and 120 down, each box 90 by 50. At height
    // 792, slot 0 is {30, 652, 120, 702} and slot 5 is {140, 532, 230, 582}. The gaps of 20 and 70
    // points let a mark that leaves its box be noticed.
    auto next_rect = [&] {
        const double x = 30 + (slot % 4) * 110;
        const double y = page_height - 140 - (slot / 4) * 120;
        ++slot;
        return std::array<double, 4>{x, y, x + 90, y + 50};
    };
    // The builder is taken by value, so a caller can change its own copy and add it again. A
    // failed assertion returns from this lambda alone: the test is marked failed, that kind is
    // missing from the list, and the next kinds are still placed.
    auto add = [&](std::string what, AnnotationBuilder b, bool visible = true, bool regenerated = false) {
        // Replaces whatever box the caller gave, such as the unit square of the sticky note.
        b.rect = next_rect();
        b.flags = 4;
        // Points are placed relative to the box the slot gives.
        const double ox = b.rect[0], oy = b.rect[1];
        // In slot 4, whose corner is (30, 532), the line {5, 5, 85, 45} becomes {35, 537, 115,
        // 577}.
        if (b.line) *b.line = {ox + (*b.line)[0], oy + (*b.line)[1], ox + (*b.line)[2], oy + (*b.line)[3]};
        // Moves a flat list of x, y pairs by the corner of the slot; an odd last number would stay
        // as it is.
        auto shift = [&](std::vector<double>& v) {
            for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
                v[i] += ox;
                v[i + 1] += oy;
            }
        };
        if (b.vertices) shift(*b.vertices);
        if (b.ink_list)
            for (auto& path : *b.ink_list) shift(path);
        // An empty list is enough to ask for quad points: its content is replaced by the corners
        // of the box, upper left, upper right, lower left, lower right.
        if (b.quad_points)
            *b.quad_points = {b.rect[0], b.rect[3], b.rect[2], b.rect[3], b.rect[0], b.rect[1], b.rect[2], b.rect[1]};
        // Copied before the builder is moved into the build, since the list needs the box
        // afterwards.
        const auto rect = b.rect;
        auto id = build(std::move(b), d);
        ASSERT_TRUE(id.has_value()) << what;
        ASSERT_TRUE(page_attach::add_annotation_to_page(d, page_number, *id).has_value()) << what;
        placed.push_back({std::move(what), rect, visible, regenerated});
    };
    auto kind = [](AnnotationKind k) {
        AnnotationBuilder b;
        b.subtype = k;
        b.color = Rgb{0.8, 0.1, 0.1};
        return b;
    };
    add("square", kind(AnnotationKind::Square), true, true);
    auto circle = kind(AnnotationKind::Circle);
    add("circle", circle, true, true);
    circle.interior_color = Rgb{0.2, 0.4, 1};
    add("filled circle", circle, true, true);
    // With no end points given, our appearance must still leave a visible mark in the box, but
    // none is asked of mutool's regeneration.
    add("line without /L", kind(AnnotationKind::Line));
    auto line = kind(AnnotationKind::Line);
    line.line = std::array<double, 4>{5, 5, 85, 45};
    line.border_width = 2;
    add("line with /L", line, true, true);
    auto highlight = kind(AnnotationKind::Highlight);
    highlight.color = Rgb{1, 1, 0};
    highlight.opacity = 0.4;
    highlight.quad_points = std::vector<double>{};
    add("highlight", highlight, true, true);
    auto underline = kind(AnnotationKind::Underline);
    underline.quad_points = std::vector<double>{};
    add("underline", underline, true, true);
    auto strike = kind(AnnotationKind::StrikeOut);
    strike.quad_points = std::vector<double>{};
    add("strike-out", strike, true, true);
    auto squiggly = kind(AnnotationKind::Squiggly);
    squiggly.quad_points = std::vector<double>{};
    add("squiggly", squiggly);
    auto free_text = kind(AnnotationKind::FreeText);
    free_text.contents = "Zoë";
    free_text.default_appearance = "/Helv 12 Tf 0 g";
    add("free text", free_text);
    add("sticky note", sticky_note({0, 0, 1, 1}, NoteIcon::Comment));
    auto stamp = kind(AnnotationKind::Stamp);
    stamp.name = "Draft";
    add("stamp", stamp);
    auto ink = kind(AnnotationKind::Ink);
    ink.border_width = 2;
    // The outer list holds one entry a stroke; this is a single stroke through three points.
    ink.ink_list = std::vector<std::vector<double>>{{5, 5, 40, 45, 85, 10}};
    add("ink", ink);
    auto polygon = kind(AnnotationKind::Polygon);
    polygon.interior_color = Rgb{0.5, 1, 0.5};
    polygon.vertices = std::vector<double>{5, 5, 85, 5, 45, 45};
    add("polygon", polygon, true, true);
    auto polyline = kind(AnnotationKind::PolyLine);
    polyline.vertices = std::vector<double>{5, 5, 45, 45, 85, 5};
    add("polyline", polyline);
    auto link = kind(AnnotationKind::Link);
    link.uri = "https://example.org";
    add("link", link, false);
    return placed;
}

// Mean absolute difference over the pixels of a page box (points, PDF space).
double mean_diff(const Gray& a, const Gray& b, const std::array<double, 4>& r, double page_height, double inset) {
    // Pixels per point at 100 dpi. It must agree with the resolution passed to both renderers, or
    // the boxes fall on the wrong pixels.
    const double s = 100.0 / 72.0;
    // Rounding goes inwards, so pixels cut by the edge are left out: a box from x = 30 to 120
    // covers 41.7 to 166.7 and is read from column 42 to 165.
    const int x0 = static_cast<int>(std::ceil((r[0] + inset) * s)), x1 = static_cast<int>((r[2] - inset) * s);
    // PDF counts y upwards and the image downwards, so the top of the box, r[3], gives the first
    // row.
    const int y0 = static_cast<int>(std::ceil((page_height - r[3] + inset) * s)),
              y1 = static_cast<int>((page_height - r[1] - inset) * s);
    double sum = 0;
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, a.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, a.width); ++x, ++n) sum += std::abs(a.at(x, y) - b.at(x, y));
    // A box that covers no pixel gives 0, which fails the visibility check instead of dividing by
    // zero.
    return n ? sum / n : 0;
}

// Pixels that differ outside every box widened by the margin (points).
int changed_outside(const Gray& a, const Gray& b, const std::vector<Placed>& placed, double page_height,
                    double margin) {
    const double s = 100.0 / 72.0;
    int changed = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            // The comparison is exact: a difference of a single grey level counts. Both images
            // must have the same size, as the loops take their limits from the first.
            if (a.at(x, y) == b.at(x, y)) continue;
            // The centre of the pixel is taken back to page points: pixel (0, 0) lies at about
            // (0.36, 791.64) on a page 792 high.
            const double px = (x + 0.5) / s, py = page_height - (y + 0.5) / s;
            bool inside = false;
            for (const auto& p : placed)
                inside = inside || (px >= p.rect[0] - margin && px <= p.rect[2] + margin && py >= p.rect[1] - margin &&
                                    py <= p.rect[3] + margin);
            if (!inside) ++changed;
        }
    }
    return changed;
}

// Quotes a path so that spaces in it do not split it into several arguments.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(PeerRender, EveryKindDrawsInsideItsRectangleForEveryRenderer) {
    for (const char* tool : {"qpdf", "pdftoppm", "mutool"})
        if (!ft::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::string source = source_pdf();
    auto loaded = Document::load_mem({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
    ASSERT_TRUE(loaded.has_value());
    Document d = std::move(*loaded);
    const auto& page = **d.get_dictionary(d.get_pages().at(1));
    // The count of entries and the lookup by position further down hold only if every annotation
    // on the page was placed by this test.
    ASSERT_EQ(page.find("Annots"), nullptr) << "the page must start without annotations";
    const double page_height = 792;
    ft::TempDir dir("annot-peers");
    const auto plain = dir.file("plain.pdf"), marked = dir.file("marked.pdf"), regenerated = dir.file("regen.pdf");
    // Saved before anything is placed, since placing changes the same document. Both files thus
    // come from the same writer and differ by the annotations.
    ASSERT_TRUE(d.save(plain).has_value());
    const auto placed = place_every_kind(d, 1, page_height);
    ASSERT_TRUE(d.save(marked).has_value());

    const auto check = ft::run_tool("qpdf --check " + q(marked), ft::Stderr::Merge);
    EXPECT_EQ(check.status, 0) << check.output;
    // Warnings are written to standard error, which is why the two outputs are merged above.
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    // Each /Annots entry has its appearance; qpdf lists keys sorted, so the
    // written order is read through mutool, which keeps it.
    const auto json = ft::run_tool("qpdf --json --json-key=pages --json-key=qpdf " + q(marked), ft::Stderr::Discard);
    ASSERT_EQ(json.status, 0);
    const auto parsed = nlohmann::json::parse(json.output);
    // The second element of qpdf's array maps "obj:N G R" to each object; the first only describes
    // the file.
    const auto& objects = parsed["qpdf"][1];
    const auto& listed = objects["obj:" + parsed["pages"][0]["object"].get<std::string>()]["value"]["/Annots"];
    // This also requires /Annots to be an array directly in the page: a reference would appear as
    // one string, whose size is 1.
    ASSERT_EQ(listed.size(), placed.size());
    for (const auto& a : listed) {
        const std::string key = "obj:" + a.get<std::string>();
        ASSERT_TRUE(objects.contains(key)) << key;
        const auto& value = objects[key]["value"];
        EXPECT_EQ(value["/Type"], "/Annot") << key;
        EXPECT_TRUE(value["/AP"]["/N"].is_string()) << key << value.dump();
    }
    const auto annots_listing = ft::run_tool("mutool show " + q(marked) + " pages/1/Annots", ft::Stderr::Discard);
    // Each reference of generation 0 ends in " 0 R", so "12 0 R 13 0 R" counts as two.
    std::size_t refs = 0;
    for (std::size_t at = annots_listing.output.find(" 0 R"); at != std::string::npos;
         at = annots_listing.output.find(" 0 R", at + 1))
        ++refs;
    EXPECT_EQ(refs, placed.size()) << annots_listing.output;
    // Positions count from 1 here, so this is the fifth one placed, the line with /L, which has
    // end points and a border width to write. Adding a kind before it moves the position.
    const auto first = ft::run_tool("mutool show " + q(marked) + " pages/1/Annots/5", ft::Stderr::Discard).output;
    const std::vector<std::string> order = {"/Type", "/Subtype", "/Rect", "/F", "/C", "/L", "/BS", "/AP"};
    std::size_t last = 0;
    // Each search starts where the previous key was found, so a key written too early is missed
    // and reported. After a miss the start stays put, and the remaining keys are still judged.
    for (const auto& key : order) {
        const auto at = first.find(key, last);
        EXPECT_NE(at, std::string::npos) << key << " in " << first;
        if (at != std::string::npos) last = at;
    }

    // pdftoppm adds ".pgm" to the stem itself while mutool takes the full name, so both end at the
    // same path. Each call needs its own stem, or it overwrites an earlier image.
    auto render = [&](const char* which, const fs::path& pdf, const std::string& stem) {
        const fs::path out = dir.file(stem + ".pgm");
        const std::string cmd = std::string(which) == "pdftoppm"
                                    ? fmt::format("pdftoppm -r 100 -gray -singlefile {} {}", q(pdf), q(dir.file(stem)))
                                    : fmt::format("mutool draw -q -r 100 -c gray -o {} {} 1", q(out), q(pdf));
        const auto r = ft::run_tool(cmd, ft::Stderr::Merge);
        EXPECT_EQ(r.status, 0) << cmd << r.output;
        return read_pgm(out);
    };
    // Each renderer is compared only with itself, as two renderers smooth edges differently.
    for (const char* renderer : {"pdftoppm", "mutool"}) {
        const Gray before = render(renderer, plain, std::string(renderer) + "-plain");
        const Gray after = render(renderer, marked, std::string(renderer) + "-marked");
        for (const auto& p : placed) {
            if (!p.visible) continue;
            // The mean is over the whole box, roughly 124 by 69 pixels, so a threshold of 1.0
            // takes the equivalent of about 34 pixels turned from white to black.
            EXPECT_GT(mean_diff(before, after, p.rect, page_height, 0), 1.0) << renderer << ": " << p.what;
        }
        // One point, about 1.4 pixels, leaves room for smoothed edges.
        EXPECT_EQ(changed_outside(before, after, placed, page_height, 1.0), 0) << renderer;
    }

    const auto clean = ft::run_tool("mutool clean -AA " + q(marked) + " " + q(regenerated), ft::Stderr::Merge);
    ASSERT_EQ(clean.status, 0) << clean.output;
    const Gray before = render("mutool", plain, "regen-plain");
    const Gray after = render("mutool", regenerated, "regen-marked");
    std::vector<Placed> regenerated_marks;
    for (const auto& p : placed)
        if (p.regenerated) regenerated_marks.push_back(p);
    for (const auto& p : regenerated_marks)
        EXPECT_GT(mean_diff(before, after, p.rect, page_height, 0), 1.0) << "regenerated " << p.what;
    // mutool's own drawing of the other kinds (icons, text) may reach past the
    // box; the regenerated kinds stay within a few points of theirs.
    std::vector<Placed> others;
    // Widened by 30 points, plus the margin of 3 below, these boxes reach into their neighbours
    // across the 20-point gap. The two fields left at their defaults are not read by the outside
    // check.
    for (const auto& p : placed)
        if (!p.regenerated)
            others.push_back({p.what, {p.rect[0] - 30, p.rect[1] - 30, p.rect[2] + 30, p.rect[3] + 30}});
    auto all = regenerated_marks;
    all.insert(all.end(), others.begin(), others.end());
    EXPECT_EQ(changed_outside(before, after, all, page_height, 3.0), 0);
}

}  // namespace
}  // namespace pdf_annot_peer_render_test
