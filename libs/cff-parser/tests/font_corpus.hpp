// Helpers for tests that check the font readers against the URW base-35 fonts
// of Debian's fonts-urw-base35 package, their AFM metrics and FreeType.
//
// FreeType serves only as an outside oracle for outline bounding boxes here.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace folivane_font_test {

inline const std::filesystem::path URW_OTF_DIR = "/usr/share/fonts/opentype/urw-base35";
inline const std::filesystem::path URW_T1_DIR = "/usr/share/fonts/type1/urw-base35";

// Every file with `extension` in `dir`, sorted; empty when the folder is absent.
inline std::vector<std::filesystem::path> files_with_extension(const std::filesystem::path& dir,
                                                               const std::string& extension) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() == extension) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of the "CFF " table of an OpenType font, or none.
inline std::optional<std::vector<std::uint8_t>> extract_cff_table(const std::vector<std::uint8_t>& otf) {
    auto u16 = [&](std::size_t p) { return static_cast<std::uint32_t>((otf[p] << 8) | otf[p + 1]); };
    auto u32 = [&](std::size_t p) { return (u16(p) << 16) | u16(p + 2); };
    if (otf.size() < 12) return std::nullopt;
    const std::uint32_t tables = u16(4);
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::size_t rec = 12 + std::size_t{i} * 16;
        if (rec + 16 > otf.size()) return std::nullopt;
        if (otf[rec] == 'C' && otf[rec + 1] == 'F' && otf[rec + 2] == 'F' && otf[rec + 3] == ' ') {
            const std::size_t off = u32(rec + 8), len = u32(rec + 12);
            if (off + len > otf.size()) return std::nullopt;
            return std::vector<std::uint8_t>(otf.begin() + static_cast<std::ptrdiff_t>(off),
                                             otf.begin() + static_cast<std::ptrdiff_t>(off + len));
        }
    }
    return std::nullopt;
}

// Advance widths by glyph name from an AFM file's character metrics.
inline std::map<std::string, int> read_afm_widths(const std::filesystem::path& path) {
    std::map<std::string, int> widths;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) != 0) continue;
        std::istringstream fields(line);
        std::string token, name;
        int wx = 0;
        bool has_wx = false;
        while (fields >> token) {
            if (token == "WX") {
                fields >> wx;
                has_wx = true;
            } else if (token == "N") {
                fields >> name;
            }
        }
        if (has_wx && !name.empty()) widths[name] = wx;
    }
    return widths;
}

struct Box {
    long x_min, y_min, x_max, y_max;
};

// A FreeType face opened from a file, loading unscaled and unhinted outlines.
class FreeTypeFace {
public:
    explicit FreeTypeFace(const std::filesystem::path& path) {
        if (FT_Init_FreeType(&library_) != 0) return;
        if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) face_ = nullptr;
    }
    ~FreeTypeFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    bool ok() const { return face_ != nullptr; }
    FT_Face face() const { return face_; }

    // The glyph's control box in font units; none for an empty outline or a failed load.
    std::optional<Box> box(unsigned gid) const {
        if (FT_Load_Glyph(face_, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return std::nullopt;
        if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face_->glyph->outline.n_points == 0) return std::nullopt;
        FT_BBox b;
        FT_Outline_Get_CBox(&face_->glyph->outline, &b);
        return Box{b.xMin, b.yMin, b.xMax, b.yMax};
    }
    std::optional<unsigned> glyph_by_name(const std::string& name) const {
        const FT_UInt gid = FT_Get_Name_Index(face_, name.c_str());
        if (gid == 0 && name != ".notdef") return std::nullopt;
        return gid;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace folivane_font_test
