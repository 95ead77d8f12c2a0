// Input: a selector byte, then up to four parts separated by zero bytes:
//   1. entries added to the Type 0 font's descendant (W, W2, DW, DW2, ...) or
//      to the Type 3 font dictionary (Widths, Encoding, FontMatrix, ...);
//   2. the encoding CMap stream (Type 0) or the glyph procedure of /a (Type 3);
//   3. the program (Type 0; a CID-keyed CFF template patched at offsets the
//      part gives when the selector asks) or the procedure of /b (Type 3);
//   4. the string shown on the page.
// The selector chooses the font kind, the encoding, where the program goes
// and whether CIDToGIDMap is a stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_support/log.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/cid.hpp"
#include "pdf_interpret/font/marks.hpp"
#include "pdf_interpret/font/type3.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using namespace pdf_interpret;
using folivane_test::PdfBuilder;

// Answers yes for every level and then drops the text, so a caller that asks first still goes on
// to build its message.
class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

// Draws Type 3 glyphs as the renderer does and reads every glyph's text.
class GlyphDevice final : public device::Device {
public:
    std::size_t work = 0;
    void draw_path(const geometry::BezPath& path, const geometry::Affine&, const types::Paint&,
                   const types::PathDrawMode&) override {
        work += path.size();
    }
    void draw_glyph(const font::Glyph& glyph, const geometry::Affine& t, const geometry::Affine& g,
                    const types::Paint& paint, const types::GlyphDrawMode&) override {
        if (const font::Type3Glyph* type3 = glyph.as_type3()) {
            if (auto text = font::type3::as_unicode(*type3)) work += text->size();
            // Passing *this sends the glyph procedure's own drawing back into this device, so
            // paths, images and further glyphs inside a Type 3 glyph are counted as well. A
            // procedure that shows another Type 3 glyph re-enters this method.
            font::type3::Type3::render_glyph(*type3, t, g, paint, *this);
        } else if (const font::OutlineGlyph* outline = glyph.as_outline()) {
            work += outline->outline().size();
            if (auto text = font::marks::as_unicode(*outline)) work += text->size();
        }
    }
    void draw_image(const types::Image&, const geometry::Affine&) override { ++work; }
};

