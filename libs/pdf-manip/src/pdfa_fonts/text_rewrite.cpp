/*
 * Passes each string that content streams show to a caller's fix, then rebuilds the text operators
 * so that the remaining glyphs keep their places. rewrite_content_stream decodes a stream, lets
 * rewrite_shown_strings change its operations, and stores the result or hands it back. Font, size
 * and spacing travel in a ShownTextCursor, so the streams of one page or form have to be passed in
 * order with the same cursor. Shifts are TJ amounts, in thousandths of the font size, and a
 * positive one moves the following text back. keep_places_after_width_changes is built on the same
 * path and gets its shifts from simple_code_width.
 */
#include "pdf_manip/pdfa_fonts/text_rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "folivane_support/pdf_doc_encoding.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa_fonts/containers.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdfa_fonts/text_streams.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

// Tc and Tw are in unscaled text units, while TJ numbers are thousandths of the font size: a
// spacing of 0.5 at size 10 is 50. A size of 0 gives 0 instead of a division by zero.
double ShownTextState::char_spacing_units() const { return font_size != 0.0 ? char_spacing * 1000.0 / font_size : 0.0; }
double ShownTextState::word_spacing_units() const { return font_size != 0.0 ? word_spacing * 1000.0 / font_size : 0.0; }

namespace {

// Infinite and NaN values count as no number, so they never reach the text state or the width
// sums.
std::optional<double> number(const Object& value) {
    if (!value.is_integer() && !value.is_real()) return std::nullopt;
    const auto v = value.as_float();
    return v && std::isfinite(*v) ? std::optional<double>(*v) : std::nullopt;
}

Object tj_number(double amount) {
    // Six decimals: a shift of 1e-6 thousandths is far below a device pixel,
    // while three decimals moved glyphs across a rasteriser's subpixel step.
    const double rounded = std::round(amount * 1e6) / 1e6;
    // Whole amounts are written as integers, 50.0 as 50. The bound keeps the cast well inside the
    // range of int64.
    if (rounded == std::trunc(rounded) && std::abs(rounded) < 1e15) return Object(static_cast<std::int64_t>(rounded));
    return Object::real(rounded);
}

// The string's pieces with the shifts between them; the shifts at one
// offset are summed, and pieces left empty are not written.
void append_pieces(Array& out, const Bytes& shown, folivane_objkit::object::StringFormat format,
                   std::vector<TextShift> shifts) {
    // The map sorts the offsets and sums equal ones, and an offset past the end counts as the end.
    // "abc" with shifts 50 and -20 at 1 and 10 at 9 becomes [(a) 30 (bc) 10].
    std::map<std::size_t, double> at;
    for (const TextShift& shift : shifts) at[std::min(shift.at, shown.size())] += shift.amount;
    std::size_t from = 0;
    for (const auto& [offset, amount] : at) {
        if (offset > from)
            out.push_back(Object::string(std::string(shown.begin() + static_cast<std::ptrdiff_t>(from),
                                                     shown.begin() + static_cast<std::ptrdiff_t>(offset)),
                                         format));
        from = std::max(from, offset);
        // Shifts that cancel out leave no number, though the string is still split at their
        // offset.
        if (std::abs(amount) > 1e-9) out.push_back(tj_number(amount));
    }
    if (from < shown.size())
        out.push_back(
            Object::string(std::string(shown.begin() + static_cast<std::ptrdiff_t>(from), shown.end()), format));
}

// One TJ's worth of a rewritten operation: plain pieces, or pieces that
// stand for a text they no longer show.
struct TextRun {
    Array pieces;
    // Unset for a plain run. When set, it is the text of all the glyphs in `pieces`, and grows as
    // further marked runs join.
    std::optional<std::u16string> actual;
};

// Whether the runs end in a marked run, perhaps followed by a run of
// positioning numbers only (a TJ's kerning between two strings), that a
// marked run after them joins; the numbers go inside the marked run.
bool join_previous_marked_run(std::vector<TextRun>& runs) {
    // More than a test: on the second path it changes `runs`, so that the last run is the marked
    // one the caller then appends to.
    if (runs.empty()) return false;
    if (runs.back().actual) return true;
    if (runs.size() < 2 || !runs[runs.size() - 2].actual) return false;
    const Array& between = runs.back().pieces;
    // One string among the pieces is enough to refuse, since its glyphs would otherwise fall under
    // the marked text. An empty plain run passes and simply disappears.
    if (!std::ranges::all_of(between, [](const Object& o) { return o.is_integer() || o.if_real() != nullptr; }))
        return false;
    // The numbers are moved out before pop_back destroys the run that holds them.
    Array numbers = std::move(runs.back().pieces);
    runs.pop_back();
    for (Object& n : numbers) runs.back().pieces.push_back(std::move(n));
    return true;
}

// The fixed string as runs: the marked ranges each a run of their own, the
// bytes between them plain; a shift goes with the segment it ends (one at
// the very start with the first). Marked ranges that touch are one run with
// their texts joined: readers place an /ActualText over the glyphs its span
// draws, and a blank's advance that reaches past its glyph would otherwise
// read as a word break between the characters ("1 2 3" for "123").
void append_runs(std::vector<TextRun>& runs, const Bytes& shown, folivane_objkit::object::StringFormat format,
                 const std::vector<TextShift>& shifts, const std::vector<MarkedText>& marked) {
    struct Segment {
        std::size_t from, to;
        std::optional<std::u16string> actual;
    };
    // The segments cover the string in order and without gaps. For "12345" with marks "x" on [1,2)
    // and "y" on [2,3) they are [0,1) plain, [1,3) as "xy" and [3,5) plain.
    std::vector<Segment> segments;
    std::size_t at = 0;
    for (const MarkedText& m : marked) {
        // Ranges are expected in ascending order. The part of a range before `at` is already
        // covered and is cut off; a range with nothing left is dropped together with its text.
        const std::size_t from = std::min(std::max(m.from, at), shown.size());
        const std::size_t to = std::min(std::max(m.to, from), shown.size());
        if (to == from) continue;
        if (from == at && !segments.empty() && segments.back().actual && segments.back().to == from) {
            segments.back().to = to;
            *segments.back().actual += m.text;
            at = to;
            continue;
        }
        if (from > at) segments.push_back({at, from, std::nullopt});
        segments.push_back({from, to, m.text});
        at = to;
    }
    // An empty string still gets one segment, so that its shifts have somewhere to go.
    if (at < shown.size() || segments.empty()) segments.push_back({at, shown.size(), std::nullopt});
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const bool first = i == 0;
        const bool last = i + 1 == segments.size();
        std::vector<TextShift> own;
        for (const TextShift& shift : shifts) {
            const std::size_t k = std::min(shift.at, shown.size());
            // A segment owns the offsets after its start up to and including its end, so a shift
            // on a boundary is written once, behind the glyph it corrects. With segments [0,1) and
            // [1,3), a shift at 1 goes to the first and one at 3 to the second, as offset 2 there.
            if ((k > segment.from || (first && k == 0)) && (k <= segment.to || last))
                own.push_back({k - segment.from, shift.amount});
        }
        const Bytes part(shown.begin() + static_cast<std::ptrdiff_t>(segment.from),
                         shown.begin() + static_cast<std::ptrdiff_t>(segment.to));
        // Joining reaches back across strings of the same TJ as well, since `runs` holds what
        // earlier elements left. A plain segment continues a plain run but never a marked one.
        if (segment.actual && join_previous_marked_run(runs)) {
            *runs.back().actual += *segment.actual;
        } else if (segment.actual || runs.empty() || runs.back().actual) {
            runs.push_back({Array{}, segment.actual});
        }
        append_pieces(runs.back().pieces, part, format, std::move(own));
    }
}

