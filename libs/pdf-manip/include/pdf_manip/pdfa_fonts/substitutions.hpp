// Composite fonts that had no program and received a substitute: their text
// is aimed at the substitute's glyphs. Fonts on Unicode CMaps have their
// shown strings rewritten to the substitute's glyph ids and become Identity
// fonts; fonts on legacy CJK CMaps keep their codes and get a CIDToGIDMap
// that sends each CID in use to the substitute's glyph of its character.
//
// Both are planned before "font_embed" (they pick fonts by the missing
// program, which embedding supplies) and applied right after it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/font_sources.hpp"

namespace pdf_manip::pdfa_fonts {

// /Registry or /Ordering of a CIDFont's /CIDSystemInfo (direct or behind one
// reference), a name or string as text; none otherwise.
std::optional<std::string> cid_system_info_entry(const folivane_objkit::document::Document& document,
                                                 const folivane_objkit::object::Dictionary& cid_font,
                                                 std::string_view key);

// Where a substitute's glyphs are found: by character through its Unicode
// cmap subtables (TrueType, OpenType), or by glyph name through a bare CFF
// program's charset.
struct Ucs2Glyphs {
    std::variant<std::map<char32_t, std::uint16_t>, std::map<std::string, std::uint16_t, std::less<>>> by;

    // The glyph of a character, 0 when the substitute has none.
    std::uint16_t glyph(char32_t c) const;
};

// The Type0 fonts on Unicode CMaps (UCS-2, UTF-16) whose descendant has no
// program and a collection other than Identity, in id order.
std::vector<folivane_objkit::object::ObjectId> plan_ucs2_type0_substitutions(
    const folivane_objkit::document::Document& document);

// The step "ucs2_reencode": the planned fonts whose descendant now holds a
// substitute get their strings rewritten to glyph ids, and become Identity-H
// or -V fonts with widths and a ToUnicode from the old text.
struct reencode_substituted_ucs2_type0_fonts {
    struct Reencode {
        Ucs2Glyphs glyphs;
        // Glyph id to its advance in thousandths of text space.
        std::map<std::uint16_t, std::int64_t> widths;
        // Old character (a two-byte code, or, under a UTF-16 CMap, the whole
        // character of a surrogate pair) to its new two-byte code; 0 for none.
        std::map<char32_t, std::uint16_t> codes;
        folivane_objkit::object::ObjectId descendant;
        bool vertical = false;
        // The CMap reads surrogate pairs as one character.
        bool utf16 = false;
    };

    // The fonts re-encoded. `sources` (by descendant) gives the face whose
    // cmap finds the glyphs of a bare CID-keyed CFF substitute (PDF/A-1).
    static std::uint64_t run(folivane_objkit::document::Document& document,
                             const std::vector<folivane_objkit::object::ObjectId>& plan,
                             const std::map<folivane_objkit::object::ObjectId, FontSource>* sources = nullptr);
};

// Fonts on legacy CJK CMaps whose substitute is an OpenType program with
// CFF outlines (a CIDFontType0, which takes no CIDToGIDMap): each code goes
// through its CID and the collection's characters to the substitute's
// glyph, and the font becomes an Identity font as the Unicode-CMap fonts
// do. The fonts re-encoded.
std::uint64_t reencode_registry_fonts_to_identity(
    folivane_objkit::document::Document& document, const std::vector<folivane_objkit::object::ObjectId>& fonts,
    const std::map<folivane_objkit::object::ObjectId, FontSource>* sources = nullptr);

// One shown string rewritten through the record: two-byte codes (and, with
// `utf16`, surrogate pairs as one character) to glyph codes, an odd last
// byte kept. Whether any code changed.
bool reencode_ucs2_text_string(folivane_objkit::object::Bytes& shown, const Ucs2Glyphs& glyphs,
                               std::map<char32_t, std::uint16_t>& codes, bool utf16 = false);

// "Adobe-Japan1-UCS2" and its three siblings for a CIDFont of those
// collections; none for any other.
std::optional<std::string> descendant_registry_ucs2_cmap_name(const folivane_objkit::document::Document& document,
                                                              const folivane_objkit::object::Dictionary& cid_font);

// The Type0 fonts on legacy predefined CJK CMaps whose only-parented
// descendant has no program, in id order.
std::vector<folivane_objkit::object::ObjectId> plan_registry_cid_substitutions(
    const folivane_objkit::document::Document& document);

// The characters each Type0 font on a predefined CMap of an Adobe CJK
// collection shows on the pages (patterns and Type 3 glyph procedures
// included), in one walk: the codes themselves under a UCS-2 or UTF-16
// CMap, otherwise each code through its CID to the collection's character.
// No entry for other fonts, or when the CMap's code map is not bundled.
std::map<folivane_objkit::object::ObjectId, std::set<char32_t>> shown_collection_characters(
    folivane_objkit::document::Document& document, const std::set<folivane_objkit::object::ObjectId>& type0_fonts);

// What aiming could not do: a planned font that got a substitute but whose
// CMap the program cannot read, named with the reason.
struct RegistryAimReport {
    std::uint64_t aimed = 0;
    std::vector<std::pair<std::string, std::string>> failures;
};

// The step "registry_cid_aim": the planned fonts get a CIDToGIDMap from each
// CID in use to the substitute's glyph of its character, and widths from
// the substitute. With `identity_only` (PDF/A-1) a TrueType substitute's
// font is re-encoded to Identity as a CFF one's is, instead of aimed.
struct aim_substituted_registry_cid_fonts {
    struct Aim;
    static RegistryAimReport run(folivane_objkit::document::Document& document,
                                 const std::vector<folivane_objkit::object::ObjectId>& plan,
                                 const std::map<folivane_objkit::object::ObjectId, FontSource>* sources = nullptr,
                                 bool identity_only = false);
};

}  // namespace pdf_manip::pdfa_fonts
