// The streams that show text with simple fonts, each with the font map it is
// read under: the census of used codes and the rewrite of code 32 walk the
// same streams, so that what one counts the other changes.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"

namespace pdf_manip::pdfa_fonts::text_streams {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;

// Resource name (its bytes as UTF-8, invalid pieces replaced) to the id of a
// referenced Type1, MMType1, Type3 or TrueType font.
using FontMap = std::map<std::string, ObjectId, std::less<>>;

// Called once per page with its content streams in order, and once for
// every other stream alone: the ids, the font map they are read under, and
// the current font name, which starts empty.
using Visit =
    std::function<void(const std::vector<ObjectId>& streams, const FontMap& fonts, std::string& current_font)>;

// Where the resources a stream is read under live: a page's (inherited
// along /Parent; `page` set), or the /Resources of a form, a tiling pattern
// or a Type 3 font (`object`).
struct ResourceHolder {
    ObjectId object;
    bool page = false;
    auto operator<=>(const ResourceHolder&) const = default;
};

// Called for each stream the walk below reaches (a page's content streams
// together), with the resources it is read under (null when there are none)
// and where they live.
using StreamVisit = std::function<void(const std::vector<ObjectId>& streams,
                                       const folivane_objkit::object::Dictionary* resources, ResourceHolder holder)>;

// Every page's content streams, then, from each page, the form XObjects and
// tiling patterns its resources name (through their own /Resources, or
// their caller's without them, nested to depth 64), its annotations'
// appearance streams and the glyph procedures of its Type 3 fonts. A stream
// other than a page content stream is visited once.
void for_each_content_stream(const Document& document, const StreamVisit& visit);

// The same walk, for the streams read under a font map that is not empty.
// Every page's content streams (resources inherited along /Parent), then,
// from each page, the form XObjects and tiling patterns its resources name
// (through their own /Resources, nested to depth 64), its annotations'
// appearance streams and the glyph procedures of its Type 3 fonts. A stream
// other than a page content stream is visited once.
void for_each_text_stream(const Document& document, const Visit& visit);

// The stream's operations: decoded through its filters (the stored bytes
// when that fails) and read leniently; none when it is no stream or does
// not read.
std::optional<std::vector<folivane_objkit::content::Operation>> stream_operations(const Document& document,
                                                                                  ObjectId stream);
// The operations of the streams read as one, joined by line feeds: a page's
// content may split an operation between two streams (the operands of a TJ
// at the end of one, the operator at the start of the next), which a reader
// of the streams one by one would lose. Streams that are missing are passed
// over; none when nothing reads.
std::optional<std::vector<folivane_objkit::content::Operation>> joined_operations(const Document& document,
                                                                                  const std::vector<ObjectId>& streams);

}  // namespace pdf_manip::pdfa_fonts::text_streams
