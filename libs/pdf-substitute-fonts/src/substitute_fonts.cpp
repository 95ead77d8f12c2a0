// The table of built-in substitute faces, found by exact file name.
#include "pdf_substitute_fonts/substitute_fonts.hpp"

// Defined by the assembled data file, one pair per face.
#define FOLIVANE_FACE(symbol)                \
    extern "C" const unsigned char symbol[]; \
    extern "C" const unsigned long long symbol##_size;
// Each use declares two symbols, the bytes and, with `_size` added, their count. The array has no
// bound here, so `sizeof` can't give its length. C linkage keeps the names unmangled, as the data
// file must spell them; a symbol listed here and used in `FACES` but not defined there fails at
// link time.
FOLIVANE_FACE(folivane_face_LiberationSans_Regular)
FOLIVANE_FACE(folivane_face_LiberationSans_Bold)
FOLIVANE_FACE(folivane_face_LiberationSans_Italic)
FOLIVANE_FACE(folivane_face_LiberationSans_BoldItalic)
FOLIVANE_FACE(folivane_face_LiberationSerif_Regular)
FOLIVANE_FACE(folivane_face_LiberationSerif_Bold)
FOLIVANE_FACE(folivane_face_LiberationSerif_Italic)
FOLIVANE_FACE(folivane_face_LiberationSerif_BoldItalic)
FOLIVANE_FACE(folivane_face_LiberationMono_Regular)
FOLIVANE_FACE(folivane_face_LiberationMono_Bold)
FOLIVANE_FACE(folivane_face_LiberationMono_Italic)
FOLIVANE_FACE(folivane_face_LiberationMono_BoldItalic)
FOLIVANE_FACE(folivane_face_NotoNaskhArabic_Regular)
FOLIVANE_FACE(folivane_face_NotoNaskhArabic_Bold)
#undef FOLIVANE_FACE

namespace pdf_substitute_fonts {

namespace {

// One built-in file: its lookup name and where its bytes and size live. It owns nothing.
struct Face {
    std::string_view file_name;
    const unsigned char* data;
    // A pointer, because the size is defined in another object file and its value isn't a
    // compile-time constant. Its address is, so the table needs no code run at startup.
    const unsigned long long* size;
};

// The file name is given separately because its hyphen and extension can't be part of a symbol.
#define FOLIVANE_ENTRY(name, symbol) \
    { name, symbol, &symbol##_size }
// A new face needs a row here as well as its declaration above; without the row `face` can't find
// it.
const Face FACES[] = {
    FOLIVANE_ENTRY("LiberationSans-Regular.ttf", folivane_face_LiberationSans_Regular),
    FOLIVANE_ENTRY("LiberationSans-Bold.ttf", folivane_face_LiberationSans_Bold),
    FOLIVANE_ENTRY("LiberationSans-Italic.ttf", folivane_face_LiberationSans_Italic),
    FOLIVANE_ENTRY("LiberationSans-BoldItalic.ttf", folivane_face_LiberationSans_BoldItalic),
    FOLIVANE_ENTRY("LiberationSerif-Regular.ttf", folivane_face_LiberationSerif_Regular),
    FOLIVANE_ENTRY("LiberationSerif-Bold.ttf", folivane_face_LiberationSerif_Bold),
    FOLIVANE_ENTRY("LiberationSerif-Italic.ttf", folivane_face_LiberationSerif_Italic),
    FOLIVANE_ENTRY("LiberationSerif-BoldItalic.ttf", folivane_face_LiberationSerif_BoldItalic),
    FOLIVANE_ENTRY("LiberationMono-Regular.ttf", folivane_face_LiberationMono_Regular),
    FOLIVANE_ENTRY("LiberationMono-Bold.ttf", folivane_face_LiberationMono_Bold),
    FOLIVANE_ENTRY("LiberationMono-Italic.ttf", folivane_face_LiberationMono_Italic),
    FOLIVANE_ENTRY("LiberationMono-BoldItalic.ttf", folivane_face_LiberationMono_BoldItalic),
    FOLIVANE_ENTRY("NotoNaskhArabic-Regular.ttf", folivane_face_NotoNaskhArabic_Regular),
    FOLIVANE_ENTRY("NotoNaskhArabic-Bold.ttf", folivane_face_NotoNaskhArabic_Bold),
};
#undef FOLIVANE_ENTRY

}  // namespace

// Scans the few rows in order and compares whole names, case included. The size is read through
// its pointer only on a match, and the span points straight at the linked-in data, so nothing is
// copied or allocated.
std::optional<std::span<const std::uint8_t>> face(std::string_view file_name) {
    for (const Face& f : FACES) {
        if (f.file_name == file_name) return std::span<const std::uint8_t>(f.data, static_cast<std::size_t>(*f.size));
    }
    return std::nullopt;
}

}  // namespace pdf_substitute_fonts
