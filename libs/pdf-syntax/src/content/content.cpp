#include "pdf_syntax/content.hpp"

#include <algorithm>
#include <cstring>
#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>
#include <string_view>

#include "../object/plain_number.hpp"
#include "convert.hpp"

namespace pdf_syntax::content {

using byte_reader::Reader;
using object::Dict;
using object::Name;
using object::Number;
using object::Object;

namespace {

constexpr std::string_view TARGET = "pdf_syntax::content";

// An end check reads at most this much of the content after a candidate "EI":
// twenty instructions of real content fit many times over.
constexpr std::size_t CHECK_WINDOW = 64 * 1024;
// The dictionary after a "BI" met by an end check is looked for within this
// many bytes; real inline-image dictionaries are a few dozen bytes long.
constexpr std::size_t DICT_WINDOW = 16 * 1024;
// What the end checks of one content stream may read in all: a small fixed
// allowance and a multiple of the stream's length. Every check reads what
// follows its candidate, and that may hold further images to check, so
// crafted content would otherwise cost time quadratic in its length and
// exponential in the nesting of checks. Real content spends a few hundred
// bytes per image.
constexpr std::uint64_t BUDGET_BASE = 64u << 10;
constexpr std::uint64_t BUDGET_PER_BYTE = 8;
// What reading one instruction, and building one inline image, costs a check
// beyond the bytes it covers, in the units of the budget.
constexpr std::uint64_t INSTRUCTION_COST = 32;
constexpr std::uint64_t IMAGE_COST = 512;
// Instructions after a candidate that make it plausible without any text.
constexpr std::size_t PLAUSIBLE_INSTRUCTIONS = 21;

const reader::ReaderContext& content_context() {
    static const reader::ReaderContext ctx = reader::ReaderContext::detached(true, PdfLimits::unlimited());
    return ctx;
}

// Bytes that begin an operand; every other byte begins an operator, so the
// keywords true, false and null standing alone are operators.
constexpr bool begins_operand(std::uint8_t b) {
    switch (b) {
        case '(':
        case '+':
        case '-':
        case '.':
        case '/':
        case '<':
        case '[':
            return true;
        default:
            return byte_reader::is_digit(b);
    }
}

using byte_reader::is_white_space_without_nul;

// The first "EI" at or after `from` with both bytes inside the data.
std::optional<std::size_t> find_ei(Bytes data, std::size_t from) {
    const std::size_t found = as_text(data).find("EI", from);
    if (found == std::string_view::npos) return std::nullopt;
    return found;
}

// The first "~>" at or after `from` followed by optional white space, "EI" and
// then white space or the end: the end of the data through "~>", and the end
// of the "EI".
std::optional<std::pair<std::size_t, std::size_t>> scan_a85_end(Bytes data, std::size_t from) {
    const std::size_t n = data.size();
    std::size_t i = from;
    while (i + 1 < n) {
        const void* hit = std::memchr(data.data() + i, '~', n - 1 - i);
        if (!hit) return std::nullopt;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data());
        if (data[i + 1] == '>') {
            const std::size_t d = i + 2;
            std::size_t j = d;
            while (j < n && is_white_space_without_nul(data[j])) ++j;
            if (j + 1 < n && data[j] == 'E' && data[j + 1] == 'I' &&
                (j + 2 == n || is_white_space_without_nul(data[j + 2])))
                return std::pair<std::size_t, std::size_t>(d, j + 2);
        }
        ++i;
    }
    return std::nullopt;
}

// The first filter of an inline image: a name, or the first element of an
// array (which must itself be a name).
std::optional<Name> first_filter(const Dict& dict) {
    if (auto name = dict.get<Name>("F")) return name;
    if (auto name = dict.get<Name>("Filter")) return name;
    for (std::string_view key : {"F", "Filter"}) {
        if (auto array = dict.get<object::Array>(key))
            if (auto name = array->iter<Name>().next()) return name;
    }
    return std::nullopt;
}

bool is_a85(const Dict& dict) {
    auto filter = first_filter(dict);
    return filter && (*filter == "A85" || *filter == "ASCII85Decode");
}

bool has_filter(const Dict& dict) {
    for (std::string_view key : {"F", "Filter"}) {
        if (dict.get<Name>(key) || dict.get<object::Array>(key)) return true;
    }
    return false;
}

// A size from the dictionary as a count: fractions cut, negative values and
// NaN 0, values beyond the range the largest count.
std::uint64_t to_count(const Number& number) {
    if (auto integer = number.integer_value()) return *integer < 0 ? 0 : static_cast<std::uint64_t>(*integer);
    return folivane_support::num::saturating_cast<std::uint64_t>(*number.real_value());
}

// The short key first, the long one second.
std::optional<std::uint64_t> count_entry(const Dict& dict, std::string_view short_key, std::string_view long_key) {
    auto number = dict.get<Number>(short_key);
    if (!number) number = dict.get<Number>(long_key);
    if (!number) return std::nullopt;
    return to_count(*number);
}

std::optional<std::uint64_t> components_of(const Name& space) {
    const std::string_view s = space.view();
    if (s == "G" || s == "I" || s == "DeviceGray" || s == "Indexed") return 1;
    if (s == "RGB" || s == "DeviceRGB") return 3;
    if (s == "CMYK" || s == "DeviceCMYK") return 4;
    return std::nullopt;
}

constexpr std::uint64_t bytes_for_bits(std::uint64_t bits) { return bits / 8 + (bits % 8 != 0 ? 1 : 0); }

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
// The token at `from` (bytes up to white space, a delimiter or the end), as a
// name: "#xx" escapes are decoded only when the token holds a "#".
[[gnu::hot]] Name token_name(const std::uint8_t* from, const std::uint8_t* end, const std::uint8_t*& stop) {
    bool escaped = false;
    const std::uint8_t* p = from;
    while (p < end && !byte_reader::is_stop(*p)) {
        escaped |= *p == '#';
        ++p;
    }
    stop = p;
    const Bytes raw(from, static_cast<std::size_t>(p - from));
    return escaped ? Name(raw) : Name::from_decoded(raw);
}

// The most elements and string bytes the tokenizer reads a text array into.
// Real text arrays hold a few hundred elements; a larger array is left to
// the object reader, which holds none of its elements at once (a list of
// numbers would otherwise take sixteen times the bytes of its text).
constexpr std::size_t MAX_TEXT_ARRAY_ELEMENTS = 4096;
constexpr std::size_t MAX_TEXT_ARRAY_BYTES = 1u << 20;

// Whether the bytes at `at` could start a reference ("12 0 R"): a token, white
// space, then a byte that begins a number. Array readers try a reference
// there, so the text-array reader leaves such arrays to them.
[[gnu::hot]] bool could_be_reference(const std::uint8_t* at, const std::uint8_t* end) {
    const std::uint8_t* p = at;
    while (p < end && byte_reader::is_regular(*p)) ++p;
    if (p == at) return false;
    while (p < end && byte_reader::is_white_space(*p)) ++p;
    if (p >= end) return false;
    const std::uint8_t b = *p;
    return byte_reader::is_digit(b) || b == '+' || b == '-' || b == '.';
}

// Reads an array of numbers and strings alone, the operand of nearly every
// TJ, into the stack's text array and pushes the array; false, with the
// reader where it was, for any other array, which the object reader then
// reads. Each element is taken only where the array's own reading (its skip,
// then its element cursor) would take the same element with the same extent,
// so the elements are exactly those that reading gives.
[[gnu::noinline]] bool read_text_array(Reader& reader, Stack& stack) {
    const std::size_t start = reader.offset();
    const Bytes data = reader.data();
    const std::uint8_t* const end = data.data() + data.size();
    TextArray& array = stack.fresh_text_array();
    reader.advance(1);
    for (;;) {
        reader.skip_white_spaces_and_comments();
        if (reader.at_end() || array.elements().size() >= MAX_TEXT_ARRAY_ELEMENTS ||
            array.string_buffer().size() > MAX_TEXT_ARRAY_BYTES)
            break;
        const std::uint8_t b = data[reader.offset()];
        if (b == ']') {
            reader.advance(1);
            stack.push_text_array(
                Object(object::Array(content_context(), reader.share(start + 1, reader.offset() - 1))));
            return true;
        }
        if (b == '(' || (b == '<' && reader.peek_at(1) != std::optional<std::uint8_t>('<'))) {
            std::string& buffer = array.string_buffer();
            const std::size_t from = buffer.size();
            if (!object::String::read_content_into(reader, buffer)) break;
            array.add_string(from);
            continue;
        }
        if (!(byte_reader::is_digit(b) || b == '+' || b == '-' || b == '.')) break;
        if (could_be_reference(data.data() + reader.offset(), end)) break;
        // A plainly written number ends where the array's skipping ends it;
        // only other forms are checked against that skipping.
        if (auto plain = object::number::read_plain_number(reader)) {
            array.add_number(*plain);
            continue;
        }
        Reader skipped = reader;
        if (!object::number::Number::skip(skipped, true)) break;
        auto number = object::number::read_number(reader);
        if (!number || reader.offset() != skipped.offset()) break;
        array.add_number(*number);
    }
    array.clear();
    reader.jump(start);
    return false;
}

// Reads one operand onto the stack; false when none can be read here.
// Numbers and names, most operands by far, are read directly and built in
// place: what the object reader would do for them is exactly this, minus its
// dispatch and nesting bookkeeping, which only arrays and dictionaries need.
[[gnu::noinline]] bool read_operand(Reader& reader, std::uint8_t first, Stack& stack) {
    if (first == '/') {
        const Bytes data = reader.data();
        const std::uint8_t* stop = nullptr;
        stack.emplace(token_name(data.data() + reader.offset() + 1, data.data() + data.size(), stop));
        reader.jump(static_cast<std::size_t>(stop - data.data()));
        return true;
    }
    if (first != '(' && first != '<' && first != '[') {
        auto number = object::number::read_number(reader);
        if (!number) return false;
        stack.push_number(*number);
        return true;
    }
    // Strings too: some producers show every glyph with its own Tj.
    if (first == '(' || (first == '<' && reader.peek_at(1) != std::optional<std::uint8_t>('<'))) {
        auto string = object::String::read_content(reader);
        if (!string) return false;
        stack.push_string(std::move(*string));
        return true;
    }
    if (first == '[' && read_text_array(reader, stack)) return true;
    auto object = Object::read(reader, content_context());
    if (!object) return false;
    stack.push(std::move(*object));
    return true;
}

}  // namespace