// The text as the bytes of a literal text string: PDFDocEncoding when it
// has every character, else UTF-16BE with its byte-order mark; none when
// that would hold a zero byte, which content scanners are not all ready to
// find inside a string.
std::optional<std::string> actual_text_bytes(std::u16string_view text) {
    std::string doc;
    for (const char16_t unit : text) {
        // Below 0x20 only the accents and line ends are defined, which a
        // literal string would not keep as they are.
        const auto code = unit >= 0xD800 && unit < 0xE000
                              ? std::nullopt
                              : folivane_support::pdf_doc_encoding::encode_char(unit, nullptr);
        // A single character that does not fit abandons the whole attempt, as the two encodings
        // cannot be mixed in one string.
        if (!code || *code < 0x20) {
            doc.clear();
            break;
        }
        doc.push_back(static_cast<char>(*code));
    }
    // Bytes that happen to begin with FE FF would be read as UTF-16, so such a text may not use
    // the short form.
    if (!doc.empty() && !doc.starts_with("\xFE\xFF")) return doc;
    std::string utf16 = "\xFE\xFF";
    for (const char16_t unit : text) {
        // The high byte of any character below U+0100 is zero, so "α" alone can be written, as FE
        // FF 03 B1, but "aα" cannot.
        if ((unit >> 8) == 0 || (unit & 0xFF) == 0) return std::nullopt;
        utf16.push_back(static_cast<char>(unit >> 8));
        utf16.push_back(static_cast<char>(unit & 0xFF));
    }
    return utf16;
}

