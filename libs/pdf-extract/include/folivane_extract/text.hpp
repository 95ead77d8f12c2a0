// Text read straight from the writable model with a small text machine of
// its own (no interpreter, no font programs): the font map and encodings,
// string decoding and ToUnicode, styled text blocks and positioned
// characters.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "folivane_extract/error.hpp"
#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"

namespace pdf_font::cmap {
struct CMap;
}

namespace folivane_extract::text {

using error::ExtractError;
using folivane_objkit::content::Operation;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

using Encoding = std::array<std::optional<char32_t>, 256>;
using CtCodes = std::array<bool, 256>;
using Widths = std::array<std::optional<float>, 256>;
// Code to text (UTF-8); later insertions replace earlier ones.
using ToUnicodeMap = absl::flat_hash_map<std::uint32_t, std::string>;

// Widths of two-byte codes. A /W range [c c_last w] is one record however
// many codes it spans; single codes sit in a hash map. Every entry carries
// the order it was written in, so later entries win whichever kind they are.
class CidWidths {
public:
    void set(std::uint32_t code, float width);
    void set_range(std::uint32_t first, std::uint32_t last, float width);
    std::optional<float> get(std::uint32_t code) const;
    bool empty() const { return singles_.empty() && ranges_.empty(); }
    friend bool operator==(const CidWidths&, const CidWidths&) = default;

private:
    struct Single {
        float width;
        std::uint64_t order;
        friend bool operator==(const Single&, const Single&) = default;
    };
    struct Range {
        std::uint32_t last;
        float width;
        std::uint64_t order;
        friend bool operator==(const Range&, const Range&) = default;
    };
    absl::flat_hash_map<std::uint32_t, Single> singles_;
    // Disjoint ranges keyed by their first code; a later range cuts the
    // parts of earlier ones it covers.
    std::map<std::uint32_t, Range> ranges_;
    std::uint64_t next_ = 0;
};

struct FontInfo {
    std::optional<std::string> base_font;
    Encoding encoding{};
    CtCodes ct_codes{};
    ToUnicodeMap to_unicode;
    // Single-byte widths in thousandths of a text-space unit, kept in a heap
    // block of their own and copied with the record.
    std::vector<std::optional<float>> widths = std::vector<std::optional<float>>(256);
    CidWidths cid_widths;
    // The font has no /Widths and `widths` holds the published widths of the
    // standard font it names, or those of its embedded program: a code
    // without one there is still a guess.
    bool widths_from_font_data = false;
    float default_width = 1000.0F;
    bool is_type0 = false;
    bool bold = false;
    bool italic = false;
    // The font's dictionary as read, for the readers that measure its glyphs
    // beyond their widths (redaction takes its ascent and descent from it).
    std::shared_ptr<const Dictionary> dictionary;
    // A composite font whose encoding is a CMap other than Identity-H: its
    // codes split by the CMap's code spaces and reach their widths through
    // its CIDs. None under Identity-H, whose two-byte codes are the CIDs.
    std::shared_ptr<const pdf_font::cmap::CMap> cid_encoding;
    // The ToUnicode map read as a CMap, only where its code spaces mix code
    // lengths: there <41> and <0041> are two codes, which `to_unicode`,
    // keyed by value, cannot tell apart. Null elsewhere.
    std::shared_ptr<const pdf_font::cmap::CMap> to_unicode_by_length;
    // A composite font without a ToUnicode map whose glyphs are numbered
    // as one of the Adobe CJK collections: that collection's CID-to-Unicode
    // map (Adobe-GB1-UCS2 and its kin), looked up by CID. TeX's CJK fonts
    // ship this way. Null elsewhere.
    std::shared_ptr<const pdf_font::cmap::CMap> collection_unicode;
};

using FontMap = absl::flat_hash_map<std::string, FontInfo>;

// ---- built-in tables -------------------------------------------------------
const Encoding& winansi_encoding();
const Encoding& mac_roman_encoding();
const Encoding& standard_encoding();

// ---- font map and encodings ------------------------------------------------
FontMap build_font_map(const Document& document, ObjectId page_id);
std::optional<FontInfo> build_font_info_from_value(const Document& document, const Object& value);
std::optional<Dictionary> get_page_resources(const Document& document, ObjectId page_id);
std::optional<Dictionary> resolve_dict(const Document& document, const Dictionary& dict, std::string_view key);
std::tuple<std::optional<std::string>, bool, bool> derive_font_style(const Document& document, const Dictionary& font);
std::tuple<std::vector<std::optional<float>>, float, CidWidths> parse_font_widths(const Document& document,
                                                                                  const Dictionary& font,
                                                                                  bool is_type0);
std::pair<Encoding, CtCodes> build_encoding_map(const Document& document, const Dictionary& font);
void apply_base_encoding(Encoding& table, std::string_view name);
void parse_encoding_dict(const Document& document, const Dictionary& encoding, Encoding& table, CtCodes& ct);
std::optional<char32_t> glyph_name_to_unicode(std::string_view name);

// ---- composite fonts' CMaps --------------------------------------------------

// A predefined CMap of the built-in bundle by name, read once per process;
// null for a name the bundle lacks or a text that does not parse.
std::shared_ptr<const pdf_font::cmap::CMap> predefined_cmap(std::string_view name);
// The CMap a composite font's /Encoding names (from the bundle) or embeds
// (parsed as written); null when there is none to read.
std::shared_ptr<const pdf_font::cmap::CMap> font_encoding_cmap(const Document& document, const Dictionary& font);
// The CID-to-Unicode map of the Adobe CJK collection a composite font's
// CIDs belong to: the collection its encoding CMap names, or under Identity
// the one its descendant's CIDSystemInfo names. Null for any other
// collection.
std::shared_ptr<const pdf_font::cmap::CMap> collection_unicode_cmap(const Document& document, const Dictionary& font,
                                                                    const pdf_font::cmap::CMap* encoding);
// The length in bytes (1 to 4) of the code at the start of `bytes` (not
// empty) and its value: the shortest prefix that falls in a code-space range
// of its own length; for a CMap that declares none (the built-in Identity
// maps among them), the shortest that maps to a CID; without a CMap, two
// bytes. One byte where nothing fits.
std::pair<std::size_t, std::uint32_t> next_cmap_code(const pdf_font::cmap::CMap* encoding,
                                                     std::span<const std::uint8_t> bytes);

// ---- string decoding -------------------------------------------------------
struct DecodedPdfString {
    std::u32string text;
    // One flag per character: set for the U+E007 placeholder of the "ct"
    // ligature glyph, which has no character of its own.
    std::vector<bool> marks;

