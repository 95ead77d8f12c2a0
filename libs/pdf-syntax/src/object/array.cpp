/*
 * Keeps an array as the unparsed text between its brackets. Reading only skips over the elements
 * to find the closing bracket; the iterators parse them later, one at a time, from a saved offset
 * and with a new reader for each step. That offset moves past an element only once the element was
 * read or skipped.
 */
#include "pdf_syntax/object/array.hpp"

#include <folivane_support/log.hpp>

#include "../debug_fmt.hpp"
#include "../siphash.hpp"
#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/object.hpp"
#include "skip_value.hpp"

namespace pdf_syntax::object::array {

using byte_reader::Reader;

namespace {
constexpr std::string_view TARGET = "pdf_syntax::object::array";
}

// On failure the reader goes back to where it started, although skip itself stops at the element
// it could not pass.
std::optional<Array> Array::read(Reader& reader, const reader::ReaderContext& ctx) {
    const std::size_t start = reader.offset();
    if (!skip(reader, ctx.in_content_stream())) {
        reader.jump(start);
        return std::nullopt;
    }
    // The brackets are left out: for "[1 2]" at offset 10 the reader ends at 15, and the shared
    // range from 11 up to 14 holds "1 2".
    return Array(ctx, reader.share(start + 1, reader.offset() - 1));
}

bool Array::skip(Reader& reader, bool in_content_stream) {
    if (!reader.forward_tag("[")) return false;
    for (;;) {
        reader.skip_white_spaces_and_comments();
        // Tested before each element, so that "[]" and white space before the closing bracket are
        // accepted.
        if (reader.forward_tag("]")) return true;
        const std::size_t element_start = reader.offset();
        // Outside content streams "N G R" is one element.
        if (!detail::skip_reference_or_object(reader, in_content_stream)) {
            reader.jump(element_start);
            return false;
        }
    }
}

ArrayIter Array::raw_iter() const { return ArrayIter(ctx_, data_); }
FlexArrayIter Array::flex_iter() const { return FlexArrayIter(ctx_, data_); }

std::string Array::debug_string(bool alternate) const {
    std::vector<std::string> items;
    Reader reader(data_.bytes(), data_.owner());
    for (;;) {
        reader.skip_white_spaces_and_comments();
        if (reader.at_end()) break;
        auto value = MaybeRef<Object>::read(reader, ctx_);
        // The elements before an unreadable one are still printed.
        if (!value) break;
        items.push_back(object::debug_string(*value));
    }
    return detail::debug_list(items, alternate);
}

absl::uint128 Array::cache_key() const { return detail::cache_key_of(data_.bytes()); }

namespace {

// Whether the bytes at `at` can be a reference ("12 0 R"): a number is a run
// of regular bytes, so a second number must start right after the white space
// that ends the first. Numbers in text arrays ("[(A) -250 (B)]") are then not
// read twice, once as a failed reference and once as themselves.
bool could_be_reference(Bytes data, std::size_t at) {
    const std::size_t n = data.size();
    std::size_t i = at;
    while (i < n && byte_reader::is_regular(data[i])) ++i;
    // No regular byte at the start means a delimiter such as "(" or "/", which cannot begin a
    // number.
    if (i == at) return false;
    while (i < n && byte_reader::is_white_space(data[i])) ++i;
    if (i >= n) return false;
    const std::uint8_t b = data[i];
    // True only means "perhaps": "12 0 5" passes as well and is left for ObjRef::read to turn
    // down.
    return byte_reader::is_digit(b) || b == '+' || b == '-' || b == '.';
}

}  // namespace

// On Ref the reader stands after the reference, on Direct at the first byte of the element. The
// output argument is written only on Ref.
ElementCursor::Start ElementCursor::begin(Reader& reader, ObjRef& reference) const {
    reader.skip_white_spaces_and_comments();
    if (reader.at_end()) return Start::End;
    const std::size_t start = reader.offset();
    if (!could_be_reference(reader.data(), start)) return Start::Direct;
    // References are tried in both grammars: the content-stream flag is not consulted.
    if (auto r = ObjRef::read(reader, ctx_)) {
        reference = *r;
        return Start::Ref;
    }
    reader.jump(start);
    return Start::Direct;
}

// Object::skip knows no references, so begin must have returned Direct for this element. On
// failure the offset stays put.
bool ElementCursor::skip_element() {
    Reader reader = make_reader();
    if (!Object::skip(reader, ctx_.in_content_stream())) return false;
    offset_ = reader.offset();
    return true;
}

// An unreadable element ends the iteration just as the end of the array does: the offset stays at
// it, so a further call meets it again.
std::optional<MaybeRef<Object>> ArrayIter::next() {
    Reader reader = make_reader();
    reader.skip_white_spaces_and_comments();
    offset_ = reader.offset();
    if (reader.at_end()) return std::nullopt;
    auto value = MaybeRef<Object>::read(reader, ctx_);
    if (value) offset_ = reader.offset();
    return value;
}

std::size_t ArrayIter::advance_by(std::size_t n) {
    // Returns how many steps were not taken: with 3 elements left, a call with 5 returns 2.
    for (std::size_t taken = 0; taken < n; ++taken)
        if (!next()) return n - taken;
    return 0;
}

std::vector<MaybeRef<Object>> ArrayIter::collect() {
    std::vector<MaybeRef<Object>> out;
    while (auto v = next()) out.push_back(std::move(*v));
    return out;
}

// The event is kept once per collection, while the log gets a line for every call.
void warn_skipped_element(std::size_t offset, const std::optional<ObjRef>& reference) {
    leniency::emit(leniency::ARRAY_ENTRY_SKIPPED);
    if (reference)
        folivane_support::log::warn(TARGET, "skipped array element {} that could not be resolved as the expected type",
                                    reference->debug_string());
    else
        folivane_support::log::warn(TARGET, "skipped array element at offset {} that is not of the expected type",
                                    offset);
}

}  // namespace pdf_syntax::object::array
