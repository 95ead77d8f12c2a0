// Figure blocks in the reading order and the PNG crops Markdown export links
// to. The PNG writer stores its data uncompressed so that no image or
// compression library is needed here.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <utility>

#include "folivane_support/base64.hpp"
#include "folivane_support/replace_file.hpp"
#include "folivane_support/text.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/geometry.hpp"
#include "pdf_engine/markdown_images.hpp"
#include "pdf_engine/render.hpp"
#include "text/char_props.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::markdown_images {

namespace fs = std::filesystem;
using blocks::Other;

namespace {

bool is_furniture(const Block& b) { return blocks::is_page_furniture(b.kind); }

// Leaves the spans empty, which together with the kind is what is_figure recognises. The reading
// index is assigned at the end of merge_figures.
Block figure_block(std::size_t page, const Box& rect) {
    Block b;
    b.kind = Other{};
    b.page = page;
    b.bbox = rect;
    return b;
}

// Highest top edge first; equal tops keep their order.
void sort_by_top(std::vector<Box>& rects) {
    // Index 3 is the top edge. Comparing keys instead of doubles keeps the order strict even for a
    // NaN edge, which std::stable_sort relies on.
    std::stable_sort(rects.begin(), rects.end(), [](const Box& a, const Box& b) {
        return text::total_order_key(a[3]) > text::total_order_key(b[3]);
    });
}

// ---- PNG ----

constexpr std::array<std::uint32_t, 256> crc_table() {
    // Builds the CRC-32 table PNG uses, low bit first. Entry 128 shows the step: seven shifts
    // bring it to 1, and the eighth replaces it with the polynomial itself.
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr auto CRC_TABLE = crc_table();

// Works on the raw register: the caller supplies the all-ones start value and does the final
// inversion. That lets a chunk's type and data be fed in separate calls.
std::uint32_t crc_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) crc = CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Adler-32, fed piece by piece.
class Adler32 {
public:
    // The modulo is put off until NMAX bytes have been added, since taking it for each byte would
    // be slow. The pending count carries over between calls, so many small pieces are bounded just
    // like one long one.
    void update(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), NMAX - pending_);
            for (std::size_t i = 0; i < n; ++i) {
                a_ += bytes[i];
                b_ += a_;
            }
            pending_ += n;
            if (pending_ == NMAX) reduce();
            bytes = bytes.subspan(n);
        }
    }
    // Reduces first, because the sums may still exceed the modulus and would spill into each
    // other's half. The bytes 1 and 2 give a = 4 and b = 6, so 0x00060004.
    std::uint32_t value() {
        reduce();
        return b_ << 16 | a_;
    }

private:
    static constexpr std::uint32_t MOD = 65521;
    // The longest stretch whose sums cannot overflow 32 bits.
    static constexpr std::size_t NMAX = 5552;
    void reduce() {
        a_ %= MOD;
        b_ %= MOD;
        pending_ = 0;
    }
    // The first sum starts at 1 by definition of the checksum, so no input at all gives 1.
    std::uint32_t a_ = 1;
    std::uint32_t b_ = 0;
    std::size_t pending_ = 0;
};

// Most significant byte first, the order PNG and the zlib checksum use: 258 becomes 0, 0, 1, 2.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// ---- crop arithmetic: 64-bit integers that saturate, NaN as 0 ----

std::int64_t to_i64(double v) {
    // Converting NaN or an out-of-range double to an integer is undefined behaviour, so these
    // cases are answered before the cast.
    if (std::isnan(v)) return 0;
    // 2^63 is the first double beyond the range.
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // The comparison is strict because -2^63 itself fits the type.
    if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    // The sign of b tells the direction: taking away a negative number can only overflow upwards,
    // a positive one only downwards.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// ---- files ----

EngineError os_error(int err) {
    using Kind = error::IoError::Kind;
    // Error numbers not listed here stay Other; the text still carries the number, as in "No such
    // file or directory (os error 2)".
    Kind kind = Kind::Other;
    if (err == ENOENT) kind = Kind::NotFound;
    if (err == EACCES || err == EPERM) kind = Kind::PermissionDenied;
    return EngineError(error::IoError{kind, fmt::format("{} (os error {})", std::strerror(err), err), {}});
}

// Creates the folder and its missing parents with mode 0755 (less the
// umask); an existing folder is fine. A failure is the system's answer for
// the folder asked for (a file in the way of a parent reads "Not a
// directory").
std::expected<void, EngineError> make_folder(const fs::path& folder, int depth = 0) {
    // An empty path counts as success; there is nothing to create.
    if (folder.empty()) return {};
    if (::mkdir(folder.c_str(), 0755) == 0) return {};
    // Saved at once, since later calls may overwrite errno.
    int err = errno;
    // Only a missing parent leads to recursion, and the depth bound keeps a very long path from
    // exhausting the stack.
    if (err == ENOENT && depth < 4096) {
        const fs::path parent = folder.parent_path();
        if (!parent.empty() && parent != folder) {
            if (auto made = make_folder(parent, depth + 1); !made) return made;
            if (::mkdir(folder.c_str(), 0755) == 0) return {};
            err = errno;
        }
    }
    // The name may have existed before or appeared between the calls. stat follows links, so a
    // link to a folder is accepted, while a plain file of that name keeps the error.
    if (err == EEXIST) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    }
    return std::unexpected(os_error(err));
}

