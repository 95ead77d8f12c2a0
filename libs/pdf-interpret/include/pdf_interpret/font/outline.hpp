// What a device may ask of a glyph of a font with outlines beyond its
// outline: the font's names, metrics and program, for the text device of the
// engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/font/blob.hpp"

namespace pdf_interpret::font::outline {

// A font's program and the facts about it a text device reports.
struct OutlineFontData {
    // Ascent and descent are present together; a CFF program gives none of the four.
    std::optional<double> ascent;
    std::optional<double> descent;
    std::optional<double> cap_height;
    std::optional<double> x_height;
    // The program exactly as the blob holds it.
    blob::ProgramData program;
    // The font's cache key or identity.
    cache::Key font_identity = 0;
    // BaseFont without its subset prefix.
    std::optional<std::string> name;
    // The program's weight class; none when it rounds to 0 or the program is CFF.
    std::optional<std::uint32_t> weight;
    bool italic = false;
    bool serif = false;
    bool fixed_pitch = false;
};

// The weight class as a whole number: halves away from zero, negative values
// 0, values beyond the 32-bit range saturated; none for 0.
std::optional<std::uint32_t> round_weight(double weight);

// Metrics, weight, italic, serif and fixed-pitch of an OpenType program for
// `font_data`; `flags` are the descriptor flags the font kept.
OutlineFontData open_type_font_data(const blob::OpenTypeFontBlob& program, std::optional<std::uint32_t> flags,
                                    cache::Key identity, std::optional<std::string> name);

}  // namespace pdf_interpret::font::outline
