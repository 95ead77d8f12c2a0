// Type 0 composite fonts: codes of one to four bytes read through an
// encoding CMap, their CIDs mapped to glyphs of the descendant CID font's
// program (or of a substitute program when the file embeds none), with
// horizontal widths from W/DW or vertical metrics from W2/DW2.
//
// W and W2 are kept as ranges, never expanded per CID: a single group may
// cover all 2^32 CIDs.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_font/cmap.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/blob.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::font::cid {

// CID to glyph id: the identity, or the map of a CIDToGIDMap stream.
struct CidToGIdMap {
    bool identity = true;
    // Big-endian 16-bit glyph ids by CID (the index); CIDs past 65535 wrap.
    std::vector<std::uint16_t> cid_to_gid;
    // Glyph id to the last CID that maps to it.
    absl::flat_hash_map<std::uint16_t, std::uint16_t> gid_to_cid;

    static CidToGIdMap identity_map() { return CidToGIdMap{}; }
    // Two bytes per CID; a trailing odd byte is ignored.
    static CidToGIdMap from_stream_data(std::span<const std::uint8_t> data);
    std::optional<std::uint16_t> glyph_of(std::uint16_t cid) const {
        if (cid < cid_to_gid.size()) return cid_to_gid[cid];
        return std::nullopt;
    }
};

// Values by CID for runs of CIDs: every group of a W or W2 array is one run,
// later groups taking precedence where they overlap. Lookups are binary
// searches over disjoint runs.
template <class T>
class CidRuns {
public:
    // `values` of consecutive CIDs from `first`.
    void add_list(std::uint32_t first, std::vector<T> values);
    // One value for every CID from `first` to `last` (first <= last).
    void add_range(std::uint32_t first, std::uint32_t last, T value);
    // Lays the runs out in one sorted array once all are added: every glyph
    // of a CID font looks its width up, and a search of the array touches a
    // few cache lines where the tree walked a node per step.
    void seal();
    std::optional<T> get(std::uint32_t cid) const;
    bool empty() const { return runs_.empty() && sealed_.empty(); }
    std::size_t run_count() const { return runs_.size() + sealed_.size(); }
    void clear() {
        runs_.clear();
        sealed_.clear();
        dense_.clear();
        values_.clear();
    }

private:
    struct Run {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        // Value of CID c: values_[start + (c - first) × step], step 0 or 1.
        std::size_t start = 0;
        std::uint8_t step = 0;
    };
    void insert(Run run);
    // By first CID; disjoint. Runs live in the map while they are added and
    // in `sealed_` (same order) once sealed; never in both.
    std::map<std::uint32_t, Run> runs_;
    std::vector<Run> sealed_;
    // For many sealed runs over a short stretch of CIDs (the W arrays of
    // subset CJK fonts list each CID on its own), the value of every CID
    // from `dense_base_`: an index into values_ plus one, 0 for none.
    std::vector<std::uint32_t> dense_;
    std::uint32_t dense_base_ = 0;
    std::vector<T> values_;
};

// w1y, vx, vy: the vertical advance and the position vector of a CID.
using VerticalMetric = std::array<float, 3>;

// The answers of an encoding CMap a font has already looked up: the CID of a
// code at one code length, or at the first length that maps (length 0). A
// glyph asks for its CID several times (reading, advance, glyph, text), and
// each CMap lookup is several binary searches up a parent chain.
//
// A direct-mapped table of words that each hold a whole answer (the code's
// high bits, its length, whether it maps and the CID), so threads drawing
// with the same font read and fill it without a lock; a slot taken by
// another code is simply overwritten. The table is made on first use.
class CidMemo {
public:
    CidMemo() = default;
    // A copy starts empty: the answers belong to the encoding they came from.
    CidMemo(const CidMemo&) {}
    CidMemo& operator=(const CidMemo&) { return *this; }
    ~CidMemo();