// A symbolic link of that name is replaced rather than followed, and the
// final name never holds half a file.
std::expected<void, EngineError> replace_file(const fs::path& folder, const std::string& name,
                                              std::span<const std::uint8_t> bytes) {
    auto replaced = folivane_support::files::replace_file(folder / name, bytes);
    if (!replaced) return std::unexpected(os_error(replaced.error()));
    return {};
}

}  // namespace

// Tests the spans rather than the text, so a block is still a figure after resolve_figure_texts
// has put a path or data into its text.
bool is_figure(const Block& block) { return std::holds_alternative<Other>(block.kind) && block.spans.empty(); }

// The page is zero-based and the number is used as given: page 0 with number 1 gives
// figure-0001-01.png. The widths are minimums, so larger values get more digits rather than being
// cut.
std::string figure_file_name(std::size_t page, std::size_t number) {
    return fmt::format("figure-{:04}-{:02}.png", page + 1, number);
}

// Removes text blocks whose centre lies inside an image of their page. Blank blocks, page
// furniture and blocks on pages without an image list are kept.
std::vector<Block> drop_text_over_images(std::vector<Block> blocks, std::span<const std::vector<Box>> image_boxes) {
    std::erase_if(blocks, [&](const Block& b) {
        if (text::chars::trim(b.text).empty() || is_furniture(b) || b.page >= image_boxes.size()) return false;
        // Only the centre counts: a block from x 0 to 100 is dropped over an image from 40 to 60
        // if its vertical centre is inside too, though most of its width is outside.
        const double cx = (b.bbox[0] + b.bbox[2]) / 2.0;
        const double cy = (b.bbox[1] + b.bbox[3]) / 2.0;
        // Strict comparisons keep a block whose centre is exactly on an edge, and one whose centre
        // is NaN.
        return std::any_of(image_boxes[b.page].begin(), image_boxes[b.page].end(),
                           [&](const Box& r) { return r[0] < cx && cx < r[2] && r[1] < cy && cy < r[3]; });
    });
    return blocks;
}

