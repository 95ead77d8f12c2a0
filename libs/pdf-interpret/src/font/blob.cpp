/*
 * Turns font program bytes into glyph outlines, scaled so that one em is 1000 units, and answers
 * queries about metrics, names and character maps. FontType::parse picks one of three blob kinds:
 * sfnt faces go through FreeType, bare CFF and Type 1 programs through the project's own parsers.
 * Each blob reaches its parsed font through a shared inner object. FreeType faces change while
 * they are being read, so the OpenType methods that use the shared face take its mutex first,
 * while the glyph-to-Unicode map is built once on a separate face.
 */
#include "pdf_interpret/font/blob.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>

#include "folivane_support/log.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_font/font/type1.hpp"

namespace pdf_interpret::font::blob {

namespace {
constexpr std::string_view TARGET = "pdf_interpret::font";
}  // namespace

using geometry::Affine;
using geometry::BezPath;
using geometry::Point;

// ---------------------------------------------------------------------------
// OutlinePath

void OutlinePath::move_to(float x, float y) { path_.move_to(Point{x, y}); }

// Segments that arrive before the first move_to have no start point and are dropped; quad_to,
// curve_to and close do the same.
void OutlinePath::line_to(float x, float y) {
    if (path_.empty()) return;
    path_.line_to(Point{x, y});
}

void OutlinePath::quad_to(float x1, float y1, float x, float y) {
    if (path_.empty()) return;
    path_.quad_to(Point{x1, y1}, Point{x, y});
}

void OutlinePath::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
    if (path_.empty()) return;
    path_.curve_to(Point{x1, y1}, Point{x2, y2}, Point{x, y});
}

void OutlinePath::close() {
    if (path_.empty()) return;
    path_.close_path();
}

namespace {

// A font matrix maps glyph units to an em of 1, and the factor makes that an em of 1000. The
// common scale of 0.001 becomes 1, which leaves coordinates as they are.
Affine thousandths(const std::array<float, 6>& m) {
    return Affine{m[0] * 1000.0, m[1] * 1000.0, m[2] * 1000.0, m[3] * 1000.0, m[4] * 1000.0, m[5] * 1000.0};
}

}  // namespace

// ---------------------------------------------------------------------------
// CffFontBlob

struct CffFontBlob::Inner {
    // Declared before table so that it is destroyed after it, as the table points into these
    // bytes.
    ProgramData data;
    pdf_font::font::cff::Table table;
    // Tolerated damage is reported once per font, not for every glyph drawn.
    mutable std::atomic<bool> warned_data_after_endchar{false};
};

std::optional<CffFontBlob> CffFontBlob::create(ProgramData data) {
    if (!data) return std::nullopt;
    auto table = pdf_font::font::cff::Table::parse(std::span<const std::uint8_t>(*data));
    if (!table) return std::nullopt;
    // The table borrows the bytes: both live in one allocation.
    auto inner = std::make_shared<Inner>(std::move(data), std::move(*table));
    return CffFontBlob(std::move(inner));
}

BezPath CffFontBlob::outline_glyph(std::uint32_t glyph_id) const {
    BezPath path;
    // The table takes 16-bit ids. Without this check the cast would turn 0x10005 into 5 and draw a
    // different glyph.
    if (glyph_id > 0xFFFF) return path;
    const auto gid = static_cast<std::uint16_t>(glyph_id);
    OutlinePath sink(path);
    pdf_font::font::cff::OutlineNotes notes;
    const auto rect = inner_->table.outline(gid, sink, notes);
    // exchange returns the old value, so when several threads meet the damage at once only one of
    // them logs it.
    if (notes.data_after_endchar && !inner_->warned_data_after_endchar.exchange(true)) {
        folivane_support::log::warn(TARGET, "CFF font: bytes after endchar ignored (first in glyph {})", gid);
    }
    // A failed outline may have left segments in path, so a new empty path is returned in its
    // place.
    if (!rect) return BezPath{};
    // The matrix is asked for per glyph because CID-keyed CFF fonts can give groups of glyphs
    // matrices of their own.
    path.apply_affine(thousandths(inner_->table.glyph_matrix(gid)));
    return path;
}

const pdf_font::font::cff::Table& CffFontBlob::table() const { return inner_->table; }
const ProgramData& CffFontBlob::data() const { return inner_->data; }

// ---------------------------------------------------------------------------
// Type1FontBlob

