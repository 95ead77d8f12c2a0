// Figure images for Markdown: the stored PNG, the crop window, the crops of a
// rendered page, and the files and data URIs the figure blocks point at.
#include "pdf_engine/markdown_images.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_fixtures.hpp"
#include "folivane_support/base64.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"

namespace markdown_images_test {

namespace {

namespace fs = std::filesystem;
namespace mi = pdf_engine::markdown_images;
using pdf_engine::blocks::Block;
using pdf_engine::blocks::ExtractOptions;
using pdf_engine::document::PdfDocument;
using pdf_engine::text::Box;
using Bytes = std::vector<std::uint8_t>;

// ---- a reader for the PNGs written here, checked independently ----

std::uint32_t be32(const Bytes& b, std::size_t at) {
    // Each high byte is widened before the shift, since a byte promotes to a signed int and 0x80
    // shifted by 24 would reach the sign bit. Four bytes must be present from the given offset.
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Bit by bit, the way the PNG standard defines it.
std::uint32_t slow_crc(const Bytes& b, std::size_t from, std::size_t to) {
    std::uint32_t c = 0xFFFFFFFF;
    for (std::size_t i = from; i < to; ++i) {
        c ^= b[i];
        // The subtraction makes a mask out of the low bit: 1 gives all ones and applies the
        // polynomial, 0 gives zero and leaves the plain shift.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0u - (c & 1)));
    }
    return ~c;
}

// The pixels are kept without the filter byte that starts each scanline, so they can be compared
// directly with the encoder's input. The block count lets a test see how the data was divided.
struct Png {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgb;
    std::size_t stored_blocks = 0;
};

// Parses chunks (checking every CRC), then the stored deflate blocks and the
// Adler-32 of the scanlines; fails the test on anything unexpected.
Png read_png(const Bytes& png) {
    // The checks here are EXPECT and not ASSERT, because a fatal assertion can be used just in
    // functions that return void. Reading therefore goes on after a failure.
    Png out;
    EXPECT_GE(png.size(), 8u);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    Bytes zlib;
    // Twelve bytes is the smallest chunk: length, type and CRC at four bytes each, with no data.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t len = be32(png, at);
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        // The CRC covers the type and the data but not the length field, hence the start at offset
        // 4.
        EXPECT_EQ(be32(png, at + 8 + len), slow_crc(png, at + 4, at + 8 + len)) << type;
        if (type == "IHDR") {
            out.width = be32(png, at + 8);
            out.height = be32(png, at + 12);
            // These are bit depth 8, colour type 2 (RGB), and zero for compression, filter and
            // interlace.
            EXPECT_EQ(Bytes(png.begin() + at + 16, png.begin() + at + 21), (Bytes{8, 2, 0, 0, 0}));
        } else if (type == "IDAT") {
            // The data is assigned and not appended, so this reader expects the whole stream in
            // one IDAT chunk.
            zlib.assign(png.begin() + at + 8, png.begin() + at + 8 + len);
        }
        at += 12 + len;
    }
    // The least possible stream is the two-byte zlib header, one five-byte block header and the
    // four-byte checksum.
    EXPECT_GE(zlib.size(), 2u + 5 + 4);
    EXPECT_EQ(zlib[0], 0x78);
    EXPECT_EQ(zlib[1], 0x01);
    Bytes lines;
    std::size_t at = 2;
    while (true) {
        // A stored block opens with a byte of 1 if it is the last and 0 otherwise. Stored data
        // ends on a byte boundary, so the next header can be read at a whole byte.
        const bool last = zlib[at] == 1;
        const std::size_t len = zlib[at + 1] | std::size_t{zlib[at + 2]} << 8;
        const std::size_t nlen = zlib[at + 3] | std::size_t{zlib[at + 4]} << 8;
        // Block lengths are little endian, unlike the PNG fields, and are followed by their
        // complement: a length of 4 is stored as 04 00 FB FF.
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        lines.insert(lines.end(), zlib.begin() + static_cast<std::ptrdiff_t>(at + 5),
                     zlib.begin() + static_cast<std::ptrdiff_t>(at + 5 + len));
        at += 5 + len;
        ++out.stored_blocks;
        if (last) break;
    }
    // Adler-32 keeps a running sum and a sum of those sums. For the scanline 00 FF FF FF, a goes
    // 1, 256, 511, 766 and b goes 1, 257, 768, 1534, which gives 05FE02FE.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : lines) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(be32(zlib, at), b << 16 | a);
    // Nothing may follow the checksum inside the chunk.
    EXPECT_EQ(at + 4, zlib.size());
    const std::size_t row = std::size_t{out.width} * 3;
    EXPECT_EQ(lines.size(), (row + 1) * out.height);
    // The second condition keeps the copy within the data when the stream is shorter than the
    // header promises, since the size check above does not stop the function.
    for (std::size_t y = 0; y < out.height && (y + 1) * (row + 1) <= lines.size(); ++y) {
        EXPECT_EQ(lines[y * (row + 1)], 0);
        out.rgb.insert(out.rgb.end(), lines.begin() + static_cast<std::ptrdiff_t>(y * (row + 1) + 1),
                       lines.begin() + static_cast<std::ptrdiff_t>((y + 1) * (row + 1)));
    }
    return out;
}

TEST(FigurePng, OneWhitePixelIsExactlyTheseBytes) {
    // The IDAT length of 0x0F is 15: two bytes of zlib header, five of block header, a four-byte
    // scanline and a four-byte checksum.
    const Bytes want = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,  // signature
                        0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,  // IHDR
                        0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE,                    //
                        0x00, 0x00, 0x00, 0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01,  // IDAT, zlib header
                        0x01, 0x04, 0x00, 0xFB, 0xFF,                                // last stored block, 4
                        0x00, 0xFF, 0xFF, 0xFF,                                      // the scanline
                        0x05, 0xFE, 0x02, 0xFE,                                      // Adler-32
                        0x49, 0x66, 0x6E, 0x2B,                                      // CRC
                        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};  // IEND
    EXPECT_EQ(mi::encode_png(1, 1, Bytes{255, 255, 255}), want);
}

TEST(FigurePng, LargeImagesSpanSeveralStoredBlocks) {
    // 200 × 200: 120,200 bytes of scanlines, two stored blocks; pixel values
    // vary so that a misplaced byte shows.
    Bytes rgb(200 * 200 * 3);
    // A row has 600 bytes, so i / 600 adds the row number to the pattern.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 600);
    const Png png = read_png(mi::encode_png(200, 200, rgb));
    EXPECT_EQ(png.width, 200u);
    EXPECT_EQ(png.height, 200u);
    // The length field of a stored block has 16 bits and ends at 65,535, so 120,200 bytes cannot
    // fit in one block.
    EXPECT_EQ(png.stored_blocks, 2u);
    EXPECT_EQ(png.rgb, rgb);
}

TEST(FigurePng, PushChunkFramesTypeAndData) {
    // The byte already in the buffer shows that a chunk is appended: its length starts at offset
    // 1, its type at 5, its data at 9 and its CRC at 11.
    Bytes out{0xAA};
    mi::push_chunk(out, "tEXt", Bytes{'a', 'b'});
    ASSERT_EQ(out.size(), 1u + 4 + 4 + 2 + 4);
    EXPECT_EQ(be32(out, 1), 2u);
    EXPECT_EQ(std::string(out.begin() + 5, out.begin() + 9), "tEXt");
    EXPECT_EQ(be32(out, 11), slow_crc(out, 5, 11));
}

TEST(FigureCrops, CropWindowCases) {
    // This is pixels per point at 150 dpi, about 2.083. A letter page of 612 × 792 points comes to
    // 1275 × 1650 pixels.
    const double k = 150.0 / 72.0;
    struct Case {
        const char* name;
        Box rect;
        std::int64_t width, height;
        mi::CropWindow want;
    };
    const double nan = std::nan("");
    // Windows are x, y, width and height, with y counted from the top while the page counts from
    // the bottom. For the swapped corners x runs from ceil(208.3) = 209 to floor(625) = 625, so
    // 416 wide. A window that misses the page is pulled to the edge and keeps at least one pixel
    // each way, so there is always a picture to encode.
    const Case cases[] = {
        // x: floor(208.3) to ceil(625); y: 1650 - floor(208.3) to 1650 - ceil(416.7).
        {"inside the page", {100, 100, 300, 200}, 1275, 1650, {208, 1233, 417, 209}},
        {"left of the page", {-50, 100, -10, 200}, 1275, 1650, {0, 1233, 1, 209}},
        {"above the page", {100, 900, 300, 1000}, 1275, 1650, {208, 0, 417, 1}},
        // floor and ceil follow the corners as given, so a swapped rectangle
        // comes out a pixel narrower on each side.
        {"corners swapped", {300, 200, 100, 100}, 1275, 1650, {209, 1234, 416, 207}},
        {"no extent", {100, 100, 100, 100}, 1275, 1650, {208, 1441, 1, 1}},
        {"not a number counts as 0", {nan, nan, 300, 200}, 1275, 1650, {0, 1233, 625, 417}},
        {"beyond every integer", {-1e300, -1e300, 1e300, 1e300}, 1275, 1650, {0, 0, 1275, 1650}},
    };
    for (const auto& c : cases) EXPECT_EQ(mi::crop_window(c.rect, k, c.width, c.height), c.want) << c.name;
}

TEST(FigureCrops, PixelsAreLaidOverWhite) {
    // 2 × 1: opaque red, and black at alpha 0 (transparent).
    const Bytes rgba = {255, 0, 0, 255, 0, 0, 0, 0};
    // The red pixel is opaque and stays. The other has colour 0 but alpha 0, so the white below
    // shows through and it must not come out black.
    EXPECT_EQ(mi::crop_rgb(rgba, 2, 1, {0, 0, 2, 1}), (Bytes{255, 0, 0, 255, 255, 255}));
    // A window reaching past the picture stays white there.
    EXPECT_EQ(mi::crop_rgb(rgba, 2, 1, {1, 0, 2, 2}),
              (Bytes{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
}

// A letter page with a black box at x 100..300, y 100..200 and a line of text.
std::string boxed_page_document(std::size_t pages = 1) {
    engine_test::PdfBuilder b;
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The parentheses matter: they ask for this many copies of one page, so all pages look the
    // same and differ by index alone.
    std::vector<engine_test::PageSpec> specs(
        pages, {.content = "0 0 0 rg 100 100 200 100 re f\nBT /F 11 Tf 72 700 Td (Some text.) Tj ET\n",
                .resources = "/Font << /F " + engine_test::PdfBuilder::ref(font) + " >>"});
    return engine_test::build_pages(b, specs);
}

std::uint8_t at(const Png& png, std::size_t x, std::size_t y, int c = 0) {
    // Rows run from the top of the picture, and c picks red, green or blue as 0, 1 or 2. The index
    // is not checked, so callers stay within the picture's size.
    return png.rgb[(y * png.width + x) * 3 + c];
}

TEST(FigureCrops, RenderCropsCutTheRegionsOfOneRender) {
    const PdfDocument doc = engine_test::open_doc(boxed_page_document());
    // The first region is exactly the black box. The second lies wholly left of the page and
    // shrinks to a strip one pixel wide at the edge.
    const std::vector<Box> rects = {{100, 100, 300, 200}, {-50, 100, -10, 200}};
    const auto pngs = mi::render_crops(doc, 0, rects);
    ASSERT_TRUE(pngs) << pngs.error().message();
    ASSERT_EQ(pngs->size(), 2u);
    const Png box = read_png((*pngs)[0]);
    EXPECT_EQ(box.width, 417u);
    EXPECT_EQ(box.height, 209u);
    // This is the middle of the 417 × 209 crop. The next probe lies a few pixels in from the
    // corner, clear of the border pixels that the box may cover just in part.
    EXPECT_EQ(at(box, 208, 104), 0);
    EXPECT_EQ(at(box, 5, 5), 0);
    const Png left = read_png((*pngs)[1]);
    EXPECT_EQ(left.width, 1u);
    EXPECT_EQ(left.height, 209u);
    EXPECT_EQ(left.rgb, Bytes(209 * 3, 255));

    // No regions is a success with no pictures, while a page index past the end is an error.
    const auto none = mi::render_crops(doc, 0, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const auto missing = mi::render_crops(doc, 5, rects);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<pdf_engine::error::PageOutOfRange>());
}

TEST(FigureCrops, APageBeyondThePixelBudgetIsCroppedAtTheScaleItWasDrawn) {
    const PdfDocument doc = engine_test::open_doc(boxed_page_document());
    // 10,000 pixels instead of 1275 × 1650: the page comes out about 88 × 114.
    const std::vector<Box> rects = {{100, 100, 300, 200}, {0, 0, 612, 792}};
    const auto pngs = mi::render_crops(doc, 0, rects, 10'000);
    ASSERT_TRUE(pngs) << pngs.error().message();
    const Png page = read_png((*pngs)[1]);
    // The allowance of 100 pixels over the budget leaves room for rounding the sides: 88 × 114 is
    // already 10,032.
    EXPECT_LE(std::uint64_t{page.width} * page.height, 10'100u);
    EXPECT_GT(page.width, 80u);
    // The scale is worked out from the full-page crop. At 88 pixels across, k is about 0.144, so
    // the box should measure about 29 × 14.
    const double k = page.width / 612.0;
    const Png box = read_png((*pngs)[0]);
    EXPECT_NEAR(box.width, 200 * k, 2.0);
    EXPECT_NEAR(box.height, 100 * k, 2.0);
    // The box is so small here that the middle is checked as dark and not as exactly black.
    EXPECT_LT(at(box, box.width / 2, box.height / 2), 40);
}

// ---- figure references ----

struct TempDir {
    fs::path path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "figures-test-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer and
        // not a constant string.
        path = ::mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        // Owner rights are added first so that a folder left without them can still be emptied.
        // The error_code forms do not throw, which matters in a destructor.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
};

Block figure(std::size_t page, Box box) {
    Block b;
    b.kind = pdf_engine::blocks::Other{};
    b.page = page;
    // The text is left empty. Filling it with a path or a data URI is what the tests below look
    // for.
    b.bbox = box;
    return b;
}

Block paragraph(std::size_t page, std::string text) {
    Block b;
    b.page = page;
    b.text = std::move(text);
    b.spans.push_back({});
    return b;
}

Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Stream buffer iterators skip no whitespace, so binary data arrives whole. A file that cannot
    // be opened gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(FigureTexts, NoFigureMeansNoFolderAndNoRender) {
    const TempDir tmp;
    // The page index is out of range: a render would fail.
    std::vector<Block> blocks = {paragraph(9, "text")};
    ExtractOptions options;
    options.images = 1;
    options.images_dir = tmp.path / "a" / "b";
    const auto r = mi::resolve_figure_texts(engine_test::open_doc(boxed_page_document()), blocks, options);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(fs::exists(tmp.path / "a"));
    EXPECT_EQ(blocks[0].text, "text");
}

TEST(FigureTexts, FilesAreNamedByPageAndNumberAndDataUrisHoldTheSameBytes) {
    const TempDir tmp;
    const PdfDocument doc = engine_test::open_doc(boxed_page_document(3));
    // The figures come out of page order, with a paragraph between two of them. Names use the page
    // index plus one, and the count restarts for each page and passes over the paragraph, giving
    // 0003-01, 0003-02 and 0001-01.
    const std::vector<Block> start = {figure(2, {100, 100, 300, 200}), paragraph(2, "between"),
                                      figure(2, {0, 0, 50, 50}), figure(0, {90, 90, 310, 210})};
    const fs::path folder = tmp.path / "out" / "images";
    ExtractOptions options;
    options.images = 1;
    options.images_dir = folder;
    options.embed_images = true;  // the folder wins
    auto files = start;
    // With the usual mask a folder requested as 0777 would still end up as 0755. Clearing the mask
    // makes the requested mode visible, and the old one is put back before an assertion can leave
    // the test.
    const mode_t old_mask = ::umask(0);
    const auto r = mi::resolve_figure_texts(doc, files, options);
    ::umask(old_mask);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(files[0].text, (folder / "figure-0003-01.png").string());
    EXPECT_EQ(files[1].text, "between");
    EXPECT_EQ(files[2].text, (folder / "figure-0003-02.png").string());
    EXPECT_EQ(files[3].text, (folder / "figure-0001-01.png").string());
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 3u);  // no temporary file is left behind
    // Folders are made 0755, not open to every user.
    for (const auto& dir : {folder, folder.parent_path()}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << dir;
    }

    ExtractOptions embed;
    embed.images = 1;
    embed.embed_images = true;
    auto uris = start;
    ASSERT_TRUE(mi::resolve_figure_texts(doc, uris, embed));
    // Block 1 is the paragraph, so just the three figures are examined.
    for (std::size_t i : {0u, 2u, 3u}) {
        const std::string prefix = "data:image/png;base64,";
        ASSERT_TRUE(uris[i].text.starts_with(prefix)) << i;
        const auto decoded = folivane_support::base64::decode(std::string_view(uris[i].text).substr(prefix.size()));
        ASSERT_TRUE(decoded) << i;
        // The two runs render separately, so this also needs rendering and encoding to give the
        // same bytes each time.
        EXPECT_EQ(*decoded, read_bytes(files[i].text)) << i;
    }
}

TEST(FigureTexts, ASymlinkAtTheFileNameIsReplacedNotFollowed) {
    const TempDir tmp;
    const fs::path folder = tmp.path / "images";
    fs::create_directories(folder);
    const fs::path elsewhere = tmp.path / "precious.txt";
    // The stream is a temporary, so the text is flushed and the file closed by the end of the
    // statement.
    std::ofstream(elsewhere) << "keep me";
    fs::create_symlink(elsewhere, folder / "figure-0001-01.png");

    std::vector<Block> blocks = {figure(0, {100, 100, 300, 200})};
    ExtractOptions options;
    options.images = 1;
    options.images_dir = folder;
    const auto r = mi::resolve_figure_texts(engine_test::open_doc(boxed_page_document()), blocks, options);
    ASSERT_TRUE(r) << r.error().message();
    // Both checks are needed: is_symlink looks at the name itself, while is_regular_file follows a
    // link and would also be true for one that still pointed at the text file.
    EXPECT_FALSE(fs::is_symlink(folder / "figure-0001-01.png"));
    EXPECT_TRUE(fs::is_regular_file(folder / "figure-0001-01.png"));
    EXPECT_EQ(read_png(read_bytes(folder / "figure-0001-01.png")).width, 417u);
    std::ifstream in(elsewhere);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
}

TEST(FigureTexts, AFolderThatCannotBeMadeFailsWithTheSystemsErrorAndWritesNothing) {
    const TempDir tmp;
    std::ofstream(tmp.path / "plain-file") << "x";
    // In the first case a parent of the folder is a plain file, in the second the folder's own
    // name is taken by one. The numbers are Linux's ENOTDIR and EEXIST.
    const struct {
        fs::path folder;
        const char* error;
    } cases[] = {
        {tmp.path / "plain-file" / "images", "Not a directory (os error 20)"},
        {tmp.path / "plain-file", "File exists (os error 17)"},
    };
    const PdfDocument doc = engine_test::open_doc(boxed_page_document());
    for (const auto& c : cases) {
        std::vector<Block> blocks = {figure(0, {100, 100, 300, 200})};
        ExtractOptions options;
        options.images = 1;
        options.images_dir = c.folder;
        const auto r = mi::resolve_figure_texts(doc, blocks, options);
        ASSERT_FALSE(r) << c.folder;
        const auto* io = r.error().get_if<pdf_engine::error::Io>();
        ASSERT_NE(io, nullptr) << r.error().debug();
        EXPECT_EQ(r.error().message(), c.error);
        // On failure the block keeps its empty text, so no link to an unwritten picture can reach
        // the output.
        EXPECT_TRUE(blocks[0].text.empty());
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path)) ++entries;
        // Both cases share the temporary folder, so anything left by the first would be counted in
        // the second as well.
        EXPECT_EQ(entries, 1u) << c.folder;
    }
}

TEST(FigureTexts, ExtractMarkdownLinksTheFiguresItWrote) {
    const TempDir tmp;
    engine_test::PdfBuilder b;
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The picture is a single blue pixel. Its data begins with zero bytes, so the string is built
    // with an explicit length of 3.
    const auto image =
        b.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                     std::string("\x00\x00\xFF", 3));
    // The cm matrix stretches the unit square of the image to 100 × 50 points with its lower left
    // corner at (72, 600).
    const std::string file = engine_test::build_pages(
        b, {{.content = "BT /F 11 Tf 72 700 Td (Above the picture.) Tj ET\nq 100 0 0 50 72 600 cm /Im Do Q\n",
             .resources = "/Font << /F " + engine_test::PdfBuilder::ref(font) + " >> /XObject << /Im " +
                          engine_test::PdfBuilder::ref(image) + " >>"}});
    const PdfDocument doc = engine_test::open_doc(file);
    ExtractOptions options;
    options.images = 1;
    options.images_dir = tmp.path / "img";
    const auto md = doc.extract_markdown(options);
    ASSERT_TRUE(md) << md.error().message();
    const fs::path png = tmp.path / "img" / "figure-0001-01.png";
    EXPECT_EQ(*md, "Above the picture.\n\n![](" + png.string() + ")\n");
    // Across, 72 points fall on pixel 150 and 172 on 358.3, rounded up to 359, which gives 209.
    // Upwards, 600 falls on 1250 and 650 on 1354.2, rounded up to 1355, which gives 105.
    const Png picture = read_png(read_bytes(png));
    // 100 × 50 points at 150 dpi, a pure blue picture.
    EXPECT_EQ(picture.width, 209u);
    EXPECT_EQ(picture.height, 105u);
    // Channel 2 is blue and channel 0 is red, so a swap of the two would show here.
    EXPECT_EQ(at(picture, 100, 50, 2), 255);
    EXPECT_EQ(at(picture, 100, 50, 0), 0);

    // Without a folder or embedding nothing is written and the writer falls
    // back to the file name.
    ExtractOptions plain;
    plain.images = 1;
    const auto named = doc.extract_markdown(plain);
    ASSERT_TRUE(named);
    // The fallback has the same page and number pattern as the files written above, but without a
    // folder.
    EXPECT_EQ(*named, "Above the picture.\n\n![](figure-0001-01.png)\n");
}

}  // namespace

}  // namespace markdown_images_test
