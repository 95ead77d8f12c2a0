// Build step: copies the bare CFF program (the "CFF " table) out of an
// OpenType font file.
//
//   extract_cff <font.otf> <output.cff>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "extract_cff: %s\n", message.c_str());
    return 1;
}

// Reads four bytes as a big-endian number: 4F 54 54 4F gives 0x4F54544F. Indexing is unchecked, so
// callers must first prove that at + 3 lies inside the data.
std::uint32_t u32(const std::vector<unsigned char>& d, std::size_t at) {
    return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 | std::uint32_t{d[at + 2]} << 8 | d[at + 3];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: extract_cff <font.otf> <output.cff>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return fail(std::string("cannot read ") + argv[1]);
    const std::vector<unsigned char> font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The size test comes first so that u32 never reads a short or empty file. 0x4F54544F is
    // "OTTO", the OpenType signature for CFF outlines.
    if (font.size() < 12 || u32(font, 0) != 0x4F54544F)
        return fail(std::string(argv[1]) + " is not a CFF-based OpenType font");
    const std::size_t tables = std::size_t{font[4]} << 8 | font[5];
    // Each 16-byte record follows the 12-byte header, so 10 tables need 172 bytes. This one test
    // covers every record read in the loop.
    if (12 + 16 * tables > font.size()) return fail("table directory runs past the file");
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (u32(font, record) != 0x43464620) continue;  // "CFF "
        const std::size_t offset = u32(font, record + 8);
        const std::size_t length = u32(font, record + 12);
        // Comparing with the remainder avoids an overflowing offset + length; the first test keeps
        // the subtraction from wrapping.
        if (offset > font.size() || length > font.size() - offset) return fail("CFF table runs past the file");
        const std::string temporary = std::string(argv[2]) + ".tmp";
        {
            // The inner block closes the stream, and so flushes it, before the rename.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(font.data() + offset), static_cast<std::streamsize>(length));
            if (!out) return fail("cannot write " + temporary);
        }
        if (std::rename(temporary.c_str(), argv[2]) != 0) return fail(std::string("cannot create ") + argv[2]);
        return 0;
    }
    return fail(std::string(argv[1]) + " has no CFF table");
}