// The runs as operations: each marked run inside /Span << /ActualText >>.
void emit_runs(std::vector<Operation>& out, std::vector<TextRun> runs) {
    using folivane_objkit::content::Operands;
    for (TextRun& run : runs) {
        // Empty runs do occur: a TJ whose first string is marked leaves the plain run it started
        // with unused.
        if (run.pieces.empty()) continue;
        // When the text cannot be written as bytes, the glyphs are still shown, just without a
        // span around them.
        const auto actual = run.actual ? actual_text_bytes(*run.actual) : std::nullopt;
        if (actual) {
            Dictionary properties;
            properties.set("ActualText", Object::string(*actual, folivane_objkit::object::StringFormat::Literal));
            out.emplace_back("BDC", Operands{Object::name("Span"), Object(std::move(properties))});
        }
        out.emplace_back("TJ", Operands{Object(std::move(run.pieces))});
        if (actual) out.emplace_back("EMC", Operands{});
    }
}

// Uses the same threshold as append_pieces, so shifts too small to be written do not turn a Tj
// into a TJ.
bool moves(const StringFix& fix) {
    return std::any_of(fix.shifts.begin(), fix.shifts.end(),
                       [](const TextShift& s) { return std::abs(s.amount) > 1e-9; });
}

}  // namespace