struct Type1FontBlob::Inner {
    pdf_font::font::type1::Table table;
};

std::optional<Type1FontBlob> Type1FontBlob::create(const ProgramData& data) {
    if (!data) return std::nullopt;
    auto table = pdf_font::font::type1::Table::parse(std::span<const std::uint8_t>(*data));
    if (!table) return std::nullopt;
    // Only the parsed table is kept; unlike the CFF blob, this one stores no handle to the bytes.
    return Type1FontBlob(std::make_shared<const Inner>(Inner{std::move(*table)}));
}

// The result of the outline call is ignored, so whatever was drawn before a failure is kept, and
// an unknown name is not reported to the caller.
BezPath Type1FontBlob::outline_glyph(std::string_view glyph_name) const {
    BezPath path;
    OutlinePath sink(path);
    (void)inner_->table.outline(glyph_name, sink);
    path.apply_affine(thousandths(inner_->table.font_matrix()));
    return path;
}

const pdf_font::font::type1::Table& Type1FontBlob::table() const { return inner_->table; }

// ---------------------------------------------------------------------------
// FreeType faces

namespace {

// One FreeType library with one face over bytes that outlive it.
class Face {
public:
    Face() = default;
    // A copy would release the same FreeType handles a second time.
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    // The face goes first, because FT_Done_FreeType also destroys the faces still open in its
    // library. Either handle can be null after a failed open.
    ~Face() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }

    // Call once per object, since a second call would overwrite the handles without releasing
    // them. FreeType does not copy the bytes, so data has to stay alive and unchanged as long as
    // the face. After a failure past the first step the destructor still releases the library.
    bool open(const std::vector<std::uint8_t>& data, std::uint32_t face_index) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return false;
        }
        // FreeType reads the bits from 16 upwards as a named instance: 0x10000 would mean instance
        // 1 of face 0, not a face number.
        if (face_index > 0x7FFF) return false;
        if (data.empty() || data.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) return false;
        if (FT_New_Memory_Face(library_, data.data(), static_cast<FT_Long>(data.size()),
                               static_cast<FT_Long>(face_index), &face_) != 0) {
            face_ = nullptr;
            return false;
        }
        return true;
    }

    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The first call has no buffer and only asks for the length, the second fills the buffer. An empty
// table counts as absent.
std::optional<std::vector<std::uint8_t>> load_table(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(length);
    if (FT_Load_Sfnt_Table(face, tag, 0, bytes.data(), &length) != 0) return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// Short tags are padded with spaces, as sfnt tags require, so "cvt" becomes "cvt "; anything after
// the fourth character is ignored.
FT_ULong tag_of(std::string_view tag) {
    char t[4] = {' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < tag.size() && i < 4; ++i) t[i] = tag[i];
    return FT_MAKE_TAG(t[0], t[1], t[2], t[3]);
}

// post versions 1.0, 2.0, 2.5 and 3.0; the low twelve bits of the minor
// version are not looked at.
bool post_version_ok(FT_Face face) {
    auto post = load_table(face, FT_MAKE_TAG('p', 'o', 's', 't'));
    // A font without a post table, or with one too short to hold a version, is accepted.
    if (!post || post->size() < 4) return true;
    const std::uint32_t version = (std::uint32_t{(*post)[0]} << 24) | (std::uint32_t{(*post)[1]} << 16) |
                                  (std::uint32_t{(*post)[2]} << 8) | std::uint32_t{(*post)[3]};
    // 0x00020001 is masked to 0x00020000 and passes, while 0x00040000 matches nothing and makes
    // create refuse the font.
    const std::uint32_t masked = version & 0xFFFFF000u;
    return masked == 0x00010000u || masked == 0x00020000u || masked == 0x00025000u || masked == 0x00030000u;
}

// Passed through FreeType's untyped user pointer to the four callbacks below. open turns true at
// the first move and tells them that a contour has been started.
struct DecomposeState {
    BezPath* path;
    double scale;
    bool open = false;
    Point at(const FT_Vector* v) const {
        return Point{static_cast<double>(v->x) * scale, static_cast<double>(v->y) * scale};
    }
};

// FreeType does not announce the end of a contour, so each move closes the one before it and
// outline_glyph closes the last. Returning 0 tells FreeType to carry on.
int ft_move_to(const FT_Vector* to, void* user) {
    auto* s = static_cast<DecomposeState*>(user);
    if (s->open) s->path->close_path();
    s->path->move_to(s->at(to));
    s->open = true;
    return 0;
}
int ft_line_to(const FT_Vector* to, void* user) {
    auto* s = static_cast<DecomposeState*>(user);
    if (!s->open) return 0;
    s->path->line_to(s->at(to));
    return 0;
}
int ft_conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<DecomposeState*>(user);
    if (!s->open) return 0;
    s->path->quad_to(s->at(control), s->at(to));
    return 0;
}
int ft_cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<DecomposeState*>(user);
    if (!s->open) return 0;
    s->path->curve_to(s->at(c1), s->at(c2), s->at(to));
    return 0;
}

