// Rewriting the strings that Tj, TJ, ' and " show while keeping every glyph
// that stays where it was. A fix that removes a code would pull the rest of
// the line left by the removed glyph's advance, and one that blanks a code
// to a space would move it by the difference of the two widths; the fix
// says where and by how much, and the rewrite puts those amounts into the
// operation as TJ numbers. A Tj, ' or " that needs one becomes a TJ (the '
// and " keep their line move and spacing as operations of their own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Bytes;

// The text state a string is shown under, as far as the advance of its
// glyphs depends on it (the horizontal scale applies to the glyphs and the
// TJ numbers alike, so it cancels).
struct ShownTextState {
    double font_size = 0.0;
    double char_spacing = 0.0;
    double word_spacing = 0.0;
    // Tc and Tw in a TJ number's unit, thousandths of the font size; 0
    // while the size is 0 (nothing shown then moves).
    double char_spacing_units() const;
    double word_spacing_units() const;
};

// Where a rewrite is: the current font's resource name and the text state,
// with what q saved. A page's streams share one, since its graphics state
// runs on from one stream into the next.
struct ShownTextCursor {
    std::string font;
    ShownTextState state;
    std::vector<std::pair<std::string, ShownTextState>> saved;
};

// A TJ number to stand in front of byte `at` of the rewritten string
// (negative moves the following glyphs right).
struct TextShift {
    std::size_t at = 0;
    double amount = 0.0;

    friend bool operator==(const TextShift&, const TextShift&) = default;
};

// Bytes [from, to) of the rewritten string stand for `text` (UTF-16), which
// they no longer say themselves (a character blanked to a space): the
// rewrite shows them inside a /Span whose /ActualText is that text, so the
// document's text stays what it was.
struct MarkedText {
    std::size_t from = 0;
    std::size_t to = 0;
    std::u16string text;

    friend bool operator==(const MarkedText&, const MarkedText&) = default;
};

struct StringFix {
    bool changed = false;
    std::vector<TextShift> shifts;
    // The changed string is written in hexadecimal (composite fonts' codes).
    bool hex = false;
    // In ascending order, not overlapping.
    std::vector<MarkedText> marked;
};

// Called for each shown string with the current font's name and state;
// changes the bytes in place.
using ShownStringFix = std::function<StringFix(Bytes& shown, const std::string& font, const ShownTextState& state)>;

// Rewrites the strings of the operations, following Tf, Tc, Tw, ", q and Q
// through the cursor. Whether any string changed.
bool rewrite_shown_strings(std::vector<folivane_objkit::content::Operation>& operations, ShownTextCursor& cursor,
                           const ShownStringFix& fix);

// A code taken out of a string: it stood in front of byte `at` of the
// result and advanced by `advance` TJ units (its width, with Tc and Tw).
struct RemovedAdvance {
    std::size_t at = 0;
    double advance = 0.0;

    friend bool operator==(const RemovedAdvance&, const RemovedAdvance&) = default;
};
// Each removal as the shift that gives its advance back.
void add_removal_shifts(std::vector<TextShift>& shifts, const std::vector<RemovedAdvance>& removals);
// Removals whose offsets are in a string that later removals (`later`, in
// order, offsets in the final string) shortened further, with their
// offsets moved to the final string.
std::vector<RemovedAdvance> through_later_removals(std::vector<RemovedAdvance> earlier,
                                                   const std::vector<RemovedAdvance>& later);

// One content stream rewritten through the cursor: decoded (a stream that
// does not decode whole is passed over), its strings fixed, and stored
// plain only when a string changed. False when it could not be read, or
// changed but could not be written back (an unread tail, an encoding
// error); the caller then takes back what it counted. With `out` the new
// content goes there (empty when nothing changed) instead of into the
// stream.
bool rewrite_content_stream(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId stream,
                            ShownTextCursor& cursor, const ShownStringFix& fix, Bytes* out = nullptr);

// Writes the new content of a page's stream into a copy that only this
// page shows, its /Contents pointing there.
void give_page_its_own_copy(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId page,
                            folivane_objkit::object::ObjectId stream, Bytes content);

// Whether an operation of the page's content begins in one stream and ends
// in the next (the operands of a TJ at the end of one stream, the operator
// at the start of the next): such a page cannot be rewritten stream by
// stream without losing the operation, and is left as it is.
bool operations_cross_streams(const folivane_objkit::document::Document& document,
                              const std::vector<folivane_objkit::object::ObjectId>& streams);

// After a repair changed the widths a simple font declares for some codes
// (`old_widths`, code to the width before, in thousandths), each shown
// code among them is followed by a TJ number of the new width minus the
// old in every page and form that shows the font, so the glyphs after it
// stay where they were. The number of streams written.
std::uint64_t keep_places_after_width_changes(folivane_objkit::document::Document& document,
                                              folivane_objkit::object::ObjectId font,
                                              const std::map<std::uint8_t, double>& old_widths);

// The advance of a simple font's code in thousandths of the font size: its
// /Widths entry, else the descriptor's /MissingWidth, else 0; a Type 3
// font's widths through its /FontMatrix.
double simple_code_width(const folivane_objkit::document::Document& document,
                         const folivane_objkit::object::Dictionary& font, std::uint32_t code);

}  // namespace pdf_manip::pdfa_fonts