// Returns whether a string was changed. The cursor is advanced either way, and is left as the last
// operation set it, ready for the next stream.
bool rewrite_shown_strings(std::vector<Operation>& operations, ShownTextCursor& cursor, const ShownStringFix& fix) {
    using folivane_objkit::content::Operands;
    std::vector<Operation> out;
    out.reserve(operations.size());
    bool changed = false;
    // The fixed bytes of a string operand, when the fix changed them.
    const auto fix_string = [&](const Object& operand, StringFix& result) -> std::optional<Bytes> {
        const auto* string = operand.if_string();
        if (string == nullptr) return std::nullopt;
        Bytes bytes(string->bytes.begin(), string->bytes.end());
        // The fix edits a copy and sees the font and state in force at this string, so state
        // operators have to be handled in content order. Without `changed`, both the edited bytes
        // and any shifts are discarded.
        result = fix(bytes, cursor.font, cursor.state);
        if (!result.changed) return std::nullopt;
        return bytes;
    };
    for (Operation& op : operations) {
        const std::string& name = op.operator_;
        if (name == "q") {
            cursor.saved.emplace_back(cursor.font, cursor.state);
        } else if (name == "Q") {
            // A Q without a matching q leaves the state as it is.
            if (!cursor.saved.empty()) {
                std::tie(cursor.font, cursor.state) = std::move(cursor.saved.back());
                cursor.saved.pop_back();
            }
        } else if (name == "Tf") {
            if (!op.operands.empty())
                if (const std::string* f = op.operands[0].if_name())
                    cursor.font = folivane_support::text::lossy_utf8(*f);
            // Name and size are taken separately: a Tf with an unusable size still switches the
            // font and keeps the old size.
            if (op.operands.size() >= 2)
                if (const auto size = number(op.operands[1])) cursor.state.font_size = *size;
        } else if (name == "Tc" || name == "Tw") {
            if (!op.operands.empty())
                if (const auto v = number(op.operands[0]))
                    (name == "Tc" ? cursor.state.char_spacing : cursor.state.word_spacing) = *v;
        } else if (((name == "Tj" || name == "'") && !op.operands.empty()) ||
                   (name == "\"" && op.operands.size() >= 3)) {
            const bool quote2 = name == "\"";
            // The operands of " are word spacing, character spacing and string. The spacings apply
            // to this string and stay in force after it, so they are stored before the fix is
            // called.
            if (quote2) {
                if (const auto aw = number(op.operands[0])) cursor.state.word_spacing = *aw;
                if (const auto ac = number(op.operands[1])) cursor.state.char_spacing = *ac;
            }
            const std::size_t slot = quote2 ? 2 : 0;
            StringFix result;
            if (auto bytes = fix_string(op.operands[slot], result)) {
                changed = true;
                const auto format = result.hex ? folivane_objkit::object::StringFormat::Hexadecimal
                                               : op.operands[slot].if_string()->format;
                // Marked text needs a TJ of its own inside each span, so ' and " are taken apart:
                // the spacings first, then T* for the move to the next line, then the runs.
                // `continue` drops the original operator, which would otherwise show the string
                // again.
                if (!result.marked.empty()) {
                    if (quote2) {
                        out.emplace_back("Tw", Operands{op.operands[0]});
                        out.emplace_back("Tc", Operands{op.operands[1]});
                    }
                    if (name != "Tj") out.emplace_back("T*", Operands{});
                    std::vector<TextRun> runs;
                    append_runs(runs, *bytes, format, result.shifts, result.marked);
                    emit_runs(out, std::move(runs));
                    continue;
                }
                // With nothing to move, the operator stays and its string is replaced in place,
                // which keeps the line move and spacing of ' and " as they were.
                if (!moves(result)) {
                    op.operands[slot] = Object::string(std::string(bytes->begin(), bytes->end()), format);
                } else {
                    // The line move and spacing of ' and " stay operations
                    // of their own in front of the TJ that keeps the places.
                    if (quote2) {
                        out.emplace_back("Tw", Operands{op.operands[0]});
                        out.emplace_back("Tc", Operands{op.operands[1]});
                    }
                    if (name != "Tj") out.emplace_back("T*", Operands{});
                    Array array;
                    append_pieces(array, *bytes, format, std::move(result.shifts));
                    out.emplace_back("TJ", Operands{Object(std::move(array))});
                    continue;
                }
            }
        } else if (name == "TJ" && !op.operands.empty() && op.operands[0].if_array() != nullptr) {
            const Array& array = *op.operands[0].if_array();
            // Starts with one plain run so that back() is valid from the first element on.
            std::vector<TextRun> runs(1);
            bool touched = false;
            bool marked = false;
            for (const Object& element : array) {
                StringFix result;
                auto bytes = fix_string(element, result);
                if (!bytes) {
                    // Numbers and unchanged strings must not land inside a marked run, so they
                    // open a plain one. If it turns out to hold nothing but numbers and another
                    // marked string follows, join_previous_marked_run folds it back.
                    if (runs.back().actual) runs.push_back({});
                    runs.back().pieces.push_back(element);
                    continue;
                }
                touched = true;
                const auto format =
                    result.hex ? folivane_objkit::object::StringFormat::Hexadecimal : element.if_string()->format;
                if (result.marked.empty()) {
                    if (runs.back().actual) runs.push_back({});
                    append_pieces(runs.back().pieces, *bytes, format, std::move(result.shifts));
                } else {
                    marked = true;
                    append_runs(runs, *bytes, format, result.shifts, result.marked);
                }
            }
            // A TJ that no fix touched is passed on as it was, and the copied pieces are dropped.
            if (touched) {
                changed = true;
                if (marked) {
                    emit_runs(out, std::move(runs));
                    continue;
                }
                // With no marked text no further run was opened, so the first run holds the whole
                // array.
                op.operands[0] = Object(std::move(runs.front().pieces));
            }
        }
        out.push_back(std::move(op));
    }
    // The operations were moved into `out` one by one, so the list has to be replaced even when
    // nothing changed.
    operations = std::move(out);
    return changed;
}

// The sign turns because TJ subtracts its numbers: taking out a glyph that advanced 250 needs -250
// to push the following text on by the same distance.
void add_removal_shifts(std::vector<TextShift>& shifts, const std::vector<RemovedAdvance>& removals) {
    for (const RemovedAdvance& removal : removals) shifts.push_back({removal.at, -removal.advance});
}

// Maps offsets recorded before a second round of removals to the string that round left. `later`
// must be in ascending order, as the search below relies on it. With later offsets 2 and 2, the
// bytes taken were 2 and 3, so an earlier offset 5 becomes 3 and an earlier 3 becomes 2.
std::vector<RemovedAdvance> through_later_removals(std::vector<RemovedAdvance> earlier,
                                                   const std::vector<RemovedAdvance>& later) {
    // The k-th later removal took the byte at `at + k` of the string the
    // earlier offsets count in.
    std::vector<std::size_t> taken;
    taken.reserve(later.size());
    for (std::size_t k = 0; k < later.size(); ++k) taken.push_back(later[k].at + k);
    for (RemovedAdvance& removal : earlier) {
        // A byte taken exactly at the offset lies behind it, so it does not count.
        const auto before = std::lower_bound(taken.begin(), taken.end(), removal.at) - taken.begin();
        removal.at -= static_cast<std::size_t>(before);
    }
    return earlier;
}