// A Unicode cmap subtable and its rank: the higher, the later it is applied.
std::optional<int> unicode_priority(FT_CharMap cm) {
    const int format = static_cast<int>(FT_Get_CMap_Format(cm));
    // Format 14 holds variation sequences, not a plain mapping from characters to glyphs.
    if (format == 8 || format == 14) return std::nullopt;
    if (cm->platform_id == 0) {
        if (cm->encoding_id == 6) return 95;
        if (cm->encoding_id == 4) return 90;
        if (cm->encoding_id == 3) return 70;
        return 60;
    }
    if (cm->platform_id == 3 && cm->encoding_id == 1) return 80;
    if (cm->platform_id == 3 && cm->encoding_id == 10 && (format == 12 || format == 13)) return 100;
    return std::nullopt;
}

// Surrogates, D800 to DFFF, are not characters by themselves and must not end up in a char32_t
// result.
bool is_scalar(FT_ULong c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Later writes win. Within one subtable a glyph reached from both U+0020 and U+00A0 ends up as
// U+00A0; across subtables the higher rank overwrites, and lower ranks still supply glyphs that it
// lacks. This changes the face's selected charmap.
absl::flat_hash_map<std::uint32_t, char32_t> inverse_cmap(FT_Face face) {
    absl::flat_hash_map<std::uint32_t, char32_t> map;
    struct Ranked {
        int priority;
        FT_CharMap cm;
    };
    std::vector<Ranked> tables;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        if (auto p = unicode_priority(face->charmaps[i])) tables.push_back({*p, face->charmaps[i]});
    }
    // Stable, so among subtables of equal rank the one later in the font is applied last and wins.
    std::stable_sort(tables.begin(), tables.end(),
                     [](const Ranked& a, const Ranked& b) { return a.priority < b.priority; });
    for (const Ranked& t : tables) {
        if (FT_Set_Charmap(face, t.cm) != 0) continue;
        FT_UInt gid = 0;
        FT_ULong code = FT_Get_First_Char(face, &gid);
        // FreeType reports glyph 0 when a charmap is empty or has no further codes.
        while (gid != 0) {
            // Codes come in ascending order: nothing after 10FFFF is a character.
            if (code > 0x10FFFF) break;
            if (is_scalar(code)) map[gid] = static_cast<char32_t>(code);
            code = FT_Get_Next_Char(face, code, &gid);
        }
    }
    return map;
}

}  // namespace

struct OpenTypeFontBlob::Inner {
    // Declared before face, so the bytes are still there when the face is closed.
    ProgramData data;
    std::uint32_t face_index = 0;
    // Guards face: loading a glyph overwrites its single glyph slot, and lookups switch its
    // charmap. The other fields are set in create and not changed afterwards, so they can be read
    // without the lock.
    mutable std::mutex mutex;
    Face face;
    double units_per_em = 1000;
    // Faces whose glyphs are only right after their instructions run.
    bool hinted = false;
    std::uint32_t glyph_count = 0;
};

struct OpenTypeFontBlob::UnicodeMap {
    std::once_flag once;
    absl::flat_hash_map<std::uint32_t, char32_t> map;
};

bool OpenTypeFontBlob::is_sfnt(const ProgramData& data) {
    if (!data) return false;
    Face face;
    return face.open(*data, 0) && FT_IS_SFNT(face.get());
}

