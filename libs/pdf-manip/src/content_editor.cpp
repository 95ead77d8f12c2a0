/*
 * Turns a page's content streams into an editable list of operations and writes the list back as
 * one stream. Reading goes from the page's Contents entry to stream ids, to decoded and joined
 * bytes, to Content::decode; writing goes through ContentEditor::encode, a deflate that is kept if
 * it saves space, and a new Contents reference. The count of bytes the decoder could not read
 * travels with the editor, so that encoding can take account of it. Beside that path stand helpers
 * that cut inline images out of raw content, replay operations into graphics state snapshots, and
 * multiply matrices.
 */
#include "pdf_manip/content_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "folivane_objkit/filters.hpp"
#include "folivane_support/byte_class.hpp"
#include "folivane_support/content_join.hpp"
#include "folivane_support/num.hpp"
#include "pdf_manip/inline_image.hpp"

namespace pdf_manip::content_editor {

using folivane_objkit::content::Content;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

namespace {

constexpr bool is_white(std::uint8_t c) { return folivane_support::byte_class::is_white_space(c); }
constexpr bool is_delim(std::uint8_t c) { return folivane_support::byte_class::is_delimiter(c); }
constexpr bool is_regular(std::uint8_t c) { return folivane_support::byte_class::is_regular(c); }

// Whether `word` stands at `i` as a whole token.
bool token_at(std::span<const std::uint8_t> b, std::size_t i, std::string_view word) {
    // The length is tested first, so the comparisons below stay inside the input even when the
    // word would run past its end.
    if (i + word.size() > b.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (b[i + k] != static_cast<std::uint8_t>(word[k])) return false;
    // The neighbours decide whether the word is whole: "BI" is found in "q BI/W 1", where a space
    // and a slash surround it, but not in "xBI" or "BIx". The start and the end of the input count
    // as boundaries too.
    if (i > 0 && is_regular(b[i - 1])) return false;
    const std::size_t end = i + word.size();
    return end == b.size() || !is_regular(b[end]);
}

// The index after a literal string that opens at `i` (nested parentheses
// and escapes honoured); the end of the input when it never closes.
std::size_t skip_literal(std::span<const std::uint8_t> b, std::size_t i) {
    int depth = 0;
    for (; i < b.size(); ++i) {
        // The byte after a backslash is stepped over unseen, so in "(a\)b)" the first closing
        // parenthesis does not count and the result is 6. A backslash as the last byte moves the
        // index past the end, which ends the loop.
        if (b[i] == '\\') {
            ++i;
        } else if (b[i] == '(') {
            ++depth;
        } else if (b[i] == ')') {
            // Depth falls to zero at the parenthesis that matches the opening one: for "(a(b)c)"
            // it goes 1, 2, 1, 0 and the result is 7. This relies on the caller starting at an
            // opening parenthesis.
            if (--depth == 0) return i + 1;
        }
    }
    return b.size();
}

}  // namespace

std::expected<ContentEditor, ManipError> ContentEditor::from_stream(std::span<const std::uint8_t> bytes) {
    auto content = Content::decode(bytes);
    if (!content) {
        return std::unexpected(ManipError::message(fmt::format("content decode: {}", content.error().message())));
    }
    ContentEditor editor(std::move(content->operations));
    // Carried over so that encode can pass it on and word its error by it; an editor without this
    // count would hide that the operations do not cover the whole input.
    editor.unparsed_bytes = content->unparsed_bytes;
    return editor;
}

std::expected<std::vector<std::uint8_t>, ManipError> ContentEditor::encode() const {
    for (const Operation& op : operations) {
        // The encoder expects an inline image as a BI operation whose single operand is a stream
        // with header and data. Edited operations may break that shape, so it is checked before
        // any encoding.
        if (op.operator_ == "BI" && (op.operands.size() != 1 || !op.operands[0].is_stream()))
            return std::unexpected(ManipError::message("inline image operation has no payload"));
    }
    Content content;
    // Copied, not moved: the method is const and the editor can be edited and encoded again.
    content.operations = operations;
    content.unparsed_bytes = unparsed_bytes;
    // Inline image headers keep only the image's own keys; the length is
    // added back only where the data could not be framed without it.
    content.inline_length = Content::InlineLength::WhenNeeded;
    auto bytes = content.encode();
    if (!bytes) {
        // A refusal while there is an unread tail is reported as the loss of that tail, with its
        // size; otherwise the encoder's own message is passed on.
        if (unparsed_bytes != 0) {
            return std::unexpected(ManipError::message(
                fmt::format("content encode: the last {} bytes of the content could not be read and would be lost",
                            unparsed_bytes)));
        }
        return std::unexpected(ManipError::message(fmt::format("content encode: {}", bytes.error().message())));
    }
    return std::move(*bytes);
}

// Contents may be a reference to a stream, an array of references, or a reference to such an
// array; all three give the ids in drawing order, with repeats kept. A page that cannot be read,
// or has no usable Contents, gives an empty list and no error, so callers see it as a page without
// content.
std::vector<ObjectId> get_content_stream_ids(const Document& document, ObjectId page) {
    std::vector<ObjectId> ids;
    auto dict = document.get_dictionary(page);
    if (!dict) return ids;
    const Object* contents = (*dict)->find("Contents");
    if (!contents) return ids;
    const Array* array = contents->if_array();
    if (const ObjectId* ref = contents->if_reference()) {
        auto target = document.get_object(*ref);
        if (!target) return ids;
        if ((*target)->is_stream()) {
            ids.push_back(*ref);
            return ids;
        }
        // Null when the target is neither a stream nor an array, which the test below turns into
        // an empty list.
        array = (*target)->if_array();
    }
    if (!array) return ids;
    for (const Object& item : *array)
        if (const ObjectId* ref = item.if_reference()) ids.push_back(*ref);
    return ids;
}

// An id without an object, or a stream that does not decode, fails the whole call, so a caller
// never gets content with a piece silently left out. An object that is there but is no stream is
// skipped.
std::expected<Bytes, ManipError> page_content_bytes(const Document& document, ObjectId page) {
    folivane_support::content_join::ContentJoiner joined;
    for (ObjectId id : get_content_stream_ids(document, page)) {
        auto obj = document.get_object(id);
        if (!obj) return std::unexpected(ManipError(obj.error()));
        const Stream* stream = (*obj)->if_stream();
        if (!stream) continue;
        auto data = document.decode_stream(*stream, std::nullopt, false);
        if (!data) return std::unexpected(ManipError(data.error()));
        joined.append(*data);
    }
    return std::move(joined).take();
}

namespace {

ManipError out_of_range(const Document& document, std::uint32_t page_number) {
    // The pages are counted here, on the failure path, so a valid page number does not pay for the
    // walk.
    return ManipError::page_out_of_range(
        page_number, folivane_support::num::saturating_cast<std::uint32_t>(document.page_iter().count()));
}

// Whether a page other than `page` draws the stream; the document keeps
// the answer up across edits, so this costs no walk of the tree per call.
bool drawn_by_another_page(Document& document, ObjectId page, ObjectId stream) {
    const auto drawers = document.pages_drawing(stream);
    return std::ranges::any_of(drawers, [&](ObjectId other) { return other != page; });
}

}  // namespace

std::expected<Bytes, ManipError> page_content_bytes(const Document& document, std::uint32_t page_number) {
    const auto page = document.page_at(page_number);
    if (!page) return std::unexpected(out_of_range(document, page_number));
    return page_content_bytes(document, *page);
}

std::expected<ContentEditor, ManipError> editor_for_page(const Document& document, std::uint32_t page_number) {
    auto joined = page_content_bytes(document, page_number);
    if (!joined) return std::unexpected(std::move(joined.error()));
    return ContentEditor::from_stream(*joined);
}

std::expected<ContentEditor, ManipError> editor_for_page(const Document& document, ObjectId page) {
    auto joined = page_content_bytes(document, page);
    if (!joined) return std::unexpected(std::move(joined.error()));
    return ContentEditor::from_stream(*joined);
}

std::expected<void, ManipError> write_editor_to_page(Document& document, std::uint32_t page_number,
                                                     const ContentEditor& editor) {
    const auto page = document.page_at(page_number);
    if (!page) return std::unexpected(out_of_range(document, page_number));
    return write_editor_to_page_object(document, *page, editor);
}

// The order protects the document: the editor is encoded and the page looked up before anything is
// changed, so a failure in either leaves no new object and no altered stream behind.
std::expected<void, ManipError> write_editor_to_page_object(Document& document, ObjectId page,
                                                            const ContentEditor& editor) {
    auto bytes = editor.encode();
    if (!bytes) return std::unexpected(bytes.error());
    if (!document.get_dictionary(page)) return std::unexpected(ManipError(document.get_dictionary(page).error()));

    Dictionary dict;
    Bytes stored = std::move(*bytes);
    // The packed form is taken only when it is smaller. Very short content often grows under
    // deflate; it is then stored plain and without a Filter entry, as it also is when deflate
    // fails.
    if (auto packed = folivane_objkit::filters::deflate(stored, 6); packed && packed->size() < stored.size()) {
        dict.set("Filter", Object("FlateDecode"));
        stored = std::move(*packed);
    }
    Stream stream(std::move(dict), std::move(stored));

    const auto existing = get_content_stream_ids(document, page);
    ObjectId target{};
    bool reused = false;
    // The first stream is reused unless another page draws it too: changing
    // it would change that page as well.
    const bool shared = !existing.empty() && drawn_by_another_page(document, page, existing.front());
    // Even an unshared first id is replaced only if it names a stream, because ids taken from an
    // array were not checked for that. In the other cases the content goes into a new object.
    if (!existing.empty() && !shared) {
        auto it2 = document.objects.find(existing.front());
        if (it2 != document.objects.end() && it2->second.is_stream()) {
            it2->second = Object(std::move(stream));
            target = existing.front();
            reused = true;
        }
    }
    if (!reused) target = document.add_object(Object(std::move(stream)));
    // Contents becomes one reference, since the editor holds the operations of all the page's
    // streams joined. A page that had three streams now names one; the other two stay in the
    // document, no longer named here.
    auto page_dict = document.get_dictionary_mut(page);
    if (!page_dict) return std::unexpected(ManipError(page_dict.error()));
    (*page_dict)->set("Contents", Object(target));
    return {};
}

// Returns the content with each inline image replaced by a line break, and the images, from BI
// through EI, in order of appearance.
std::pair<std::vector<std::uint8_t>, std::vector<std::vector<std::uint8_t>>> strip_inline_images(
    std::span<const std::uint8_t> b) {
    std::vector<std::uint8_t> out;
    std::vector<std::vector<std::uint8_t>> images;
    // The output cannot outgrow the input, as an image is longer than the one byte put in its
    // place.
    out.reserve(b.size());
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        // Strings are copied whole, so the letters BI in shown text do not start an image. An
        // unclosed string takes the rest of the input with it.
        if (c == '(') {
            const std::size_t end = skip_literal(b, i);
            out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                       b.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
            continue;
        }
        // Comments are copied whole for the same reason. The line break that ends one is left for
        // the next round of the loop.
        if (c == '%') {
            std::size_t end = i;
            while (end < b.size() && b[end] != '\n' && b[end] != '\r') ++end;
            out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                       b.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
            continue;
        }
        if (c == 'B' && token_at(b, i, "BI")) {
            // The header runs to the ID keyword; the data to an EI that stands
            // alone between white space (or the end of the content).
            std::size_t j = i + 2;
            std::optional<std::size_t> id;
            while (j < b.size()) {
                // Strings in the header are stepped over, so an "ID" inside one is not taken for
                // the keyword.
                if (b[j] == '(') {
                    j = skip_literal(b, j);
                    continue;
                }
                if (b[j] == 'I' && token_at(b, j, "ID")) {
                    id = j;
                    break;
                }
                ++j;
            }
            std::optional<std::size_t> end;
            if (id) {
                // The search starts after ID and the one byte that separates it from the data. In
                // "BI /W 1 ID x EI" ID stands at 8, so k runs from 11 to 13, where EI follows a
                // space and ends the input; the image is all 15 bytes. Starting at this offset
                // also keeps b[k - 1] in range.
                for (std::size_t k = *id + 3; k + 1 < b.size(); ++k) {
                    if (b[k] == 'E' && b[k + 1] == 'I' && is_white(b[k - 1]) &&
                        (k + 2 == b.size() || is_white(b[k + 2]) || is_delim(b[k + 2]))) {
                        end = k + 2;
                        break;
                    }
                }
            }
            // Without an ID or a closing EI nothing is cut: control falls through, the B is copied
            // like any other byte, and scanning goes on behind it.
            if (end) {
                images.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(i),
                                    b.begin() + static_cast<std::ptrdiff_t>(*end));
                // The line break keeps the tokens on both sides of the image apart.
                out.push_back('\n');
                i = *end;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return {std::move(out), std::move(images)};
}

namespace {

// A missing operand and one that is not a number give the same answer, none.
std::optional<float> operand_number(const Operation& op, std::size_t index) {
    if (index >= op.operands.size()) return std::nullopt;
    const auto& v = op.operands[index];
    if (const std::int64_t* i = v.if_integer()) return static_cast<float>(*i);
    if (const double* d = v.if_real()) return static_cast<float>(*d);
    return std::nullopt;
}

// Non-finite values become 0 before the clamp, because clamping a NaN would give the NaN back.
float unit(float v) { return std::clamp(std::isfinite(v) ? v : 0.0F, 0.0F, 1.0F); }

// Each ink is taken off white and the result dimmed by black: 0, 1, 1, 0.5 gives red 0.5, green 0,
// blue 0.
std::array<float, 3> cmyk_to_rgb(float c, float m, float y, float k) {
    return {(1 - unit(c)) * (1 - unit(k)), (1 - unit(m)) * (1 - unit(k)), (1 - unit(y)) * (1 - unit(k))};
}

// The RGB of colour components in a device space by its component count
// (1 gray, 3 RGB, 4 CMYK); none for another count or a missing number.
std::optional<std::array<float, 3>> device_rgb(const Operation& op, std::size_t count) {
    std::array<float, 4> c{};
    // The count may be at most 4, the size of the array; the callers pass 1, 3 or 4.
    for (std::size_t i = 0; i < count; ++i) {
        auto v = operand_number(op, i);
        if (!v) return std::nullopt;
        c[i] = *v;
    }
    if (count == 1) return std::array<float, 3>{unit(c[0]), unit(c[0]), unit(c[0])};
    if (count == 3) return std::array<float, 3>{unit(c[0]), unit(c[1]), unit(c[2])};
    if (count == 4) return cmyk_to_rgb(c[0], c[1], c[2], c[3]);
    return std::nullopt;
}

// Takes the full names and the short forms; 0 marks a name that is no device space.
std::size_t device_components(std::string_view space) {
    if (space == "DeviceGray" || space == "G") return 1;
    if (space == "DeviceRGB" || space == "RGB") return 3;
    if (space == "DeviceCMYK" || space == "CMYK") return 4;
    return 0;
}

}  // namespace

// Replays the operations and gives one snapshot for each, at the same index.
GraphicsStateTracker GraphicsStateTracker::from_operations(std::span<const Operation> operations) {
    GraphicsStateTracker tracker;
    tracker.states.reserve(operations.size());
    GraphicsSnapshot state;
    // Only the graphics state nests; the text object does not belong to it.
    std::vector<GraphicsSnapshot> saved;
    for (const Operation& op : operations) {
        // Stored before the operation acts: for "1 0 0 rg" at index 4, snapshot 4 still has the
        // old fill and snapshot 5 is the first with red.
        tracker.states.push_back(state);
        const std::string_view name = op.operator_;
        if (name == "q") {
            // Saved before the depth is raised, so the matching Q brings the old depth back with
            // the rest of the state.
            saved.push_back(state);
            ++state.q_depth;
        } else if (name == "Q") {
            // A Q without a saved state is ignored, which keeps the current state and the depth as
            // they are.
            if (!saved.empty()) {
                const bool in_text = state.in_text_object;
                state = std::move(saved.back());
                saved.pop_back();
                state.in_text_object = in_text;
            }
        } else if (name == "BT") {
            state.in_text_object = true;
        } else if (name == "ET") {
            state.in_text_object = false;
        } else if (name == "Tf") {
            if (!op.operands.empty())
                if (const std::string* font = op.operands[0].if_name()) state.font = *font;
            if (auto size = operand_number(op, 1)) state.font_size = *size;
        } else if (name == "g" || name == "rg" || name == "k") {
            const std::size_t count = name == "g" ? 1 : name == "rg" ? 3 : 4;
            // The fill fields change together or not at all: with a missing or non-numeric operand
            // the earlier colour stands.
            if (auto rgb = device_rgb(op, count)) {
                state.fill = *rgb;
                state.fill_approximate = false;
                state.fill_operation = op;
                state.fill_space.clear();
            }
        } else if (name == "cs") {
            // A new fill space starts at its initial colour: black in the
            // device spaces, unknown in the others.
            const std::string* space = op.operands.empty() ? nullptr : op.operands[0].if_name();
            state.fill_space = space ? *space : std::string();
            state.fill_operation.reset();
            state.fill_approximate = device_components(state.fill_space) == 0;
            if (!state.fill_approximate) state.fill = {0.0F, 0.0F, 0.0F};
        } else if (name == "sc" || name == "scn") {
            const std::size_t count = device_components(state.fill_space.empty() ? "DeviceGray" : state.fill_space);
            std::optional<std::array<float, 3>> rgb;
            // The count must match exactly, so a pattern name or surplus operands are not read as
            // a device colour.
            if (count != 0 && op.operands.size() == count) rgb = device_rgb(op, count);
            if (rgb) {
                state.fill = *rgb;
                state.fill_approximate = false;
            } else {
                // The last known colour stays in fill, marked as not exact; the operation itself
                // is still recorded below.
                state.fill_approximate = true;
            }
            state.fill_operation = op;
        }
    }
    return tracker;
}

// Applies a first, then b, with points as row vectors. Moving by 10 and then doubling,
// {1,0,0,1,10,0} times {2,0,0,2,0,0}, gives {2,0,0,2,20,0}; the other way round the shift stays
// 10.
Matrix multiply_matrix(const Matrix& a, const Matrix& b) {
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

}  // namespace pdf_manip::content_editor
