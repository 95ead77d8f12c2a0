// Feeds arbitrary bytes to the font steps' Type 1 reader: as a program
// (plain, PFB or hexadecimal eexec), as a decrypted private part, and
// through both eexec primitives, whose round trip must give the bytes back;
// and to the blank space glyph, as a program alone and as the /FontFile of
// a font, whose rewrite must read back with the glyph it added.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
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

    if (const auto rewritten = type1_append_blank_space(bytes, 250)) {
        const auto again = parse_type1_program(rewritten->program);
        if (!again || !again->widths.contains("space")) std::abort();
        sum += rewritten->program.size();
    }
    using folivane_objkit::object::Dictionary;
    using folivane_objkit::object::Object;
    folivane_objkit::document::Document document;
    const auto program = document.add_object(Object(
        folivane_objkit::object::Stream(Dictionary{}, folivane_objkit::object::Bytes(bytes.begin(), bytes.end()))));
    const auto descriptor = document.add_object(Object(Dictionary{
        {"Type", Object::name("FontDescriptor")}, {"FontFile", Object(program)}, {"CharSet", Object::string("/A")}}));
    const auto font = document.add_object(Object(Dictionary{
        {"Type", Object::name("Font")}, {"Subtype", Object::name("Type1")}, {"FontDescriptor", Object(descriptor)}}));
    if (const auto added = add_blank_space_glyph(document, font)) sum += added->size();
    return sum == static_cast<std::size_t>(-1) ? 1 : 0;
}