// Gives nullopt for null data, a face that does not open, a face that is not a scalable sfnt, or
// an unaccepted post version.
std::optional<OpenTypeFontBlob> OpenTypeFontBlob::create(ProgramData data, std::uint32_t face_index) {
    if (!data) return std::nullopt;
    auto inner = std::make_shared<Inner>();
    inner->data = std::move(data);
    inner->face_index = face_index;
    if (!inner->face.open(*inner->data, face_index)) return std::nullopt;
    FT_Face face = inner->face.get();
    // FreeType also opens bare CFF and Type 1 programs: only sfnt faces here.
    if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face)) return std::nullopt;
    if (!post_version_ok(face)) return std::nullopt;
    // A face that states no units per em keeps the default of 1000, which also avoids a division
    // by zero in the scaling below.
    if (face->units_per_EM != 0) inner->units_per_em = face->units_per_EM;
    inner->glyph_count = face->num_glyphs > 0 ? static_cast<std::uint32_t>(face->num_glyphs) : 0;
    // At 1000 pixels per em one pixel is one thousandth of an em, so hinted outlines come out in
    // the target unit. If the size cannot be set, the face is treated as unhinted.
    if (FT_IS_TRICKY(face) && FT_Set_Pixel_Sizes(face, 1000, 1000) == 0) inner->hinted = true;
    return OpenTypeFontBlob(std::move(inner), std::make_shared<UnicodeMap>());
}

BezPath OpenTypeFontBlob::outline_glyph(std::uint32_t glyph_id) const {
    BezPath path;
    std::lock_guard lock(inner_->mutex);
    FT_Face face = inner_->face.get();
    if (glyph_id >= inner_->glyph_count) return path;
    const FT_Int32 flags = inner_->hinted
                               ? FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM
                               : FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
    if (FT_Load_Glyph(face, glyph_id, flags) != 0) return path;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return path;
    // Hinted coordinates are in 1/64 pixel: 32000 becomes 500. Unhinted ones are in font units: at
    // 2048 units per em, 1024 also becomes 500.
    DecomposeState state{&path, inner_->hinted ? 1.0 / 64.0 : 1000.0 / inner_->units_per_em};
    FT_Outline_Funcs funcs{};
    funcs.move_to = ft_move_to;
    funcs.line_to = ft_line_to;
    funcs.conic_to = ft_conic_to;
    funcs.cubic_to = ft_cubic_to;
    // An error part way keeps what was drawn.
    (void)FT_Outline_Decompose(&face->glyph->outline, &funcs, &state);
    if (state.open) path.close_path();
    return path;
}

// Read in font units even for hinted faces, then scaled: 1024 at 2048 units per em gives 500. An
// id past the last glyph gives nullopt, not a width of 0.
std::optional<float> OpenTypeFontBlob::advance(std::uint32_t glyph_id) const {
    std::lock_guard lock(inner_->mutex);
    if (glyph_id >= inner_->glyph_count) return std::nullopt;
    FT_Fixed value = 0;
    if (FT_Get_Advance(inner_->face.get(), glyph_id, FT_LOAD_NO_SCALE, &value) != 0) return std::nullopt;
    return static_cast<float>(static_cast<double>(value) * 1000.0 / inner_->units_per_em);
}

std::optional<VerticalMetrics> OpenTypeFontBlob::metrics() const {
    std::lock_guard lock(inner_->mutex);
    FT_Face face = inner_->face.get();
    const double scale = 1000.0 / inner_->units_per_em;
    VerticalMetrics m;
    m.ascent = face->ascender * scale;
    m.descent = face->descender * scale;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType sets the version to 0xFFFF when the font has no OS/2 table. Both heights were added
    // in version 2, so for older tables these fields keep their defaults.
    if (os2 && os2->version != 0xFFFF && os2->version >= 2) {
        m.cap_height = os2->sCapHeight * scale;
        m.x_height = os2->sxHeight * scale;
    }
    return m;
}

std::uint32_t OpenTypeFontBlob::glyph_count() const { return inner_->glyph_count; }

// Entries follow FreeType's charmap list, so a position in this result is the index that
// cmap_lookup expects.
std::vector<CmapSubtable> OpenTypeFontBlob::cmap_subtables() const {
    std::lock_guard lock(inner_->mutex);
    FT_Face face = inner_->face.get();
    std::vector<CmapSubtable> out;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap cm = face->charmaps[i];
        out.push_back({cm->platform_id, cm->encoding_id, static_cast<std::int32_t>(FT_Get_CMap_Format(cm))});
    }
    return out;
}

// Selects the charmap and looks up the code under one lock, or another thread could switch
// charmaps in between. 0 is the missing glyph and is also returned for a bad index or a charmap
// FreeType will not select, such as format 14.
std::uint32_t OpenTypeFontBlob::cmap_lookup(std::size_t index, std::uint32_t code) const {
    std::lock_guard lock(inner_->mutex);
    FT_Face face = inner_->face.get();
    if (index >= static_cast<std::size_t>(face->num_charmaps)) return 0;
    if (FT_Set_Charmap(face, face->charmaps[index]) != 0) return 0;
    return FT_Get_Char_Index(face, code);
}