// Appends the low 16 bits, high byte first as CFF wants: 0x01F4 gives 01 F4. Higher bits are lost,
// so a 32-bit value takes two calls.
void put_u16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}
// Builds a CFF INDEX: a 2-byte count, the offset size, count + 1 offsets, then the data. Offsets
// count from the byte before the data, so the first is 1. For "Adobe" and "Identity" they are 1, 6
// and 14, and the whole takes 2 + 1 + 12 + 13 = 28 bytes. An empty INDEX is just the two zero
// count bytes.
std::string cff_index(const std::vector<std::string>& items) {
    std::string out;
    put_u16(out, static_cast<unsigned>(items.size()));
    if (items.empty()) return out;
    out.push_back(4);
    unsigned offset = 1;
    put_u16(out, 0);
    put_u16(out, offset);
    for (const auto& item : items) {
        offset += static_cast<unsigned>(item.size());
        put_u16(out, offset >> 16);
        put_u16(out, offset & 0xFFFF);
    }
    for (const auto& item : items) out += item;
    return out;
}
// Encodes an integer for a DICT or charstring. 100 becomes the single byte 239; 500 becomes 248
// 136, since 500 - 108 = 392 is 1 * 256 + 136; -500 becomes 252 136. Values must lie within -1131
// to 1131, because the last branch holds for -1131 to -108.
std::string cff_int(int v) {
    std::string out;
    if (v >= -107 && v <= 107) {
        out.push_back(static_cast<char>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        out.push_back(static_cast<char>((v - 108) / 256 + 247));
        out.push_back(static_cast<char>((v - 108) % 256));
    } else {
        out.push_back(static_cast<char>((-v - 108) / 256 + 251));
        out.push_back(static_cast<char>((-v - 108) % 256));
    }
    return out;
}
// Takes five bytes whatever the value: the prefix 29 and a 32-bit integer. The equal width is what
// lets cid_cff size a DICT before its offsets are known.
std::string cff_offset(unsigned v) {
    std::string out(1, 29);
    put_u16(out, v >> 16);
    put_u16(out, v & 0xFFFF);
    return out;
}

// A CID-keyed CFF program: glyph 1 is CID 10, glyph 2 is CID 20.
const std::string& cid_cff() {
    static const std::string program = [] {
        // A Type 2 charstring: rmoveto to (100, 100), lines to (600, 100), (600, 600) and (100,
        // 600), then endchar. It has no width operand, so the width is defaultWidthX from the
        // Private DICT, which is 0.
        const std::string square = cff_int(100) + cff_int(100) + "\x15" + cff_int(500) + "\x06" + cff_int(500) +
                                   "\x07" + cff_int(-500) + "\x06\x0e";
        const std::string bar = cff_int(0) + cff_int(0) + "\x15" + cff_int(200) + "\x06" + cff_int(700) + "\x07" +
                                cff_int(-200) + "\x06\x0e";
        // The length is spelled out because the literal holds a zero byte, at which the string
        // would otherwise end.
        const std::string header("\x01\x00\x04\x04", 4);
        const std::string names = cff_index({"FuzzCID"});
        // CFF has 391 standard strings, numbered from 0, so these two become 391 and 392, the
        // numbers the top DICT gives for registry and ordering.
        const std::string strings = cff_index({"Adobe", "Identity"});
        const std::string globals = cff_index({});
        std::string charset("\x00", 1);
        put_u16(charset, 10);
        put_u16(charset, 20);
        const std::string fd_select("\x00\x00\x00\x00", 4);
        const std::string charstrings = cff_index({"\x0e", square, bar});
        const std::string private_dict = cff_int(0) + "\x14" + cff_int(0) + "\x15";
        // ROS (12 30) has to come first, as it marks the font as CID-keyed. CIDCount is 21, one
        // above the highest CID.
        auto top = [&](unsigned cs, unsigned chars, unsigned fda, unsigned fds) {
            return cff_int(391) + cff_int(392) + cff_int(0) + "\x0c\x1e" + cff_int(21) + "\x0c\x22" + cff_offset(cs) +
                   "\x0f" + cff_offset(chars) + "\x11" + cff_offset(fda) + "\x0c\x24" + cff_offset(fds) + "\x0c\x25";
        };
        // Measured with zero offsets, which works since cff_offset has one width. The sums that
        // follow put charset at 99, FDSelect at 104, CharStrings at 108, FDArray at 154 and
        // Private at 172, in a program of 176 bytes.
        const auto top_size = cff_index({top(0, 0, 0, 0)}).size();
        const auto charset_at =
            static_cast<unsigned>(header.size() + names.size() + top_size + strings.size() + globals.size());
        const auto fd_select_at = charset_at + static_cast<unsigned>(charset.size());
        const auto charstrings_at = fd_select_at + static_cast<unsigned>(fd_select.size());
        const auto fd_array_at = charstrings_at + static_cast<unsigned>(charstrings.size());
        auto fd = [&](unsigned at) { return cff_int(static_cast<int>(private_dict.size())) + cff_offset(at) + "\x12"; };
        const auto private_at = fd_array_at + static_cast<unsigned>(cff_index({fd(0)}).size());
        // The order here must match the order of the sums above, or the DICT offsets point into
        // the wrong block.
        return header + names + cff_index({top(charset_at, charstrings_at, fd_array_at, fd_select_at)}) + strings +
               globals + charset + fd_select + charstrings + cff_index({fd(private_at)}) + private_dict;
    }();
    return program;
}

// Overwrites bytes of the template: each patch is a 2-byte offset and a value.
std::string patched(const std::string& base, std::string_view patches) {
    std::string out = base;
    for (std::size_t i = 0; i + 3 <= patches.size(); i += 3) {
        // The remainder keeps the offset inside the program, so base must not be empty. With the
        // 176-byte template, 01 01 is 257 and lands on byte 81.
        const std::size_t offset = (static_cast<std::size_t>(static_cast<unsigned char>(patches[i])) << 8 |
                                    static_cast<unsigned char>(patches[i + 1])) %
                                   out.size();
        out[offset] = patches[i + 2];
    }
    return out;
}

std::string hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out.push_back(DIGITS[c >> 4]);
        out.push_back(DIGITS[c & 15]);
    }
    return out + ">";
}

