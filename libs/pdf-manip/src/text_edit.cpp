#include "pdf_manip/text_edit.hpp"

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "folivane_extract/text.hpp"
#include "folivane_support/counted.hpp"
#include "folivane_support/text.hpp"
#include "object_lookup.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/font_embed.hpp"
#include "pdf_manip/pages.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_manip/watermark.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"

namespace pdf_manip::text_edit {

namespace {

using content_editor::ContentEditor;
using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using text_run::FontMap;
using text_run::RunFont;
using text_run::TextRun;

// Words of a space the font cannot draw are kept apart by a move of this
// many thousandths of the font size, about a word gap of a text face.
constexpr double SPACE_MOVE = 300.0;
// Baselines closer than this (in the list's space) count as one line.
constexpr double SAME_BASELINE = 0.5;
constexpr std::size_t FONT_PROGRAM_LIMIT = 64u << 20;

// ---- small helpers ---------------------------------------------------------

using object_lookup::dict_of;
using object_lookup::name_of;
using object_lookup::resolve;

bool is_space(char32_t c) { return folivane_support::text::is_white_space(c) || c == 0x200B; }

// The text as matching compares it: without white space, and a ligature
// glyph's presentation form (U+FB01) as its letters, as the span list reads
// it.
std::u32string stripped(std::u32string_view text) {
    std::u32string out;
    for (char32_t c : text) {
        if (is_space(c)) continue;
        if (c >= 0xFB00 && c <= 0xFB06) {
            if (auto letters = folivane_extract::text::decompose_glyph_to_string(c)) {
                out += *letters;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::u32string to_u32(std::string_view utf8) {
    std::u32string out;
    while (!utf8.empty()) out.push_back(folivane_support::text::next_utf8(utf8).value_or(U'\uFFFD'));
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) folivane_support::text::append_utf8(out, c);
    return out;
}

Outcome refusal(std::string_view reason, std::string detail) {
    Outcome out;
    out.reason = std::string(reason);
    out.detail = std::move(detail);
    return out;
}

// ---- the font program's glyphs ---------------------------------------------

// FreeType's view of an embedded font program, to tell whether a code the
// encoding names has a glyph: a subset keeps only the glyphs its producer
// drew, and a code without one shows .notdef.
class ProgramGlyphs {
public:
    enum class State : std::uint8_t { NotEmbedded, Unreadable, Ready };

    ProgramGlyphs(const Document& document, const Dictionary& font) {
        const Dictionary* descriptor = dict_of(document, font.find("FontDescriptor"));
        if (!descriptor) {
            if (const Object* list = resolve(document, font.find("DescendantFonts"));
                list && list->if_array() && !list->if_array()->empty()) {
                const Dictionary* descendant = dict_of(document, &list->if_array()->front());
                if (descendant) descriptor = dict_of(document, descendant->find("FontDescriptor"));
            }
        }
        if (!descriptor) return;
        const Stream* program = nullptr;
        for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
            const Object* file = resolve(document, descriptor->find(key));
            if (file && file->if_stream()) {
                program = file->if_stream();
                break;
            }
        }
        if (!program) return;
        state_ = State::Unreadable;
        auto bytes = document.decode_stream(*program, FONT_PROGRAM_LIMIT, false);
        if (!bytes || bytes->empty()) return;
        bytes_ = std::move(*bytes);
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        if (FT_New_Memory_Face(library_, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0, &face_) != 0) {
            face_ = nullptr;
            return;
        }
        state_ = State::Ready;
    }
    ProgramGlyphs(const ProgramGlyphs&) = delete;
    ProgramGlyphs& operator=(const ProgramGlyphs&) = delete;
    ~ProgramGlyphs() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }

    State state() const { return state_; }

    // Whether a simple font's code draws a glyph of the program.
    bool has_simple(std::uint8_t code, const std::optional<std::string>& glyph_name, char32_t c) const {
        if (state_ != State::Ready) return false;
        FT_UInt gid = 0;
        if (glyph_name && FT_HAS_GLYPH_NAMES(face_)) {
            gid = FT_Get_Name_Index(face_, glyph_name->c_str());
            if (gid == 0 && !FT_IS_SFNT(face_)) return false;
        }
        if (gid == 0) {
            for (int i = 0; i < face_->num_charmaps && gid == 0; ++i) {
                FT_CharMap map = face_->charmaps[i];
                if (FT_Set_Charmap(face_, map) != 0) continue;
                if (map->platform_id == 3 && map->encoding_id == 1)
                    gid = FT_Get_Char_Index(face_, c);
                else if (map->platform_id == 3 && map->encoding_id == 0)
                    gid = FT_Get_Char_Index(face_, 0xF000u + code) ? FT_Get_Char_Index(face_, 0xF000u + code)
                                                                   : FT_Get_Char_Index(face_, code);
                else
                    gid = FT_Get_Char_Index(face_, code);
            }
        }
        return gid != 0 && drawable(gid, c);
    }

    // Whether a composite font's glyph (its CID, with the identity map to
    // glyphs) draws something.
    bool has_cid(std::uint32_t cid, char32_t c) const {
        if (state_ != State::Ready) return false;
        if (!FT_IS_SFNT(face_) || !FT_IS_CID_KEYED(face_)) {
            if (!FT_IS_SFNT(face_)) return true;  // CID-keyed CFF: CIDs are not glyph ids
        }
        if (cid >= static_cast<std::uint32_t>(face_->num_glyphs)) return false;
        return drawable(cid, c);
    }

private:
    // An empty outline is a glyph only for white space: subset TrueType
    // programs keep the slots of the glyphs they dropped, empty.
    bool drawable(FT_UInt gid, char32_t c) const {
        if (is_space(c)) return true;
        if (FT_Load_Glyph(face_, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
        const FT_GlyphSlot slot = face_->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) return slot->outline.n_contours > 0;
        return true;
    }

    State state_ = State::NotEmbedded;
    std::vector<std::uint8_t> bytes_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The glyph names the codes of a simple font select through its /Encoding:
// a named base table and /Differences; none where the program's own
// encoding decides.
std::array<std::optional<std::string>, 256> encoding_glyph_names(const Document& document, const Dictionary& font) {
    namespace fonts = pdf_standard_fonts;
    std::array<std::optional<std::string>, 256> names{};
    auto fill = [&](fonts::Encoding e) {
        for (int code = 0; code < 256; ++code) {
            if (auto n = fonts::map_code(e, static_cast<std::uint8_t>(code))) names[code] = std::string(*n);
        }
    };
    const Object* encoding = resolve(document, font.find("Encoding"));
    const std::string* base = nullptr;
    const Dictionary* dict = nullptr;
    if (encoding) {
        base = encoding->if_name();
        dict = encoding->if_dict();
        if (dict) base = name_of(document, dict->find("BaseEncoding"));
    }
    if (base) {
        if (auto e = fonts::encoding_from_name(*base)) fill(*e);
    } else if (!dict || !dict_of(document, font.find("FontDescriptor"))) {
        // An unembedded standard font without an encoding uses its own,
        // the standard encoding for the text faces.
        if (const std::string* base_font = name_of(document, font.find("BaseFont"));
            base_font && fonts::StandardFont::from_base_font(*base_font))
            fill(fonts::Encoding::Standard);
    }
    if (dict)
        object_lookup::for_each_difference(document, *dict,
                                           [&](std::size_t code, const std::string& name) { names[code] = name; });
    return names;
}

// ---- what the font can draw ------------------------------------------------

struct Glyph {
    std::string bytes;
    double width = 0;  // glyph-space thousandths scaled to text space per unit size
    bool single_space = false;
};

// How a font draws characters: each character's code and width.
struct FontCodes {
    std::map<char32_t, Glyph> glyphs;
    // Codes whose text came from the encoding while the font has a ToUnicode
    // map that leaves them out: used, they need an entry of their own.
    std::set<std::uint8_t> unmapped;
    bool program_unreadable = false;
    bool unsafe = false;  // vertical: no substitute is drawn into it
};

// The code bytes of a composite font's code value, by the length its
// encoding gives it. The bytes are tried with more bytes after them, as they
// stand in a string: a lone byte reads as a one-byte code whatever the
// encoding says.
std::optional<std::string> code_bytes(const RunFont& font, std::uint32_t code) {
    for (std::size_t n = 1; n <= 4; ++n) {
        if (n < 4 && code >= (1u << (8 * n))) continue;
        std::string bytes;
        for (std::size_t i = n; i-- > 0;) bytes.push_back(static_cast<char>((code >> (8 * i)) & 0xFF));
        const std::string padded = bytes + std::string(4, '\0');
        const auto [length, value] =
            font.next_code(std::span(reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size()));
        if (length == n && value == code) return bytes;
    }
    return std::nullopt;
}

FontCodes font_codes(const Document& document, const Dictionary& dict, const RunFont& font) {
    FontCodes out;
    const ProgramGlyphs program(document, dict);
    out.program_unreadable = program.state() == ProgramGlyphs::State::Unreadable;
    if (font.kind == RunFont::Kind::Type0) {
        if (font.encoding && font.encoding->metadata.writing_mode == pdf_font::cmap::WritingMode::Vertical)
            out.unsafe = true;
        // Codes in ascending order, so the lowest code of a character wins.
        std::vector<std::pair<std::uint32_t, std::string>> entries(font.info.to_unicode.begin(),
                                                                   font.info.to_unicode.end());
        std::sort(entries.begin(), entries.end());
        for (const auto& [code, text] : entries) {
            const std::u32string chars = to_u32(text);
            if (chars.size() != 1 || out.glyphs.contains(chars[0])) continue;  // a ligature has no one character
            auto bytes = code_bytes(font, code);
            if (!bytes) continue;
            std::uint32_t cid = code;
            if (font.encoding)
                cid = font.encoding->lookup_cid_code(code, static_cast<std::uint8_t>(bytes->size())).value_or(0);
            if (program.state() == ProgramGlyphs::State::Ready && !program.has_cid(cid, chars[0])) continue;
            out.glyphs.emplace(chars[0], Glyph{*bytes, font.width(code, bytes->size()), false});
        }
        return out;
    }
    // A Type 3 font draws what its glyph procedures draw; text its codes
    // cannot show is set in a substitute as for the other simple fonts: the
    // run's text space is the substitute's too, the glyph space of the Type
    // 3 font (its /FontMatrix) being no part of it.
    const auto names = encoding_glyph_names(document, dict);
    const Dictionary* procs = font.kind == RunFont::Kind::Type3 ? dict_of(document, dict.find("CharProcs")) : nullptr;
    for (int code = 0; code < 256; ++code) {
        std::string text;
        font.append_text(static_cast<std::uint32_t>(code), 1, text);
        const std::u32string chars = to_u32(text);
        if (chars.size() != 1 || out.glyphs.contains(chars[0])) continue;
        const double width = font.width(static_cast<std::uint32_t>(code), 1);
        if (!(width > 0)) continue;
        const auto byte = static_cast<std::uint8_t>(code);
        if (font.kind == RunFont::Kind::Type3) {
            if (!procs || !names[code] || !procs->has(*names[code])) continue;
        } else if (program.state() == ProgramGlyphs::State::Ready) {
            if (!program.has_simple(byte, names[code], chars[0])) continue;
        } else if (program.state() == ProgramGlyphs::State::Unreadable) {
            continue;
        }
        if (!font.info.to_unicode.empty() && !font.info.to_unicode.contains(static_cast<std::uint32_t>(code)))
            out.unmapped.insert(byte);
        out.glyphs.emplace(chars[0], Glyph{std::string(1, static_cast<char>(byte)), width, code == 32});
    }
    return out;
}

// The standard font of the same kind a substitute is drawn in.
pdf_standard_fonts::StandardFont substitute_for(const Document& document, const Dictionary& font) {
    using pdf_standard_fonts::StandardFont;
    std::string base;
    if (const std::string* b = name_of(document, font.find("BaseFont"))) base = *b;
    std::int64_t flags = 0;
    const Dictionary* descriptor = dict_of(document, font.find("FontDescriptor"));
    if (!descriptor) {
        if (const Object* list = resolve(document, font.find("DescendantFonts"));
            list && list->if_array() && !list->if_array()->empty())
            if (const Dictionary* descendant = dict_of(document, &list->if_array()->front()))
                descriptor = dict_of(document, descendant->find("FontDescriptor"));
    }
    if (descriptor)
        if (const Object* f = resolve(document, descriptor->find("Flags")); f && f->if_integer())
            flags = *f->if_integer();
    std::string lower;
    for (char c : base) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    const bool fixed = (flags & 1) != 0 || has("courier") || has("mono") || has("typewriter") || has("cmtt");
    const bool serif = (flags & 2) != 0 || has("times") || has("serif") || has("roman") || has("georgia") ||
                       has("garamond") || has("cmr") || has("minion") || has("book");
    const bool sans = has("sans") || has("helvetica") || has("arial") || has("gothic");
    const bool bold = (flags & (1 << 18)) != 0 || has("bold") || has("black") || has("heavy") || has("cmbx");
    const bool italic = (flags & 64) != 0 || has("italic") || has("oblique") || has("cmti");
    if (fixed) {
        if (bold && italic) return StandardFont::CourierBoldOblique;
        if (bold) return StandardFont::CourierBold;
        return italic ? StandardFont::CourierOblique : StandardFont::Courier;
    }
    if (serif && !sans) {
        if (bold && italic) return StandardFont::TimesBoldItalic;
        if (bold) return StandardFont::TimesBold;
        return italic ? StandardFont::TimesItalic : StandardFont::TimesRoman;
    }
    if (bold && italic) return StandardFont::HelveticaBoldOblique;
    if (bold) return StandardFont::HelveticaBold;
    return italic ? StandardFont::HelveticaOblique : StandardFont::Helvetica;
}

// The WinAnsi codes and standard widths of the text, none when a character
// has no WinAnsi code.
std::optional<std::vector<Glyph>> win_ansi_glyphs(std::u32string_view text, pdf_standard_fonts::StandardFont font) {
    namespace fonts = pdf_standard_fonts;
    std::vector<Glyph> out;
    const std::size_t index = fonts::metrics_index(font);
    for (char32_t c : text) {
        const auto code = fonts::win_ansi_code(c);
        if (!code) return std::nullopt;
        const auto name = fonts::map_code(fonts::Encoding::WinAnsi, *code);
        const auto width = name ? fonts::published_width(index, *name) : std::nullopt;
        if (!width) return std::nullopt;
        out.push_back(Glyph{std::string(1, static_cast<char>(*code)), *width / 1000.0, *code == 32});
    }
    return out;
}

// ---- the page's text, code by code -----------------------------------------

// One element of a text-showing operation: a code or a move.
struct Piece {
    bool is_code = false;
    std::string bytes;    // the code's bytes
    std::u32string text;  // its characters
    double number = 0;    // a TJ number
    double advance = 0;   // in text space before horizontal scaling
};

struct RunPieces {
    std::vector<Piece> pieces;
    // The offset of each piece's start from the run's first glyph, in text
    // space before horizontal scaling.
    std::vector<double> starts;
};

std::vector<const Object*> shown_strings(const Operation& op, std::vector<double>* numbers) {
    std::vector<const Object*> out;
    const std::string_view name = op.operator_;
    const Object* shown = nullptr;
    if (name == "\"") {
        if (op.operands.size() >= 3) shown = &op.operands[2];
    } else if (!op.operands.empty()) {
        shown = &op.operands[0];
    }
    if (!shown) return out;
    if (name == "TJ") {
        if (const Array* items = shown->if_array()) {
            for (const Object& item : *items) {
                if (item.is_string()) {
                    out.push_back(&item);
                    if (numbers) numbers->push_back(0);
                } else if (item.if_integer() || item.if_real()) {
                    out.push_back(&item);
                }
            }
        }
    } else if (shown->is_string()) {
        out.push_back(shown);
    }
    return out;
}

RunPieces run_pieces(const Operation& op, const TextRun& run, const RunFont* font) {
    RunPieces out;
    for (const Object* item : shown_strings(op, nullptr)) {
        if (const auto* s = item->if_string()) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(s->bytes.data());
            const std::span<const std::uint8_t> bytes(data, s->bytes.size());
            std::size_t i = 0;
            while (i < bytes.size()) {
                std::size_t length = 1;
                std::uint32_t code = bytes[i];
                double width = 0;
                std::string text;
                if (font) {
                    std::tie(length, code) = font->next_code(bytes.subspan(i));
                    width = font->width(code, length);
                    font->append_text(code, length, text);
                }
                Piece piece;
                piece.is_code = true;
                piece.bytes.assign(s->bytes, i, length);
                piece.text = to_u32(text);
                double space = run.char_spacing;
                if (length == 1 && code == 32) space += run.word_spacing;
                piece.advance = width * run.size + space;
                out.pieces.push_back(std::move(piece));
                i += length;
            }
        } else {
            const double n = item->if_integer() ? static_cast<double>(*item->if_integer()) : *item->if_real();
            Piece piece;
            piece.number = n;
            piece.advance = -n / 1000.0 * run.size;
            out.pieces.push_back(std::move(piece));
        }
    }
    // Moves before the first code are where the run starts.
    double at = 0;
    bool seen_code = false;
    for (const Piece& piece : out.pieces) {
        if (!seen_code && !piece.is_code) {
            out.starts.push_back(0);
            continue;
        }
        seen_code = true;
        out.starts.push_back(at);
        at += piece.advance;
    }
    return out;
}

struct CodeRef {
    std::size_t run = 0;
    std::size_t piece = 0;
};

// One place where the text is drawn: codes first..last (inclusive) of the
// page's code list.
struct Match {
    std::size_t first = 0;
    std::size_t last = 0;
    bool mixed = false;
};

struct PageText {
    ObjectId page_id{};
    ContentEditor editor;
    FontMap fonts;
    std::vector<TextRun> runs;
    std::vector<RunPieces> pieces;
    std::vector<CodeRef> codes;
    // What each font can draw, by resource name, read on first use.
    mutable std::map<std::string, std::shared_ptr<const FontCodes>> codes_by_font;

    const TextRun& run_of(std::size_t code) const { return runs[codes[code].run]; }
    const Piece& piece_of(std::size_t code) const { return pieces[codes[code].run].pieces[codes[code].piece]; }
    double start_of(std::size_t code) const { return pieces[codes[code].run].starts[codes[code].piece]; }

    // Where the code's glyph starts along the baseline and its advance, in
    // the list's space.
    double x_of(std::size_t code) const {
        const TextRun& run = run_of(code);
        return run.x + start_of(code) * run.horizontal_scale / 100.0 * run.along;
    }
    double end_of(std::size_t code) const {
        const TextRun& run = run_of(code);
        return x_of(code) + piece_of(code).advance * run.horizontal_scale / 100.0 * run.along;
    }
};

// The page found once by its number, read by its id: an edit of one page
// walks the page tree no further than the page (and once more, writing, to
// learn whether another page draws its stream).
std::expected<PageText, ManipError> read_page(const Document& document, ObjectId page_id) {
    PageText page;
    page.page_id = page_id;
    auto editor = content_editor::editor_for_page(document, page_id);
    if (!editor) return std::unexpected(editor.error());
    page.editor = std::move(*editor);
    page.fonts = FontMap::from_page_object(document, page_id);
    page.runs = text_run::extract_text_runs(page.editor.operations, page.fonts);
    for (std::size_t r = 0; r < page.runs.size(); ++r) {
        const TextRun& run = page.runs[r];
        page.pieces.push_back(
            run_pieces(page.editor.operations[run.first_op], run, &page.fonts.find_or_missing(run.font)));
        const auto& pieces = page.pieces.back().pieces;
        for (std::size_t p = 0; p < pieces.size(); ++p)
            if (pieces[p].is_code) page.codes.push_back({r, p});
    }
    return page;
}

// Whether the text may run on from one code into the next: the same text
// object and baseline, the next operation's run.
bool continues(const PageText& page, std::size_t a, std::size_t b) {
    const std::size_t ra = page.codes[a].run;
    const std::size_t rb = page.codes[b].run;
    if (ra == rb) return true;
    if (rb != ra + 1) return false;
    const TextRun& x = page.runs[ra];
    const TextRun& y = page.runs[rb];
    // On one baseline, in whichever direction it runs: text set glyph by
    // glyph along a turned line (each placed by its own Tm) is one line, as
    // the span list reads it.
    // A run raised or lowered by less than 0.35 of its size (at least 5 pt
    // counted) stays on the line, as the span list keeps it: a fraction's
    // raised numerator is part of "1⁄4 inch".
    const double same_direction = x.direction_x * y.direction_x + x.direction_y * y.direction_y;
    const double off_line = (y.x - x.x) * -x.direction_y + (y.y - x.y) * x.direction_x;
    const double off_limit = std::max(SAME_BASELINE, 0.35 * std::max(y.size * y.across, 5.0));
    if (same_direction <= 0.999 || std::abs(off_line) > off_limit) return false;
    if (x.text_object && x.text_object == y.text_object) return true;
    // A line its producer ends and opens again in a new text object goes on
    // near where the pen stopped: from a quarter of the size back to half of
    // it ahead, the gap in which the span list joins glyphs (LibreOffice
    // opens one after "(" in pdf.js's issue1905, 0.6 pt on).
    const double along_line = (y.x - x.x) * x.direction_x + (y.y - x.y) * x.direction_y;
    const double gap = along_line - x.width;
    const double size = y.size * y.across;
    return x.text_object && y.text_object &&
           ((gap >= -0.25 * size && gap < 0.5 * size) || std::abs(gap) < SAME_BASELINE);
}

std::vector<Match> find_matches(const PageText& page, const std::u32string& wanted) {
    std::vector<Match> out;
    std::vector<std::u32string> texts;
    texts.reserve(page.codes.size());
    for (std::size_t i = 0; i < page.codes.size(); ++i) texts.push_back(stripped(page.piece_of(i).text));
    const std::u32string_view target(wanted);
    std::size_t s = 0;
    while (s < page.codes.size()) {
        if (texts[s].empty() || !target.starts_with(texts[s])) {
            ++s;
            continue;
        }
        std::u32string got = texts[s];
        std::size_t e = s;
        while (got.size() < target.size() && e + 1 < page.codes.size() && continues(page, e, e + 1)) {
            ++e;
            got += texts[e];
            if (!target.starts_with(got)) break;
        }
        if (got != target) {
            ++s;
            continue;
        }
        Match m{s, e, false};
        const TextRun& head = page.run_of(s);
        for (std::size_t i = s; i <= e; ++i) {
            const TextRun& run = page.run_of(i);
            if (run.font != head.font || run.size != head.size) m.mixed = true;
        }
        out.push_back(m);
        s = e + 1;
    }
    return out;
}

// The box of a match, as span boxes are read: a quarter of the font size
// below the baseline to 0.85 of it above.
std::array<double, 4> match_box(const PageText& page, const Match& m) {
    const TextRun& run = page.run_of(m.first);
    const double height = run.size * run.across;
    const double x0 = page.x_of(m.first);
    const double x1 = page.end_of(m.last);
    return {std::min(x0, x1), run.y - 0.25 * height, std::max(x0, x1), run.y + 0.85 * height};
}

double overlap(const std::array<double, 4>& box, const Anchor& anchor) {
    const double ax0 = std::min(anchor.x, anchor.x + anchor.width);
    const double ax1 = std::max(anchor.x, anchor.x + anchor.width);
    const double ay0 = anchor.y - 0.25 * std::abs(anchor.height);
    const double ay1 = anchor.y + 0.85 * std::abs(anchor.height);
    const double w = std::min(box[2], ax1) - std::max(box[0], ax0);
    const double h = std::min(box[3], ay1) - std::max(box[1], ay0);
    if (w <= 0 || h <= 0) return 0;
    return w * h;
}

// Whether the content stream `id` (a form XObject or an appearance), or a
// form XObject it draws, shows the text.
bool stream_shows(const Document& document, ObjectId id, const FontMap& base, const std::u32string& wanted,
                  std::set<ObjectId>& seen, int depth = 0) {
    if (depth > 8 || !seen.insert(id).second) return false;
    auto object = document.get_object(id);
    if (!object || !(*object)->if_stream()) return false;
    const Stream& stream = *(*object)->if_stream();
    auto bytes = document.decode_stream(stream, std::nullopt, false);
    if (!bytes) return false;
    auto content = ContentEditor::from_stream(*bytes);
    if (!content) return false;
    const FontMap fonts = FontMap::from_xobject_stream(document, id, base);
    std::u32string all;
    for (const TextRun& run : text_run::extract_text_runs(content->operations, fonts))
        all += stripped(to_u32(run.text));
    if (all.find(wanted) != std::u32string::npos) return true;
    const Dictionary* resources = dict_of(document, stream.dict.find("Resources"));
    const Dictionary* xobjects = resources ? dict_of(document, resources->find("XObject")) : nullptr;
    if (!xobjects) return false;
    for (const auto& entry : *xobjects)
        if (const ObjectId* inner = entry.value.if_reference())
            if (stream_shows(document, *inner, fonts, wanted, seen, depth + 1)) return true;
    return false;
}

// Whether a form XObject the page draws shows the text.
bool in_form_xobject(const Document& document, std::uint32_t page_number, const PageText& page,
                     const std::u32string& wanted) {
    (void)page_number;
    auto page_dict = document.get_dictionary(page.page_id);
    if (!page_dict) return false;
    const Dictionary* resources = dict_of(document, (*page_dict)->find("Resources"));
    const Dictionary* xobjects = resources ? dict_of(document, resources->find("XObject")) : nullptr;
    if (!xobjects) return false;
    std::set<ObjectId> seen;
    for (const auto& entry : *xobjects) {
        const ObjectId* id = entry.value.if_reference();
        if (!id) continue;
        auto object = document.get_object(*id);
        if (!object || !(*object)->if_stream()) continue;
        const std::string* subtype = name_of(document, (*object)->if_stream()->dict.find("Subtype"));
        if (!subtype || *subtype != "Form") continue;
        if (stream_shows(document, *id, page.fonts, wanted, seen)) return true;
    }
    return false;
}

// Whether the appearance of one of the page's annotations (a form field's
// value, a comment) shows the text: the span list reads those too.
bool in_annotation(const Document& document, const PageText& page, const std::u32string& wanted) {
    auto page_dict = document.get_dictionary(page.page_id);
    if (!page_dict) return false;
    const Object* annots = resolve(document, (*page_dict)->find("Annots"));
    if (!annots || !annots->if_array()) return false;
    std::set<ObjectId> seen;
    for (const Object& item : *annots->if_array()) {
        const Dictionary* annot = dict_of(document, &item);
        const Dictionary* ap = annot ? dict_of(document, annot->find("AP")) : nullptr;
        const Object* normal = ap ? ap->find("N") : nullptr;
        if (!normal) continue;
        if (const ObjectId* id = normal->if_reference()) {
            auto target = document.get_object(*id);
            if (target && (*target)->if_stream()) {
                if (stream_shows(document, *id, page.fonts, wanted, seen)) return true;
                continue;
            }
        }
        // Appearance states: each a stream.
        if (const Dictionary* states = dict_of(document, normal))
            for (const auto& state : *states)
                if (const ObjectId* id = state.value.if_reference())
                    if (stream_shows(document, *id, page.fonts, wanted, seen)) return true;
    }
    return false;
}

// ---- locating ----------------------------------------------------------------

struct Located {
    Match match;
    std::size_t index = 0;
    std::size_t count = 0;
};

std::expected<Located, Outcome> locate(const Document& document, std::uint32_t page_number, const PageText& page,
                                       std::string_view original, const std::optional<Anchor>& anchor) {
    const std::u32string wanted = stripped(to_u32(original));
    if (wanted.empty()) return std::unexpected(refusal(EMPTY_ORIGINAL_TEXT, "The original text is empty."));
    const std::vector<Match> all = find_matches(page, wanted);
    std::vector<Match> clean;
    for (const Match& m : all)
        if (!m.mixed) clean.push_back(m);
    // Text the page content does not show where it was picked may be drawn
    // by a form XObject or an annotation, which say so instead of "not found".
    const auto elsewhere = [&]() -> std::optional<Outcome> {
        if (in_form_xobject(document, page_number, page, wanted))
            return refusal(UNSUPPORTED_CONTAINER,
                           fmt::format("'{}' is drawn inside a form XObject on page {}, which is not edited in place.",
                                       original, page_number));
        if (in_annotation(document, page, wanted))
            return refusal(
                UNSUPPORTED_CONTAINER,
                fmt::format("'{}' is drawn by an annotation on page {} (a form field's value or a comment), which is "
                            "edited through it, not in the page content.",
                            original, page_number));
        return std::nullopt;
    };
    if (clean.empty()) {
        if (!all.empty())
            return std::unexpected(
                refusal(MIXED_STYLE_SPAN,
                        fmt::format("'{}' is drawn in more than one font or size on page {}.", original, page_number)));
        if (auto container = elsewhere()) return std::unexpected(std::move(*container));
        return std::unexpected(refusal(
            TEXT_NOT_FOUND, fmt::format("'{}' was not found in the content of page {}.", original, page_number)));
    }
    Located out;
    out.count = clean.size();
    if (anchor) {
        double best = 0;
        std::optional<std::size_t> chosen;
        for (std::size_t i = 0; i < clean.size(); ++i) {
            const double o = overlap(match_box(page, clean[i]), *anchor);
            if (o > best) {
                best = o;
                chosen = i;
            }
        }
        // Text elsewhere on the page is not what the user picked: a field's
        // value or a form's text at the picked place says where it is drawn.
        if (!chosen) {
            if (auto container = elsewhere()) return std::unexpected(std::move(*container));
            return std::unexpected(refusal(
                TEXT_NOT_FOUND, fmt::format("None of the {} occurrences of '{}' on page {} lies at the picked place.",
                                            clean.size(), original, page_number)));
        }
        out.index = *chosen;
    }
    out.match = clean[out.index];
    return out;
}

// ---- drawing the new text ------------------------------------------------------

// How one match is replaced: the new codes in a font resource, with the
// squeeze that fits them.
struct Replacement {
    Match match;
    std::string font_resource;  // the resource the new codes are drawn in
    bool font_switch = false;   // drawn in another resource than the run's
    std::vector<Piece> pieces;  // codes and the moves that stand for spaces
    double squeeze = 1.0;       // horizontal scaling factor over the run's own
    double size = 0;            // the font size they are drawn at; 0: the run's
    bool mirrored = false;      // drawn with the horizontal scaling negated
};

// The font choice for the new text of one run.
struct Encoded {
    std::vector<Piece> pieces;
    double advance = 0;  // in text space before horizontal scaling
    std::string base_font;
    bool substituted = false;
    // The font size the codes are drawn at; 0: the run's. Negative, and
    // with the horizontal scaling negated (`mirrored`), for a substitute of
    // a Type 3 font whose glyph space is flipped: the text space is then
    // flipped too, and an upright substitute must be flipped back.
    double size = 0;
    bool mirrored = false;
    // A standard font to add, or the run's font dictionary copied with
    // ToUnicode entries for these codes.
    std::optional<pdf_standard_fonts::StandardFont> standard;
    // Or the built-in Liberation face (its file name) embedded as a subset,
    // when WinAnsi cannot hold the text.
    std::optional<std::string> embedded_face;
    std::set<std::uint8_t> unmapped;
};

// The built-in Liberation face that looks like a standard font.
std::string liberation_file_for(pdf_standard_fonts::StandardFont font) {
    const std::string_view base = font.base_font_name();
    const bool bold = base.find("Bold") != std::string_view::npos;
    const bool italic = base.find("Italic") != std::string_view::npos || base.find("Oblique") != std::string_view::npos;
    const std::string_view family = base.starts_with("Courier") ? "Mono" : base.starts_with("Times") ? "Serif" : "Sans";
    const std::string_view style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
    return fmt::format("Liberation{}-{}.ttf", family, style);
}

std::optional<font_embed::Face> built_in_face(const std::string& file) {
    const auto bytes = pdf_substitute_fonts::face(file);
    if (!bytes) return std::nullopt;
    auto face = font_embed::open_face(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!face) return std::nullopt;
    return std::move(*face);
}

std::u32string collapse_spaces(std::u32string_view text) {
    std::u32string out;
    for (char32_t c : text) {
        if (is_space(c)) {
            if (!out.empty() && out.back() != U' ') out.push_back(U' ');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == U' ') out.pop_back();
    return out;
}

// The font dictionary a resource name of the page stands for.
const Dictionary* page_font(const Document& document, ObjectId page_id, std::string_view name) {
    auto page = document.get_dictionary(page_id);
    if (!page) return nullptr;
    const Dictionary* resources = dict_of(document, (*page)->find("Resources"));
    std::optional<Object> inherited;
    if (!resources) {
        for (auto& [key, value] : pages::inherited_attributes(document, page_id)) {
            if (key != "Resources") continue;
            inherited = std::move(value);
            resources = dict_of(document, &*inherited);
            break;
        }
    }
    const Dictionary* fonts = resources ? dict_of(document, resources->find("Font")) : nullptr;
    if (!fonts) return nullptr;
    const Object* font = fonts->find(name);
    // The copy of an inherited direct dictionary dies with this call: only a
    // font held by reference (or directly on the page) is answered.
    if (inherited && font && !font->is_reference()) return nullptr;
    return dict_of(document, font);
}

std::string base_font_of(const Document& document, const Dictionary* dict) {
    if (!dict) return {};
    const std::string* base = name_of(document, dict->find("BaseFont"));
    return base ? folivane_support::text::lossy_utf8(*base) : std::string();
}

// The font as a message names it: its /BaseFont, or for a font without one
// (a Type 3 font, which needs none) the resource name the page knows it by.
std::string font_label(const Document& document, const Dictionary* dict, std::string_view resource) {
    std::string base = base_font_of(document, dict);
    if (!base.empty()) return base;
    return "/" + folivane_support::text::lossy_utf8(resource);
}

std::string quoted_chars(std::u32string_view chars) { return folivane_support::text::debug_quoted(to_utf8(chars)); }

// How many units of text space a substitute's em takes where it stands for
// a Type 3 font. Such a font is mostly drawn with its em at one unit, as
// every other font is (TeX's bitmap fonts: a /FontMatrix of one over the
// pixels per em); others are drawn at size 1 with glyphs as large as the
// text around them. Their advances tell which: a text face's letters
// average about half an em.
double type3_em(const FontCodes& codes, const RunFont& font) {
    double total = 0;
    std::size_t count = 0;
    for (const auto& [c, glyph] : codes.glyphs) {
        if (c == U' ' || !(glyph.width > 0)) continue;
        total += glyph.width;
        ++count;
    }
    if (count == 0) {
        for (const float w : font.simple_widths) {
            if (!(w > 0)) continue;
            total += w * font.width_scale;
            ++count;
        }
    }
    if (count == 0) return 1.0;
    const double average = total / static_cast<double>(count);
    if (!std::isfinite(average) || (average >= 0.25 && average <= 1.25)) return 1.0;
    return std::clamp(average / 0.5, 1e-3, 1e3);
}

// The text's WinAnsi codes in a standard font, at `size`, the run's
// spacing taken with `spacing_sign` (turned round under a negated scaling).
void set_in_standard(Encoded& out, pdf_standard_fonts::StandardFont font, const std::vector<Glyph>& glyphs,
                     std::u32string_view text, const TextRun& run, double size, double spacing_sign) {
    out.standard = font;
    out.substituted = true;
    out.base_font = std::string(font.base_font_name());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        Piece piece;
        piece.is_code = true;
        piece.bytes = g.bytes;
        piece.text = std::u32string(1, text[i]);
        piece.advance = g.width * size + spacing_sign * (run.char_spacing + (g.single_space ? run.word_spacing : 0.0));
        out.advance += piece.advance;
        out.pieces.push_back(std::move(piece));
    }
}

// The new text as codes of the run's font, or of a standard substitute.
std::expected<Encoded, Outcome> encode_text(const Document& document, std::uint32_t page_number, const PageText& page,
                                            const TextRun& run, std::u32string_view text) {
    Encoded out;
    const RunFont* font = page.fonts.find(run.font);
    (void)page_number;
    const Dictionary* dict = page_font(document, page.page_id, run.font);
    if (!(run.size > 0) || !std::isfinite(run.size))
        return std::unexpected(
            refusal(FONT_ENCODING_UNSAFE, fmt::format("The text is drawn at font size {}.", run.size)));
    if (!font && !dict) {
        // A resource the page does not define: readers show its text in
        // Helvetica, and the new text is set in it as a substitute.
        const auto glyphs = win_ansi_glyphs(text, pdf_standard_fonts::StandardFont::Helvetica);
        if (!glyphs)
            return std::unexpected(
                refusal(ENCODING_NOT_SUPPORTED,
                        fmt::format("The font /{} is not defined on the page, and Helvetica cannot draw {}.", run.font,
                                    quoted_chars(text))));
        set_in_standard(out, pdf_standard_fonts::StandardFont::Helvetica, *glyphs, text, run, run.size, 1.0);
        return out;
    }
    if (!font || !dict)
        return std::unexpected(
            refusal(FONT_ENCODING_UNSAFE, fmt::format("The font resource /{} of the text cannot be read.", run.font)));
    // Each font's program is read once per edit, however many lines and
    // trial widths the edit encodes.
    auto cached = page.codes_by_font.find(run.font);
    if (cached == page.codes_by_font.end())
        cached =
            page.codes_by_font.emplace(run.font, std::make_shared<const FontCodes>(font_codes(document, *dict, *font)))
                .first;
    const FontCodes& codes = *cached->second;
    std::u32string missing;
    bool space_move_only = true;
    for (char32_t c : text) {
        if (codes.glyphs.contains(c)) continue;
        if (c == U' ') continue;  // drawn as a move when the font has no space
        space_move_only = false;
        if (missing.find(c) == std::u32string::npos) missing.push_back(c);
    }
    (void)space_move_only;
    const double size = run.size;
    if (missing.empty()) {
        out.base_font = font_label(document, dict, run.font);
        for (char32_t c : text) {
            auto it = codes.glyphs.find(c);
            Piece piece;
            if (it == codes.glyphs.end()) {
                piece.number = -SPACE_MOVE;
                piece.advance = SPACE_MOVE / 1000.0 * size;
            } else {
                piece.is_code = true;
                piece.bytes = it->second.bytes;
                piece.text = std::u32string(1, c);
                piece.advance =
                    it->second.width * size + run.char_spacing + (it->second.single_space ? run.word_spacing : 0.0);
                if (piece.bytes.size() == 1 && codes.unmapped.contains(static_cast<std::uint8_t>(piece.bytes[0])))
                    out.unmapped.insert(static_cast<std::uint8_t>(piece.bytes[0]));
            }
            out.advance += piece.advance;
            out.pieces.push_back(std::move(piece));
        }
        return out;
    }
    // A substitute is drawn at the size whose em the run's font has, and as
    // upright as its glyphs stand: a Type 3 font's /FontMatrix may flip its
    // glyph space, and the text space it is shown in is then flipped too.
    const double sub_size = font->kind == RunFont::Kind::Type3 ? size * type3_em(codes, *font) : size;
    double spacing_sign = 1.0;
    if (font->kind == RunFont::Kind::Type3) {
        const Object* matrix = resolve(document, dict->find("FontMatrix"));
        const Array* m = matrix ? matrix->if_array() : nullptr;
        const auto number = [&](std::size_t i) {
            const Object* v = m && m->size() == 6 ? resolve(document, &(*m)[i]) : nullptr;
            return object_lookup::number_of(v).value_or(1.0);
        };
        if (number(0) < 0)
            return std::unexpected(
                refusal(FONT_ENCODING_UNSAFE,
                        fmt::format("The font {} lacks {}, and it draws its text right to left, where no substitute "
                                    "can stand in place.",
                                    font_label(document, dict, run.font), quoted_chars(missing))));
        if (number(3) < 0) {
            out.mirrored = true;
            // The negated scaling turns the spacing around as well.
            spacing_sign = -1.0;
        }
    }
    out.size = sub_size == size && !out.mirrored ? 0.0 : (out.mirrored ? -sub_size : sub_size);
    if (codes.unsafe)
        return std::unexpected(
            refusal(FONT_ENCODING_UNSAFE,
                    fmt::format("The font {} lacks {}, and its kind of font takes no substitute in place.",
                                font_label(document, dict, run.font), quoted_chars(missing))));
    const auto standard = substitute_for(document, *dict);
    auto glyphs = win_ansi_glyphs(text, standard);
    if (!glyphs && !codes.program_unreadable) {
        // Beyond WinAnsi: the Liberation face of the same kind, embedded.
        const std::string file = liberation_file_for(standard);
        if (auto face = built_in_face(file)) {
            const bool drawable = std::ranges::all_of(text, [&](char32_t c) { return face->glyph_for(c) != 0; });
            if (drawable) {
                out.embedded_face = file;
                out.substituted = true;
                out.base_font = face->postscript_name();
                for (char32_t c : text) {
                    const std::uint16_t gid = face->glyph_for(c);
                    Piece piece;
                    piece.is_code = true;
                    piece.bytes = std::string{static_cast<char>(gid >> 8), static_cast<char>(gid & 0xFF)};
                    piece.text = std::u32string(1, c);
                    // Two-byte codes take no word spacing.
                    piece.advance = face->advance(gid) / 1000.0 * sub_size + spacing_sign * run.char_spacing;
                    out.advance += piece.advance;
                    out.pieces.push_back(std::move(piece));
                }
                return out;
            }
        }
    }
    if (!glyphs) {
        Outcome refused;
        if (codes.program_unreadable) {
            refused =
                refusal(GLYPH_RISK_DETECTED,
                        fmt::format("The font program of {} cannot be read, so its glyphs for {} cannot be checked.",
                                    font_label(document, dict, run.font), quoted_chars(missing)));
        } else {
            refused = refusal(ENCODING_NOT_SUPPORTED,
                              fmt::format("The font {} cannot draw {}.", font_label(document, dict, run.font),
                                          quoted_chars(missing)));
        }
        refused.diagnostics.push_back(
            {"unsupported-characters", fmt::format("{} has no glyph for {}, and no standard font can encode them.",
                                                   font_label(document, dict, run.font), quoted_chars(missing))});
        return std::unexpected(std::move(refused));
    }
    set_in_standard(out, standard, *glyphs, text, run, sub_size, spacing_sign);
    return out;
}

// The width of the matched text in the list's space: from its first
// glyph's origin to the end of its last glyph's advance.
// The match's length along its baseline, from its first glyph's start to
// its last glyph's end: runs placed one by one along a turned line are
// measured along it, not by their x alone.
double match_width(const PageText& page, const Match& m) {
    const TextRun& head = page.run_of(m.first);
    const TextRun& tail = page.run_of(m.last);
    const auto on_line = [&](const TextRun& run, double offset) {
        return (run.x - head.x) * head.direction_x + (run.y - head.y) * head.direction_y +
               offset * run.horizontal_scale / 100.0 * run.along;
    };
    return on_line(tail, page.start_of(m.last) + page.piece_of(m.last).advance) - on_line(head, page.start_of(m.first));
}

double user_per_text(const TextRun& run) { return run.horizontal_scale / 100.0 * run.along; }

// ---- rewriting operations --------------------------------------------------------

Object number_object(double v, double precision = 1000.0) {
    const double rounded = std::round(v * precision) / precision;
    if (rounded == std::floor(rounded) && std::abs(rounded) < 1e15) return Object(static_cast<std::int64_t>(rounded));
    return Object(rounded);
}

// A TJ of the pieces: consecutive codes joined into one string.
Operation tj_of(const std::vector<Piece>& pieces) {
    Array items;
    std::string pending;
    bool have = false;
    for (const Piece& p : pieces) {
        if (p.is_code) {
            pending += p.bytes;
            have = true;
            continue;
        }
        if (have) {
            items.push_back(Object::string(pending, folivane_objkit::object::StringFormat::Hexadecimal));
            pending.clear();
            have = false;
        }
        if (p.number != 0) items.push_back(number_object(p.number));
    }
    if (have) items.push_back(Object::string(pending, folivane_objkit::object::StringFormat::Hexadecimal));
    return Operation("TJ", {Object(std::move(items))});
}

// The operations that stand for one text-showing operation with some of its
// codes (the range [from, to] of its pieces) replaced: the line moves and
// spacing a ' or " made, the pieces before, the new text (or only the move
// the removed text made), the pieces after.
struct OpEdit {
    std::size_t run = 0;
    std::size_t line = 0;
    std::size_t from = 0;  // piece indices, inclusive
    std::size_t to = 0;
    const Replacement* replacement = nullptr;  // null: the pieces are removed
    double removed_advance = 0;                // text space of the run, before scaling
    double new_advance_user = 0;               // what the new text advances, in the list's space
};

std::vector<Operation> rewrite(const PageText& page, const OpEdit& edit) {
    const TextRun& run = page.runs[edit.run];
    const Operation& op = page.editor.operations[run.first_op];
    const std::vector<Piece>& pieces = page.pieces[edit.run].pieces;
    std::vector<Operation> out;
    if (op.operator_ == "\"" && op.operands.size() >= 3) {
        out.emplace_back("Tw", std::vector<Object>{op.operands[0]});
        out.emplace_back("Tc", std::vector<Object>{op.operands[1]});
    }
    if (op.operator_ == "\"" || op.operator_ == "'") out.emplace_back("T*", std::vector<Object>{});
    const std::vector<Piece> before(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(edit.from));
    const std::vector<Piece> after(pieces.begin() + static_cast<std::ptrdiff_t>(edit.to) + 1, pieces.end());
    if (!before.empty()) out.push_back(tj_of(before));
    // What the following text needs the removed part to have advanced, less
    // what the new text advances, as a TJ number under the run's own state.
    double move_user = edit.removed_advance * user_per_text(run);
    if (const Replacement* r = edit.replacement) {
        if (r->font_switch)
            out.emplace_back("Tf", std::vector<Object>{Object::name(r->font_resource),
                                                       number_object(r->size != 0 ? r->size : run.size)});
        const bool scaled = r->squeeze != 1.0 || r->mirrored;
        if (scaled)
            out.emplace_back("Tz", std::vector<Object>{number_object(
                                       (r->mirrored ? -1.0 : 1.0) * run.horizontal_scale * r->squeeze, 1e6)});
        out.push_back(tj_of(r->pieces));
        if (scaled) out.emplace_back("Tz", std::vector<Object>{number_object(run.horizontal_scale)});
        if (r->font_switch)
            out.emplace_back("Tf", std::vector<Object>{Object::name(run.font), number_object(run.size)});
        move_user -= edit.new_advance_user;
    }
    const double move_text = move_user / user_per_text(run);
    std::vector<Piece> rest;
    if (std::abs(move_text) > 1e-9) {
        Piece move;
        move.number = -move_text / run.size * 1000.0;
        rest.push_back(move);
    }
    rest.insert(rest.end(), after.begin(), after.end());
    if (!rest.empty()) out.push_back(tj_of(rest));
    return out;
}

// ---- resources ---------------------------------------------------------------------

std::string free_font_name(const PageText& page, const std::set<std::string>& taken) {
    for (std::size_t n = 1;; ++n) {
        std::string name = fmt::format("FTE{}", n);
        if (!page.fonts.find(name) && !taken.contains(name)) return name;
    }
}

// The ToUnicode map of the font's copy: the font's own entries and those
// of the codes the new text uses. The shared dictionary stays as it was.
Stream extended_to_unicode(const RunFont& run_font, const std::map<std::uint8_t, std::string>& added) {
    std::map<std::uint32_t, std::string> entries;
    for (const auto& [code, text] : run_font.info.to_unicode)
        if (code < 256) entries.emplace(code, text);
    for (const auto& [code, text] : added) entries[code] = text;
    const std::string cmap = font_embed::to_unicode_cmap(entries, 1);
    return Stream(Dictionary{}, std::vector<std::uint8_t>(cmap.begin(), cmap.end()));
}

Dictionary standard_font_dict(pdf_standard_fonts::StandardFont font) {
    return Dictionary{{"Type", Object::name("Font")},
                      {"Subtype", Object::name("Type1")},
                      {"BaseFont", Object::name(std::string(font.base_font_name()))},
                      {"Encoding", Object::name("WinAnsiEncoding")}};
}

// ---- the plan ------------------------------------------------------------------------

struct LineEdit {
    Match match;
    std::optional<Encoded> encoded;  // none: the line is emptied
    double squeeze = 1.0;
};

// Applies the line edits to the page: operations rewritten, new font
// resources added. Every check is done before the document changes.
std::expected<void, Outcome> apply(Document& document, std::uint32_t page_number, PageText& page,
                                   std::vector<LineEdit>& lines) {
    std::vector<Replacement> replacements(lines.size());
    std::set<std::string> taken;
    struct NewFont {
        std::string name;
        Dictionary dict;
        std::optional<Stream> to_unicode;
    };
    std::vector<NewFont> fonts;
    struct NewEmbedded {
        std::string name;
        std::string file;
        std::string text;
    };
    std::vector<NewEmbedded> embedded;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        LineEdit& line = lines[i];
        Replacement& r = replacements[i];
        r.match = line.match;
        r.squeeze = line.squeeze;
        const TextRun& run = page.run_of(line.match.first);
        r.font_resource = run.font;
        if (!line.encoded) continue;
        r.pieces = line.encoded->pieces;
        r.size = line.encoded->size;
        r.mirrored = line.encoded->mirrored;
        if (line.encoded->embedded_face) {
            std::string text;
            for (const Piece& p : r.pieces)
                if (p.is_code) text += to_utf8(p.text);
            embedded.push_back({free_font_name(page, taken), *line.encoded->embedded_face, std::move(text)});
            taken.insert(embedded.back().name);
            r.font_resource = embedded.back().name;
            r.font_switch = true;
        } else if (line.encoded->standard) {
            const Dictionary dict = standard_font_dict(*line.encoded->standard);
            auto same = std::find_if(fonts.begin(), fonts.end(), [&](const NewFont& f) { return f.dict == dict; });
            if (same == fonts.end()) {
                fonts.push_back({free_font_name(page, taken), dict, std::nullopt});
                taken.insert(fonts.back().name);
                same = fonts.end() - 1;
            }
            r.font_resource = same->name;
            r.font_switch = true;
        } else if (!line.encoded->unmapped.empty()) {
            (void)page_number;
            const Dictionary* dict = page_font(document, page.page_id, run.font);
            const RunFont* run_font = page.fonts.find(run.font);
            std::map<std::uint8_t, std::string> added;
            for (const Piece& p : r.pieces)
                if (p.is_code && p.bytes.size() == 1 &&
                    line.encoded->unmapped.contains(static_cast<std::uint8_t>(p.bytes[0])))
                    added[static_cast<std::uint8_t>(p.bytes[0])] = to_utf8(p.text);
            if (!dict || !run_font) return std::unexpected(refusal(INTERNAL_ERROR, "The run's font went missing."));
            fonts.push_back({free_font_name(page, taken), *dict, extended_to_unicode(*run_font, added)});
            taken.insert(fonts.back().name);
            r.font_resource = fonts.back().name;
            r.font_switch = true;
        }
    }
    // Operation edits, one per touched run.
    std::map<std::size_t, OpEdit> edits;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Match& m = lines[i].match;
        const Replacement& r = replacements[i];
        const TextRun& head = page.run_of(m.first);
        double new_user = 0;
        if (lines[i].encoded) new_user = lines[i].encoded->advance * r.squeeze * user_per_text(head);
        for (std::size_t c = m.first; c <= m.last; ++c) {
            const CodeRef ref = page.codes[c];
            auto [it, fresh] = edits.try_emplace(ref.run);
            OpEdit& e = it->second;
            if (fresh) {
                e.run = ref.run;
                e.line = i;
                e.from = ref.piece;
                e.replacement = c == m.first && lines[i].encoded ? &r : nullptr;
                e.new_advance_user = c == m.first ? new_user : 0;
            } else if (e.line != i) {
                return std::unexpected(refusal(INTERNAL_ERROR, "Two lines of the paragraph share one operation."));
            }
            e.to = ref.piece;
        }
    }
    for (auto& [run_index, e] : edits) {
        const auto& pieces = page.pieces[run_index].pieces;
        e.removed_advance = 0;
        for (std::size_t p = e.from; p <= e.to; ++p) e.removed_advance += pieces[p].advance;
    }
    // From the last operation back, so earlier indices stay put.
    std::vector<Operation>& ops = page.editor.operations;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        const std::size_t op_index = page.runs[it->first].first_op;
        std::vector<Operation> replacement_ops = rewrite(page, it->second);
        ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(op_index));
        ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(op_index), replacement_ops.begin(), replacement_ops.end());
    }
    // The content must encode before anything of the document changes.
    if (auto encoded = page.editor.encode(); !encoded)
        return std::unexpected(refusal(
            INTERNAL_ERROR, fmt::format("The new page content cannot be written: {}", encoded.error().to_string())));
    // The subsets are made before anything is added, so a failure leaves
    // the document as it was.
    std::vector<std::pair<std::string, font_embed::Face>> faces;
    for (const NewEmbedded& e : embedded) {
        auto face = built_in_face(e.file);
        if (!face) return std::unexpected(refusal(INTERNAL_ERROR, fmt::format("The face {} went missing.", e.file)));
        faces.emplace_back(e.text, std::move(*face));
    }
    for (std::size_t i = 0; i < embedded.size(); ++i) {
        auto made = font_embed::embed_text(document, faces[i].second, faces[i].first);
        if (!made)
            return std::unexpected(refusal(
                INTERNAL_ERROR, fmt::format("The substitute font cannot be embedded: {}", made.error().message())));
        watermark::ensure_page_resource(document, page.page_id, "Font", embedded[i].name, made->font);
    }
    for (NewFont& f : fonts) {
        if (f.to_unicode) f.dict.set("ToUnicode", document.add_object(Object(std::move(*f.to_unicode))));
        const ObjectId id = document.add_object(Object(std::move(f.dict)));
        watermark::ensure_page_resource(document, page.page_id, "Font", f.name, id);
    }
    if (auto written = content_editor::write_editor_to_page_object(document, page.page_id, page.editor); !written)
        return std::unexpected(refusal(
            INTERNAL_ERROR, fmt::format("The new page content cannot be stored: {}", written.error().to_string())));
    return {};
}

