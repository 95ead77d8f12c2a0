// Embedding one program into one font that has none: the program stored as
// a font-file stream, a FontDescriptor reused, copied or made for it, the
// font's /Subtype made to agree with the program, a /CIDToGIDMap for
// composite fonts, and metrics and widths taken from the program.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"
#include "pdf_manip/font_embed.hpp"
#include "pdf_manip/pdfa_fonts/font_sources.hpp"

namespace pdf_manip::pdfa {
struct PdfAConversion;
}

namespace pdf_manip::pdfa_fonts {

// One font without a valid program.
struct NonEmbeddedFont {
    // /BaseFont as text (invalid UTF-8 replaced), "FallbackFont{n}" without one.
    std::string base_font;
    // /Subtype as it was when the font was listed; empty without one.
    std::string subtype;
    // The font (for a composite font, the Type0 dictionary).
    folivane_objkit::object::ObjectId font_id;
    // The dictionary that carries the FontDescriptor: the font itself, or a
    // Type0 font's descendant CIDFont.
    folivane_objkit::object::ObjectId descriptor_owner_id;
    bool is_type0 = false;
};

struct EmbedSettings {
    // PDF/A-1 rests on PDF 1.4, which has no FontFile3 /OpenType: an
    // OpenType program with CFF outlines goes in as its bare CFF table.
    bool pdfa1 = false;
    // PDFA_REMETRIC_SUBSTITUTES: every built-in CFF program is refitted to
    // the widths the font declares, not only those standing in for a font
    // of another name.
    bool remetric_substitutes = false;
    // The conversion's .notdef width mirror, for the widths written from
    // the program just embedded.
    bool notdef_width_mirror = false;
};

// Embeds the program of `source` into the font. Fails with "failed to read
// font {}", "failed to extract face {} from TTC {}", "font {} does not
// permit embedding", "font {}: no program that PDF/A-1 can carry" or "font
// object not found"; everything else that does not fit is passed over.
std::expected<void, ManipError> embed_font_on_target(folivane_objkit::document::Document& document,
                                                     const NonEmbeddedFont& target, const FontSource& source,
                                                     const EmbedSettings& settings = {});

// Cutting one face out of a TrueType collection (C++ cannot give a function
// and the namespace of its record the same name).
namespace extract_ttc_face {

// One table record of the face's directory.
struct Rec {
    std::uint32_t tag = 0;
    std::uint32_t checksum = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// The index of the face whose full or PostScript name equals `base_font`
// (subset prefix dropped, ASCII case ignored); 0 without a match.
std::size_t choose_face(std::span<const std::uint8_t> collection, std::string_view base_font);

// The stand-alone sfnt of face `index`: offset table, directory with new
// offsets and the collection's checksums, tables 4-byte aligned. None when
// the header or directory is short or inconsistent, a table runs past the
// end, or the result would be larger than the collection.
std::optional<folivane_objkit::object::Bytes> extract(std::span<const std::uint8_t> collection, std::size_t index);

// The number of faces, and the full and PostScript names of face `index`
// (UTF-16 records decoded); empty when the header does not hold them.
std::size_t face_count(std::span<const std::uint8_t> collection);
std::vector<std::string> face_names(std::span<const std::uint8_t> collection, std::size_t index);

}  // namespace extract_ttc_face

// The replacement of a BaseFont that is no usable name: ASCII letters,
// digits and "+-._" kept, white space turned to "-", all else dropped;
// "FallbackFont{n}" when nothing is left.
std::string usable_font_name(std::string_view base_font, std::uint32_t object_number);

// Metrics and widths from an sfnt program the font has just received.
void update_metrics_from_font(folivane_objkit::document::Document& document, const NonEmbeddedFont& target,
                              std::span<const std::uint8_t> program);

// Metrics, widths and (for Symbol and ZapfDingbats) the encoding from a
// built-in bare CFF program stored in the stream `program_stream`.
void update_metrics_from_cff(folivane_objkit::document::Document& document, const NonEmbeddedFont& target,
                             const FontSource& source, folivane_objkit::object::ObjectId program_stream,
                             folivane_objkit::object::Bytes program, const EmbedSettings& settings);

// The glyph a code's whole ToUnicode text is drawn with: one character by
// the face's cmap; "ff", "fi", "fl", "ffi" and "ffl" by their precomposed
// ligature characters when the face has them; 0 for anything else.
std::uint16_t glyph_for_unicode_text(const font_embed::Face& face, std::u32string_view text);

// ---- the "font_embed" step ------------------------------------------------------

struct FontEmbedReport {
    // (font, reason) of each font that got no program, the reason with its
    // code where it has one.
    std::vector<std::pair<std::string, folivane_support::text::CodedText>> failures;
    std::uint64_t fonts_total = 0;
    std::uint64_t fonts_needing_embedding = 0;
    std::uint64_t fonts_embedded = 0;
    std::uint64_t system_font_fallbacks = 0;
    // (font, source) of each font that got a program, the source as
    // `FontSource::describe_coded` words it.
    std::vector<std::pair<std::string, folivane_support::text::CodedText>> embedded;
    // The source each composite font's descendant received, for the steps
    // that aim its text at the program's glyphs.
    std::map<folivane_objkit::object::ObjectId, FontSource> composite_sources;
};

// An installed CJK face for a preferred language ("ja", "zh-cn", "zh-tw",
// "ko"): a file and the face inside it; none when the machine has none.
struct CjkFace {
    std::string path;
    std::size_t face = 0;
};
using CjkFaceFinder = std::function<std::optional<CjkFace>(std::string_view language)>;

// The machine's CJK face: the files the renderer's CJK source knows, then
// fontconfig, the face of a collection chosen by language.
CjkFaceFinder system_cjk_face_finder();

struct FontEmbedOptions {
    EmbedSettings settings;
    // Empty: no CJK face is tried.
    CjkFaceFinder cjk;
};

// Every font without a usable program gets one; see the report for what
// could not. Type 3 fonts need none.
FontEmbedReport embed_fonts(folivane_objkit::document::Document& document, FontLookup& lookup,
                            const FontEmbedOptions& options);

// The step itself: embed_fonts with the conversion's level, settings, font
// lookup and CJK faces, then the ToUnicode completion and the widths of the
// new programs; its report becomes the conversion's font report.
void run_font_embed_step(pdfa::PdfAConversion& conversion);

// Every font gets a FontDescriptor object of its own: fonts that shared one
// get copies (which still share its program streams).
void isolate_font_descriptors(folivane_objkit::document::Document& document);

// Simple fonts' and CIDFonts' /Subtype made to agree with the programs
// their descriptors hold; non-symbolic TrueType fonts get a usable /Encoding.
void sync_subtypes_from_fontfile(folivane_objkit::document::Document& document);

// "CIDFontType2" for a FontFile2, "CIDFontType0" for a FontFile3 that holds
// a CFF program (bare or in OpenType), else none.
std::optional<std::string> expected_cidfont_subtype_from_fd_dict(const folivane_objkit::document::Document& document,
                                                                 const folivane_objkit::object::Dictionary& descriptor);

// Descriptor id to its expected CIDFont subtype (none included), so that
// each descriptor's program is decoded once per pass.
using CidDescriptorCache = std::map<folivane_objkit::object::ObjectId, std::optional<std::string>>;

// The same for a descriptor given by id, answered from the cache once asked.
std::optional<std::string> expected_cidfont_subtype_from_fd(const folivane_objkit::document::Document& document,
                                                            folivane_objkit::object::ObjectId descriptor,
                                                            CidDescriptorCache& cache);

// What the final compliance pass does with a simple font's /Encoding.
struct ResolvedEncoding {
    struct Remove {};
    struct Set {
        std::string name;
    };
    struct Keep {};
    std::variant<Remove, Set, Keep> action = Keep{};
};

// One simple font with an embedded program: its encoding decision, a new
// /Subtype where the program needs one, and the /Widths entries to correct.
struct FontCorrectionPlan {
    folivane_objkit::object::ObjectId font;
    ResolvedEncoding encoding;
    std::optional<std::string> subtype;
    std::vector<std::pair<std::size_t, std::int32_t>> widths;
};

// The width corrections of a plan: the program compared with /Widths by the
// routine of its kind; empty where the font has no /FirstChar, /Widths or
// readable program, or is a Symbol-named symbolic CFF font.
std::vector<std::pair<std::size_t, std::int32_t>> compute_plan_widths(
    const folivane_objkit::document::Document& document, const folivane_objkit::object::Dictionary& font,
    const folivane_objkit::object::Dictionary& descriptor, folivane_objkit::object::ObjectId descriptor_id,
    const ResolvedEncoding& encoding, bool notdef_width_mirror = false);

// Every simple font with an embedded program gets its encoding, subtype and
// widths corrected against the program; returns the fonts changed.
std::uint64_t enforce_pdfa_font_compliance(folivane_objkit::document::Document& document,
                                           bool notdef_width_mirror = false);

}  // namespace pdf_manip::pdfa_fonts