// True means the stream was read and the fix was run, not that something changed; false means it
// could not be read or written back. With `out` given, the new content goes there and the document
// stays untouched, and `out` stays empty when no string changed.
bool rewrite_content_stream(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId id,
                            ShownTextCursor& cursor, const ShownStringFix& fix, Bytes* out) {
    if (out != nullptr) out->clear();
    auto it = document.objects.find(id);
    if (it == document.objects.end() || it->second.if_stream() == nullptr) return false;
    const pdfa_rules::StepBytes bytes = pdfa_rules::decode_for_step(document, *it->second.if_stream());
    // Writing back a partly decoded stream would lose the rest of its content.
    if (!bytes.decoded || !bytes.complete) return false;
    auto editor = content_editor::ContentEditor::from_stream(bytes.bytes);
    if (!editor) return false;
    if (!rewrite_shown_strings(editor->operations, cursor, fix)) return true;
    // Encoding writes just the parsed operations, so bytes the parser skipped would be lost. This
    // matters only once there is something to write, hence the test after the rewrite; by then the
    // cursor has already moved on.
    if (editor->unparsed_bytes != 0) return false;
    const auto encoded = editor->encode();
    if (!encoded) return false;
    if (out != nullptr) {
        *out = std::move(*encoded);
        return true;
    }
    it = document.objects.find(id);
    if (it == document.objects.end() || it->second.if_stream() == nullptr) return false;
    it->second.if_stream()->set_plain_content(*encoded);
    return true;
}

// Points one page at a new stream with `content`, leaving the old stream as it is for other users.
void give_page_its_own_copy(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId page,
                            folivane_objkit::object::ObjectId stream, Bytes content) {
    const folivane_objkit::object::ObjectId copy =
        document.add_object(Object(folivane_objkit::object::Stream(Dictionary{}, std::move(content))));
    auto it = document.objects.find(page);
    Dictionary* dict = it != document.objects.end() ? it->second.if_dict() : nullptr;
    if (dict == nullptr) return;
    Object* contents = dict->find_mut("Contents");
    if (contents == nullptr) return;
    if (contents->is_reference() && *contents->as_reference() == stream) {
        *contents = Object(copy);
        return;
    }
    // The array is copied and stored directly in the page. An array object that several pages
    // refer to therefore keeps its old entries for the others.
    Array array;
    if (const Array* direct = contents->if_array()) {
        array = *direct;
    } else if (contents->is_reference()) {
        const Object* target = stored_object(document, *contents->as_reference());
        if (target == nullptr || target->if_array() == nullptr) return;
        array = *target->if_array();
    } else {
        return;
    }
    // A stream listed more than once is replaced at each place.
    for (Object& item : array)
        if (item.is_reference() && *item.as_reference() == stream) item = Object(copy);
    *contents = Object(std::move(array));
}

// Detects an operation that begins in one stream and ends in the next, such as an array opened in
// one and its TJ in the other, by comparing the number of operations parsed separately with the
// number parsed from the joined content. A stream that cannot be parsed alone adds nothing to the
// first count; joined content that cannot be parsed gives false.
bool operations_cross_streams(const folivane_objkit::document::Document& document,
                              const std::vector<folivane_objkit::object::ObjectId>& streams) {
    if (streams.size() < 2) return false;
    std::size_t alone = 0;
    for (const auto stream : streams)
        if (const auto ops = text_streams::stream_operations(document, stream)) alone += ops->size();
    const auto joined = text_streams::joined_operations(document, streams);
    return joined && joined->size() != alone;
}