// Document-level checks and reading of the page shared by both edits.
std::expected<PageText, Outcome> open_page(const Document& document, std::uint32_t page_number) {
    const auto found = document.page_at(page_number);
    if (!found)
        return std::unexpected(
            refusal(PAGE_NOT_FOUND, fmt::format("Page index {} is out of range (document has {} pages).",
                                                page_number == 0 ? 0 : page_number - 1, document.page_iter().count())));
    if (content_editor::get_content_stream_ids(document, *found).empty())
        return std::unexpected(refusal(NO_CONTENT_STREAM, fmt::format("Page {} has no content stream.", page_number)));
    auto page = read_page(document, *found);
    if (!page)
        return std::unexpected(refusal(INTERNAL_ERROR, fmt::format("The content of page {} cannot be read: {}",
                                                                   page_number, page.error().to_string())));
    if (page->editor.unparsed_bytes != 0)
        return std::unexpected(
            refusal(INTERNAL_ERROR,
                    fmt::format("The content of page {} holds {} bytes that cannot be read; it is not rewritten.",
                                page_number, page->editor.unparsed_bytes)));
    return std::move(*page);
}

std::optional<Outcome> check_match(const PageText& page, const Match& m, std::string_view original) {
    for (std::size_t c = m.first; c <= m.last; ++c) {
        const TextRun& run = page.run_of(c);
        if (run.actual_text)
            return refusal(
                TAGGED_TEXT_CONFLICT,
                fmt::format("'{}' carries a replacement text (/ActualText) that would no longer match.", original));
        if (!run.text_object)
            return refusal(FONT_ENCODING_UNSAFE, fmt::format("'{}' is shown outside a text object.", original));
    }
    return std::nullopt;
}

