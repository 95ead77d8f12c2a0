// The installed font families the text editor offers: fontconfig lists the
// scalable TrueType and OpenType faces, FreeType reads each face's weight,
// slant and embedding permissions (the OS/2 fsType bits). Scanned once per
// process and kept; fonts installed later appear after a restart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "folivane_lib/records/answer_records.hpp"
#include "pdf_manip/font_embed.hpp"

namespace folivane_lib::system_fonts {

using commands::EmbeddingRefusal;
using commands::SystemFontFace;
using commands::SystemFontFamily;

// Where a face's program lives.
struct FaceFile {
    std::string path;
    int index = 0;
};

struct FontList {
    // Families by name (case-insensitive), faces by weight, then upright
    // before italic, then style name.
    std::vector<SystemFontFamily> families;
    // By face id.
    std::unordered_map<std::string, FaceFile> files;

    const SystemFontFace* find(std::string_view id) const;
};

// The licence rules of the fsType bits, shared with the PDF/A font embedding.
using pdf_manip::font_embed::embedding_refusal;

// A fresh scan of the installed fonts (slow: opens every face).
FontList scan_system_fonts();

// The process-wide list: the first call scans (concurrent first calls wait
// for that one scan), later calls answer the same list.
const FontList& list_system_fonts();

// The installed scalable faces (TrueType or CFF outlines) that have a glyph
// for every character, best first as fontconfig sorts them for a sans-serif
// of the weight and slant asked; at most `limit`. Empty when fontconfig is
// not there or no face covers them all.
std::vector<FaceFile> faces_covering(std::u32string_view chars, bool bold, bool italic, std::size_t limit = 8);

// For tests: scans counted so far by list_system_fonts.
int scans_done();

}  // namespace folivane_lib::system_fonts