// Names that do not fit the buffer are cut by FreeType to 255 characters. An empty name counts as
// none.
std::optional<std::string> OpenTypeFontBlob::glyph_name(std::uint32_t glyph_id) const {
    std::lock_guard lock(inner_->mutex);
    FT_Face face = inner_->face.get();
    if (!FT_HAS_GLYPH_NAMES(face) || glyph_id >= inner_->glyph_count) return std::nullopt;
    char buffer[256] = {};
    if (FT_Get_Glyph_Name(face, glyph_id, buffer, sizeof buffer) != 0 || buffer[0] == 0) return std::nullopt;
    return std::string(buffer);
}

absl::flat_hash_map<std::string, std::uint32_t> OpenTypeFontBlob::post_name_map() const {
    absl::flat_hash_map<std::string, std::uint32_t> map;
    std::lock_guard lock(inner_->mutex);
    FT_Face face = inner_->face.get();
    if (!FT_HAS_GLYPH_NAMES(face)) return map;
    char buffer[256];
    for (std::uint32_t gid = 0; gid < inner_->glyph_count; ++gid) {
        buffer[0] = 0;
        if (FT_Get_Glyph_Name(face, gid, buffer, sizeof buffer) != 0 || buffer[0] == 0) continue;
        // When several glyphs share a name, the highest glyph id stays in the map.
        map[std::string(buffer)] = gid;
    }
    return map;
}

std::optional<std::vector<std::uint8_t>> OpenTypeFontBlob::table(std::string_view tag) const {
    std::lock_guard lock(inner_->mutex);
    return load_table(inner_->face.get(), tag_of(tag));
}

std::optional<std::uint32_t> OpenTypeFontBlob::weight_class() const {
    std::lock_guard lock(inner_->mutex);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(inner_->face.get(), FT_SFNT_OS2));
    if (!os2 || os2->version == 0xFFFF) return std::nullopt;
    return os2->usWeightClass;
}

bool OpenTypeFontBlob::is_italic_style() const {
    std::lock_guard lock(inner_->mutex);
    return (inner_->face.get()->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
}

bool OpenTypeFontBlob::is_monospace() const {
    std::lock_guard lock(inner_->mutex);
    return FT_IS_FIXED_WIDTH(inner_->face.get());
}

// Built on first use, with other threads waiting until it is complete. The map does not change
// after that, so the reference can be read without a lock while a blob sharing it exists.
const absl::flat_hash_map<std::uint32_t, char32_t>& OpenTypeFontBlob::glyph_id_to_unicode() const {
    std::call_once(unicode_->once,
                   [&] { unicode_->map = build_truetype_cmap_inverse(inner_->data, inner_->face_index); });
    return unicode_->map;
}

const ProgramData& OpenTypeFontBlob::data() const { return inner_->data; }
std::uint32_t OpenTypeFontBlob::face_index() const { return inner_->face_index; }

absl::flat_hash_map<std::uint32_t, char32_t> build_truetype_cmap_inverse(const ProgramData& data,
                                                                         std::uint32_t face_index) {
    if (!data) return {};
    // A face of its own: the blob's face may be in use on another thread.
    Face face;
    // Bytes that do not open give an empty map, just like a font without a usable Unicode cmap.
    if (!face.open(*data, face_index)) return {};
    return inverse_cmap(face.get());
}

// ---------------------------------------------------------------------------
// FontType

std::optional<FontType> FontType::parse(const ProgramData& data) {
    // Data that FreeType recognises as sfnt is decided here: if create refuses it, the CFF and
    // Type 1 parsers are not tried.
    if (OpenTypeFontBlob::is_sfnt(data)) {
        if (auto blob = OpenTypeFontBlob::create(data, 0)) return FontType{std::move(*blob)};
        return std::nullopt;
    }
    // CFF is tried before Type 1, and a parser that rejects the bytes passes them on to the next.
    if (auto cff = CffFontBlob::create(data)) return FontType{std::move(*cff)};
    if (auto type1 = Type1FontBlob::create(data)) return FontType{std::move(*type1)};
    return std::nullopt;
}

}  // namespace pdf_interpret::font::blob
