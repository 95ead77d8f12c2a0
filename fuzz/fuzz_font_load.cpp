// Input: one selector byte, then the font dictionary's extra entries up to a
// zero byte, then the program. The selector picks the Subtype and the
// descriptor key the program goes under (FontFile, FontFile2, FontFile3, or
// none), and whether the program is the input's bytes as they are or a
// built-in program (the Courier CFF program, a small TrueType face, the URW
// Type 1 Nimbus Sans when installed) patched at offsets the input gives, so
// that mutations reach deep into real programs. The loaded font maps,
// measures, outlines and reads every code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "../libs/pdf-interpret/tests/font_test_ttf.hpp"
#include "folivane_support/log.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/load.hpp"
#include "pdf_interpret/interpret/font_resolver.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using namespace pdf_interpret;

// Claims to be enabled at every level, so message building runs, and then throws the text away.
class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

std::string bytes_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Maps which % 3 to the CFF, TrueType or Type 1 program. All three are built on the first call,
// whichever is asked for, and the references returned stay valid for later runs.
const std::string& template_program(unsigned which) {
    static const std::string cff =
        bytes_of(*interpret::builtin_standard_program(font::standard_font::StandardFont::Courier));
    static const std::string ttf = [] {
        font_test::TtfSpec spec;
        // The letter A reaches glyph 1 through the first table, as 0xF041, but glyph 2 through the
        // second, as 0x41, so the table the loader picks shows in the result.
        spec.cmaps = {font_test::CmapTable{3, 0, 4, {{0xF041, 1}, {0x42, 2}}},
                      font_test::CmapTable{3, 1, 12, {{0x41, 2}, {0x391, 1}}},
                      font_test::CmapTable{1, 0, 0, {{0x43, 1}}}};
        // Version 2.0 of the post table is the one that carries its own glyph names, which the
        // next line supplies.
        spec.post_version = 0x00020000;
        spec.glyph_names = {".notdef", "Alpha", "B"};
        return bytes_of(font_test::ttf(spec));
    }();
    static const std::string type1 = [] {
        std::ifstream in("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    switch (which % 3) {
        case 0:
            return cff;
        case 1:
            return ttf;
        default:
            // An absent Type 1 file leaves the string empty, and the CFF program takes its place.
            return type1.empty() ? cff : type1;
    }
}

// Overwrites bytes of the template: each patch is a 3-byte offset and a value.
std::string patched(const std::string& base, std::string_view patches) {
    std::string out = base;
    // With an empty program the remainder below would divide by zero.
    if (out.empty()) return out;
    for (std::size_t i = 0; i + 4 <= patches.size(); i += 4) {
        // Three offset bytes reach past 64 KiB. 01 00 02 is 65538, which in a program of 50,000
        // bytes wraps to byte 15538.
        const std::size_t offset = (static_cast<std::size_t>(static_cast<unsigned char>(patches[i])) << 16 |
                                    static_cast<std::size_t>(static_cast<unsigned char>(patches[i + 1])) << 8 |
                                    static_cast<unsigned char>(patches[i + 2])) %
                                   out.size();
        out[offset] = patches[i + 3];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    if (size < 1 || size > 1 << 17) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const unsigned selector = static_cast<unsigned char>(input[0]);
    std::string_view rest = input.substr(1);
    const std::size_t zero = rest.find('\0');
    const std::string_view entries = rest.substr(0, zero);
    // Without a zero byte the entries take all of the input after the selector and the program is
    // empty. The test is needed because npos + 1 wraps to 0, which would hand those same bytes
    // over as the program too.
    const std::string_view program_part = zero == std::string_view::npos ? std::string_view{} : rest.substr(zero + 1);

    static constexpr std::string_view SUBTYPES[] = {"Type1", "TrueType", "Type1", "MMType1", "OpenType"};
    // Runs parallel to SUBTYPES, one key per kind; the empty key of kind 3 means no program is
    // embedded.
    static constexpr std::string_view FILE_KEYS[] = {"FontFile3", "FontFile2", "FontFile", "", "FontFile3"};
    // The choices share the selector's bits: 0xA1 is 161, so the kind is 1 (TrueType under
    // FontFile2), the top bit asks for the patched TrueType template, and Flags is (161 >> 3) &
    // 0x27 = 4, Symbolic.
    const unsigned kind = selector % 5;
    const std::string program = (selector & 0x80) != 0 ? patched(template_program(kind == 1   ? 1
                                                                                  : kind == 2 ? 2
                                                                                              : 0),
                                                                 program_part)
                                                       : std::string(program_part);

    folivane_test::PdfBuilder b;
    std::string descriptor = "<< /Type /FontDescriptor /Flags " + std::to_string((selector >> 3) & 0x27);
    if (!FILE_KEYS[kind].empty()) {
        const auto file = b.add_stream("", program);
        descriptor += " /" + std::string(FILE_KEYS[kind]) + " " + folivane_test::PdfBuilder::ref(file);
    }
    descriptor += " >>";
    const auto desc = b.add(descriptor);
    // The entries come last and unescaped, so they can repeat the keys before them or break the
    // dictionary's syntax.
    const auto font = b.add("<< /Type /Font /Subtype /" + std::string(SUBTYPES[kind]) + " /FontDescriptor " +
                            folivane_test::PdfBuilder::ref(desc) + " " + std::string(entries) + " >>");
    const auto pages = b.reserve();
    // The page has no Contents, as nothing is drawn; it is there so that the font can be fetched
    // through the page's resources.
    const auto page = b.add("<< /Type /Page /Parent " + folivane_test::PdfBuilder::ref(pages) +
                            " /MediaBox [0 0 10 10] /Resources << /Font << /F1 " +
                            folivane_test::PdfBuilder::ref(font) + " >> >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + folivane_test::PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + folivane_test::PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + folivane_test::PdfBuilder::ref(catalog));

    pdf_syntax::PdfLimits limits;
    limits.max_decoded_stream_size = 1 << 22;
    auto pdf =
        pdf_syntax::pdf::Pdf::new_with_password_and_limits(pdf_syntax::SharedBytes::copy_of(b.build()), {}, limits);
    if (!pdf || pdf->pages().is_empty()) return 0;
    auto dict = pdf->pages()[0].resources().fonts.get<pdf_syntax::object::Dict>("F1");
    if (!dict) return 0;
    const interpret::InterpreterSettings settings;
    // A new cache for each run carries nothing over from one input to the next.
    auto loaded = font::load_font(*dict, settings, cache::Cache());
    if (!loaded) return 0;
    std::size_t work = 0;
    // A simple font's codes are one byte, so 256 rounds cover them all, including codes the font
    // has no glyph for.
    for (std::uint32_t code = 0; code < 256; ++code) {
        const std::uint32_t gid = loaded->map_code(code);
        const font::Advance advance = loaded->code_advance(code);
        work += advance.w0 > 0 ? 1 : 0;
        work += loaded->kind()->outline_glyph(gid, code).size();
        if (auto text = loaded->kind()->char_code_to_unicode(code)) work += text->size();
    }
    work += loaded->kind()->font_metrics().has_value();
    work += loaded->kind()->font_data().has_value();
    work += loaded->kind()->postscript_name().has_value();
    // Reads the total, so the calls that feed it can't be dropped as unused.
    if (work == static_cast<std::size_t>(-1)) std::abort();
    return 0;
}