std::optional<Operator> Operator::read(Reader& reader, const reader::ReaderContext&) {
    const std::size_t start = reader.offset();
    if (!object::name::skip_name_like(reader, false)) {
        reader.jump(start);
        return std::nullopt;
    }
    return Operator(Name(reader.data().subspan(start, reader.offset() - start)));
}

std::optional<std::uint64_t> compute_raw_inline_image_size(const Dict& dict) {
    using folivane_support::num::checked_mul;
    if (has_filter(dict)) return std::nullopt;
    auto mask = dict.get<bool>("IM");
    if (!mask) mask = dict.get<bool>("ImageMask");
    const auto width = count_entry(dict, "W", "Width");
    const auto height = count_entry(dict, "H", "Height");
    if (!width || !height) return std::nullopt;
    // A product beyond 64 bits is beyond any content stream: no count.
    if (mask.value_or(false)) return checked_mul<std::uint64_t>(bytes_for_bits(*width), *height);
    const std::uint64_t bits_per_component = count_entry(dict, "BPC", "BitsPerComponent").value_or(8);
    auto space = dict.get<Name>("CS");
    if (!space) space = dict.get<Name>("ColorSpace");
    if (!space) return std::nullopt;
    const auto components = components_of(*space);
    if (!components) return std::nullopt;
    auto bits = checked_mul<std::uint64_t>(*width, bits_per_component);
    if (bits) bits = checked_mul<std::uint64_t>(*bits, *components);
    if (!bits) return std::nullopt;
    return checked_mul<std::uint64_t>(bytes_for_bits(*bits), *height);
}

