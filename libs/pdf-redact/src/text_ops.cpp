// The second net of search redaction: whole text-showing operations whose
// text still matches, removed from the page content, the forms it draws and
// the appearance streams of its annotations, wherever their glyph boxes lie.
#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_redact/redact.hpp"
#include "pdf_redact/search_and_redact.hpp"

namespace pdf_redact::search_redact {

namespace {

using folivane_objkit::content::Operation;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using pdf_manip::text_run::FontMap;
using pdf_manip::text_run::RunFont;
using pdf_manip::text_run::TextRun;

// The font each operation of a list shows its text in, as the runs read
// from the list name it (none where no run covers the operation).
using OperationFonts = std::vector<const RunFont*>;

// Runs cover half-open ranges, first_op up to but not including end_op. Where two runs cover one
// operation the later run wins, and `count` guards against runs reaching past the list. The
// entries are borrowed pointers, so the font map must outlive the table.
OperationFonts fonts_of_operations(std::span<const TextRun> runs, const FontMap& fonts, std::size_t count) {
    OperationFonts out(count, nullptr);
    for (const TextRun& run : runs) {
        const RunFont* font = fonts.find(run.font);
        for (std::size_t i = run.first_op; i < run.end_op && i < count; ++i) out[i] = font;
    }
    return out;
}

// An index past the table gives no font, just like an operation without a run. raw_text_from_op
// then reads the text one byte per character.
const RunFont* font_at(std::span<const RunFont* const> fonts, std::size_t i) {
    return i < fonts.size() ? fonts[i] : nullptr;
}

// Joined raw texts with the operation each byte came from.
struct OwnedText {
    std::string text;
    std::vector<std::size_t> owner;
    void add(std::size_t op, const std::string& piece) {
        text += piece;
        // Keeps owner as long as text, one entry per byte and not per character. Adding "ab" from
        // operation 3 and "c" from 7 gives owners 3, 3, 7, so a match at byte b leads back to
        // owner[b].
        owner.insert(owner.end(), piece.size(), op);
    }
};

// The operations of the list as marked by the passes.
struct TextOpMarks {
    std::vector<std::size_t> removal;
    absl::flat_hash_set<std::size_t> marked;
    void mark(std::size_t i) {
        // Does not check for repeats, so `removal` can hold an index twice when two matching runs
        // overlap; remove_marked_operations drops duplicates. Both members must be updated
        // together, because later passes skip by `marked` alone.
        removal.push_back(i);
        marked.insert(i);
    }
};

// Index to the origin y of the run it belongs to; a later run wins:
// (index, y) in ascending index order, each index once. A flat list: the
// box pass walks it once per box.
std::vector<std::pair<std::size_t, double>> origin_y_table(std::span<const TextRun> runs) {
    // The largest end_op sizes the table, which may therefore reach past the operation list when a
    // run does. Users of the result compare each index with ops.size() themselves.
    std::size_t end = 0;
    for (const TextRun& run : runs) end = std::max(end, run.end_op);
    std::vector<std::optional<double>> by_index(end);
    for (const TextRun& run : runs)
        for (std::size_t i = run.first_op; i < run.end_op; ++i) by_index[i] = run.y;
    std::vector<std::pair<std::size_t, double>> table;
    for (std::size_t i = 0; i < end; ++i)
        if (by_index[i]) table.emplace_back(i, *by_index[i]);
    return table;
}

std::int64_t line_key(double y) {
    // Groups baselines by tenths of a unit: 699.96 and 700.04 both give 7000, while 700.06 gives
    // 7001.
    const double v = std::round(10.0 * y);
    if (std::isnan(v)) return 0;
    // Casting a double outside the integer's range is undefined behaviour, so huge values are
    // clamped first. The limit lies a little under 2^63, about 9.223e18. NaN, which fails every
    // comparison, has been dealt with above.
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::optional<const Object*> deref(const Document& document, const Object* value) {
    // None stands for a missing value or a failed lookup. A successful lookup is passed on as it
    // is, and callers test both the optional and the pointer in it before use.
    if (!value) return std::nullopt;
    auto followed = document.dereference(*value);
    if (!followed) return std::nullopt;
    return followed->second;
}

const Dictionary* dict_at(const Document& document, const Object* value) {
    auto v = deref(document, value);
    return v && *v ? (*v)->if_dict() : nullptr;
}

bool is_form(const Document& document, const Object& value) {
    // Only a reference can count as a form, since forms_of_resources hands out ids and reads them
    // from the reference without a further check.
    if (!value.if_reference()) return false;
    auto v = deref(document, &value);
    const Stream* s = v && *v ? (*v)->if_stream() : nullptr;
    if (!s) return false;
    const Object* subtype = s->dict.find("Subtype");
    return subtype && subtype->if_name() && *subtype->if_name() == "Form";
}

std::vector<ObjectId> forms_of_resources(const Document& document, const Dictionary* resources) {
    std::vector<ObjectId> out;
    const Dictionary* xobjects = resources ? dict_at(document, resources->find("XObject")) : nullptr;
    if (!xobjects) return out;
    // Ids are listed once per resource name, so a form known under two names appears twice. The
    // `visited` set of remove_text_ops_from_stream keeps it from being handled again.
    for (const auto& entry : *xobjects)
        if (is_form(document, entry.value)) out.push_back(*entry.value.if_reference());
    return out;
}

void line_pass(std::span<const TextRun> runs, std::span<const Operation> ops, const TextMatcher& matcher,
               TextOpMarks& marks, std::span<const RunFont* const> fonts) {
    // Finds matches that are split over several operations of one line: "Hel" and "lo" shown by
    // two Tj at the same height are joined to "Hello". The pieces follow operation order, not
    // their x position, and nothing is put between them.
    std::map<std::int64_t, std::vector<std::size_t>> groups;
    for (const auto& [index, y] : origin_y_table(runs)) groups[line_key(y)].push_back(index);
    for (const auto& [key, indices] : groups) {
        OwnedText joined;
        for (const std::size_t i : indices) {
            // Operations already marked are left out of the joined text, so the pieces on either
            // side of them become neighbours in it.
            if (i >= ops.size() || marks.marked.contains(i)) continue;
            if (auto raw = raw_text_from_op(ops[i], font_at(fonts, i))) joined.add(i, *raw);
        }
        if (joined.text.empty()) continue;
        for (const MatchRange& m : matcher.find_all(joined.text))
            for (std::size_t b = m.start; b < m.end && b < joined.text.size(); ++b)
                if (!marks.marked.contains(joined.owner[b])) marks.mark(joined.owner[b]);
    }
}

void raw_operation_pass(std::span<const Operation> ops, const TextMatcher& matcher, TextOpMarks& marks,
                        std::span<const RunFont* const> fonts) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (marks.marked.contains(i)) continue;
        auto raw = raw_text_from_op(ops[i], font_at(fonts, i));
        if (raw && !matcher.find_all(*raw).empty()) marks.mark(i);
    }
}

// The marking passes over one list; returns the indices to remove in the
// order they were marked.
std::vector<std::size_t> marked_operations(std::span<const Operation> ops, std::span<const TextRun> runs,
                                           const TextMatcher& matcher, std::span<const TextBox> boxes,
                                           bool raw_operations, const FontMap& font_map) {
    TextOpMarks marks;
    // A match anywhere in a run takes all of the run's operations, not just those that show the
    // matching part.
    for (const TextRun& run : runs)
        if (!matcher.find_all(run.text).empty())
            for (std::size_t i = run.first_op; i < run.end_op; ++i) marks.mark(i);
    // Without boxes only the run texts above are searched. The passes below look for text that was
    // split up, and run only when the search has produced boxes.
    if (!boxes.empty()) {
        const OperationFonts fonts = fonts_of_operations(runs, font_map, ops.size());
        const std::size_t before = marks.removal.size();
        apply_per_bbox_combined_fallback(runs, marks.removal, boxes, ops, matcher, fonts);
        // The box pass appends to `removal` without knowing of the set, so its additions are
        // entered here. Otherwise the next pass would read those operations again and could mark
        // them twice.
        for (std::size_t k = before; k < marks.removal.size(); ++k) marks.marked.insert(marks.removal[k]);
        if (raw_operations)
            raw_operation_pass(ops, matcher, marks, fonts);
        else
            line_pass(runs, ops, matcher, marks, fonts);
    }
    return std::move(marks.removal);
}

// The appearance streams of the page's annotations: every state of /N, /R
// and /D (a redacted text shown only when the mouse is over the note or
// presses it is still shown).
std::vector<ObjectId> appearance_streams(const Document& document, ObjectId page) {
    std::vector<ObjectId> out;
    auto page_object = document.get_object(page);
    const Dictionary* page_dict = page_object ? dict_at(document, *page_object) : nullptr;
    if (!page_dict) return out;
    auto annots = deref(document, page_dict->find("Annots"));
    const auto* list = annots && *annots ? (*annots)->if_array() : nullptr;
    if (!list) return out;
    for (const Object& element : *list) {
        if (!element.if_reference()) continue;
        const Dictionary* annot = dict_at(document, &element);
        const Dictionary* ap = annot ? dict_at(document, annot->find("AP")) : nullptr;
        if (!ap) continue;
        for (const std::string_view key : {"N", "R", "D"}) {
            const Object* entry = ap->find(key);
            if (!entry) continue;
            if (const ObjectId* id = entry->if_reference()) {
                auto target = deref(document, entry);
                // An entry is either one appearance stream or a dictionary of states, such as /On
                // and /Off of a check box, each with a stream of its own. The dictionary may sit
                // behind a reference or stand in place, hence the two branches.
                if (target && *target && (*target)->if_dict()) {
                    for (const auto& state : *(*target)->if_dict())
                        if (const ObjectId* s = state.value.if_reference()) out.push_back(*s);
                } else {
                    // The id is passed on without checking that it leads to a stream;
                    // remove_text_ops_from_stream does that and counts 0 for anything else.
                    out.push_back(*id);
                }
            } else if (const Dictionary* states = entry->if_dict()) {
                for (const auto& state : *states)
                    if (const ObjectId* s = state.value.if_reference()) out.push_back(*s);
            }
        }
    }
    return out;
}

}  // namespace