    // Whether the answer for (code, length) is remembered; when it is, the
    // CID (or none when the code does not map) is put in `cid`.
    bool find(std::uint32_t code, std::uint8_t length, std::optional<std::uint32_t>& cid) const {
        const Table* table = table_.load(std::memory_order_acquire);
        if (!table) return false;
        const std::uint64_t word = table->slots[slot_of(code, length)].load(std::memory_order_relaxed);
        if ((word & KEY_MASK) != tag_of(code, length)) return false;
        if ((word & FOUND) != 0) {
            cid = static_cast<std::uint32_t>(word);
        } else {
            cid.reset();
        }
        return true;
    }
    void remember(std::uint32_t code, std::uint8_t length, std::optional<std::uint32_t> cid) const;

private:
    static constexpr unsigned INDEX_BITS = 10;
    static constexpr std::size_t SLOTS = std::size_t{1} << INDEX_BITS;
    // Slot word: bit 63 set when taken, bit 62 when the code maps, bits
    // 59-61 the length (0 for "the first length that maps"), bits 32-58 the
    // code's bits above the slot index, bits 0-31 the CID.
    static constexpr std::uint64_t TAKEN = std::uint64_t{1} << 63;
    static constexpr std::uint64_t FOUND = std::uint64_t{1} << 62;
    static constexpr std::uint64_t KEY_MASK = ~FOUND & ~std::uint64_t{0xFFFF'FFFF};
    // Spreads the lengths of one code over different slots.
    static constexpr std::uint32_t LENGTH_STRIDE = 341;
    static_assert(32 - INDEX_BITS <= 27, "the code's high bits must fit beside the CID");

    struct Table {
        std::array<std::atomic<std::uint64_t>, SLOTS> slots{};
    };
    static std::size_t slot_of(std::uint32_t code, std::uint8_t length) {
        return (code + static_cast<std::uint32_t>(length) * LENGTH_STRIDE) & (SLOTS - 1);
    }
    // With the slot, the tag names the code and length exactly: the code's
    // low bits are the slot less the length's stride.
    static std::uint64_t tag_of(std::uint32_t code, std::uint8_t length) {
        return TAKEN | (static_cast<std::uint64_t>(length & 7) << 59) |
               (static_cast<std::uint64_t>(code >> INDEX_BITS) << 32);
    }

    mutable std::atomic<Table*> table_{nullptr};
};

class Type0Font final : public FontKind {
public:
    // None without a usable encoding, without a descendant font, or when
    // neither the file nor the font resolver gives a program.
    static std::shared_ptr<const Type0Font> create(const pdf_syntax::object::Dict& dict,
                                                   const interpret::InterpreterSettings& settings,
                                                   const cache::Cache& cache);

    FontType font_type() const override { return FontType::Type0; }
    CodeRead read_code(std::span<const std::uint8_t> bytes, std::size_t position) const override;
    std::uint32_t map_code(std::uint32_t code) const override;
    geometry::Point origin_displacement(std::uint32_t code) const override;
    bool is_vertical() const override { return !horizontal_; }
    // (W width or DW, 0) for horizontal fonts; (0, W2 w1y or the second DW2
    // number) for vertical fonts.
    Advance code_advance(std::uint32_t code) const override;
    geometry::BezPath outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const override;
    std::optional<std::string> char_code_to_unicode(std::uint32_t code) const override;
    // The same of a code read with `length` bytes: where one value maps at
    // two lengths (lengths_matter), the CID of that length answers.
    std::uint32_t map_code_of_length(std::uint32_t code, std::uint32_t length) const override;
    Advance code_advance_of_length(std::uint32_t code, std::uint32_t length) const override;
    geometry::Point origin_displacement_of_length(std::uint32_t code, std::uint32_t length) const override;
    std::optional<std::string> char_code_to_unicode_of_length(std::uint32_t code, std::uint32_t length) const override;
    std::optional<std::string> postscript_name() const override { return base_font_; }
    std::optional<VerticalMetrics> font_metrics() const override;
    std::optional<outline::OutlineFontData> font_data() const override;

    // The code's CID at code lengths 1 to 4, the first that maps.
    std::optional<std::uint32_t> code_to_cid(std::uint32_t code) const;
    // The encoding's CID of a code of `length` bytes (1 to 4).
    std::optional<std::uint32_t> lookup_cid(std::uint32_t code, std::uint8_t length) const;
    // The length in bytes a code of this value is read with: the first
    // length that maps, as for code_to_cid; 0 when none does. A ToUnicode
    // map whose code spaces mix lengths needs it to tell <41> from <0041>.
    std::uint8_t code_length(std::uint32_t code) const;
    std::optional<float> width(std::uint32_t cid) const { return widths_.get(cid); }
    std::optional<VerticalMetric> vertical_metric(std::uint32_t cid) const { return vertical_.get(cid); }