std::optional<std::pair<std::size_t, std::size_t>> find_a85_inline_image_end(Bytes data, const Dict& dict) {
    if (!is_a85(dict)) return std::nullopt;
    return scan_a85_end(data, 0);
}

UntypedIter::UntypedIter(SharedBytes data) : data_(std::move(data)) {
    using folivane_support::num::saturating_add;
    using folivane_support::num::saturating_mul;
    own_budget_.remaining = saturating_add(BUDGET_BASE, saturating_mul<std::uint64_t>(data_.size(), BUDGET_PER_BYTE));
}

UntypedIter::UntypedIter(SharedBytes data, detail::LookaheadBudget* budget, unsigned depth)
    : data_(std::move(data)), depth_(depth), shared_budget_(budget) {}

void UntypedIter::charge(std::uint64_t bytes) {
    detail::LookaheadBudget& b = budget();
    b.remaining = b.remaining > bytes ? b.remaining - bytes : 0;
}

std::optional<Instruction> UntypedIter::next() {
    std::optional<Instruction> out(std::in_place);
    if (!read_next(out->operands, out->op)) out.reset();
    return out;
}

[[gnu::hot]] bool UntypedIter::read_next(Stack& stack, Operator& op) {
    stack.clear();
    Reader reader(data_);
    const std::uint8_t* const bytes = data_.bytes().data();
    const std::size_t n = data_.size();
    std::size_t at = offset_;
    for (;;) {
        while (at < n && byte_reader::is_white_space(bytes[at])) ++at;
        if (at < n && bytes[at] == '%') [[unlikely]] {
            reader.jump(at);
            reader.skip_white_spaces_and_comments();
            at = reader.offset();
        }
        if (at >= n) {
            // Operands without an operator are dropped.
            offset_ = at;
            return false;
        }
        const std::uint8_t first = bytes[at];
        if (begins_operand(first)) {
            // Numbers, most operands by far, are read here; the other kinds
            // out of line, which keeps this loop small. Nearly half of them
            // are one digit ("0", "1"), read without a call.
            const unsigned digit = static_cast<unsigned>(first) - '0';
            if (digit < 10 && at + 1 < n && byte_reader::is_stop(bytes[at + 1])) {
                if (Number* slot = stack.number_slot()) [[likely]] {
                    *slot = Number::integer(digit);
                    stack.keep_number();
                } else {
                    stack.push_number(Number::integer(digit));
                }
                ++at;
                continue;
            }
            if (first != '/' && first != '(' && first != '<' && first != '[') {
                // The plain forms in line, where room is left to read them a
                // word at a time; the number reader takes every other.
                if (n - at >= object::number::quick::QUICK_WINDOW) [[likely]] {
                    const std::uint8_t* stop = nullptr;
                    if (Number* slot = stack.number_slot()) [[likely]] {
                        if (object::number::quick::read_quick(bytes + at, stop, *slot)) [[likely]] {
                            stack.keep_number();
                            at = static_cast<std::size_t>(stop - bytes);
                            continue;
                        }
                    } else {
                        Number number;
                        if (object::number::quick::read_quick(bytes + at, stop, number)) {
                            stack.push_number(number);
                            at = static_cast<std::size_t>(stop - bytes);
                            continue;
                        }
                    }
                }
                reader.jump(at);
                if (auto number = object::number::read_number(reader)) [[likely]] {
                    stack.push_number(*number);
                    at = reader.offset();
                    continue;
                }
            } else {
                reader.jump(at);
                if (read_operand(reader, first, stack)) {
                    at = reader.offset();
                    continue;
                }
            }
            if (auto after = skip_malformed_operand(at)) {
                stack.clear();
                at = *after;
                continue;
            }
            offset_ = at;
            stopped_early_ = true;
            return false;
        }
        const std::uint8_t* const from = bytes + at;
        const std::uint8_t* const end = bytes + n;
        const std::uint8_t* stop = from;
        bool escaped = false;
        while (stop < end && !byte_reader::is_stop(*stop)) {
            escaped |= *stop == '#';
            ++stop;
        }
        if (stop == from) [[unlikely]] {
            fail_operator();
            return false;
        }
        const Bytes raw(from, static_cast<std::size_t>(stop - from));
        // Set in place: the operator of the last instruction is not needed any more.
        if (escaped) [[unlikely]] {
            op = Operator(Name(raw));
        } else {
            op.set_bytes(raw);
        }
        at = static_cast<std::size_t>(stop - bytes);
        // Asked of the bytes read rather than of the operator just written
        // byte by byte, which a wider read would wait for.
        const bool inline_image = escaped ? op == "BI" : raw.size() == 2 && from[0] == 'B' && from[1] == 'I';
        if (inline_image) [[unlikely]] {
            reader.jump(at);
            if (!read_inline_image(reader, stack)) {
                stopped_early_ = true;
                return false;
            }
            at = reader.offset();
        }
        offset_ = at;
        return true;
    }
}

