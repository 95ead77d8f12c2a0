// Feeds arbitrary bytes to the Type 1 reading of the PDF/A width rule as a
// program (plain, segmented or hexadecimal) and as encoding text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pdf_compliance/check/type1_widths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::size_t sum = 0;
    if (const auto parsed = pdf_compliance::check::t1_read_program(bytes)) {
        for (const auto& [name, width] : parsed->glyph_widths) sum += name.size() + static_cast<std::uint32_t>(width);
        sum += parsed->builtin_encoding.size() + parsed->composites.size();
    }
    sum += pdf_compliance::check::t1_parse_encoding(std::string_view(reinterpret_cast<const char*>(data), size)).size();
    return sum == static_cast<std::size_t>(-1) ? 1 : 0;
}