    const CidToGIdMap& cid_to_gid_map() const { return cid_to_gid_; }
    cache::Key identity() const { return identity_; }
    const CidRuns<float>& widths() const { return widths_; }
    const CidRuns<VerticalMetric>& vertical_metrics() const { return vertical_; }
    const std::shared_ptr<const pdf_font::cmap::CMap>& to_unicode() const { return to_unicode_; }
    const std::shared_ptr<const pdf_font::cmap::CMap>& encoding() const { return encoding_; }
    // (vy, w1y).
    const std::array<float, 2>& dw2() const { return dw2_; }
    std::optional<std::uint32_t> flags() const { return flags_; }
    const std::optional<std::string>& base_font() const { return base_font_; }
    const blob::FontType& program() const { return *program_; }
    float dw() const { return dw_; }
    bool horizontal() const { return horizontal_; }
    bool is_substitute() const { return substitute_; }
    bool to_unicode_by_cid() const { return to_unicode_by_cid_; }
    bool standard_glyph_order() const { return standard_glyph_order_; }

protected:
    // The text of a code comes from the font's own tables alone.
    bool unicode_depends_on_code_only() const override { return true; }

private:
    Type0Font() = default;
    // The length to look a code up with in the ToUnicode map where the map
    // tells lengths apart: the length it was read with where that counts
    // (lengths_matter), else code_length; 0 (by value) for other maps.
    std::uint8_t to_unicode_length(std::uint32_t code, std::uint32_t length) const;
    // The CID of a code read with `length` bytes (0: not known).
    std::optional<std::uint32_t> cid_of(std::uint32_t code, std::uint32_t length) const;
    // The glyph of a character in the program, for substitutes.
    std::optional<std::uint32_t> glyph_for_char(char32_t c) const;

    CidToGIdMap cid_to_gid_;
    // A CID-keyed CFF program's charset read backwards once (CID to glyph):
    // the charset itself is searched from the start for every code.
    std::vector<std::uint16_t> cff_cid_glyphs_;
    bool cff_cid_table_ = false;
    cache::Key identity_ = 0;
    CidRuns<float> widths_;
    CidRuns<VerticalMetric> vertical_;
    std::shared_ptr<const pdf_font::cmap::CMap> to_unicode_;
    std::shared_ptr<const pdf_font::cmap::CMap> encoding_;
    std::array<float, 2> dw2_{880, -1000};
    std::optional<std::uint32_t> flags_;
    std::optional<std::string> base_font_;
    // Always set once the font is made.
    std::optional<blob::FontType> program_;
    // The cmap subtable that finds a substitute OpenType glyph by character.
    std::optional<std::size_t> unicode_subtable_;
    float dw_ = 1000;
    bool horizontal_ = true;
    bool substitute_ = false;
    bool to_unicode_by_cid_ = false;
    bool standard_glyph_order_ = false;
    // Whether the encoding CMap's collection is Adobe-Identity.
    bool identity_collection_ = false;
    // Whether the encoding maps exactly as the built-in Identity CMap does
    // (every two-byte code to the same CID, nothing else): its answers are
    // the code itself, with no lookup and no memo.
    bool identity_encoding_ = false;
    CidMemo cids_;
};

// Whether a TrueType face of this name numbers its first 258 glyphs in the
// standard Macintosh order: a few common system faces do.
bool face_uses_standard_glyph_order(std::string_view name);
// The face of a font name: subset prefix dropped, cut at the first ",",
// ASCII letters and digits only, lowercased.
std::string normalised_face_name(std::string_view name);

// W: the groups `c [w1 w2 …]` and `c_first c_last w`, read by the one
// reader of both arrays (`pdf_font::cid_metrics`); a range stays one run.
std::optional<CidRuns<float>> read_widths(const pdf_syntax::object::Array& w);
// W2: the groups `c [w1y vx vy …]` and `c_first c_last w1y vx vy`, by the
// same reader; a CID whose three numbers are not all numbers keeps /DW2.
std::optional<CidRuns<VerticalMetric>> read_vertical_metrics(const pdf_syntax::object::Array& w2);

// The name of the predefined CMap that maps a CJK collection's CIDs to
// Unicode ("Adobe-Japan1-UCS2" and its siblings); none for any other
// collection, which has no such map.
std::optional<std::string_view> ucs2_cmap_name(const pdf_font::cmap::CidFamily& family);

// The encoding CMap of a Type 0 font dictionary: Identity-H or Identity-V,
// another predefined CMap from the CMap resolver, or an embedded stream
// (its usecmap parent from the resolver).
std::shared_ptr<const pdf_font::cmap::CMap> read_encoding(const pdf_syntax::object::Dict& dict,
                                                          const interpret::InterpreterSettings& settings,
                                                          const cache::Cache& cache);

// The font a Type0 dictionary describes; none when it cannot be used.
std::optional<Font> load_type0(const pdf_syntax::object::Dict& dict, const interpret::InterpreterSettings& settings,
                               const cache::Cache& cache);

}  // namespace pdf_interpret::font::cid