    void push_char(char32_t c) {
        text.push_back(c);
        marks.push_back(false);
    }
    void extend(DecodedPdfString&& other);
};

// A ToUnicode map may hold at most this many codes, and one bfrange entry
// at most RANGE_CAP of them; entries beyond are dropped with one warning.
inline constexpr std::size_t TO_UNICODE_CAP = 1'048'576;
inline constexpr std::uint64_t RANGE_CAP = 65'536;
// A ToUnicode stream decoding to more than this counts as unreadable.
inline constexpr std::size_t TO_UNICODE_STREAM_LIMIT = 16u << 20;

ToUnicodeMap parse_to_unicode_from_font(const Document& document, const Dictionary& font);
ToUnicodeMap parse_to_unicode_cmap(std::string_view text);
// The font's ToUnicode CMap (see FontInfo::to_unicode_by_length) where its
// code spaces mix code lengths; null for none, or one of one length.
std::shared_ptr<const pdf_font::cmap::CMap> to_unicode_by_length_from_font(const Document& document,
                                                                           const Dictionary& font);
// The text the font's ToUnicode map gives a code of `length` bytes (its
// bytes' value `code`): by code and length where the map tells lengths
// apart, else by value. None where the map has no entry for it. The view
// lies in the font's map or in `scratch`, which a caller reuses from code
// to code so that no text is copied for each.
std::optional<std::string_view> to_unicode_text(const FontInfo& font, std::uint32_t code, std::size_t length,
                                                std::string& scratch);
std::string hex_to_unicode_string(std::string_view hex);
// Appends the characters of one code: `bytes` are the code's bytes (one for
// a simple font; for a Type0 font those next_cmap_code takes, two under
// Identity-H) and `code` their value.
void decode_code(std::span<const std::uint8_t> bytes, std::uint32_t code, const FontInfo* font, DecodedPdfString& out);
// The characters of a shown string, code by code as decode_code reads them.
// Shown strings are codes, never text strings: bytes FE FF at the start are
// a code like any other (a glyph id 0xFEFF under Identity-H), no byte order
// mark.
DecodedPdfString decode_pdf_string_with_font_marked(std::span<const std::uint8_t> bytes, const FontInfo* font);
std::optional<DecodedPdfString> extract_decoded_string_operand_with_font(std::span<const Object> operands,
                                                                         const FontInfo* font);
std::string maybe_decompose_decoded(const DecodedPdfString& decoded);
std::optional<std::u32string> decompose_glyph_to_string(char32_t c);
std::string decode_pdf_text_string(std::span<const std::uint8_t> bytes);

// ---- text blocks -----------------------------------------------------------
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

using Box = std::array<double, 4>;
using Matrix = std::array<double, 6>;

// One show operation's text in one style, or several consecutive shows of
// one content stream that carry on a word (same font, size, colour and
// ActualText, on the baseline where the last glyph ended).
struct TextBlock {
    std::string text;
    std::string font_name;
    // One box per glyph code, in page space.
    std::vector<Box> char_bounds;
    std::optional<std::string> actual_text;
    std::optional<std::string> base_font;
    // The shows' extent from the pen's start to its end, font size high, in
    // page space (axis-aligned around the mapped rectangle).
    Box bbox{};
    double font_size = 12.0;  // the Tf size, unscaled
    // The size as drawn on the page: |Tf size| times the length of the text
    // space's vertical axis through the text matrix and the CTM (cairo and
    // others draw at "1 Tf" with the size in the matrix). The block's first
    // show decides, as for `font_size`.
    double rendered_size = 12.0;
    std::uint32_t page = 0;
    bool bold = false;
    bool italic = false;
    std::optional<Color> fill_color;
    bool widths_estimated = false;
    // Shown neither filled nor stroked (text rendering mode 3 or 7, as
    // scanners lay their recognised text over the page's picture): the
    // block's first show decides.
    bool invisible = false;
};

struct GraphicsState {
    Matrix ctm{1, 0, 0, 1, 0, 0};
    std::optional<Color> fill_color;
    // The text state is part of the graphics state: q saves and Q restores
    // the font, its size and the spacing, scaling, leading, rise and
    // rendering mode.
    std::string font_name;
    double font_size = 12.0;
    double char_spacing = 0.0;
    double word_spacing = 0.0;
    double horizontal_scaling = 100.0;
    double leading = 0.0;
    double rise = 0.0;
    int render_mode = 0;
};

struct MarkedContentEntry {
    std::optional<std::string> actual_text;
};

struct TextState {
    std::string font_name;
    std::vector<GraphicsState> saved_states;
    Matrix text_matrix{1, 0, 0, 1, 0, 0};
    Matrix line_matrix{1, 0, 0, 1, 0, 0};
    double font_size = 12.0;
    double char_spacing = 0.0;
    double word_spacing = 0.0;
    double horizontal_scaling = 100.0;
    double leading = 0.0;
    // Ts: the glyphs stand this far (unscaled text space) above the
    // baseline, as superscripts and footnote marks set without moving it.
    double rise = 0.0;
    // Tr: 3 and 7 show nothing.
    int render_mode = 0;
    Matrix ctm{1, 0, 0, 1, 0, 0};
    std::optional<Color> fill_color = Color{0, 0, 0, 255};
};

std::vector<TextBlock> extract_text(const Document& document);
std::vector<TextBlock> extract_blocks_from_page_id(const Document& document, ObjectId page_id,
                                                   std::uint32_t page_number);
// The part of the page a reader shows, in default user space: the crop box
// (its own or inherited; the media box when none) within the media box (0 0
// 612 792 when none is usable), corners in order. A crop box that lies
// wholly outside the media box, or is no box, gives the media box.
Box visible_page_box(const Document& document, ObjectId page_id);
// The blocks of extract_blocks_from_page_id that the page shows, each cut
// to its visible parts (one content stream cut into pages by their boxes,
// each page showing its part; a code line running off the page). What the
// exports read; redaction reads all.
std::vector<TextBlock> extract_visible_blocks_from_page_id(const Document& document, ObjectId page_id,
                                                           std::uint32_t page_number);
std::optional<Matrix> extract_matrix(std::span<const Object> operands);
std::optional<std::string> current_actual_text(const std::vector<MarkedContentEntry>& stack,
                                               const std::optional<std::string>& inherited);

// ---- symbol-font codes ------------------------------------------------------
// A symbolic TrueType Symbol, ZapfDingbats, Wingdings or Webdings (as Word
// embeds the bullets and check marks of its lists) reads, through its
// ToUnicode map, as the private-use character U+F000 + code, which any
// other face draws as a box. The office exports, whose runs are set in the
// text's face, write the character the code stands for instead: by the
// font's own encoding for Symbol and ZapfDingbats (Symbol's 0xB7 is the
// bullet), by a table of Unicode equivalents for Wingdings (0xA7 the small
// square, 0xFC the check mark) and for Webdings' plain marks. `font_name`
// is a BaseFont name (subset tags, "MT", styles, a composite font's
// "-Identity-H" and the like are understood, the same for every face;
// "Wingdings2" and "Wingdings3" are other faces); other fonts'
// text, codes without a glyph and glyphs Unicode has no character for come
// back unchanged.
std::string read_symbol_codes(std::string_view text, std::string_view font_name);
// The same for a block, by its BaseFont, else its font's resource name.
std::string read_symbol_codes(const TextBlock& block);

// ---- interleaved blocks -----------------------------------------------------
// A page's blocks with each block cut into pieces where a glyph of another
// block stands between two of its glyphs on their line (a formula's letters
// and its signs, set in two fonts as two shows with gaps for each other).
// Whole, the block's text would read as if the other block's came after it:
// the office exports lay the pieces out instead, a slide each where it
// stood, a flowing document in their order along the line. Each piece keeps
// the block's font, size and line and takes the extent of its own glyphs;
// other blocks, and blocks whose characters cannot be matched to their
// glyphs, stay as they are, in their order.
std::vector<TextBlock> split_interleaved_blocks(std::vector<TextBlock> blocks);

// ---- repeated blocks --------------------------------------------------------
// A page's blocks without the copies of text drawn again at nearly its place
// (a producer's fake bold shows each line two to four times a fraction of a
// point apart; a shadow draws the text under itself): the office exports
// would write each copy ("Subject: Subject: Subject: Subject:"), while the
// page reads it once, as the text engine reads it. Of a block and its
// copies the last drawn stands, in the first one's place in the order; the
// longer text stands where one copy is cut short. Blocks of white space
// only are left as they are.
std::vector<TextBlock> drop_repeated_blocks(std::vector<TextBlock> blocks);
// The block cut where one of the vertical lines at `xs` (ascending) passes
// through a word gap between its glyphs, as a table's cell borders pass
// through one show that wrote a row's cells with spaces between them; each
// piece as above. A block whose characters cannot be matched to their
// glyphs, or that a line crosses within a word, stays whole.
std::vector<TextBlock> split_at_verticals(const TextBlock& block, std::span<const double> xs);
// The parts of the block that `window` shows: its runs of glyphs whose boxes
// meet the window (a glyph the edge cuts included), each piece as above. A
// block whose characters cannot be matched to their glyphs is shown whole
// when its centre lies within the window, else not at all.
std::vector<TextBlock> visible_parts(const TextBlock& block, const Box& window);

// ---- positioned characters -------------------------------------------------
// What redaction searches and checks: the glyphs of the page and its forms,
// then those of its annotations' normal appearances (form-field widgets as
// text blocks read them; comments and stamps too, where their appearance
// has resources of its own; not pop-ups or redaction marks), and also those
// drawn inside soft mask groups. A mask's glyphs are not
// painted as text, but their shape shows through what is painted after the
// mask, and other readers extract them; text blocks leave them out.
struct PositionedChar {
    char32_t ch = 0;
    std::uint32_t page = 0;
    Box bbox{};  // [min x, min y, max x, max y] in page space
    // The font gave no width for the glyph (a simple font without /Widths):
    // the box is a guess of half an em and may miss the glyph drawn.
    bool width_estimated = false;
    // Unit vector of the text's baseline in page space, the way the pen
    // moves: (1, 0) for upright text, (0, 1) for text turned a quarter to
    // the left. (1, 0) when the matrices give no direction.
    std::array<double, 2> direction{1.0, 0.0};
    // The glyph's box seen along its baseline: the bounds of its corners in
    // page space turned back by the baseline's angle, [min u, min v, max u,
    // max v] with u along `direction`. Text on a slant has an upright box
    // far larger than its glyph; this one is the glyph's own. Equal to
    // `bbox` for upright text.
    Box along{};
    // The glyph's frame in page space: the point at fraction s of its
    // advance and t em above its baseline is (o + s a + t u), with the
    // array [o.x, o.y, a.x, a.y, u.x, u.y]. `bbox` is that frame's
    // s, t in [0, 1]; a reader that knows the font's ascent and descent
    // makes the glyph's box of ink from it.
    std::array<double, 6> frame{};
    // The dictionary of the font the glyph is shown in; none without a font.
    std::shared_ptr<const Dictionary> font;
    // The code the glyph was shown by in that font (a composite font's
    // bytes as one number); none for text read from a UTF-16 string.
    std::optional<std::uint32_t> code;
    // The number of bytes of `code` (1 to 4, as the font's CMap split the
    // string); 0 without a code. A composite font's value alone does not
    // tell its code: <C5> and <00C5> may be two glyphs.
    std::uint8_t code_length = 0;
    // The font's descent and ascent in em (negative below the baseline),
    // NaN until a reader that measures fonts fills them in.
    double descent = std::numeric_limits<double>::quiet_NaN();
    double ascent = std::numeric_limits<double>::quiet_NaN();
    // The top of the glyph's own outline in em, where its font program gives
    // it (an accent over a capital stands above the font's ascent); NaN
    // otherwise.
    double glyph_top = std::numeric_limits<double>::quiet_NaN();
};

std::expected<std::vector<PositionedChar>, ExtractError> extract_positioned_chars(const Document& document,
                                                                                  std::uint32_t page_number);
// The same for a page whose object the caller has found already, without
// the walk of the page tree that finding it by number takes.
std::vector<PositionedChar> extract_positioned_chars_of_page(const Document& document, ObjectId page_id,
                                                             std::uint32_t page_number);
// The same from the page's operations as the caller has read them already
// (exactly those its joined content streams decode to), for a caller that
// reads the operations for more than the characters.
std::expected<std::vector<PositionedChar>, ExtractError> extract_positioned_chars(
    const Document& document, std::uint32_t page_number, std::span<const Operation> operations);
// The same for a page whose object the caller has found already, from its
// operations in pieces (read as one list, in order): a caller that holds
// the parts of what the page draws need not join them.
std::vector<PositionedChar> extract_positioned_chars_of_page(const Document& document, ObjectId page_id,
                                                             std::uint32_t page_number,
                                                             std::span<const std::span<const Operation>> pieces);
// The box of the text-space rectangle [x0, x1] × [0, height] through the
// text matrix and then the CTM.
Box glyph_box(const TextState& state, double x0, double x1, double height);
// The same rectangle's box in the frame whose x axis is the unit vector
// `direction` (see PositionedChar::along).
Box glyph_box_along(const TextState& state, double x0, double x1, double height,
                    const std::array<double, 2>& direction);

}  // namespace folivane_extract::text