std::optional<std::size_t> UntypedIter::skip_malformed_operand(std::size_t start) const {
    // A malformed operand that still forms a token (such as ‘3x’) is dropped
    // with the operands before it; one that does not (an unterminated string,
    // a broken array) leaves nothing to go on with.
    Reader reader(data_);
    reader.jump(start);
    if (!Operator::read(reader, content_context())) return std::nullopt;
    return reader.offset();
}

void UntypedIter::fail_operator() {
    folivane_support::log::warn(TARGET, "failed to read operator in content stream");
    offset_ = data_.size();
    stopped_early_ = true;
}

[[gnu::noinline]] bool UntypedIter::read_inline_image(Reader& reader, Stack& stack) {
    auto image_dict = reader::read_without_context<object::dict::InlineImageDict>(reader);
    if (!image_dict || !reader.read_white_space()) {
        offset_ = reader.offset();
        return false;
    }
    const Dict& dict = image_dict->dict;
    const std::size_t n = data_.size();
    // An image met by an end check is part of that check's work.
    if (depth_ > 0) charge(IMAGE_COST);
    const std::size_t start = reader.offset();
    std::optional<std::size_t> end;

    if (is_a85(dict)) {
        if (auto found = find_a85_end_from(start)) {
            end = found->first;
            reader.jump(found->second);
            reader.skip_white_spaces();
        }
    }
    if (!end) {
        auto count = compute_raw_inline_image_size(dict);
        if (count && *count <= n - start) {
            end = start + static_cast<std::size_t>(*count);
            reader.jump(*end);
            reader.skip_white_spaces();
            // The end marker is passed over unread: the count is trusted.
            if (reader.remaining() >= 2) reader.advance(2);
            reader.skip_white_spaces();
        }
    }
    if (!end) {
        std::size_t from = start;
        for (;;) {
            auto candidate = find_ei(data_.bytes(), from);
            if (!candidate) {
                charge(n - from);
                // "BI" goes out without an image; the last byte is read again
                // as an ordinary token.
                reader.jump(n > 0 ? n - 1 : 0);
                return true;
            }
            charge(*candidate - from);
            if (candidate_stands(*candidate + 2)) {
                end = *candidate;
                reader.jump(*candidate + 2);
                reader.skip_white_spaces();
                break;
            }
            from = *candidate + 2;
        }
    }
    stack.push(Object(object::Stream(data_.subview(start, *end - start), dict, std::nullopt)));
    return true;
}