bool tagged(const PageText& page, const Match& m) {
    for (std::size_t c = m.first; c <= m.last; ++c)
        if (page.run_of(c).tagged) return true;
    return false;
}

std::string too_long_detail(double overflow, double width) {
    return fmt::format(
        "The replacement is {:.2f} pt wider than the {:.2f} pt the text had (up to {:.0f} % more is squeezed in).",
        overflow, width, (MAX_SQUEEZE - 1.0) * 100.0);
}

// One located occurrence replaced by the new text, squeezed by up to
// MAX_SQUEEZE where it is wider. The page changes only when the outcome says
// replaced.
Outcome replace_located(Document& document, std::uint32_t page_number, PageText& page, const Located& located,
                        std::string_view original, std::string_view replacement) {
    const Match m = located.match;
    auto with_occurrence = [&](Outcome o) {
        o.occurrence_index = located.index;
        o.occurrence_count = located.count;
        return o;
    };
    if (auto refused = check_match(page, m, original)) return with_occurrence(std::move(*refused));
    const std::u32string text = collapse_spaces(to_u32(replacement));
    const TextRun& head = page.run_of(m.first);
    auto encoded = encode_text(document, page_number, page, head, text);
    if (!encoded) return with_occurrence(std::move(encoded.error()));
    const double old_width = match_width(page, m);
    const double new_width = encoded->advance * user_per_text(head);
    LineEdit line{m, *encoded, 1.0};
    std::string fit = "none";
    if (new_width > old_width + 1e-6) {
        if (new_width > old_width * MAX_SQUEEZE + 1e-6)
            return with_occurrence(refusal(REPLACEMENT_TOO_LONG, too_long_detail(new_width - old_width, old_width)));
        line.squeeze = old_width / new_width;
        fit = "horizontal-scale";
    }
    std::vector<LineEdit> lines{line};
    if (auto applied = apply(document, page_number, page, lines); !applied)
        return with_occurrence(std::move(applied.error()));
    Outcome out = with_occurrence(Outcome{});
    out.replaced = true;
    out.font_used = encoded->base_font;
    out.font_substituted = encoded->substituted;
    out.fit_applied = fit;
    out.tags_affected = tagged(page, m);
    if (encoded->substituted)
        out.diagnostics.push_back(
            {"font-substituted",
             fmt::format("The run's font cannot draw the new text; it is drawn in {}.", encoded->base_font)});
    return out;
}