// Inserts figure blocks among the body blocks page by page, then appends the furniture and
// renumbers everything. Within a page the body blocks keep their given order; only the figures are
// placed by height.
std::vector<Block> merge_figures(std::vector<Block> blocks, std::span<const std::vector<Box>> image_boxes,
                                 std::span<const std::vector<Box>> drawn_regions,
                                 std::span<const std::uint8_t> page_has_blocks) {
    // Blocks are moved once, into the result; the split and the page sort
    // work on their positions (a block is a large record).
    std::vector<std::size_t> body;
    std::vector<std::size_t> furniture;
    body.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) (is_furniture(blocks[i]) ? furniture : body).push_back(i);
    // Each page's blocks must form one contiguous run for the loop below; stability preserves the
    // reading order within it.
    std::stable_sort(body.begin(), body.end(),
                     [&](std::size_t a, std::size_t b) { return blocks[a].page < blocks[b].page; });

    const std::size_t pages = std::max(image_boxes.size(), drawn_regions.size());
    // A page not marked here, or past the end of the list, contributes its images but none of its
    // drawn regions.
    const auto has_blocks = [&](std::size_t p) { return p < page_has_blocks.size() && page_has_blocks[p] != 0; };
    std::size_t figures = 0;
    for (std::size_t p = 0; p < pages; ++p) {
        if (p < image_boxes.size()) figures += image_boxes[p].size();
        if (has_blocks(p) && p < drawn_regions.size()) figures += drawn_regions[p].size();
    }
    std::vector<Block> out;
    // The count follows the same conditions as the insertion below, so the result never has to
    // grow and move its large records again.
    out.reserve(blocks.size() + figures);
    std::size_t next = 0;
    std::vector<Box> rects;
    for (std::size_t p = 0; p < pages; ++p) {
        // Pages are visited in ascending order over sorted positions, so the run for this page
        // starts where the previous one ended.
        std::size_t run_end = next;
        while (run_end < body.size() && blocks[body[run_end]].page == p) ++run_end;
        rects.clear();
        if (p < image_boxes.size()) rects.insert(rects.end(), image_boxes[p].begin(), image_boxes[p].end());
        if (has_blocks(p) && p < drawn_regions.size())
            rects.insert(rects.end(), drawn_regions[p].begin(), drawn_regions[p].end());
        sort_by_top(rects);
        std::size_t pending = 0;
        for (std::size_t i = next; i < run_end; ++i) {
            Block& b = blocks[body[i]];
            // A figure goes before the first block whose top is not above its own, and wins a tie.
            // With figure tops 700 and 300 and block tops 720 and 500, the order is 720, 700, 500,
            // 300; the last figure is added after the run.
            while (pending < rects.size() && rects[pending][3] >= b.bbox[3])
                out.push_back(figure_block(p, rects[pending++]));
            out.push_back(std::move(b));
        }
        while (pending < rects.size()) out.push_back(figure_block(p, rects[pending++]));
        next = run_end;
    }
    // Blocks on pages beyond both region lists have no figures to merge and follow in page order.
    for (std::size_t i = next; i < body.size(); ++i) out.push_back(std::move(blocks[body[i]]));
    for (std::size_t i : furniture) out.push_back(std::move(blocks[i]));
    // Insertion and removal have made the old indices stale, so they are renumbered from 0 over
    // the final order.
    for (std::size_t i = 0; i < out.size(); ++i) out[i].reading_index = i;
    return out;
}

// Scales a box in points to a pixel window, rounding outwards so no partly covered pixel is lost.
// Page y grows upwards and pixel rows downwards, hence the subtraction from the height. With k = 2
// in a 100 by 200 picture, the box 10, 20, 30.2, 40 gives left 20, top 120, width 41 and height
// 40.
CropWindow crop_window(const Box& rect, double k, std::int64_t width, std::int64_t height) {
    const auto clamp = [](std::int64_t v, std::int64_t hi) { return std::clamp<std::int64_t>(v, 0, hi); };
    const std::int64_t px0 = clamp(to_i64(std::floor(rect[0] * k)), width);
    const std::int64_t px1 = clamp(to_i64(std::ceil(rect[2] * k)), width);
    const std::int64_t py_a = clamp(sat_sub(height, to_i64(std::floor(rect[1] * k))), height);
    const std::int64_t py_b = clamp(sat_sub(height, to_i64(std::ceil(rect[3] * k))), height);
    // Taking the smaller and larger edge accepts boxes whose corners are given in reverse.
    const std::int64_t left = std::min(px0, px1);
    const std::int64_t right = std::max(px0, px1);
    const std::int64_t top = std::min(py_a, py_b);
    const std::int64_t bottom = std::max(py_a, py_b);
    // PNG does not allow a zero dimension, so an empty window becomes one pixel. For a box wholly
    // to the right of the picture, that pixel lies just outside it and crop_rgb leaves it white.
    return {left, top, std::max<std::int64_t>(right - left, 1), std::max<std::int64_t>(bottom - top, 1)};
}

// Copies the window out of an RGBA picture, dropping alpha by laying the pixels over white. The
// window's width and height must not be negative, as they are cast to unsigned sizes; crop_window
// returns at least 1 for each.
std::vector<std::uint8_t> crop_rgb(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                   const CropWindow& w) {
    const auto cw = static_cast<std::size_t>(w.width);
    const auto ch = static_cast<std::size_t>(w.height);
    // Everything starts white, so pixels outside the picture or past the end of its buffer can
    // simply be skipped.
    std::vector<std::uint8_t> out(cw * ch * 3, 255);
    for (std::size_t y = 0; y < ch; ++y) {
        const std::int64_t sy = w.top + static_cast<std::int64_t>(y);
        if (sy < 0 || sy >= static_cast<std::int64_t>(height)) continue;
        for (std::size_t x = 0; x < cw; ++x) {
            const std::int64_t sx = w.left + static_cast<std::int64_t>(x);
            if (sx < 0 || sx >= static_cast<std::int64_t>(width)) continue;
            const std::size_t src = (static_cast<std::size_t>(sy) * width + static_cast<std::size_t>(sx)) * 4;
            if (src + 3 >= rgba.size()) continue;
            const unsigned a = rgba[src + 3];
            std::uint8_t* dst = &out[(y * cw + x) * 3];
            // The formula takes the colour as already multiplied by alpha, so only the white share
            // is added: colour 64 at alpha 128 gives 64 + 127 = 191. The cap stops a colour larger
            // than its alpha from wrapping around.
            for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>(std::min(255u, rgba[src + c] + 255u - a));
        }
    }
    return out;
}

