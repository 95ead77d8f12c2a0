/*
 * Opens TrueType and OpenType faces and embeds the glyphs of a text into a PDF as a composite
 * font. FreeType answers questions about the face, HarfBuzz cuts the subset, and two passes over
 * the bytes then shrink CFF charstrings and correct the box and the checksums. Codes in the text
 * equal the face's glyph ids throughout; this is what lets extend_embedded rebuild a font with
 * more glyphs under the same object ids while text written earlier stays valid. Reading a font
 * back relies on the dictionary layout that embed_text writes.
 */
#include "pdf_manip/font_embed.hpp"

#include <fmt/format.h>
#include <ft2build.h>
#include <hb-subset.h>
#include <hb.h>

#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_GLYPH_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>

#include "folivane_support/on_demand_library.hpp"
#include "folivane_support/text.hpp"

namespace pdf_manip::font_embed {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;

namespace {

// FreeType's own text for an error code (the library is built without its
// error-string table on some systems, so the table is compiled in here).
std::string freetype_error_text(FT_Error error) {
#undef FTERRORS_H_
// These macros shape what the FreeType error header expands to: each error becomes a pair of code
// and text, and the list becomes a braced initialiser. The include guard is undefined so that the
// header can be read once more.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
// The closing entry has a null text, which the lookup tests for, so code 0 never matches it.
#define FT_ERROR_END_LIST \
    { 0, nullptr }        \
    }                     \
    ;
    struct Entry {
        int code;
        const char* text;
    };
    static const Entry entries[] =
#include FT_ERRORS_H
        for (const Entry& e : entries) if (e.text && e.code == error) return e.text;
    // A code that the table does not know is still reported by number.
    return fmt::format("FreeType error {}", error);
}

FontEmbedError unusable(std::string detail) { return {FontEmbedError::Kind::FontUnusable, std::move(detail)}; }

// HarfBuzz's subsetter, opened when a face is first subset: linked, it and
// what it brings (GLib, graphite2, PCRE2, a second FreeType) would be loaded
// and relocated at the start of every run, though only embedding a font
// uses it.
struct HarfBuzz {
    // Each pointer takes its type from the header's own declaration, so calls through it are
    // checked like direct calls. The name given to bind in harfbuzz() must be that of the same
    // function, which the compiler cannot check.
    decltype(&::hb_blob_create_or_fail) blob_create_or_fail;
    decltype(&::hb_blob_destroy) blob_destroy;
    decltype(&::hb_blob_get_data) blob_get_data;
    decltype(&::hb_face_create) face_create;
    decltype(&::hb_face_destroy) face_destroy;
    decltype(&::hb_face_reference_blob) face_reference_blob;
    decltype(&::hb_set_add) set_add;
    decltype(&::hb_subset_input_create_or_fail) subset_input_create_or_fail;
    decltype(&::hb_subset_input_destroy) subset_input_destroy;
    decltype(&::hb_subset_input_glyph_set) subset_input_glyph_set;
    decltype(&::hb_subset_input_set) subset_input_set;
    decltype(&::hb_subset_input_set_flags) subset_input_set_flags;
    decltype(&::hb_subset_or_fail) subset_or_fail;
    decltype(&::hb_tag_from_string) tag_from_string;
};

// The library is opened once, on first use, and the outcome is kept, failure included: later calls
// get the same error without another attempt.
const std::expected<HarfBuzz, std::string>& harfbuzz() {
    static const auto loaded = []() -> std::expected<HarfBuzz, std::string> {
        auto lib = folivane_support::OnDemandLibrary::open(FOLIVANE_HB_SUBSET_SONAME);
        if (!lib) return std::unexpected(fmt::format("the subsetter is unavailable: {}", lib.error()));
        HarfBuzz hb{};
        lib->bind(hb.blob_create_or_fail, "hb_blob_create_or_fail");
        lib->bind(hb.blob_destroy, "hb_blob_destroy");
        lib->bind(hb.blob_get_data, "hb_blob_get_data");
        lib->bind(hb.face_create, "hb_face_create");
        lib->bind(hb.face_destroy, "hb_face_destroy");
        lib->bind(hb.face_reference_blob, "hb_face_reference_blob");
        lib->bind(hb.set_add, "hb_set_add");
        lib->bind(hb.subset_input_create_or_fail, "hb_subset_input_create_or_fail");
        lib->bind(hb.subset_input_destroy, "hb_subset_input_destroy");
        lib->bind(hb.subset_input_glyph_set, "hb_subset_input_glyph_set");
        lib->bind(hb.subset_input_set, "hb_subset_input_set");
        lib->bind(hb.subset_input_set_flags, "hb_subset_input_set_flags");
        lib->bind(hb.subset_or_fail, "hb_subset_or_fail");
        lib->bind(hb.tag_from_string, "hb_tag_from_string");
        // The bindings above are not checked one by one; a symbol that was not found shows up here
        // and refuses the whole table, so no caller meets a null pointer.
        if (auto found = lib->status(); !found)
            return std::unexpected(fmt::format("the subsetter is unavailable: {}", found.error()));
        return hb;
    }();
    return loaded;
}

// Font units to thousandths of the em, the scale of PDF font dictionaries: 1434 units at 2048 per
// em is 700.2, given as 700. The em size must not be zero, which open_face makes sure of.
std::int64_t to_thousandths(double units, double per_em) { return std::lround(units * 1000.0 / per_em); }

}  // namespace

std::string FontEmbedError::message() const {
    return fmt::format("{}: {}", kind == Kind::FontUnusable ? "font-unusable" : "missing-glyphs", detail);
}

// FreeType reads a memory face from the caller's buffer without copying it, so the bytes have to
// live as long as the face and must not be resized. Keeping all of this behind one pointer lets a
// Face be moved without moving the buffer's owner.
struct Face::State {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<std::uint8_t> bytes;
    int index = 0;
    std::string postscript_name;
    std::string family;
    bool cff = false;
    std::optional<unsigned> fs_type;