std::vector<std::u32string> words_of(std::u32string_view text) {
    std::vector<std::u32string> words;
    std::u32string word;
    for (char32_t c : text) {
        if (is_space(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::u32string joined(const std::vector<std::u32string>& words, std::size_t from, std::size_t to) {
    std::u32string out;
    for (std::size_t i = from; i < to; ++i) {
        if (!out.empty()) out.push_back(U' ');
        out += words[i];
    }
    return out;
}

// A paragraph edit is made on the words it changes: each line those words
// stand on has its part of them, located inside the line's box, replaced as
// one span is, so the lines before and after keep their glyphs and their
// justification, and a same-length or shorter word fits where the old one
// stood. The new words fill the parts in reading order, each as far as its
// old width holds them and the last with the squeeze a span may take; a part
// left without words is emptied. A part is widened by unchanged neighbouring
// words of its line until its text occurs once in the line's box (a short
// word may also stand inside a longer one). None when the parts cannot be
// placed or the words do not fit: the paragraph is then flowed as a whole.
std::optional<Outcome> replace_changed_words(Document& document, std::uint32_t page_number, std::span<const Line> lines,
                                             std::string_view replacement) {
    std::vector<std::u32string> old_words;
    std::vector<std::size_t> line_of;
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (auto& w : words_of(to_u32(lines[l].text))) {
            old_words.push_back(std::move(w));
            line_of.push_back(l);
        }
    const std::vector<std::u32string> new_words = words_of(to_u32(replacement));
    const std::size_t old_n = old_words.size();
    const std::size_t new_n = new_words.size();
    std::size_t prefix = 0;
    while (prefix < old_n && prefix < new_n && old_words[prefix] == new_words[prefix]) ++prefix;
    if (prefix == old_n && prefix == new_n) return std::nullopt;
    std::size_t suffix = 0;
    while (suffix < old_n - prefix && suffix < new_n - prefix &&
           old_words[old_n - 1 - suffix] == new_words[new_n - 1 - suffix])
        ++suffix;
    // Old words [from, to) become new words [from, to + new_n - old_n).
    std::size_t from = prefix;
    std::size_t to = old_n - suffix;
    if (from == to) {
        // Words only added: they go beside a word of the line they join.
        if (from > 0)
            --from;
        else if (to < old_n)
            ++to;
        else
            return std::nullopt;
    }
    const std::vector<std::u32string> fresh(new_words.begin() + static_cast<std::ptrdiff_t>(from),
                                            new_words.begin() + static_cast<std::ptrdiff_t>(to + new_n - old_n));
    auto page = open_page(document, page_number);
    if (!page) return std::nullopt;

    // The parts, one per line the changed words stand on, each located.
    struct Part {
        std::size_t line, from, to;       // the changed old words on this line
        std::size_t left = 0, right = 0;  // unchanged words kept around them
        Match match;
        double width = 0;
    };
    // Whether the word may join the part: one the edit keeps, on its line.
    const auto keeps = [&](std::size_t word, std::size_t line) {
        return word < old_n && (word < from || word >= to) && line_of[word] == line;
    };
    // Locates the part's words in its line's box, widened until they occur
    // there once.
    const auto place = [&](Part& part) {
        const Anchor& anchor = *lines[part.line].anchor;
        for (;;) {
            const std::u32string text = joined(old_words, part.from - part.left, part.to + part.right);
            std::size_t at_anchor = 0;
            for (const Match& m : find_matches(*page, stripped(text))) {
                if (m.mixed || overlap(match_box(*page, m), anchor) <= 0) continue;
                ++at_anchor;
                part.match = m;
            }
            if (at_anchor == 1) break;
            if (at_anchor == 0) return false;
            const std::size_t l = part.from - part.left;
            const bool left = l > 0 && keeps(l - 1, part.line);
            const bool right = keeps(part.to + part.right, part.line);
            if (!left && !right) return false;
            if (left) ++part.left;
            if (right) ++part.right;
        }
        part.width = match_width(*page, part.match);
        return !check_match(*page, part.match, to_utf8(joined(old_words, part.from, part.to)));
    };
    std::vector<Part> parts;
    for (std::size_t w = from; w < to;) {
        const std::size_t line = line_of[w];
        std::size_t end = w;
        while (end < to && line_of[end] == line) ++end;
        if (!lines[line].anchor) return std::nullopt;
        Part part{line, w, end, 0, 0, {}, 0};
        if (!place(part)) return std::nullopt;
        parts.push_back(part);
        w = end;
    }
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (parts[i].match.first <= parts[j].match.last && parts[j].match.first <= parts[i].match.last)
                return std::nullopt;

    std::vector<LineEdit> edits;
    std::string font_used;
    bool substituted = false;
    bool squeezed = false;
    std::size_t next = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        Part& part = parts[k];
        const bool last = k + 1 == parts.size();
        const auto text_with = [&](std::size_t taken) {
            std::vector<std::u32string> all(old_words.begin() + static_cast<std::ptrdiff_t>(part.from - part.left),
                                            old_words.begin() + static_cast<std::ptrdiff_t>(part.from));
            all.insert(all.end(), fresh.begin() + static_cast<std::ptrdiff_t>(next),
                       fresh.begin() + static_cast<std::ptrdiff_t>(taken));
            all.insert(all.end(), old_words.begin() + static_cast<std::ptrdiff_t>(part.to),
                       old_words.begin() + static_cast<std::ptrdiff_t>(part.to + part.right));
            return joined(all, 0, all.size());
        };
        std::size_t taken = next;
        if (last) {
            taken = fresh.size();
        } else {
            const TextRun& head = page->run_of(part.match.first);
            while (taken < fresh.size()) {
                auto encoded = encode_text(document, page_number, *page, head, text_with(taken + 1));
                if (!encoded || encoded->advance * user_per_text(head) > part.width + 1e-6) break;
                ++taken;
            }
        }
        std::optional<Encoded> encoded;
        double squeeze = 1.0;
        for (;;) {
            const std::u32string text = text_with(taken);
            if (text.empty()) break;
            const TextRun& head = page->run_of(part.match.first);
            auto e = encode_text(document, page_number, *page, head, text);
            if (!e) return std::nullopt;
            const double new_width = e->advance * user_per_text(head);
            squeeze = new_width > part.width + 1e-6 ? part.width / new_width : 1.0;
            if (squeeze * MAX_SQUEEZE >= 1.0 - 1e-9) {
                encoded = std::move(*e);
                break;
            }
            // Too wide for the last part: the rest of its line is set again
            // with it, at the font's own word gaps, which a justified line
            // had stretched.
            if (!last || !keeps(part.to + part.right, part.line)) return std::nullopt;
            ++part.right;
            if (!place(part)) return std::nullopt;
        }
        next = taken;
        if (!encoded) {
            edits.push_back({part.match, std::nullopt, 1.0});
            continue;
        }
        squeezed = squeezed || squeeze != 1.0;
        if (font_used.empty()) font_used = encoded->base_font;
        substituted = substituted || encoded->substituted;
        edits.push_back({part.match, std::move(*encoded), squeeze});
    }
    bool tags = false;
    for (const LineEdit& e : edits) tags = tags || tagged(*page, e.match);
    if (auto applied = apply(document, page_number, *page, edits); !applied) return std::nullopt;
    Outcome out;
    out.replaced = true;
    out.occurrence_index = 0;
    out.occurrence_count = 1;
    out.font_used = font_used.empty() ? std::nullopt : std::optional(font_used);
    out.font_substituted = substituted;
    out.fit_applied = squeezed ? "horizontal-scale" : "none";
    out.tags_affected = tags;
    if (substituted)
        out.diagnostics.push_back(
            {"font-substituted",
             fmt::format("The run's font cannot draw the new text; it is drawn in {}.", font_used)});
    return out;
}

}  // namespace

std::optional<std::string> standard_font_like(const Document& document, std::uint32_t page_number,
                                              std::string_view resource) {
    const auto page = document.page_at(page_number);
    if (!page) return std::nullopt;
    const Dictionary* dict = page_font(document, *page, resource);
    if (!dict) return std::nullopt;
    return std::string(substitute_for(document, *dict).base_font_name());
}

std::expected<Outcome, ManipError> replace_text(Document& document, std::uint32_t page_number,
                                                std::string_view original, std::string_view replacement,
                                                const std::optional<Anchor>& anchor) {
    if (stripped(to_u32(original)).empty()) return refusal(EMPTY_ORIGINAL_TEXT, "The original text is empty.");
    auto page = open_page(document, page_number);
    if (!page) return std::move(page.error());
    auto located = locate(document, page_number, *page, original, anchor);
    if (!located) {
        // A picked span the content does not show as one piece (a line
        // broken into runs of other fonts, an inline formula, a cell's text
        // drawn word by word) still has the words the user changed in it:
        // those are replaced inside the span's box.
        const auto& why = located.error().reason;
        if (anchor && (why == TEXT_NOT_FOUND || why == MIXED_STYLE_SPAN)) {
            const Line line{std::string(original), anchor};
            if (auto changed = replace_changed_words(document, page_number, std::span(&line, 1), replacement))
                return std::move(*changed);
        }
        return std::move(located.error());
    }
    return replace_located(document, page_number, *page, *located, original, replacement);
}

std::expected<Outcome, ManipError> replace_paragraph(Document& document, std::uint32_t page_number,
                                                     std::span<const Line> lines, std::string_view replacement) {
    if (lines.empty()) return refusal(EMPTY_ORIGINAL_TEXT, "The paragraph has no lines.");
    if (auto changed = replace_changed_words(document, page_number, lines, replacement)) return std::move(*changed);
    auto page = open_page(document, page_number);
    if (!page) return std::move(page.error());
    std::vector<LineEdit> edits;
    std::optional<std::size_t> first_index;
    std::optional<std::size_t> first_count;
    bool tags = false;
    for (const Line& line : lines) {
        auto located = locate(document, page_number, *page, line.text, line.anchor);
        if (!located) return std::move(located.error());
        if (auto refused = check_match(*page, located->match, line.text)) return std::move(*refused);
        for (const LineEdit& other : edits) {
            if (located->match.first <= other.match.last && other.match.first <= located->match.last)
                return refusal(TEXT_NOT_FOUND,
                               fmt::format("Two lines of the paragraph point at the same text '{}'.", line.text));
        }
        if (!first_index) {
            first_index = located->index;
            first_count = located->count;
        }
        tags = tags || tagged(*page, located->match);
        edits.push_back({located->match, std::nullopt, 1.0});
    }
    // Greedy flow: as many words on each line as fit its old width.
    const std::vector<std::u32string> words = words_of(to_u32(replacement));
    std::size_t next = 0;
    std::string font_used;
    bool substituted = false;
    for (LineEdit& edit : edits) {
        if (next == words.size()) break;
        const TextRun& head = page->run_of(edit.match.first);
        const double width = match_width(*page, edit.match);
        std::u32string text;
        std::optional<Encoded> fitted;
        std::size_t taken = next;
        while (taken < words.size()) {
            std::u32string trial = text.empty() ? words[taken] : text + U' ' + words[taken];
            auto encoded = encode_text(document, page_number, *page, head, trial);
            if (!encoded) return std::move(encoded.error());
            if (encoded->advance * user_per_text(head) > width + 1e-6) break;
            text = std::move(trial);
            fitted = std::move(*encoded);
            ++taken;
        }
        if (!fitted) {
            auto encoded = encode_text(document, page_number, *page, head, words[next]);
            const double w = encoded ? encoded->advance * user_per_text(head) : 0;
            return refusal(REPLACEMENT_TOO_LONG,
                           fmt::format("The word '{}' is {:.2f} pt wide, wider than the {:.2f} pt line it would start.",
                                       to_utf8(words[next]), w, width));
        }
        if (font_used.empty()) font_used = fitted->base_font;
        substituted = substituted || fitted->substituted;
        edit.encoded = std::move(fitted);
        next = taken;
    }
    if (next < words.size()) {
        std::u32string rest;
        for (std::size_t i = next; i < words.size(); ++i) rest += (rest.empty() ? U"" : U" ") + words[i];
        return refusal(REPLACEMENT_TOO_LONG,
                       fmt::format("'{}' does not fit into the paragraph's {}.", to_utf8(rest),
                                   folivane_support::text::counted(lines.size(), "line", "lines")));
    }
    if (auto applied = apply(document, page_number, *page, edits); !applied) return std::move(applied.error());
    Outcome out;
    out.replaced = true;
    out.occurrence_index = first_index;
    out.occurrence_count = first_count;
    out.font_used = font_used;
    out.font_substituted = substituted;
    out.fit_applied = "none";
    out.tags_affected = tags;
    return out;
}

}  // namespace pdf_manip::text_edit
