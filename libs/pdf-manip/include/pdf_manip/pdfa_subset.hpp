// Subsetting the embedded font programs of a converted document: which codes
// the document can show, which glyphs each program's fonts can reach, and the
// subsetters that empty every other glyph without renumbering any.
//
// Everything here errs towards keeping. Codes are not attributed to fonts
// (any code any font shows counts for every font, and every adjacent byte
// pair of a shown string counts as a two-byte code), and when the document
// cannot be read exactly the usage is unknown rather than partial: simple
// fonts then keep every glyph their 256 codes reach and composite fonts stay
// whole. Glyph ids never change, so widths, /CIDToGIDMap and encodings stay
// right as they are.
//
// Reasons are fixed texts: they reach the conversion report's skip list.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_manip/cmap_codes.hpp"

namespace cff_parser::cff {
class Table;
}

namespace pdf_manip::pdfa_fonts {
class WidthFace;
}

namespace pdf_manip::pdfa_subset {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

// One flag per glyph id: the same set, in the same order, on every run.
using GlyphSet = std::vector<bool>;
inline constexpr std::size_t GLYPH_ID_COUNT = 65'536;
GlyphSet empty_glyph_set();

// ---- document text codes ---------------------------------------------------

// The codes the whole document shows.
struct TextCodes {
    std::bitset<256> one_byte;
    // Every adjacent byte pair of every shown string, read big-endian.
    std::vector<bool> two_byte = std::vector<bool>(GLYPH_ID_COUNT, false);
    std::set<std::string> strings;

    // Adds one shown string: its bytes, its adjacent pairs (overlapping:
    // 41 42 43 adds 0x4142 and 0x4243) and the string itself.
    void insert(std::span<const std::uint8_t> shown);
};

// The nesting below a page's /Contents, an /AP or a /CharProcs value that
// the walk follows; deeper is taken for a hostile file.
inline constexpr int MAX_WALK_DEPTH = 64;

// The codes of every content stream of the document (pages, forms, tiling
// patterns, streams with resources, annotation appearances, Type 3 glyph
// procedures), each decoded strictly; none (usage unknown) when any walk or
// any stream cannot be read exactly.
std::optional<TextCodes> document_text_codes(const Document& document);

namespace document_text_codes_detail {
// One value under /Contents, /AP or /CharProcs: references are followed once
// (`followed`), streams reached through one are recorded as content streams.
// False for a dangling reference, a scalar, a direct stream or a depth above
// MAX_WALK_DEPTH.
bool walk(const Document& document, const Object& value, std::set<ObjectId>& followed,
          std::set<ObjectId>& content_streams, int depth);
}  // namespace document_text_codes_detail

// How the Type 0 parents of one CIDFont select its CIDs.
struct CompositeReach {
    // Every parent's /Encoding is Identity-H or Identity-V: codes are CIDs.
    struct Identity {};
    // One map per parent that is not Identity, in parent order; `identity`
    // is set when at least one parent is.
    struct Maps {
        std::vector<cmap_codes::CodeCidMap> maps;
        bool identity = false;
    };
    // Some parent's CMap could not be read, but the CIDFont has a
    // /CIDToGIDMap stream.
    struct Unresolved {};