std::optional<std::pair<std::size_t, std::size_t>> UntypedIter::find_a85_end_from(std::size_t from) {
    // Searches only move forward, so one that starts inside a range already
    // searched reuses its answer instead of scanning the rest of the stream again.
    if (a85_from_ && from >= *a85_from_ && (!a85_found_ || a85_found_->first - 2 >= from)) return a85_found_;
    const auto found = scan_a85_end(data_.bytes(), from);
    charge((found ? found->first : data_.size()) - from);
    a85_from_ = from;
    a85_found_ = found;
    return found;
}

bool UntypedIter::ascii_from(std::size_t from) {
    if (!ascii_tail_) {
        const Bytes data = data_.bytes();
        std::size_t i = data.size();
        while (i > 0 && data[i - 1] < 0x80) --i;
        charge(data.size() - i);
        ascii_tail_ = i;
    }
    return from >= *ascii_tail_;
}

bool UntypedIter::image_dict_at(std::size_t at) {
    const std::size_t window = std::min(data_.size() - at, DICT_WINDOW);
    Reader reader(data_.bytes().subspan(at, window));
    const bool readable = reader::read_without_context<object::dict::InlineImageDict>(reader).has_value();
    // A failed read may have looked at the whole window.
    charge(readable ? reader.offset() : window);
    return readable;
}