// Splits at zero bytes into at most `n` parts (the last one keeps the rest).
std::vector<std::string_view> split(std::string_view input, std::size_t n) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < n) {
        const std::size_t zero = input.find('\0');
        if (zero == std::string_view::npos) break;
        parts.push_back(input.substr(0, zero));
        input.remove_prefix(zero + 1);
    }
    parts.push_back(input);
    // Pads with empty views, so callers may index up to n - 1 unchecked: "a", a zero byte and "b"
    // split into 4 give "a", "b", "", "". The views point into the input and must not outlive it.
    parts.resize(n);
    return parts;
}

// Bits 1 to 3 pick the encoding, 4 and 5 the program, 6 the descendant's subtype and 7 the
// ordering and base font. Selector 0x2A gives encoding 5 (/UniGB-UCS2-H), program case 2 (the
// patched template), CIDFontType0 and Identity.
std::uint32_t add_type0(PdfBuilder& b, unsigned selector, const std::vector<std::string_view>& parts) {
    static constexpr std::string_view ENCODINGS[] = {
        "/Identity-H",   "/Identity-V",  "/UniJIS-UCS2-H", "/90ms-RKSJ-V", "",
        "/UniGB-UCS2-H", "/KSCms-UHC-H", "/Identity-H"};
    std::string encoding(ENCODINGS[(selector >> 1) & 7]);
    if (encoding.empty()) encoding = PdfBuilder::ref(b.add_stream("", parts[1]));
    std::string descriptor = "<< /Type /FontDescriptor /FontName /F /Flags 4";
    switch ((selector >> 4) & 3) {
        case 0:
            break;  // a substitute from the resolver
        case 1:
            descriptor += " /FontFile3 " + PdfBuilder::ref(b.add_stream("/Subtype /CIDFontType0C", cid_cff()));
            break;
        case 2:
            descriptor +=
                " /FontFile3 " + PdfBuilder::ref(b.add_stream("/Subtype /CIDFontType0C", patched(cid_cff(), parts[2])));
            break;
        default:
            descriptor += " /FontFile2 " + PdfBuilder::ref(b.add_stream("", parts[2]));
            break;
    }
    descriptor += " >>";
    const auto fd = b.add(descriptor);
    std::string descendant = "<< /Type /Font /Subtype /CIDFontType" + std::string((selector & 0x40) ? "2" : "0") +
                             " /BaseFont /F /FontDescriptor " + PdfBuilder::ref(fd) +
                             " /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
                             ((selector & 0x80) ? "Japan1" : "Identity") + ") /Supplement 0 >> ";
    if ((selector & 0xC0) == 0xC0) descendant += " /CIDToGIDMap " + PdfBuilder::ref(b.add_stream("", parts[2]));
    // Pasted in raw and last, so the part can repeat keys written above or even close the
    // dictionary early; the PDF reader has to cope with either.
    descendant += std::string(parts[0]) + " >>";
    const auto d = b.add(descendant);
    return b.add("<< /Type /Font /Subtype /Type0 /BaseFont /" +
                 std::string((selector & 0x80) ? "MSMincho" : "Helvetica") + " /Encoding " + encoding +
                 " /DescendantFonts [" + PdfBuilder::ref(d) + "] >>");
}