    // The face goes before the library that made it; the bytes are released after both, when the
    // members are destroyed. Null checks cover a state that was only partly opened.
    ~State() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// What the subsetter and the font dictionaries read of a face beside its
// public queries.
struct FaceAccess {
    static int index(const Face& face) { return face.state_->index; }
    static FT_Face ft(const Face& face) { return face.state_->face; }
};

Face::Face(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The destructor and the moves are defined here because the unique_ptr can delete State only where
// its type is complete.
Face::~Face() = default;
Face::Face(Face&&) noexcept = default;
Face& Face::operator=(Face&&) noexcept = default;

const std::string& Face::postscript_name() const { return state_->postscript_name; }
const std::string& Face::family() const { return state_->family; }
bool Face::has_cff_outlines() const { return state_->cff; }
std::optional<unsigned> Face::fs_type() const { return state_->fs_type; }
std::span<const std::uint8_t> Face::file_bytes() const { return state_->bytes; }

// Glyph 0 means that the face has no glyph for the character. An id above 0xFFFF is reported the
// same way, as text codes have two bytes.
std::uint16_t Face::glyph_for(char32_t c) const {
    const FT_UInt gid = FT_Get_Char_Index(state_->face, static_cast<FT_ULong>(c));
    return gid <= 0xFFFF ? static_cast<std::uint16_t>(gid) : 0;
}

// The unscaled width in thousandths of the em, rounded to a whole number: 1139 units at 2048 per
// em gives 556. A glyph whose width cannot be read gives 0.
double Face::advance(std::uint16_t glyph) const {
    FT_Fixed units = 0;
    if (FT_Get_Advance(state_->face, glyph, FT_LOAD_NO_SCALE, &units) != 0) return 0;
    const double per_em = state_->face->units_per_EM ? state_->face->units_per_EM : 1000;
    return std::round(static_cast<double>(units) * 1000.0 / per_em);
}

std::uint16_t Face::units_per_em() const { return state_->face->units_per_EM; }
std::int16_t Face::ascender() const { return state_->face->ascender; }
std::int16_t Face::descender() const { return state_->face->descender; }
std::array<std::int32_t, 4> Face::bounding_box() const {
    const FT_BBox& b = state_->face->bbox;
    return {static_cast<std::int32_t>(b.xMin), static_cast<std::int32_t>(b.yMin), static_cast<std::int32_t>(b.xMax),
            static_cast<std::int32_t>(b.yMax)};
}

std::optional<std::int16_t> Face::cap_height() const {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(state_->face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF, and the capital height exists from
    // version 2 on; reading it from an older table would give no real value.
    if (!os2 || os2->version == 0xFFFF || os2->version < 2) return std::nullopt;
    return os2->sCapHeight;
}

std::uint32_t Face::glyph_count() const { return static_cast<std::uint32_t>(state_->face->num_glyphs); }

// Unlike advance, this keeps font units and tells a failure, or a glyph id out of range, apart
// from a width of zero.
std::optional<std::uint32_t> Face::advance_units(std::uint16_t glyph) const {
    if (glyph >= state_->face->num_glyphs) return std::nullopt;
    FT_Fixed units = 0;
    if (FT_Get_Advance(state_->face, glyph, FT_LOAD_NO_SCALE, &units) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(units);
}

std::vector<Face::NameRecord> Face::name_records() const {
    std::vector<NameRecord> out;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(state_->face);
    for (FT_UInt i = 0; i < count; ++i) {
        // The string is not terminated and is in the record's own encoding, so it is copied by
        // length and left undecoded; the platform and encoding ids beside it say how to read it. A
        // record that cannot be read is left out.
        FT_SfntName n{};
        if (FT_Get_Sfnt_Name(state_->face, i, &n) != 0) continue;
        out.push_back({n.platform_id, n.encoding_id, n.language_id, n.name_id,
                       std::string(reinterpret_cast<const char*>(n.string), n.string_len)});
    }
    return out;
}

// The position in this list is the index that subtable_glyph and subtable_codes take.
std::vector<Face::CmapSubtable> Face::cmap_subtables() const {
    std::vector<CmapSubtable> out;
    for (FT_Int i = 0; i < state_->face->num_charmaps; ++i) {
        FT_CharMap m = state_->face->charmaps[i];
        out.push_back({m->platform_id, m->encoding_id, FT_Get_CMap_Format(m)});
    }
    return out;
}

namespace {

// FreeType answers through the face's selected charmap; the selection is
// put back so that glyph_for keeps reading the face's Unicode map.
template <class Fn>
auto with_charmap(FT_Face face, std::size_t index, Fn fn) {
    FT_CharMap saved = face->charmap;
    const bool ok =
        index < static_cast<std::size_t>(face->num_charmaps) && FT_Set_Charmap(face, face->charmaps[index]) == 0;
    // The function runs even when the charmap could not be selected and learns of it through its
    // argument, so each caller gives its own empty answer. The result is held until the old
    // charmap is back.
    auto result = fn(ok);
    if (saved) FT_Set_Charmap(face, saved);
    return result;
}

}  // namespace

std::uint16_t Face::subtable_glyph(std::size_t index, std::uint32_t code) const {
    return with_charmap(state_->face, index, [&](bool ok) -> std::uint16_t {
        if (!ok) return 0;
        const FT_UInt g = FT_Get_Char_Index(state_->face, code);
        return g <= 0xFFFF ? static_cast<std::uint16_t>(g) : 0;
    });
}

std::vector<std::uint32_t> Face::subtable_codes(std::size_t index) const {
    return with_charmap(state_->face, index, [&](bool ok) {
        std::vector<std::uint32_t> codes;
        if (!ok) return codes;
        // FreeType sets the glyph to 0 when there are no more codes, which ends the loop and also
        // covers an empty subtable.
        FT_UInt g = 0;
        // A code is listed once; FreeType walks in ascending order, and a
        // damaged table cannot make it list more than the 2^32 codes there are.
        for (FT_ULong c = FT_Get_First_Char(state_->face, &g); g != 0; c = FT_Get_Next_Char(state_->face, c, &g)) {
            if (!codes.empty() && c <= codes.back()) break;
            codes.push_back(static_cast<std::uint32_t>(c));
        }
        return codes;
    });
}

std::optional<std::string> Face::glyph_name(std::uint16_t glyph) const {
    // Both conditions give none: a face that carries no glyph names, and an id past the last
    // glyph.
    if (!FT_HAS_GLYPH_NAMES(state_->face) || glyph >= state_->face->num_glyphs) return std::nullopt;
    char buf[256] = {};
    if (FT_Get_Glyph_Name(state_->face, glyph, buf, sizeof buf) != 0) return std::nullopt;
    return std::string(buf);
}

// Here 0 covers an unknown name, a face without names, and an id that does not fit in 16 bits.
std::uint16_t Face::glyph_for_name(const std::string& name) const {
    if (!FT_HAS_GLYPH_NAMES(state_->face)) return 0;
    const FT_UInt g = FT_Get_Name_Index(state_->face, name.c_str());
    return g <= 0xFFFF ? static_cast<std::uint16_t>(g) : 0;
}

std::optional<std::vector<std::uint8_t>> Face::table(std::string_view tag) const {
    if (tag.size() != 4) return std::nullopt;
    const FT_ULong t = FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]);
    FT_ULong length = 0;
    // Asked twice: without a buffer FreeType only reports the length, and the second call fills a
    // buffer of that size. A table that exists but is empty gives an empty vector, not none.
    if (FT_Load_Sfnt_Table(state_->face, t, 0, nullptr, &length) != 0) return std::nullopt;
    // FreeType checked the length against the stream; the table is no longer than the file.
    std::vector<std::uint8_t> out(length);
    if (length && FT_Load_Sfnt_Table(state_->face, t, 0, out.data(), &length) != 0) return std::nullopt;
    return out;
}

bool Face::has_glyf_table() const {
    FT_ULong length = 0;
    // With no buffer and a length of 0 nothing is read; success alone says that the table exists.
    return FT_Load_Sfnt_Table(state_->face, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &length) == 0;
}

std::expected<Face, FontEmbedError> open_face(std::vector<std::uint8_t> bytes, int index) {
    auto state = std::make_unique<Face::State>();
    // The bytes move into the state before the face is made, because the face keeps pointing at
    // them. From here on an early return destroys the state, which closes whatever was opened so
    // far.
    state->bytes = std::move(bytes);
    state->index = index;
    if (FT_Error e = FT_Init_FreeType(&state->library); e != 0)
        return std::unexpected(unusable(freetype_error_text(e)));
    if (FT_Error e = FT_New_Memory_Face(state->library, state->bytes.data(), static_cast<FT_Long>(state->bytes.size()),
                                        index, &state->face);
        e != 0)
        return std::unexpected(unusable(freetype_error_text(e)));
    FT_Face face = state->face;
    const char* format = FT_Get_Font_Format(face);
    const std::string_view format_name = format ? format : "";
    // Both the container and the outline format are tested: a bare Type 1 or CFF file may draw
    // well in FreeType, but the subsetting and the table reads here need an sfnt.
    if (!FT_IS_SFNT(face) || (format_name != "TrueType" && format_name != "CFF"))
        return std::unexpected(unusable(
            fmt::format("not a TrueType or OpenType face ({})", format_name.empty() ? "unknown" : format_name)));
    // The em size is the divisor of each width and metric written later, so a zero is refused
    // here.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
        return std::unexpected(unusable("the face has no scalable outlines"));
    state->cff = format_name == "CFF";
    const char* ps = FT_Get_Postscript_Name(face);
    state->family = face->family_name ? face->family_name : "";
    // The PostScript name is preferred, then the family name, then "Font" if the filter below
    // leaves nothing. "My Font (Bold)" comes out as "MyFontBold".
    std::string name = ps && *ps ? ps : state->family;
    // A name becomes a PDF name: keep the printable characters without
    // delimiters, as PostScript names are.
    std::erase_if(name, [](char c) {
        return c <= ' ' || c > '~' || std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos;
    });
    state->postscript_name = name.empty() ? "Font" : name;
    // Without an OS/2 table fs_type stays empty, which embedding_refusal reports as
    // NoLicenceInformation and does not take for permission.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF)
        state->fs_type = os2->fsType;
    return Face(std::move(state));
}

std::optional<EmbeddingRefusal> embedding_refusal(std::optional<unsigned> fs_type) {
    if (!fs_type) return EmbeddingRefusal::NoLicenceInformation;
    const unsigned bits = *fs_type;
    // Bit 1: restricted-licence embedding (nothing may be embedded, unless
    // a less restrictive bit is also set, as the OpenType rules say).
    const bool permissive = (bits & 0x000C) != 0;
    // A value of 0x0002 is refused as Restricted, while 0x0006 passes this test because a less
    // strict bit is set beside it.
    if ((bits & 0x0002) && !permissive) return EmbeddingRefusal::Restricted;
    // The tests run in order and the first hit is reported: 0x0300 has both remaining bits and
    // gives BitmapOnly, 0x0104 gives NoSubsetting, and 0 gives no refusal.
    if (bits & 0x0200) return EmbeddingRefusal::BitmapOnly;
    if (bits & 0x0100) return EmbeddingRefusal::NoSubsetting;
    return std::nullopt;
}

// The size is asked for with an error code, so a missing file becomes a FontEmbedError and not an
// exception.
std::expected<Face, FontEmbedError> open_face_file(const std::filesystem::path& path, int index) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(unusable(fmt::format("{}: {}", path.string(), ec.message())));
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(unusable(fmt::format("{}: cannot be opened", path.string())));
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // Fewer bytes than the size reported before, as when the file shrank in between, is an error;
    // a face with a zero-filled tail never reaches FreeType.
    if (static_cast<std::uintmax_t>(in.gcount()) != size)
        return std::unexpected(unusable(fmt::format("{}: cannot be read whole", path.string())));
    return open_face(std::move(bytes), index);
}

namespace {

// A retained-id subset of a large CFF face still lists every glyph id below
// the highest one kept: each unused glyph as a one-byte charstring, which
// makes the CharStrings offsets climb by one per glyph, and those offsets
// barely compress (a CJK face: about 115 KB for four characters). Here the
// unused glyphs become empty entries at one offset, and the bytes they held
// go, as endchar operators, to the last entry, after whatever it draws, so
// no other offset of the program moves. Empty charstrings are never shown:
// no code of the text names them. Any structure that does not read as
// expected leaves the program as it was.
struct Reader {
    std::span<const std::uint8_t> bytes;
    // Written with a subtraction after the first test, because at + n could wrap around for large
    // values read from a font.
    bool ok(std::size_t at, std::size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    // Big-endian, one to four bytes; none when the width is out of that range or the bytes run
    // past the end.
    std::optional<std::uint32_t> be(std::size_t at, std::size_t n) const {
        if (n == 0 || n > 4 || !ok(at, n)) return std::nullopt;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v << 8 | bytes[at + i];
        return v;
    }
};

// The place of one CFF INDEX: a two-byte count, one byte for the offset width, count + 1 offsets,
// then the objects. All positions are relative to the start of the CFF table.
struct IndexAt {
    std::size_t start = 0;  // where the count is
    std::uint32_t count = 0;
    unsigned off_size = 0;
    std::size_t offsets = 0;  // the first offset
    std::size_t data = 0;     // the byte before the first object (offsets count from 1)
    std::size_t end = 0;
};

std::optional<IndexAt> read_index(const Reader& r, std::size_t at) {
    IndexAt index{at};
    const auto count = r.be(at, 2);
    if (!count) return std::nullopt;
    index.count = *count;
    // An empty INDEX is the count alone, with no offset width and no offsets, so the other fields
    // stay zero.
    if (index.count == 0) {
        index.end = at + 2;
        return index;
    }
    const auto off_size = r.be(at + 2, 1);
    if (!off_size || *off_size < 1 || *off_size > 4) return std::nullopt;
    index.off_size = *off_size;
    index.offsets = at + 3;
    // For an INDEX at 100 with three objects and one-byte offsets, the offsets lie at 103 to 106
    // and data is 106. A last offset of 11 then means ten bytes of objects at 107 to 116, and the
    // end is 117.
    index.data = index.offsets + (std::size_t{index.count} + 1) * index.off_size - 1;
    // Only the last offset is checked, which bounds the INDEX as a whole. Whoever uses the offsets
    // before it has to check that they are in order.
    const auto last = r.be(index.offsets + std::size_t{index.count} * index.off_size, index.off_size);
    if (!last || *last < 1 || !r.ok(index.data + 1, *last - 1)) return std::nullopt;
    index.end = index.data + *last;
    return index;
}

// The CharStrings offset of a Top DICT.
std::optional<std::size_t> charstrings_offset(const Reader& r, std::size_t dict, std::size_t end) {
    // Operands come before their operator in a DICT, so the numbers are gathered until an operator
    // takes them, and then dropped.
    std::vector<double> operands;
    for (std::size_t at = dict; at < end;) {
        const std::uint8_t b = r.bytes[at];
        if (b <= 21) {
            std::uint16_t op = b;
            ++at;
            if (b == 12) {
                if (at >= end) return std::nullopt;
                // Two-byte operators are moved to 1200 and up, so that none of them can be taken
                // for the one-byte operator 17, CharStrings.
                op = static_cast<std::uint16_t>(1200 + r.bytes[at++]);
            }
            if (op == 17 && operands.size() == 1 && operands[0] >= 0) return static_cast<std::size_t>(operands[0]);
            operands.clear();
        } else if (b == 28) {
            const auto v = r.be(at + 1, 2);
            if (!v) return std::nullopt;
            // The cast to a signed type restores negative numbers: 0xFFFF is -1. The four-byte
            // form below does the same.
            operands.push_back(static_cast<std::int16_t>(*v));
            at += 3;
        } else if (b == 29) {
            const auto v = r.be(at + 1, 4);
            if (!v) return std::nullopt;
            operands.push_back(static_cast<std::int32_t>(*v));
            at += 5;
        } else if (b == 30) {
            // A real, up to the byte holding the nibble 0xf: never the offset.
            ++at;
            while (at < end && (r.bytes[at] & 0x0F) != 0x0F && (r.bytes[at] >> 4) != 0x0F) ++at;
            ++at;
            operands.push_back(-1);
        } else if (b >= 32 && b <= 246) {
            // One-byte numbers are centred on 139: byte 139 is 0 and byte 239 is 100.
            operands.push_back(b - 139);
            ++at;
        } else if (b >= 247 && b <= 254) {
            if (at + 1 >= end) return std::nullopt;
            const int w = r.bytes[at + 1];
            // The two-byte forms go on where one byte ends: 247 with 0 is 108, 250 with 255 is
            // 1131, and 251 with 0 is -108.
            operands.push_back(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
            at += 2;
        } else {
            // The remaining byte values begin nothing in a DICT, so the rest cannot be read
            // reliably.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Walks from the sfnt directory to the CFF table and through its Name and Top DICT INDEXes to the
// CharStrings. Everything is read and checked before the first write, so each early return leaves
// the program untouched. The table checksums are wrong after a rewrite, so finish_program has to
// follow.
void empty_unused_charstrings(std::vector<std::uint8_t>& program, const std::set<std::uint16_t>& kept) {
    const Reader sfnt{program};
    const auto tables = sfnt.be(4, 2);
    if (!tables) return;
    std::optional<std::size_t> cff_start;
    std::size_t cff_length = 0;
    for (std::size_t i = 0; i < *tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (!sfnt.ok(record, 16)) return;
        if (std::memcmp(program.data() + record, "CFF ", 4) != 0) continue;
        cff_start = *sfnt.be(record + 8, 4);
        cff_length = *sfnt.be(record + 12, 4);
    }
    if (!cff_start || !sfnt.ok(*cff_start, cff_length) || cff_length < 4) return;
    const Reader cff{std::span<const std::uint8_t>(program).subspan(*cff_start, cff_length)};
    // The third byte of the CFF header is the header's size, and the Name INDEX starts right after
    // it.
    const auto names = read_index(cff, cff.bytes[2]);
    if (!names) return;
    const auto top = read_index(cff, names->end);
    if (!top || top->count < 1) return;
    // The first two offsets enclose the first Top DICT. There are two to read as soon as the count
    // is at least 1.
    const auto first = cff.be(top->offsets, top->off_size);
    const auto second = cff.be(top->offsets + top->off_size, top->off_size);
    if (!first || !second || *first < 1 || *second < *first || !cff.ok(top->data + *first, *second - *first)) return;
    const auto at = charstrings_offset(cff, top->data + *first, top->data + *second);
    if (!at) return;
    const auto glyphs = read_index(cff, *at);
    if (!glyphs || glyphs->count < 2) return;
    std::vector<std::uint32_t> offsets(glyphs->count + 1);
    for (std::size_t i = 0; i <= glyphs->count; ++i) {
        offsets[i] = *cff.be(glyphs->offsets + i * glyphs->off_size, glyphs->off_size);
        // Offsets that never fall, together with the last one checked in read_index, put each
        // charstring inside the table; the copies below depend on it.
        if (offsets[i] < 1 || (i > 0 && offsets[i] < offsets[i - 1])) return;
    }
    // The kept charstrings moved down in order, the others empty.
    std::vector<std::uint8_t> data;
    data.reserve(offsets.back() - 1);
    std::vector<std::uint32_t> moved(glyphs->count + 1);
    for (std::size_t g = 0; g < glyphs->count; ++g) {
        // With lengths 4, 1, 1, 5 and glyphs 1 and 2 unused, the offsets 1, 5, 6, 7, 12 become 1,
        // 5, 5, 5, 12. Glyph 3 then owns 7 bytes: its own 5 and two endchar operators.
        moved[g] = static_cast<std::uint32_t>(data.size() + 1);
        // Glyph 0 is kept even when the set does not list it, as a font needs its fallback glyph.
        if (g != 0 && !kept.contains(static_cast<std::uint16_t>(g))) continue;
        const auto* from = cff.bytes.data() + glyphs->data + offsets[g];
        data.insert(data.end(), from, from + (offsets[g + 1] - offsets[g]));
    }
    // The last offset keeps its value, so the INDEX keeps its size and the data behind it its
    // place.
    moved[glyphs->count] = offsets.back();
    data.resize(offsets.back() - 1, 14);  // endchar
    std::uint8_t* out = program.data() + *cff_start;
    for (std::size_t i = 0; i <= glyphs->count; ++i)
        for (unsigned b = 0; b < glyphs->off_size; ++b)
            out[glyphs->offsets + i * glyphs->off_size + b] =
                static_cast<std::uint8_t>(moved[i] >> (8 * (glyphs->off_size - 1 - b)));
    // Same length as before, so it fits exactly; the + 1 is there because offsets count from the
    // byte before the first object.
    std::copy(data.begin(), data.end(), out + glyphs->data + 1);
}

// The union of the control boxes of the glyphs' outlines, in font units;
// none when none of them draws anything.
struct Bounds {
    long x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// Leaves the last glyph it loaded in the face's glyph slot.
std::optional<Bounds> glyph_bounds(FT_Face ft, std::span<const std::uint16_t> glyphs) {
    std::optional<Bounds> all;
    for (std::uint16_t g : glyphs) {
        // Unscaled and unhinted, so the coordinates are the font units that 'head' and the
        // descriptor are built from. A glyph that does not load is passed over.
        if (FT_Load_Glyph(ft, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
        const FT_GlyphSlot slot = ft->glyph;
        // A glyph without points, such as the space, is left out; counting it as a box at the
        // origin could widen the result.
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) continue;
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        if (!all) {
            all = Bounds{box.xMin, box.yMin, box.xMax, box.yMax};
            continue;
        }
        all->x_min = std::min<long>(all->x_min, box.xMin);
        all->y_min = std::min<long>(all->y_min, box.yMin);
        all->x_max = std::max<long>(all->x_max, box.xMax);
        all->y_max = std::max<long>(all->y_max, box.yMax);
    }
    return all;
}

// The sfnt rule: the sum of big-endian 32-bit words, wrapping on overflow, with a short last word
// filled up with zeros. The five bytes 00 01 00 00 01 give 0x00010000 + 0x01000000 = 0x01010000.
std::uint32_t sfnt_checksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 4; ++i) word = word << 8 | (at + i < bytes.size() ? bytes[at + i] : 0);
        sum += word;
    }
    return sum;
}

// Writes the low n bytes of the value, highest first; n is at most 4, and the caller makes sure
// that the room is there.
void put_be(std::uint8_t* at, std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * (n - 1 - i)));
}

// The subsetter keeps the face's own bounding box in 'head', which for a
// face of thousands of glyphs is far larger than any glyph a subset keeps.
// Rasterisers size their glyph bitmaps from it: pdftoppm places glyphs of
// a face whose box is that wide on whole pixels instead of quarters, so the
// same text drew half a pixel apart in pdftoppm and mutool. The box of the
// kept glyphs is written instead. Every table checksum and the file's
// checksum adjustment are written again after it, as they also cover the
// CharStrings rewrite above. A program whose table directory does not read
// stays as it was.
void finish_program(std::vector<std::uint8_t>& program, const std::optional<Bounds>& bounds) {
    const Reader r{program};
    const auto tables = r.be(4, 2);
    if (!tables) return;
    struct Table {
        std::size_t record, offset, length;
    };
    std::vector<Table> all;
    std::optional<Table> head;
    for (std::size_t i = 0; i < *tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        const auto tag = r.be(record, 4);
        const auto offset = r.be(record + 8, 4);
        const auto length = r.be(record + 12, 4);
        // One table that reaches outside the file stops the work before anything has been written.
        if (!tag || !offset || !length || !r.ok(*offset, *length)) return;
        all.push_back({record, *offset, *length});
        if (*tag == 0x68656164u) head = all.back();  // 'head'
    }
    // The full 'head' table has 54 bytes; the fixed positions written below all lie within it.
    if (!head || head->length < 54) return;
    std::uint8_t* h = program.data() + head->offset;
    // When none of the kept glyphs draws, there is no box to write and the old one stays, but the
    // checksums are still renewed.
    if (bounds) {
        auto clamp16 = [](long v) {
            // The box fields are signed 16-bit values, so larger coordinates are held to that
            // range; the casts keep the bit pattern, -200 being written as 0xFF38.
            return static_cast<std::uint32_t>(static_cast<std::uint16_t>(std::clamp(v, -32768L, 32767L)));
        };
        put_be(h + 36, clamp16(bounds->x_min), 2);
        put_be(h + 38, clamp16(bounds->y_min), 2);
        put_be(h + 40, clamp16(bounds->x_max), 2);
        put_be(h + 42, clamp16(bounds->y_max), 2);
    }
    put_be(h + 8, 0, 4);  // checkSumAdjustment counts as zero in every sum
    for (const Table& t : all)
        put_be(program.data() + t.record + 4, sfnt_checksum({program.data() + t.offset, t.length}), 4);
    // This comes last because the sum runs over the whole file, including the table checksums just
    // written to the directory.
    put_be(h + 8, 0xB1B0AFBAu - sfnt_checksum(program), 4);
}

}  // namespace

// Gives a program that holds the named glyphs and glyph 0 at their old ids. HarfBuzz objects are
// released by hand on each way out, so a new early return has to release those still held.
std::expected<std::vector<std::uint8_t>, FontEmbedError> subset_program(const Face& face,
                                                                        std::span<const std::uint16_t> glyphs) {
    const auto& api = harfbuzz();
    if (!api) return std::unexpected(unusable(api.error()));
    const HarfBuzz* hb = &*api;
    const auto bytes = face.file_bytes();
    // The blob refers to the face's own bytes without copying them, so the Face must stay alive
    // until the subset is made.
    hb_blob_t* blob =
        hb->blob_create_or_fail(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    if (!blob) return std::unexpected(unusable("the face cannot be handed to the subsetter"));
    hb_face_t* source = hb->face_create(blob, static_cast<unsigned>(FaceAccess::index(face)));
    // The HarfBuzz face holds its own reference to the blob, so ours can go at once.
    hb->blob_destroy(blob);
    hb_subset_input_t* input = hb->subset_input_create_or_fail();
    if (!input) {
        hb->face_destroy(source);
        return std::unexpected(unusable("the subsetter has no memory"));
    }
    // Codes equal glyph ids, so a later subset with more glyphs stays
    // compatible with the text written before.
    // Glyph ids stay as they are (poppler maps the codes of an OpenType
    // CIDFontType0 program to glyph ids, not through the CFF charset, so a
    // CID-keyed face is kept at its ids too).
    hb->subset_input_set_flags(
        input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_DESUBROUTINIZE);
    // A PDF shows glyphs by id and takes widths from /W: layout, vertical
    // and colour tables are never read, and on a large face they are most
    // of what a retained-id subset would carry.
    hb_set_t* dropped = hb->subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    // Tags have exactly four characters, so "SVG " needs its trailing space.
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "vhea", "vmtx", "VORG", "DSIG", "COLR",
                            "CPAL", "SVG ", "sbix", "CBDT", "CBLC", "EBDT", "EBLC", "kern", "morx", "kerx", "STAT"})
        hb->set_add(dropped, hb->tag_from_string(tag, 4));
    hb_set_t* glyph_set = hb->subset_input_glyph_set(input);
    // Glyph 0, which viewers show for a code without a glyph, belongs in each subset whether or
    // not the text uses it.
    hb->set_add(glyph_set, 0);
    for (std::uint16_t g : glyphs) hb->set_add(glyph_set, g);
    hb_face_t* result = hb->subset_or_fail(source, input);
    // The input and the source face are no longer needed once the subsetter returns, so they are
    // released before the result is tested.
    hb->subset_input_destroy(input);
    hb->face_destroy(source);
    if (!result) return std::unexpected(unusable("the subsetter cannot subset the face"));
    hb_blob_t* out = hb->face_reference_blob(result);
    unsigned length = 0;
    const char* data = hb->blob_get_data(out, &length);
    // Copied before the blob is destroyed, since the data pointer belongs to the blob.
    std::vector<std::uint8_t> program(data, data + length);
    hb->blob_destroy(out);
    hb->face_destroy(result);
    if (program.empty()) return std::unexpected(unusable("the subsetter gave an empty program"));
    if (face.has_cff_outlines())
        empty_unused_charstrings(program, std::set<std::uint16_t>(glyphs.begin(), glyphs.end()));
    std::vector<std::uint16_t> kept(glyphs.begin(), glyphs.end());
    kept.push_back(0);
    // The boxes are measured on the full face, which works because the subset keeps the glyph ids.
    // This step has to stay after the charstring rewrite, whose bytes its checksums cover.
    finish_program(program, glyph_bounds(FaceAccess::ft(face), kept));
    return program;
}

// Maps character codes to UTF-8 texts as a ToUnicode CMap. The code width is 1 or 2 bytes; it sets
// both the code space range and the number of hexadecimal digits, which have to agree.
std::string to_unicode_cmap(const std::map<std::uint32_t, std::string>& entries, int code_bytes) {
    const int digits = code_bytes * 2;
    std::string out = fmt::format(
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<{:0{}X}> <{:X}>\nendcodespacerange\n",
        0, digits, code_bytes == 1 ? 0xFFu : 0xFFFFu);
    auto it = entries.begin();
    while (it != entries.end()) {
        // A bfchar block may hold at most 100 entries, so 250 codes are written as blocks of 100,
        // 100 and 50. An empty map gives no block.
        const std::size_t chunk =
            std::min<std::size_t>(100, static_cast<std::size_t>(std::distance(it, entries.end())));
        out += fmt::format("{} beginbfchar\n", chunk);
        for (std::size_t i = 0; i < chunk; ++i, ++it) {
            std::string hex;
            std::string_view rest = it->second;
            while (!rest.empty()) {
                // Malformed UTF-8 turns into the replacement character, so the loop goes on and
                // the output remains valid.
                const char32_t c = folivane_support::text::next_utf8(rest).value_or(U'\uFFFD');
                if (c >= 0x10000) {
                    // The target text is UTF-16, so characters above 0xFFFF become a surrogate
                    // pair: for U+1F600 v is 0xF600, giving D83D and DE00.
                    const char32_t v = c - 0x10000;
                    hex += fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
                } else {
                    hex += fmt::format("{:04X}", static_cast<std::uint32_t>(c));
                }
            }
            out += fmt::format("<{:0{}X}> <{}>\n", it->first, digits, hex);
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// Works in two halves: the text is measured and the program subset first, and only then are
// objects added. A missing glyph or a failed subset therefore leaves the document as it was. The
// five objects made are the program, the descriptor, the descendant font, the ToUnicode map and
// the Type0 font.
std::expected<EmbeddedText, FontEmbedError> embed_text(folivane_objkit::document::Document& document, const Face& face,
                                                       std::string_view text) {
    EmbeddedText made;
    std::string missing;
    std::set<char32_t> missing_seen;
    std::map<std::uint32_t, std::string> unicode;  // by code
    std::map<std::uint16_t, double> width_by_code;
    std::string_view rest = text;
    while (!rest.empty()) {
        const char32_t c = folivane_support::text::next_utf8(rest).value_or(U'\uFFFD');
        const std::uint16_t gid = face.glyph_for(c);
        if (gid == 0) {
            // The loop goes on after a missing character, so the error names all of them, each
            // once and in the order of the text.
            if (missing_seen.insert(c).second) folivane_support::text::append_utf8(missing, c);
            continue;
        }
        const double width = face.advance(gid);
        made.glyphs.push_back(gid);
        made.advances.push_back(width);
        made.total_advance += width;
        const std::uint16_t code = gid;
        // A glyph used again has the same width, so the first entry stands.
        width_by_code.emplace(code, width);
        // The glyph id itself is the code, high byte first: glyph 0x0123 is written as the bytes
        // 01 23, which Identity-H reads back as that id.
        made.codes.push_back(static_cast<char>(code >> 8));
        made.codes.push_back(static_cast<char>(code & 0xFF));
        // Two characters on one glyph (rare without shaping) keep the first.
        std::string one;
        folivane_support::text::append_utf8(one, c);
        unicode.try_emplace(code, std::move(one));
    }
    if (!missing.empty()) return std::unexpected(FontEmbedError{FontEmbedError::Kind::MissingGlyphs, missing});

    std::vector<std::uint16_t> used(made.glyphs);
    // Sorted and without repeats, so that the tag below depends on which glyphs are used and not
    // on the text's order.
    std::ranges::sort(used);
    used.erase(std::ranges::unique(used).begin(), used.end());
    auto program = subset_program(face, used);
    if (!program) return std::unexpected(program.error());

    // The subset tag: six capitals from the glyph set and the face, so the
    // same subset of the same face gets the same name.
    std::uint64_t hash = 1469598103934665603ull;
    // Each value is mixed into all that came before it, so the order of the calls matters: first
    // the name, then the sorted glyph ids.
    auto mix = [&](std::uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
    for (char ch : face.postscript_name()) mix(static_cast<unsigned char>(ch));
    for (std::uint16_t g : used) mix(g);
    std::string tag;
    // Six digits in base 26, the lowest first, with a remainder of 0 as A and 25 as Z.
    for (int i = 0; i < 6; ++i, hash /= 26) tag.push_back(static_cast<char>('A' + hash % 26));
    made.base_font = tag + "+" + face.postscript_name();

    const FT_Face ft = FaceAccess::ft(face);
    const double per_em = ft->units_per_EM;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST));
    // FreeType gives the angle as a 16.16 fixed-point number: -786432 stands for -12 degrees.
    // Without a 'post' table the font counts as upright.
    const double italic_angle = post ? static_cast<double>(post->italicAngle) / 65536.0 : 0.0;
    // Older or incomplete OS/2 tables have no usable capital height; the ascender then stands in
    // for it.
    const std::int64_t cap_height = os2 && os2->version >= 2 && os2->sCapHeight > 0
                                        ? to_thousandths(os2->sCapHeight, per_em)
                                        : to_thousandths(ft->ascender, per_em);
    // Symbolic: the glyphs are named by id, not by a standard character set.
    std::int64_t flags = 4;
    // Descriptor flags are added to the symbolic bit 4: 1 for fixed width, 64 for italic. A
    // fixed-width italic face thus gets 69.
    if (FT_IS_FIXED_WIDTH(ft)) flags |= 1;
    // Either sign is enough, since a face may be slanted by its angle without carrying the style
    // flag, or the reverse.
    if (italic_angle != 0 || (ft->style_flags & FT_STYLE_FLAG_ITALIC)) flags |= 64;
    const bool bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    // The box of the glyphs the subset carries, as its 'head' now says.
    used.push_back(0);
    // If none of the glyphs draws, as for a text of spaces, the face's own box is used, in step
    // with finish_program leaving 'head' alone.
    const Bounds box =
        glyph_bounds(ft, used).value_or(Bounds{ft->bbox.xMin, ft->bbox.yMin, ft->bbox.xMax, ft->bbox.yMax});

    Stream file(Dictionary{}, std::move(*program));
    // A CFF face is embedded as a complete OpenType file under FontFile3, which needs the Subtype.
    // A TrueType program goes under FontFile2 and needs Length1, its uncompressed size, so this
    // has to be set before the stream is compressed.
    if (face.has_cff_outlines()) {
        file.dict.set("Subtype", Object::name("OpenType"));
    } else {
        file.dict.set("Length1", static_cast<std::int64_t>(file.content.size()));
    }
    (void)file.compress_with_level(6);
    const ObjectId file_id = document.add_object(Object(std::move(file)));

    // Objects are added from the leaves up, because each dictionary needs the ids of those it
    // refers to.
    const ObjectId descriptor = document.add_object(Dictionary{
        {"Type", Object::name("FontDescriptor")},
        {"FontName", Object::name(made.base_font)},
        {"Flags", flags},
        {"FontBBox", Array{to_thousandths(box.x_min, per_em), to_thousandths(box.y_min, per_em),
                           to_thousandths(box.x_max, per_em), to_thousandths(box.y_max, per_em)}},
        {"ItalicAngle", italic_angle},
        {"Ascent", to_thousandths(ft->ascender, per_em)},
        {"Descent", to_thousandths(ft->descender, per_em)},
        {"CapHeight", cap_height},
        {"StemV", static_cast<std::int64_t>(bold ? 140 : 80)},
        {face.has_cff_outlines() ? "FontFile3" : "FontFile2", file_id},
    });

    // /W: one entry per run of consecutive codes.
    Array widths;
    // Codes 5, 6 and 9 become [5 [w5 w6] 9 [w9]]. The map is sorted by code, which is what makes
    // the runs easy to find; embedded_glyphs reads this form back.
    for (auto it = width_by_code.begin(); it != width_by_code.end();) {
        const std::uint16_t first = it->first;
        Array run;
        // Wider than the codes, so that counting past 0xFFFF does not wrap to 0.
        std::uint32_t next = first;
        for (; it != width_by_code.end() && it->first == next; ++it, ++next)
            run.emplace_back(static_cast<std::int64_t>(it->second));
        widths.emplace_back(static_cast<std::int64_t>(first));
        widths.emplace_back(std::move(run));
    }
    // DW, the width for codes that W does not list, is that of glyph 0, which such codes would
    // show.
    Dictionary descendant{
        {"Type", Object::name("Font")},
        {"Subtype", Object::name(face.has_cff_outlines() ? "CIDFontType0" : "CIDFontType2")},
        {"BaseFont", Object::name(made.base_font)},
        {"CIDSystemInfo",
         Dictionary{
             {"Registry", Object::string("Adobe")}, {"Ordering", Object::string("Identity")}, {"Supplement", 0}}},
        {"FontDescriptor", descriptor},
        {"DW", static_cast<std::int64_t>(face.advance(0))},
        {"W", std::move(widths)},
    };
    // A TrueType descendant needs this map to turn CIDs into glyph ids, and identity fits because
    // the ids were retained. The entry does not belong in a CFF descendant.
    if (!face.has_cff_outlines()) descendant.set("CIDToGIDMap", Object::name("Identity"));
    const ObjectId descendant_id = document.add_object(Object(std::move(descendant)));

    // Two bytes per code, matching the codes written above and the Identity-H encoding below.
    const std::string cmap = to_unicode_cmap(unicode, 2);
    Stream to_unicode(Dictionary{}, std::vector<std::uint8_t>(cmap.begin(), cmap.end()));
    (void)to_unicode.compress_with_level(6);
    const ObjectId to_unicode_id = document.add_object(Object(std::move(to_unicode)));

    made.font = document.add_object(Dictionary{
        {"Type", Object::name("Font")},
        {"Subtype", Object::name("Type0")},
        {"BaseFont", Object::name(made.base_font)},
        {"Encoding", Object::name("Identity-H")},
        {"DescendantFonts", Array{descendant_id}},
        {"ToUnicode", to_unicode_id},
    });
    // Holds the codes to show, their glyphs and widths, and the id of the Type0 font, which the
    // caller still has to name in its resources.
    return made;
}

namespace {

// The objects of a font made by embed_text, found from its dictionary.
struct EmbeddedParts {
    ObjectId font, descendant, descriptor, program, to_unicode;
};

// A value written directly in the dictionary counts as missing, since callers need an object id.
std::optional<ObjectId> ref_at(const Dictionary& d, std::string_view key) {
    const Object* v = d.find(key);
    if (!v) return std::nullopt;
    if (const ObjectId* r = v->if_reference()) return *r;
    return std::nullopt;
}

// Follows the references from the Type0 font to the other four objects. One missing link gives
// none, which is how callers recognise a font that does not have the layout of embed_text.
std::optional<EmbeddedParts> parts_of(const folivane_objkit::document::Document& document, ObjectId font) {
    const auto dict = document.get_dictionary(font);
    if (!dict) return std::nullopt;
    const Object* kids = (*dict)->find("DescendantFonts");
    if (!kids || !kids->if_array() || kids->if_array()->size() != 1) return std::nullopt;
    const ObjectId* descendant = kids->if_array()->front().if_reference();
    const auto to_unicode = ref_at(**dict, "ToUnicode");
    if (!descendant || !to_unicode) return std::nullopt;
    const auto cid = document.get_dictionary(*descendant);
    if (!cid) return std::nullopt;
    const auto descriptor = ref_at(**cid, "FontDescriptor");
    if (!descriptor) return std::nullopt;
    const auto fd = document.get_dictionary(*descriptor);
    if (!fd) return std::nullopt;
    // The key depends on the outline format, so both that embed_text writes are tried.
    auto program = ref_at(**fd, "FontFile2");
    if (!program) program = ref_at(**fd, "FontFile3");
    if (!program) return std::nullopt;
    return EmbeddedParts{font, *descendant, *descriptor, *program, *to_unicode};
}

// The value with every reference to a `from` id turned into its `to` id.
void retarget(Object& value, const std::map<ObjectId, ObjectId>& ids) {
    // Goes through nested arrays and dictionaries and the dictionary of a stream, but does not
    // follow a reference into its target; cycles between objects therefore do no harm. Ids that
    // the map does not list stay as they are.
    if (const ObjectId* r = value.if_reference()) {
        if (const auto it = ids.find(*r); it != ids.end()) value = Object(it->second);
    } else if (Array* a = value.if_array()) {
        for (Object& e : *a) retarget(e, ids);
    } else if (Dictionary* d = value.if_dict()) {
        d->for_each_mut([&](const auto&, Object& e) { retarget(e, ids); });
    } else if (Stream* s = value.if_stream()) {
        s->dict.for_each_mut([&](const auto&, Object& e) { retarget(e, ids); });
    }
}

}  // namespace

// Reads the glyph ids back from the W array, as codes and glyph ids are the same. Glyph 0 is not
// reported. An empty result can also mean that the font does not have the expected layout.
std::vector<std::uint16_t> embedded_glyphs(const folivane_objkit::document::Document& document, ObjectId font) {
    std::vector<std::uint16_t> out;
    const auto parts = parts_of(document, font);
    if (!parts) return out;
    const auto cid = document.get_dictionary(parts->descendant);
    const Object* w = cid ? (*cid)->find("W") : nullptr;
    if (!w || !w->if_array()) return out;
    const Array& runs = *w->if_array();
    for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
        const auto* first = runs[i].if_integer();
        const Array* widths = runs[i + 1].if_array();
        // W also allows a form with a first code, a last code and one width. embed_text does not
        // write it, and meeting it drops what was read so far, so callers do not work with a
        // partial list.
        if (!first || !widths) return {};
        for (std::size_t k = 0; k < widths->size(); ++k) {
            // The position in a run gives the code: [5 [w w] 9 [w]] yields 5, 6 and 9.
            const std::int64_t gid = *first + static_cast<std::int64_t>(k);
            if (gid > 0 && gid <= 0xFFFF) out.push_back(static_cast<std::uint16_t>(gid));
        }
    }
    return out;
}

// Adds the bitmap of the CIDs present in the subset to the font descriptor; false means that the
// font does not have the layout of embed_text and nothing was changed.
bool add_cid_set(folivane_objkit::document::Document& document, ObjectId font) {
    const auto parts = parts_of(document, font);
    if (!parts) return false;
    std::vector<std::uint16_t> glyphs = embedded_glyphs(document, font);
    glyphs.push_back(0);
    // Glyph 0 was just added, so there is a largest element even when the W array named no glyph.
    const std::uint16_t last = *std::ranges::max_element(glyphs);
    std::vector<std::uint8_t> bits(last / 8 + 1, 0);
    // One bit per CID, the highest bit of a byte first: glyphs 0, 5 and 9 need two bytes, 0x84 and
    // 0x40.
    for (std::uint16_t g : glyphs) bits[g / 8] |= static_cast<std::uint8_t>(0x80U >> (g % 8));
    Stream set(Dictionary{}, std::move(bits));
    (void)set.compress_with_level(6);
    const ObjectId set_id = document.add_object(Object(std::move(set)));
    // parts_of found the descriptor a dictionary.
    (*document.get_dictionary_mut(parts->descriptor))->set("CIDSet", set_id);
    return true;
}

// Makes an embedded font able to show more text and returns the codes of that text alone. The font
// keeps its object ids, so pages that name it need no change, and codes written before keep their
// meaning because they are glyph ids.
std::expected<EmbeddedText, FontEmbedError> extend_embedded(folivane_objkit::document::Document& document,
                                                            ObjectId font, const Face& face, std::string_view text) {
    const auto parts = parts_of(document, font);
    if (!parts) return std::unexpected(FontEmbedError{FontEmbedError::Kind::FontUnusable, "not an embedded subset"});
    const auto had = embedded_glyphs(document, font);
    const std::set<std::uint16_t> kept(had.begin(), had.end());
    // The text alone, measured in a scratch document: its codes, and whether
    // it needs glyphs the font lacks.
    folivane_objkit::document::Document scratch;
    auto alone = embed_text(scratch, face, text);
    // The document has not been touched yet, so a missing glyph costs nothing.
    if (!alone) return std::unexpected(alone.error());
    alone->font = font;
    const bool complete = std::ranges::all_of(alone->glyphs, [&](std::uint16_t g) { return kept.contains(g); });
    // The font already covers the text. Its name is read from the dictionary because the one in
    // alone was hashed from this text's glyphs only.
    if (complete) {
        if (const auto d = document.get_dictionary(font))
            if (const Object* b = (*d)->find("BaseFont"); b && b->if_name()) alone->base_font = *b->if_name();
        return std::move(*alone);
    }
    // The characters of the glyphs already there (the first character of the
    // face on each), then the new text.
    std::string all;
    std::set<std::uint16_t> found;
    // Searches the face's characters backwards from glyph to character, since W holds ids and
    // embed_text takes text. It stops once each kept glyph has its character; surrogates are
    // skipped as they are no characters.
    for (char32_t c = 0x20; c <= 0xFFFF && found.size() < kept.size(); ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::uint16_t g = face.glyph_for(c);
        if (g && kept.contains(g) && found.insert(g).second) folivane_support::text::append_utf8(all, c);
    }
    all += text;
    folivane_objkit::document::Document rebuilt;
    // Built in a document of its own, so that a failure leaves the real one unchanged.
    auto made = embed_text(rebuilt, face, all);
    if (!made) return std::unexpected(made.error());
    const auto fresh = parts_of(rebuilt, made->font);
    if (!fresh) return std::unexpected(FontEmbedError{FontEmbedError::Kind::FontUnusable, "subset not built"});
    // Pairs each new object with the old one it replaces, the font included.
    const std::map<ObjectId, ObjectId> ids{{fresh->font, parts->font},
                                           {fresh->descendant, parts->descendant},
                                           {fresh->descriptor, parts->descriptor},
                                           {fresh->program, parts->program},
                                           {fresh->to_unicode, parts->to_unicode}};
    // Each object is copied, its references are turned to the old ids, and it then overwrites its
    // predecessor whole. The rebuilt descriptor has no CIDSet, so add_cid_set belongs after the
    // last extension.
    for (const auto& [from, to] : ids) {
        Object value = **rebuilt.get_object(from);
        retarget(value, ids);
        document.objects[to] = std::move(value);
    }
    // The larger glyph set gives a new tag, so the name comes from the rebuilt font, while the
    // codes and widths remain those of the new text alone.
    alone->base_font = made->base_font;
    return std::move(*alone);
}

}  // namespace pdf_manip::font_embed
