// Feeds arbitrary bytes to the font steps' Type 1 reader: as a program
// (plain, PFB or hexadecimal eexec), as a decrypted private part, and
// through both eexec primitives, whose round trip must give the bytes back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdf_manip/pdfa_fonts/type1.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pdf_manip::pdfa_fonts;
    const std::span<const std::uint8_t> bytes(data, size);
    std::size_t sum = 0;
    if (const auto parsed = parse_type1_program(bytes)) {
        // The widths are doubles, negative ones included: only whether each was read counts.
        for (const auto& [name, width] : parsed->widths) sum += name.size() + (width < 0 ? 1u : 2u);
        sum += parsed->encoding.size() + parsed->encoding_name.size();
    }
    sum += extract_type1_glyph_names_to_charset(bytes).size();
    if (const auto names = extract_glyph_names_from_charstrings(bytes)) sum += names->size();
    const auto cipher = type1_binary_eexec_encrypt(bytes);
    const auto plain = type1_binary_eexec_decrypt(cipher);
    if (plain.size() != size + 4 || !std::equal(bytes.begin(), bytes.end(), plain.begin() + 4)) std::abort();
    sum += type1_binary_eexec_decrypt(bytes).size();
    return sum == static_cast<std::size_t>(-1) ? 1 : 0;
}
