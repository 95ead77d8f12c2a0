// Embedding an installed face (a TrueType or OpenType file) into a document
// as a composite font: Type 0 over /Identity-H, with a subset program that
// keeps every glyph at its original id. Codes are glyph ids, so text drawn
// in the font is two bytes per glyph, and a later edit that needs more glyphs
// can subset the face file again without re-encoding the text already there.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"

namespace pdf_manip::font_embed {

struct FontEmbedError {
    enum class Kind {
        // The file cannot be read, FreeType cannot open it, or it is not a
        // TrueType or OpenType face; `detail` says which (FreeType's text).
        FontUnusable,
        // The face has no glyph for some characters of the text; `detail`
        // holds those characters, each once, in text order.
        MissingGlyphs,
    };
    Kind kind = Kind::FontUnusable;
    std::string detail;

    // "font-unusable: {}", "missing-glyphs: {}"
    std::string message() const;
};

// A face opened through FreeType. Only sfnt files with TrueType (glyf) or
// CFF outlines are accepted: those are the programs a PDF can carry as
// /FontFile2 and /FontFile3 /OpenType.
class Face {
public:
    ~Face();
    Face(Face&&) noexcept;
    Face& operator=(Face&&) noexcept;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    const std::string& postscript_name() const;
    const std::string& family() const;
    // CFF outlines (an OpenType face) rather than TrueType ones.
    bool has_cff_outlines() const;
    // The OS/2 fsType bits; none when the face has no OS/2 table. The
    // licence rules that read them are embedding_refusal's.
    std::optional<unsigned> fs_type() const;
    // The glyph that draws a character (0: none).
    std::uint16_t glyph_for(char32_t c) const;
    // A glyph's advance in thousandths of the em.
    double advance(std::uint16_t glyph) const;
    std::span<const std::uint8_t> file_bytes() const;

    // The face as written, in font units (the PDF/A font steps' queries).
    std::uint16_t units_per_em() const;
    std::int16_t ascender() const;
    std::int16_t descender() const;
    // head's xMin, yMin, xMax, yMax.
    std::array<std::int32_t, 4> bounding_box() const;
    // OS/2 sCapHeight, when the table is there in version 2 or later.
    std::optional<std::int16_t> cap_height() const;
    std::uint32_t glyph_count() const;
    // The unscaled horizontal advance of a glyph; none past the glyph count.
    std::optional<std::uint32_t> advance_units(std::uint16_t glyph) const;

    struct NameRecord {
        std::uint16_t platform_id, encoding_id, language_id, name_id;
        std::string bytes;  // as stored (UTF-16BE for Unicode and Windows records)
    };
    std::vector<NameRecord> name_records() const;

    struct CmapSubtable {
        std::uint16_t platform_id, encoding_id;
        // The subtable's format; -1 when FreeType cannot tell.
        long format;
    };
    std::vector<CmapSubtable> cmap_subtables() const;
    // The glyph the subtable at `index` (of cmap_subtables) gives `code`;
    // 0 when none.
    std::uint16_t subtable_glyph(std::size_t index, std::uint32_t code) const;
    // The codes that subtable lists with a glyph other than 0, ascending.
    std::vector<std::uint32_t> subtable_codes(std::size_t index) const;

    // A glyph's name from post or from the CFF charset; none when the face
    // has no names.
    std::optional<std::string> glyph_name(std::uint16_t glyph) const;
    // The glyph of a name (0: none).
    std::uint16_t glyph_for_name(const std::string& name) const;
    // The bytes of a table by its tag; none when the face has no such table.
    std::optional<std::vector<std::uint8_t>> table(std::string_view tag) const;
    bool has_glyf_table() const;

    struct State;

private:
    friend std::expected<Face, FontEmbedError> open_face(std::vector<std::uint8_t> bytes, int index);
    friend struct FaceAccess;
    explicit Face(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Why a face's licence (its OS/2 fsType bits) stands against embedding it.
enum class EmbeddingRefusal : std::uint8_t { Restricted, BitmapOnly, NoSubsetting, NoLicenceInformation };

// What the fsType bits say: none when the face may be embedded and subset.
// A face without an OS/2 table carries no licence information.
std::optional<EmbeddingRefusal> embedding_refusal(std::optional<unsigned> fs_type);

std::expected<Face, FontEmbedError> open_face(std::vector<std::uint8_t> bytes, int index = 0);
// The file is read whole first; a file that is gone or unreadable answers
// FontUnusable with the file error.
std::expected<Face, FontEmbedError> open_face_file(const std::filesystem::path& path, int index = 0);

// The subset program of a face for a set of glyphs (glyph 0 always kept),
// every glyph at its original id; its 'head' box is the box of the glyphs
// kept, not the whole face's.
std::expected<std::vector<std::uint8_t>, FontEmbedError> subset_program(const Face& face,
                                                                        std::span<const std::uint16_t> glyphs);

struct EmbeddedText {
    // The new Type 0 font dictionary.
    folivane_objkit::object::ObjectId font;
    // "ABCDEF+PostScriptName", as the font and its descendant name it.
    std::string base_font;
    // The text's show-string bytes: each glyph id as two big-endian bytes.
    std::string codes;
    // One glyph per character of the text, and its advance in thousandths.
    std::vector<std::uint16_t> glyphs;
    std::vector<double> advances;
    // Sum of the advances in thousandths of the font size.
    double total_advance = 0;
};

// Embeds the glyphs of `text` (UTF-8) as a new font object of the document.
// Nothing is added when a character has no glyph.
std::expected<EmbeddedText, FontEmbedError> embed_text(folivane_objkit::document::Document& document, const Face& face,
                                                       std::string_view text);

// The glyphs a font made by embed_text carries: the codes its /W lists
// (codes are glyph ids). Empty for any other font.
std::vector<std::uint16_t> embedded_glyphs(const folivane_objkit::document::Document& document,
                                           folivane_objkit::object::ObjectId font);

// Makes a font made by embed_text from `face` draw `text` too: the face is
// subset again for the glyphs it had and the new ones, and the program,
// descriptor, descendant, ToUnicode and font dictionary are replaced under
// their own object ids, so every content already showing the font keeps
// working. Nothing changes when the font has the glyphs already, or when a
// character has none (MissingGlyphs). The answer describes `text` alone.
std::expected<EmbeddedText, FontEmbedError> extend_embedded(folivane_objkit::document::Document& document,
                                                            folivane_objkit::object::ObjectId font, const Face& face,
                                                            std::string_view text);

// Gives a font made by embed_text the /CIDSet PDF/A-1 asks of a CIDFont
// subset: a bitmap of the CIDs (here glyph ids) the program carries, glyph 0
// among them, most significant bit first. extend_embedded writes a new
// descriptor without it. False when the font is not one embed_text made.
bool add_cid_set(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId font);

// A ToUnicode CMap from codes of `code_bytes` bytes (1 or 2) to their text.
std::string to_unicode_cmap(const std::map<std::uint32_t, std::string>& entries, int code_bytes);

}  // namespace pdf_manip::font_embed