    std::variant<Identity, Maps, Unresolved> kind;
};

// Named CMaps read once per run; none remembers a name that failed.
using CMapCache = std::map<std::string, std::optional<cmap_codes::CodeCidMap>>;

// The Type 0 fonts (objects of the document, ascending) whose one-element
// /DescendantFonts refers to the CIDFont; none without a parent or when a
// parent lists more than one descendant.
std::optional<std::vector<ObjectId>> composite_parents(const Document& document, ObjectId cid_font);
std::optional<CompositeReach> composite_reach(const Document& document, ObjectId cid_font, CMapCache& cache);

// A CID set, or the reason the CIDs cannot be known.
using CidsOrReason = std::variant<cmap_codes::CidSet, std::string_view>;
// The CIDs the document's codes select through the reach.
CidsOrReason composite_cids(const CompositeReach& reach, const TextCodes& codes);
// The CIDs form text may select: the parents' whole CMap repertoire.
CidsOrReason form_repertoire_cids(const CompositeReach& reach);

// A /CIDToGIDMap reading: Identity, invalid (a reason) or the map's bytes.
struct CidToGidIdentity {};
struct CidToGidInvalid {
    std::string_view reason;
};
using CidToGidMap = std::variant<CidToGidIdentity, CidToGidInvalid, folivane_objkit::object::Bytes>;
CidToGidMap cid_to_gid_map(const Document& document, const Dictionary& cid_font);

// The /Subtype name, or none when absent or not a name.
std::optional<std::string> name(const Dictionary& dict);
// What a reference leads to (a direct value as it is); null when it cannot
// be resolved.
const Object* resolved(const Document& document, const Object& value);

// ---- glyphs kept for each font ---------------------------------------------

// One font using a program: its dictionary and its descriptor.
struct ProgramUser {
    ObjectId font;
    ObjectId descriptor;
};

// What the kept-glyph rules need besides the program: the document's usage
// (null when unknown), the composite reaches by CIDFont id, and whether the
// document's usage applies to this program (off for form programs).
struct KeptContext {
    const Document& document;
    const TextCodes* usage = nullptr;
    const std::map<ObjectId, CompositeReach>* reaches = nullptr;
    bool document_usage = false;
};

// The kept set, or the reason the program is left whole. `dropped` counts
// glyph ids the lookups gave at or above the glyph count: they cannot be
// drawn, so they are left out instead of refusing the program.
struct KeptGlyphs {
    GlyphSet glyphs;
    std::uint32_t dropped = 0;
};
using KeptOrReason = std::variant<KeptGlyphs, std::string_view>;

// The glyphs of a TrueType program (`face` over it, `glyph_count` glyphs)
// that its users reach; glyph 0 always.
KeptOrReason truetype_kept_glyphs(const KeptContext& context, const pdfa_fonts::WidthFace& face,
                                  std::uint16_t glyph_count, std::span<const ProgramUser> users);
// The glyphs of a bare CFF program that its users reach; glyph 0 always.
KeptOrReason cff_kept_glyphs(const KeptContext& context, const cff_parser::cff::Table& program,
                             std::span<const ProgramUser> users);

// ---- the TrueType subsetter ------------------------------------------------

// The program with every glyph outside the kept set (closed over composite
// glyphs, glyph 0 added) emptied, glyph ids and numGlyphs unchanged; glyf,
// loca, hdmx and post rebuilt, twelve layout and auxiliary tables dropped,
// every other table copied, checksums recomputed. A reason when the program
// cannot or may not be subset, or when nothing would shrink.
std::variant<folivane_objkit::object::Bytes, std::string_view> retain_glyphs(std::span<const std::uint8_t> program,
                                                                             const GlyphSet& kept);
// A version 2.0 post table naming only the glyphs of `closure`, its custom
// names compacted; none when the table cannot be read (it then stays).
std::optional<folivane_objkit::object::Bytes> compact_post_names(std::span<const std::uint8_t> post,
                                                                 const GlyphSet& closure);

// ---- the subset_fonts step -------------------------------------------------

// What the step did: the programs it left whole with their reasons (in the
// order recorded), how many it replaced and the stored bytes that saved,
// and how many programs the form's default resources use.
struct SubsetReport {
    std::vector<std::pair<ObjectId, std::string>> skipped;
    std::uint64_t programs_subsetted = 0;
    std::uint64_t bytes_saved = 0;
    std::uint64_t form_programs = 0;
    // Programs subset although some lookup named glyph ids they lack (left
    // out of the kept set), with how many.
    std::vector<std::pair<ObjectId, std::uint32_t>> out_of_range_glyphs;
};

// A reason of `SubsetReport::skipped` as a coded text, by which the
// interface words it: the reasons met on real files have a code ("no net
// storage saving"); any other is its English alone.
folivane_support::text::CodedText subset_reason(std::string_view reason);

// The conversion step "subset_fonts": every eligible embedded TrueType and
// bare CFF program is subset in place and its fonts renamed with a tag of
// the new program's digest. Never fails.
SubsetReport subset_fonts(Document& document);

// The programs fonts of the AcroForm's default resources use; none when
// any of the objects on the way cannot be resolved (the usage is then
// unknown).
std::optional<std::set<ObjectId>> form_regenerable_programs(const Document& document, const Dictionary& acroform);

namespace subset_fonts_detail {
// Puts in `blocked` the programs of fonts and descriptors written inside
// `value` (not `value` itself when `own_object`), to MAX_WALK_DEPTH levels;
// every reference deeper than that is blocked too.
void direct_users(const Document& document, const Object& value, bool own_object, std::set<ObjectId>& blocked);
// The subset tag of a program: six letters from its SHA-256 digest.
std::string subset_tag(std::span<const std::uint8_t> program);
// `name` with `tag`: an existing six-letter prefix replaced.
std::string tagged_name(std::string_view tag, std::string_view name);
}  // namespace subset_fonts_detail

}  // namespace pdf_manip::pdfa_subset