// The length field counts the data alone, while the checksum covers the type and the data but not
// the length.
void push_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const auto* type_bytes = reinterpret_cast<const std::uint8_t*>(type.data());
    out.insert(out.end(), type_bytes, type_bytes + type.size());
    out.insert(out.end(), data.begin(), data.end());
    std::uint32_t crc = crc_update(0xFFFFFFFFu, {type_bytes, type.size()});
    crc = crc_update(crc, data);
    put_u32(out, crc ^ 0xFFFFFFFFu);
}

// Writes an 8-bit RGB image whose deflate stream consists only of stored blocks. The pixel span
// must hold width × height × 3 bytes, because each row is cut from it without a check.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
    // The scanlines (a filter byte 0 before each row) go straight into the
    // stored deflate blocks of the one IDAT chunk, so a large crop is held
    // once as pixels and once as the file, never as further copies.
    constexpr std::size_t STORED_MAX = 65535;
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    const std::size_t raw = (row + 1) * height;
    // A stored block's length is a 16-bit field, so the data is split. At 100 by 300 pixels a row
    // is 300 bytes, raw is 301 × 300 = 90,300, and that takes 2 blocks and a zlib size of 90,316.
    const std::size_t blocks = std::max<std::size_t>((raw + STORED_MAX - 1) / STORED_MAX, 1);
    const std::size_t zlib_size = 2 + 5 * blocks + raw + 4;

    std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Signature, 25 bytes of IHDR, 12 bytes around the IDAT data and 12 of IEND: the exact file
    // size, so the buffer is not reallocated on the way.
    png.reserve(8 + 25 + 12 + zlib_size + 12);
    std::vector<std::uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    // Bit depth 8, colour type 2 (RGB), then the standard compression and filter methods and no
    // interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    push_chunk(png, "IHDR", header);

    // The length is written before the data exists, so the size computed above must match what is
    // emitted below to the byte.
    put_u32(png, static_cast<std::uint32_t>(zlib_size));
    const std::size_t type_at = png.size();
    // The chunk type is followed by the two-byte zlib header. The type is included in the
    // checksum, which is why type_at was taken before it.
    png.insert(png.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
    std::size_t left_in_block = 0;
    std::size_t remaining = raw;
    // Writes the five-byte header of a stored block: the final flag, the length and its
    // complement, both low byte first, unlike PNG's own numbers.
    const auto open_block = [&] {
        const std::size_t len = std::min(STORED_MAX, remaining);
        // Compared before remaining is reduced, so only the block that takes the rest is marked
        // final. For 90,300 bytes the first block holds 65,535 and the second, final one 24,765.
        png.push_back(len == remaining ? 1 : 0);
        png.push_back(static_cast<std::uint8_t>(len));
        png.push_back(static_cast<std::uint8_t>(len >> 8));
        png.push_back(static_cast<std::uint8_t>(~len));
        png.push_back(static_cast<std::uint8_t>(~len >> 8));
        left_in_block = len;
        remaining -= len;
    };
    Adler32 adler;
    // The checksum sees only the scanline bytes, not the block headers. A row may straddle two
    // blocks, and a new block is opened only when there are bytes for it, so an exact fit leaves
    // no extra empty block.
    const auto emit = [&](std::span<const std::uint8_t> bytes) {
        adler.update(bytes);
        while (!bytes.empty()) {
            if (left_in_block == 0) open_block();
            const std::size_t n = std::min(bytes.size(), left_in_block);
            png.insert(png.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            left_in_block -= n;
            bytes = bytes.subspan(n);
        }
    };
    // With no rows nothing is emitted, yet a deflate stream still needs one final block.
    if (raw == 0) open_block();
    const std::uint8_t filter = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        emit({&filter, 1});
        emit(rgb.subspan(static_cast<std::size_t>(y) * row, row));
    }
    put_u32(png, adler.value());
    const std::span<const std::uint8_t> idat(png.data() + type_at, png.size() - type_at);
    // The checksum is computed in full before its bytes are appended, so the span into the same
    // buffer is no longer used if the vector grows.
    put_u32(png, crc_update(0xFFFFFFFFu, idat) ^ 0xFFFFFFFFu);
    push_chunk(png, "IEND", {});
    return png;
}

