// A small Type 1 program whose glyphs carry names of the expert character
// set, for pages that select them through MacExpertEncoding. Each glyph is a
// different plain shape, so a code that reaches the wrong glyph shows.
#pragma once

#include <string>

#include "type1_builder.hpp"

namespace folivane_font_test::type1 {

inline Bytes expert_font_program() {
    using namespace ops;
    auto shape = [](std::initializer_list<std::pair<int, int>> moves) {
        Charstring cs;
        cs.ns({0, 600}).op(HSBW);
        bool first = true;
        for (const auto& [dx, dy] : moves) {
            cs.ns({dx, dy}).op(first ? RMOVETO : RLINETO);
            first = false;
        }
        cs.op(CLOSEPATH).op(ENDCHAR);
        return Bytes(cs);
    };
    Type1Spec spec;
    spec.clear =
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 600 700} readonly def\n"
        "/Encoding StandardEncoding def\n";
    spec.charstrings = {
        {".notdef", Bytes(Charstring().ns({0, 600}).op(HSBW).op(ENDCHAR))},
        // A triangle, a square, a tall bar, a diamond, an L.
        {"dollaroldstyle", shape({{50, 0}, {500, 0}, {-250, 600}})},
        {"Asmall", shape({{100, 0}, {400, 0}, {0, 400}, {-400, 0}})},
        {"ff", shape({{100, 0}, {100, 0}, {0, 700}, {-100, 0}})},
        {"onehalf", shape({{300, 0}, {250, 350}, {-250, 350}, {-250, -350}})},
        {"zerooldstyle", shape({{100, 0}, {400, 0}, {0, 120}, {-280, 0}, {0, 480}, {-120, 0}})},
        // What StandardEncoding's codes would pick instead: a full block.
        {"dollar", shape({{0, 0}, {600, 0}, {0, 700}, {-600, 0}})},
        {"a", shape({{0, 0}, {600, 0}, {0, 700}, {-600, 0}})},
    };
    return build_type1(spec);
}

// The Length1, Length2 and Length3 entries of a FontFile stream holding a
// program made by build_type1: clear text up to eexec, the encrypted part,
// then the eight lines of zeros and "cleartomark".
inline std::string font_file_lengths(const Bytes& program) {
    const std::string text(program.begin(), program.end());
    const std::size_t clear_end = text.find("currentfile eexec\n") + 18;
    const std::size_t trailer = text.size() - (8 * 65 + 12);
    return "/Length1 " + std::to_string(clear_end) + " /Length2 " + std::to_string(trailer - clear_end) + " /Length3 " +
           std::to_string(text.size() - trailer);
}

}  // namespace folivane_font_test::type1