RedactError unsearchable_page(std::uint32_t page) {
    // The caller must pass this on as a failure: a count of 0 would read as "nothing to remove"
    // although the page was never searched.
    return RedactError::other(fmt::format(
        "the searched text could not be looked for on page {}; redaction refused instead of reporting success. {}",
        page, TRY_AREA_REDACTION));
}

std::optional<std::string> raw_text_from_op(const Operation& op, const RunFont* font) {
    std::string out;
    auto append = [&](std::string_view bytes) {
        if (!font || font->kind != RunFont::Kind::Type0) {
            // For a simple font each byte stands for the character of the same number, whatever
            // encoding the font has. Byte 0xE9 becomes U+00E9, two bytes in the UTF-8 result, so
            // offsets in the result are not offsets in the operand.
            for (const char c : bytes) folivane_support::text::append_utf8(out, static_cast<unsigned char>(c));
            return;
        }
        // The bytes of a code of several bytes are no characters: read as
        // such, the second byte of a two-byte code and the one-byte codes
        // after it spelled words the line does not show, and a whole line
        // nobody searched for was removed.
        const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        for (std::size_t i = 0; i < all.size();) {
            const auto [length, code] = font->next_code(all.subspan(i));
            // The clamp gives at least 1, so the loop always advances, and at most the bytes that
            // are left, so a code cut off at the end of the string stays inside it.
            const std::size_t n = std::clamp<std::size_t>(length, 1, all.size() - i);
            // A longer code becomes U+FFFD, which holds its place: the one-byte codes on either
            // side of it do not run together into a word.
            folivane_support::text::append_utf8(out, n == 1 ? static_cast<char32_t>(code) : U'\uFFFD');
            i += n;
        }
    };
    const auto& args = op.operands;
    // None means that the operation shows no text or has unusable operands. An empty string
    // operand gives an empty text instead, which adds nothing when joined.
    if (op.operator_ == "Tj" || op.operator_ == "'") {
        if (args.empty() || !args[0].if_string()) return std::nullopt;
        append(args[0].if_string()->bytes);
        return out;
    }
    if (op.operator_ == "\"") {
        // The " operator takes word spacing and character spacing before its string, so the text
        // is the third operand.
        if (args.size() < 3 || !args[2].if_string()) return std::nullopt;
        append(args[2].if_string()->bytes);
        return out;
    }
    if (op.operator_ == "TJ") {
        if (args.empty() || !args[0].if_array()) return std::nullopt;
        // Each string split on its own: no code runs across two of them.
        bool any = false;
        for (const Object& element : *args[0].if_array()) {
            const auto* string = element.if_string();
            if (!string || string->bytes.empty()) continue;
            any = true;
            append(string->bytes);
        }
        // An array holding only numbers or empty strings moves the text position but shows
        // nothing, so it counts as no text.
        if (!any) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

void apply_per_bbox_combined_fallback(std::span<const TextRun> runs, std::vector<std::size_t>& removal,
                                      std::span<const TextBox> boxes, std::span<const Operation> ops,
                                      const TextMatcher& matcher, std::span<const RunFont* const> fonts) {
    // A snapshot taken before the boxes are walked. What one box adds does not make the next box
    // count as covered, so the order of the boxes does not change the result.
    const absl::flat_hash_set<std::size_t> existing(removal.begin(), removal.end());
    const auto origin_y = origin_y_table(runs);
    absl::flat_hash_set<std::size_t> additions;
    auto across = [](const TextRun& run, const TextBox& box) {
        // Allows 4 units on either side and treats a run as at least 1 wide. For a box from 100 to
        // 150, a run at x = 153 counts, and so does one at 95.5 without width, since 96.5 lies
        // past 96.
        return run.x < box[2] + 4 && run.x + std::max(run.width, 1.0) > box[0] - 4 && run.first_op < run.end_op;
    };
    for (const TextBox& box : boxes) {
        bool covered = false;
        for (const TextRun& run : runs) {
            // The negated <= also skips a run whose y is NaN, which a plain > 0.5 test would let
            // through.
            if (!across(run, box) || !(std::abs(run.y - box[1]) <= 0.5)) continue;
            for (std::size_t i = run.first_op; i < run.end_op && !covered; ++i) covered = existing.contains(i);
            if (covered) break;
        }
        // A box is done once an operation on its line that crosses it is already marked for
        // removal.
        if (covered) continue;
        OwnedText joined;
        for (const auto& [index, y] : origin_y)
            if (std::abs(y - box[1]) <= 6 && index < ops.size())
                if (auto raw = raw_text_from_op(ops[index], font_at(fonts, index))) joined.add(index, *raw);
        // Without a match nothing more is taken: every operation crossing the
        // box would take the words beside the match with it (the area
        // filter has already cut the glyphs under the box out of them), and
        // a glyph still centred under a box refuses the redaction anyway.
        for (const MatchRange& m : matcher.find_all(joined.text))
            for (std::size_t b = m.start; b < m.end && b < joined.text.size(); ++b)
                if (!existing.contains(joined.owner[b])) additions.insert(joined.owner[b]);
    }
    for (const std::size_t i : additions)
        if (!existing.contains(i)) removal.push_back(i);
}

std::size_t remove_marked_operations(std::vector<Operation>& ops, std::vector<std::size_t> removal) {
    std::sort(removal.begin(), removal.end());
    removal.erase(std::unique(removal.begin(), removal.end()), removal.end());
    // Erases from the back, because every erase shifts the operations after it. For 5, 2, 5 the
    // list becomes 2, 5; operation 5 goes first, and index 2 still names the right one.
    for (auto it = removal.rbegin(); it != removal.rend(); ++it)
        if (*it < ops.size()) ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(*it));
    return removal.size();
}

std::vector<ObjectId> collect_nested_form_xobjects(const Document& document, ObjectId stream_id) {
    auto object = document.get_object(stream_id);
    if (!object) return {};
    auto followed = deref(document, *object);
    const Stream* stream = followed && *followed ? (*followed)->if_stream() : nullptr;
    if (!stream) return {};
    // Looks one level down only. The levels below are reached by remove_text_ops_from_stream
    // calling itself for each id returned here.
    return forms_of_resources(document, dict_at(document, stream->dict.find("Resources")));
}

std::expected<std::size_t, RedactError> remove_text_ops_from_stream(Document& document, ObjectId stream_id,
                                                                    const TextMatcher& matcher, const FontMap& fonts,
                                                                    std::span<const TextBox> boxes,
                                                                    absl::flat_hash_set<ObjectId>& visited) {
    // Entered before any work, so forms that draw each other cannot recurse forever, and a form
    // used in several places is rewritten and counted once.
    if (!visited.insert(stream_id).second) return 0;
    auto object = document.get_object(stream_id);
    if (!object) return 0;
    auto followed = deref(document, *object);
    const Stream* stream = followed && *followed ? (*followed)->if_stream() : nullptr;
    if (!stream) return 0;
    // decompress changes the stream it is called on, so it runs on a copy. A stream in which
    // nothing matches then stays in the document exactly as it was. If decompressing fails, the
    // stored bytes are read as they stand.
    Stream copy = *stream;
    const folivane_objkit::object::Bytes bytes = copy.decompress() ? copy.content : stream->content;
    auto ops = pdf_manip::inline_image::decode_impl(bytes, false);
    if (!ops) return 0;
    // The form's own font map is made with the caller's map at hand and is passed on in turn to
    // the forms nested in it. A font name must be looked up at the level where it is used, since
    // the same name can mean another font elsewhere.
    const FontMap own = FontMap::from_xobject_stream(document, stream_id, fonts);
    const auto runs = pdf_manip::text_run::extract_text_runs(*ops, own);
    const auto marked = marked_operations(*ops, runs, matcher, boxes, false, own);
    std::size_t count = 0;
    if (!marked.empty()) {
        // The runs index the list as it was read, so everything that uses them has to be finished
        // before operations are erased.
        count = remove_marked_operations(*ops, marked);
        auto encoded = pdf_manip::content_editor::ContentEditor(std::move(*ops)).encode();
        if (!encoded)
            return std::unexpected(RedactError::other("encode annotation stream: " + encoded.error().to_string()));
        if (auto target = document.get_object_mut(stream_id); target && (*target)->if_stream()) {
            Stream& s = *(*target)->if_stream();
            // The encoder's output is stored uncompressed, so the old /Filter must go and /Length
            // must count the new bytes. From here on `stream` should not be relied on, as its
            // content has been replaced.
            s.dict.remove("Filter");
            s.content = std::move(*encoded);
            s.dict.set("Length", Object(static_cast<std::int64_t>(s.content.size())));
        }
    }
    // Runs whether or not this stream changed, because a form without a match can still draw one
    // that has one.
    for (const ObjectId nested : collect_nested_form_xobjects(document, stream_id)) {
        auto more = remove_text_ops_from_stream(document, nested, matcher, own, boxes, visited);
        if (!more) return std::unexpected(more.error());
        count += *more;
    }
    return count;
}

bool page_content_removes_nothing(const Document& document, std::uint32_t page_number,
                                  std::span<const Operation> operations, const TextMatcher& matcher) {
    auto fonts = FontMap::from_page(document, page_number);
    // Unreadable fonts answer false. The caller then cannot take a page that was not searched for
    // one with nothing to remove.
    if (!fonts) return false;
    const auto runs = pdf_manip::text_run::extract_text_runs(operations, *fonts);
    // The empty box list limits the check to the run texts. True therefore says that no run
    // matches, not that text split over several runs was looked for.
    return marked_operations(operations, runs, matcher, {}, false, *fonts).empty();
}

bool page_content_removes_nothing(const Document& document, ObjectId page, std::span<const Operation> operations,
                                  const TextMatcher& matcher) {
    // The same check for a caller that holds the page's object id, which saves finding the page by
    // number. An id without a dictionary answers false.
    if (!document.get_dictionary(page)) return false;
    const FontMap fonts = FontMap::from_page_object(document, page);
    const auto runs = pdf_manip::text_run::extract_text_runs(operations, fonts);
    return marked_operations(operations, runs, matcher, {}, false, fonts).empty();
}

std::expected<std::size_t, RedactError> remove_text_ops_for_page(
    Document& document, std::uint32_t page_number, std::string_view query, bool case_sensitive, bool regular_expression,
    std::span<const TextBox> boxes, bool content_clean, std::optional<std::vector<Operation>>* unchanged_reading) {
    // The matcher is built first, so a query that cannot be used fails with its own error before
    // the page is looked up.
    auto matcher = build_matcher(query, case_sensitive, regular_expression);
    if (!matcher) return std::unexpected(matcher.error());
    const auto pages = document.get_pages();
    const auto page = pages.find(page_number);
    if (page == pages.end()) return std::unexpected(unsearchable_page(page_number));
    return remove_text_ops_for_page(document, page_number, page->second, *matcher, boxes, content_clean,
                                    unchanged_reading);
}

std::expected<std::size_t, RedactError> remove_text_ops_for_page(
    Document& document, std::uint32_t page_number, ObjectId page, const TextMatcher& matcher,
    std::span<const TextBox> boxes, bool content_clean, std::optional<std::vector<Operation>>* unchanged_reading) {
    // A page whose fonts cannot be read would keep its content, forms and
    // appearances untouched behind a success.
    if (!document.get_dictionary(page)) return std::unexpected(unsearchable_page(page_number));
    const FontMap fonts_read = FontMap::from_page_object(document, page);
    const FontMap* fonts = &fonts_read;

    // The editor reads what strict decoding accepted; when it cannot, the
    // page is refused rather than rewritten with its inline images moved.
    std::size_t count = 0;
    // The flag skips the page's own content only; forms and annotation appearances are still
    // searched below. In that case `unchanged_reading` is left untouched.
    if (!content_clean) {
        auto editor = pdf_manip::content_editor::editor_for_page(document, page);
        if (!editor) return std::unexpected(unsearchable_page(page_number));
        const auto runs = pdf_manip::text_run::extract_text_runs(editor->operations, *fonts);
        const auto marked = marked_operations(editor->operations, runs, matcher, boxes, false, *fonts);
        if (!marked.empty()) {
            count += remove_marked_operations(editor->operations, marked);
            if (auto written = pdf_manip::content_editor::write_editor_to_page(document, page_number, *editor);
                !written)
                return std::unexpected(RedactError::other("write content: " + written.error().to_string()));
        } else if (unchanged_reading) {
            *unchanged_reading = std::move(editor->operations);
        }
    }

    // One set serves both loops, so a stream that is a form of the page and also an annotation's
    // appearance is handled and counted once.
    absl::flat_hash_set<ObjectId> visited;
    // Works on a copy of the resources, inherited ones included, because the loop below changes
    // the document. The ids of the forms are likewise collected before the first stream is
    // rewritten.
    const auto resources = redact::resolve_inherited_resources_clone(document, page);
    for (const ObjectId form : forms_of_resources(document, resources ? &*resources : nullptr)) {
        auto more = remove_text_ops_from_stream(document, form, matcher, *fonts, boxes, visited);
        if (!more) return std::unexpected(more.error());
        count += *more;
    }
    for (const ObjectId appearance : appearance_streams(document, page)) {
        auto more = remove_text_ops_from_stream(document, appearance, matcher, *fonts, boxes, visited);
        // An error leaves the document partly changed: what was rewritten before it stays
        // rewritten. The caller must not go on to use the document as if the redaction had
        // succeeded.
        if (!more) return std::unexpected(more.error());
        count += *more;
    }
    return count;
}

}  // namespace pdf_redact::search_redact