bool UntypedIter::candidate_stands(std::size_t rest) {
    const Bytes data = data_.bytes();
    const std::size_t n = data.size();
    if (n - rest < 2) return true;
    // Past these bounds the first candidate is taken as it is.
    if (depth_ >= MAX_INLINE_IMAGE_CHECK_DEPTH) return true;
    detail::LookaheadBudget& b = budget();
    if (b.remaining == 0) {
        if (!b.exhausted_logged) {
            folivane_support::log::warn(TARGET, "inline image end checks exceeded their budget, taking the next EI");
            b.exhausted_logged = true;
        }
        return true;
    }

    // What comes first after the candidate: another inline image (the
    // candidate stands) or another "EI" (the candidate must be checked).
    bool ei_first = false;
    std::size_t q = rest;
    while (q + 1 < n) {
        const void* hit = std::memchr(data.data() + q + 1, 'I', n - q - 1);
        if (!hit) break;
        const auto k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data());
        if (data[k - 1] == 'E') {
            ei_first = true;
            q = k - 1;
            break;
        }
        if (data[k - 1] == 'B' && image_dict_at(k + 1)) {
            charge(k - rest);
            return true;
        }
        q = k;
    }
    charge(q - rest);
    if (!ei_first) return true;
    if (!ascii_from(rest)) return false;

    // The rest must read as content: some text shown, or twenty-one
    // instructions, before it ends.
    const std::size_t window = std::min(n - rest, CHECK_WINDOW);
    TypedIter typed(UntypedIter(data_.subview(rest, window), &b, depth_ + 1));
    std::size_t count = 0;
    bool plausible = false;
    for (;;) {
        bool path_fault = false;
        auto instruction = typed.step(path_fault);
        // A path operator with unusable operands ends the reading here, as it
        // says the bytes are not content.
        if (!instruction) break;
        ++count;
        if (ops::shows_text(*instruction) || count >= PLAUSIBLE_INSTRUCTIONS) {
            plausible = true;
            break;
        }
    }
    charge((plausible ? std::max<std::size_t>(typed.untyped_.offset(), 1) : window) + count * INSTRUCTION_COST);
    return plausible;
}

std::optional<ops::TypedInstruction> TypedIter::step(bool& path_fault) {
    std::optional<ops::TypedInstruction> result;
    if (untyped_.read_next(operands_, op_))
        path_fault = ops::detail::convert(operands_, std::move(op_), result) == ops::detail::Outcome::BadPath;
    return result;
}

[[gnu::hot]] std::optional<ops::TypedInstruction> TypedIter::next() {
    std::optional<ops::TypedInstruction> result;
    while (untyped_.read_next(operands_, op_)) {
        // One bad path operator must not cost the rest of the content.
        if (ops::detail::convert(operands_, std::move(op_), result) != ops::detail::Outcome::BadPath) break;
    }
    return result;
}

[[gnu::hot]] const ops::TypedInstruction* TypedIter::advance() {
    while (untyped_.read_next(operands_, op_)) {
        if (ops::detail::convert(operands_, std::move(op_), current_) != ops::detail::Outcome::BadPath)
            return current_ ? &*current_ : nullptr;
    }
    current_.reset();
    return nullptr;
}

[[gnu::hot]] bool TypedIter::advance_quick(const ops::TypedInstruction*& typed, QuickOp& quick) {
    while (untyped_.read_next(operands_, op_)) {
        const Bytes b = op_.as_bytes();
        if (b.size() == 2 && b[0] == 'T') {
            QuickOp found = QuickOp::None;
            const std::size_t n = operands_.size();
            switch (b[1]) {
                case 'j':
                    if (n == 1 && operands_.string_at(0)) found = QuickOp::ShowText;
                    break;
                case 'J':
                    if (n == 1 && operands_.text_array_at(0)) found = QuickOp::ShowTexts;
                    break;
                case 'd':
                    if (n == 2 && operands_.kept_numbers()) found = QuickOp::NextLine;
                    break;
                case 'm':
                    if (n == 6 && operands_.kept_numbers()) found = QuickOp::SetTextMatrix;
                    break;
                default:
                    break;
            }
            if (found != QuickOp::None) {
                // The instruction before is dropped as conversion would drop
                // it: a text array it still held would otherwise be shared,
                // and the next one could not reuse its buffers.
                current_.reset();
                typed = nullptr;
                quick = found;
                return true;
            }
        }
        if (ops::detail::convert(operands_, std::move(op_), current_) != ops::detail::Outcome::BadPath) {
            typed = current_ ? &*current_ : nullptr;
            quick = QuickOp::None;
            return true;
        }
    }
    current_.reset();
    return false;
}

OperatorCount count_operators(const SharedBytes& data) {
    OperatorCount count;
    UntypedIter untyped(data);
    Stack operands;
    Operator op;
    std::optional<ops::TypedInstruction> scratch;
    while (untyped.read_next(operands, op)) {
        ++count.operators;
        const auto outcome = ops::detail::convert(operands, std::move(op), scratch);
        if (outcome == ops::detail::Outcome::BadOperands || outcome == ops::detail::Outcome::BadPath) ++count.errors;
    }
    count.stopped_early = untyped.stopped_early();
    return count;
}

}  // namespace pdf_syntax::content