std::uint32_t add_type3(PdfBuilder& b, const std::vector<std::string_view>& parts) {
    // Reserved first because the font and the /b stream refer to each other: /b finds the font as
    // /Me in its own resources, so its procedure can show text in the very font it belongs to. The
    // set call below fills the object in.
    const auto font = b.reserve();
    const auto a = b.add_stream("", parts[1]);
    const auto bb = b.add_stream("/Resources << /Font << /Me " + PdfBuilder::ref(font) + " >> >>", parts[2]);
    b.set(font, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /CharProcs << /a " + PdfBuilder::ref(a) +
                    " /b " + PdfBuilder::ref(bb) +
                    " >> /Encoding << /Differences [97 /a /b] >> /Resources << /Font << /Me " + PdfBuilder::ref(font) +
                    " >> >> " + std::string(parts[0]) + " >>");
    return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    if (size < 1 || size > 1 << 16) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const unsigned selector = static_cast<unsigned char>(input[0]);
    const std::vector<std::string_view> parts = split(input.substr(1), 4);

    PdfBuilder b;
    const bool type3 = (selector & 1) != 0;
    const auto font = type3 ? add_type3(b, parts) : add_type0(b, selector, parts);
    const auto pages = b.reserve();
    // The string goes in as hex, so its bytes can't end the operand or add operators. It is shown
    // by Tj and again by TJ, where -250 moves 250/1000 * 12 = 3 units on before the bytes 00 01.
    const auto content =
        b.add_stream("", "BT /F1 12 Tf 10 20 Td " + hex(parts[3]) + " Tj [" + hex(parts[3]) + " -250 <0001>] TJ ET");
    const auto page =
        b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 200 200] /Contents " +
              PdfBuilder::ref(content) + " /Resources << /Font << /F1 " + PdfBuilder::ref(font) + " >> >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));

    pdf_syntax::PdfLimits limits;
    limits.max_decoded_stream_size = 1 << 22;
    auto pdf =
        pdf_syntax::pdf::Pdf::new_with_password_and_limits(pdf_syntax::SharedBytes::copy_of(b.build()), {}, limits);
    if (!pdf || pdf->pages().is_empty()) return 0;
    auto dict = pdf->pages()[0].resources().fonts.get<pdf_syntax::object::Dict>("F1");
    if (!dict) return 0;

    interpret::InterpreterSettings settings;
    settings.page_operator_budget = 200'000;
    std::size_t work = 0;
    // Shared by many runs, so that the predefined CMaps are parsed once in a
    // while rather than every time; renewed before it grows large.
    static cache::Cache shared_cache;
    static unsigned runs = 0;
    // Has to happen before the cache is copied into settings, or the page would run on the old one
    // while the direct load below uses the new one.
    if (++runs % 500 == 0) shared_cache = cache::Cache();
    const cache::Cache& cache = shared_cache;
    settings.cache = shared_cache;
    std::optional<font::Font> loaded =
        type3 ? font::type3::load_type3(*dict, settings, cache) : font::cid::load_type0(*dict, settings, cache);
    if (loaded) {
        const std::string_view shown = parts[3];
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size());
        for (std::size_t position = 0; position < bytes.size();) {
            const font::CodeRead read = loaded->read_code(bytes, position);
            // A read of length 0 would leave position where it is and loop for ever, so it counts
            // as a failure.
            if (read.length == 0) std::abort();
            position += read.length;
            const std::uint32_t gid = loaded->map_code(read.code);
            const font::Advance advance = loaded->code_advance(read.code);
            const geometry::Point d = loaded->origin_displacement(read.code);
            work += (advance.w0 > 0) + (advance.w1 > 0) + (d.x > 0);
            work += loaded->kind()->outline_glyph(gid, read.code).size();
            if (auto text = loaded->kind()->char_code_to_unicode(read.code)) work += text->size();
        }
    }
    // The second pass draws the whole page through the interpreter, even when the direct load
    // above gave no font.
    context::Context ctx(geometry::Affine::identity(), geometry::Rect{0, 0, 200, 200}, pdf->xref(), settings);
    GlyphDevice device;
    interpret::interpret_page(pdf->pages()[0], ctx, device);
    work += device.work;
    if (work == static_cast<std::size_t>(-1)) std::abort();
    return 0;
}