// Renders the page once and cuts every box from that picture; the result has one PNG per box, in
// the same order.
std::expected<std::vector<std::vector<std::uint8_t>>, EngineError> render_crops(
    const pdf_engine::document::PdfDocument& doc, std::size_t page, std::span<const Box> rects,
    std::uint32_t max_pixels) {
    std::vector<std::vector<std::uint8_t>> out;
    if (rects.empty()) return out;

    document::RenderOptions options;
    options.dpi = FIGURE_DPI;
    options.background = {1, 1, 1, 1};
    // A page too large for the engine's pixel budget at this resolution is
    // rendered smaller rather than refused (a poster would need gigabytes).
    options.fit_to_budget = true;
    options.max_pixels = max_pixels;
    auto rendered = doc.render_page(page, options);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    // The crop reads four bytes per pixel with alpha last, so another layout would give wrong
    // colours rather than an error.
    if (rendered->format != render::PixelFormat::Rgba8)
        return std::unexpected(EngineError(
            error::RenderError{fmt::format("figure render of page {} came back {}, not RGBA", page, "Cmyk8")}));

    // Points to pixels: 150 / 72, unless the budget made the picture smaller;
    // then the scale the picture was actually drawn at.
    double k = FIGURE_DPI / 72.0;
    // The size is planned again without the budget. If that fails or differs from the picture
    // received, the page was drawn smaller and the nominal scale would cut the wrong places.
    if (page < doc.page_count()) {
        const auto& p = doc.pdf().pages()[page];
        document::RenderOptions unfitted = options;
        unfitted.fit_to_budget = false;
        const auto planned = render::planned_size(p, unfitted);
        const bool lowered = !planned || planned->first != rendered->width || planned->second != rendered->height;
        if (lowered) {
            const auto [pw, ph] = geometry::page_size(p);
            (void)ph;
            // The width alone gives the scale: a page 2000 points wide drawn 1000 pixels wide
            // gives 0.5. A page width that is not positive keeps the nominal scale.
            if (pw > 0 && rendered->width > 0) k = static_cast<double>(rendered->width) / static_cast<double>(pw);
        }
    }

    out.reserve(rects.size());
    for (const Box& rect : rects) {
        const CropWindow w = crop_window(rect, k, rendered->width, rendered->height);
        const auto rgb = crop_rgb(rendered->pixels, rendered->width, rendered->height, w);
        out.push_back(encode_png(static_cast<std::uint32_t>(w.width), static_cast<std::uint32_t>(w.height), rgb));
    }
    return out;
}

// Fills each figure block's text with a file path or an embedded image. The first failure ends the
// run, leaving files already written and texts already set as they are.
std::expected<void, EngineError> resolve_figure_texts(const pdf_engine::document::PdfDocument& doc,
                                                      std::vector<Block>& blocks,
                                                      const pdf_engine::blocks::ExtractOptions& options) {
    // Grouping by page means each page is rendered once however many figures it has, and the index
    // lists keep block order.
    std::map<std::size_t, std::vector<std::size_t>> by_page;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (is_figure(blocks[i])) by_page[blocks[i].page].push_back(i);
    // Returns before the folder step, so a document without figures creates no folder.
    if (by_page.empty()) return {};

    const auto& folder = options.images_dir;
    // The folder is made before any page is rendered, so an unusable path fails early.
    if (folder) {
        if (auto made = make_folder(*folder); !made) return made;
    }
    std::vector<Box> rects;
    for (const auto& [page, indices] : by_page) {
        rects.clear();
        for (std::size_t i : indices) rects.push_back(blocks[i].bbox);
        auto pngs = render_crops(doc, page, rects);
        if (!pngs) return std::unexpected(std::move(pngs.error()));
        for (std::size_t n = 0; n < indices.size(); ++n) {
            Block& b = blocks[indices[n]];
            const auto& png = (*pngs)[n];
            if (folder) {
                // Numbers start again at 1 on each page and follow block order.
                const std::string name = figure_file_name(page, n + 1);
                if (auto written = replace_file(*folder, name, png); !written) return written;
                // A path is raw bytes that need not be UTF-8, while the block text goes into
                // Markdown, so it is converted.
                b.text = folivane_support::text::lossy_utf8((*folder / name).native());
            } else {
                // Reached only without a folder: when one is set, files are written whatever the
                // embedding option says.
                b.text = "data:image/png;base64," + folivane_support::base64::encode(png);
            }
        }
    }
    return {};
}

}  // namespace pdf_engine::markdown_images
