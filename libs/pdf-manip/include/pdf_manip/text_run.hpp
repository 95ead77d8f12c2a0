// Which content operation shows which text, where it starts and how far it
// reaches: the fonts of a resource dictionary decoded once, and one text run
// per text-showing operation of an operation list.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_font::cmap {
struct CMap;
}

namespace pdf_manip::text_run {

using folivane_objkit::content::Operation;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;

// What a run needs of one font: the extraction side's reading of the font
// dictionary (ToUnicode, encoding, widths) and what that reading leaves out:
// how a composite font's bytes split into codes, the CIDs behind them, the
// scale of Type 3 glyph space, and the standard widths of an unembedded
// standard font.
struct RunFont {
    enum class Kind : std::uint8_t { Simple, Type3, Type0 };

    folivane_extract::text::FontInfo info;
    Kind kind = Kind::Simple;
    // Width units to text-space units: 1/1000 (a Type 3 font's widths are
    // carried into thousandths through its /FontMatrix when they are read).
    double width_scale = 0.001;
    // Simple fonts: the width of each code in thousandths of text space (the
    // /Widths entry, else /MissingWidth, else the standard font's published
    // width).
    std::array<float, 256> simple_widths{};
    // Type0 fonts: the encoding CMap (none when it cannot be read: codes are
    // then two bytes, each its own CID) and, without a ToUnicode map, the
    // CID-to-Unicode map of the font's Adobe character collection.
    std::shared_ptr<const pdf_font::cmap::CMap> encoding;
    std::shared_ptr<const pdf_font::cmap::CMap> cid_to_unicode;

    // The length in bytes (1 to 4) of the code at the start of `bytes`
    // (not empty) and its value.
    std::pair<std::size_t, std::uint32_t> next_code(std::span<const std::uint8_t> bytes) const;
    // The code's width in text-space units per unit of font size.
    double width(std::uint32_t code, std::size_t length) const;
    // Appends the code's text as UTF-8.
    void append_text(std::uint32_t code, std::size_t length, std::string& out) const;
};

// A font dictionary read for runs.
RunFont build_run_font(const Document& document, const Dictionary& font);

// The fonts of one resource dictionary by resource name, each decoded once.
// Copies share the decoded fonts.
class FontMap {
public:
    // The fonts of the page's effective resources (its own /Resources, else
    // the nearest ancestor's). A page number that is not in the document is
    // "page index {} out of range (document has {} pages)".
    static std::expected<FontMap, ManipError> from_page(const Document& document, std::uint32_t page_number);
    // The same for a page already found (its id): no walk of the page tree.
    static FontMap from_page_object(const Document& document, ObjectId page);
    // A copy of `base` with the fonts of the stream's own /Resources /Font
    // added; a name the stream defines replaces the base entry. A stream
    // that is missing or has no fonts gives the base map.
    static FontMap from_xobject_stream(const Document& document, ObjectId stream_id, const FontMap& base);

    // Adds the fonts of a /Font dictionary (or a reference to one).
    void add_fonts(const Document& document, const folivane_objkit::object::Object* fonts);

    const RunFont* find(std::string_view name) const;
    // The font, or for a name the map lacks what the read side shows such
    // text in: Helvetica in its standard encoding.
    const RunFont& find_or_missing(std::string_view name) const;
    std::size_t size() const { return fonts_.size(); }

private:
    absl::flat_hash_map<std::string, std::shared_ptr<const RunFont>> fonts_;
};

// One run of shown text.
struct TextRun {
    // The decoded text, UTF-8.
    std::string text;
    // The operations the run comes from: [first_op, end_op).
    std::size_t first_op = 0;
    std::size_t end_op = 0;
    // Where the run's first glyph is drawn (numbers that open a TJ array
    // move it), in the user space of the operation list.
    double x = 0.0;
    double y = 0.0;
    // The advance along the baseline from there to the end of the operation,
    // in that space: spacing and the later TJ numbers included. A run
    // without codes starts where the operation does and spans its advance.
    double width = 0.0;
    // The font resource name in force (empty when none was set).
    std::string font;
    // How many character codes the operation shows.
    std::size_t codes = 0;
    // The part of `width` past the last glyph's own advance: the character
    // and word spacing after it and the numbers that end a TJ array.
    double tail = 0.0;

    // The text state the operation draws with: font size, character and
    // word spacing (unscaled text space) and horizontal scaling in percent.
    double size = 0.0;
    double char_spacing = 0.0;
    double word_spacing = 0.0;
    double horizontal_scale = 100.0;
    // Lengths in the list's space per unit of text space, along the
    // baseline and across it: a glyph's advance and the font size there.
    double along = 1.0;
    double across = 1.0;
    // The baseline's direction in the list's space, of length 1.
    double direction_x = 1.0;
    double direction_y = 0.0;
    // Which BT ... ET the operation stands in, counted from 0; none outside
    // one.
    std::optional<std::size_t> text_object;
    // Inside a marked-content sequence whose properties carry /ActualText,
    // or one with an /MCID (tagged content).
    bool actual_text = false;
    bool tagged = false;
};

// The runs of every Tj, TJ, ' and " in operation order, following q/Q, cm
// and the text state. Unbalanced operators never fail; a font resource the
// map lacks is read as Helvetica in its standard encoding, as the read side
// shows such text.
std::vector<TextRun> extract_text_runs(std::span<const Operation> operations, const FontMap& font_map);

// A predefined CMap of the built-in bundle by name, read once per process;
// null for a name the bundle lacks or a text that does not parse.
std::shared_ptr<const pdf_font::cmap::CMap> builtin_predefined_cmap(std::string_view name);

// The CMap a composite font's /Encoding names (from the bundle) or embeds
// (parsed as written); null when there is none to read.
std::shared_ptr<const pdf_font::cmap::CMap> font_encoding_cmap(const Document& document, const Dictionary& font);

}  // namespace pdf_manip::text_run