// Call this after the new widths are stored, with the old ones measured by simple_code_width
// beforehand, since the new ones are read from the font here. Returns the number of stream
// rewrites that changed text.
std::uint64_t keep_places_after_width_changes(folivane_objkit::document::Document& document,
                                              folivane_objkit::object::ObjectId font,
                                              const std::map<std::uint8_t, double>& old_widths) {
    const Object* stored = stored_object(document, font);
    const Dictionary* dict = stored != nullptr ? stored->if_dict() : nullptr;
    if (dict == nullptr) return 0;
    std::map<std::uint8_t, double> shift;
    // A code that went from 500 to 600 gets 100, which pulls the next glyph back by what the wider
    // one adds.
    for (const auto& [code, old] : old_widths)
        if (const double now = simple_code_width(document, *dict, code); std::abs(now - old) > 1e-9)
            shift.emplace(code, now - old);
    if (shift.empty()) return 0;
    std::uint64_t written = 0;
    for (const ContentContainer& container : collect_notdef_content_containers(document)) {
        const auto map = resolve_notdef_container_font_map(document, container);
        if (!map) continue;
        std::set<std::string, std::less<>> names;
        // The same font may be listed under several resource names, and the streams refer to it by
        // any of them.
        for (const auto& [name, id] : *map)
            if (id == font) names.insert(name);
        if (names.empty()) continue;
        const std::vector<ObjectId> streams = notdef_content_stream_ids(document, container.id);
        // Streams are rewritten one at a time, which would break an operation split between two of
        // them.
        if (operations_cross_streams(document, streams)) continue;
        // One cursor for the container: a font selected in one stream still holds in the next.
        ShownTextCursor cursor;
        for (const ObjectId stream : streams) {
            bool changed = false;
            const auto fix = [&](Bytes& shown, const std::string& current, const ShownTextState&) -> StringFix {
                StringFix result;
                if (!names.contains(current)) return result;
                // The shift sits behind the byte, at i + 1, because a width moves what follows the
                // glyph and not the glyph itself.
                for (std::size_t i = 0; i < shown.size(); ++i)
                    if (const auto it = shift.find(shown[i]); it != shift.end())
                        result.shifts.push_back({i + 1, it->second});
                result.changed = !result.shifts.empty();
                changed = changed || result.changed;
                return result;
            };
            // `changed` is tested as well because the call also returns true for a stream without
            // affected text.
            if (rewrite_content_stream(document, stream, cursor, fix) && changed) ++written;
        }
    }
    return written;
}

// The advance of a code in thousandths of the font size, from Widths, else from MissingWidth, else
// 0.
double simple_code_width(const folivane_objkit::document::Document& document, const Dictionary& font,
                         std::uint32_t code) {
    const auto resolved = [&](const Object* value) -> const Object* {
        // The limit on hops ends a chain of references that leads back to itself. What is left is
        // then still a reference, which the type checks below turn down.
        for (int hops = 0; value != nullptr && value->is_reference() && hops < 32; ++hops)
            value = stored_object(document, *value->as_reference());
        return value;
    };
    double scale = 1.0;
    if (get_name(font, "Subtype") == "Type3") {
        const Object* matrix = resolved(font.find("FontMatrix"));
        const Array* m = matrix != nullptr ? matrix->if_array() : nullptr;
        const auto a = m != nullptr && !m->empty() ? number((*m)[0]) : std::nullopt;
        // Type3 widths are in the font's own glyph space: with a first matrix entry of 0.01 the
        // scale is 10, so a width of 50 counts as 500. The usual 0.001 gives 1.
        scale = a ? *a * 1000.0 : 1.0;
    }
    const Object* first_value = resolved(font.find("FirstChar"));
    const auto first = first_value != nullptr ? number(*first_value) : std::nullopt;
    const Object* widths_value = resolved(font.find("Widths"));
    const Array* widths = widths_value != nullptr ? widths_value->if_array() : nullptr;
    // A missing FirstChar becomes -1, which fails the range test, so Widths is then not used at
    // all.
    const double first_code = first.value_or(-1.0);
    if (widths != nullptr && first_code >= 0.0 && first_code <= code) {
        // With FirstChar 32, code 65 reads entry 33. A code past the end, or an entry that is not
        // a number, falls through to MissingWidth.
        const double index = code - first_code;
        if (index < static_cast<double>(widths->size()))
            if (const Object* w = resolved(&(*widths)[static_cast<std::size_t>(index)]))
                if (const auto v = number(*w)) return *v * scale;
    }
    const Object* descriptor = resolved(font.find("FontDescriptor"));
    const Dictionary* d = descriptor != nullptr ? descriptor->if_dict() : nullptr;
    const Object* missing = d != nullptr ? resolved(d->find("MissingWidth")) : nullptr;
    if (missing != nullptr)
        if (const auto v = number(*missing)) return *v * scale;
    return 0.0;
}

}  // namespace pdf_manip::pdfa_fonts
