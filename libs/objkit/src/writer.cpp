#include "folivane_objkit/writer.hpp"
#include "folivane_objkit/filters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "emitter.hpp"

namespace folivane_objkit::writer {

using object::Array;
using object::Dictionary;
using object::Object;
using object::ObjectKind;
using xref::XrefEntry;

namespace {
constexpr std::size_t STAGING_FLUSH = 64 * 1024;
constexpr std::size_t DIRECT_WRITE = 32 * 1024;
constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();
}  // namespace

IoError offset_too_large(std::uint64_t offset) {
    return IoError::make(IoError::Kind::FileTooLarge,
                         fmt::format("output too large: byte offset {} does not fit in a cross-reference entry "
                                     "(4 GiB limit)",
                                     offset));
}

// ---------------------------------------------------------------------------
// Sinks

std::expected<std::size_t, IoError> ByteSink::write(std::span<const std::uint8_t> bytes) {
    auto r = write_all(bytes);
    if (!r) return std::unexpected(r.error());
    return bytes.size();
}

std::expected<std::size_t, IoError> CountingWrite::write(std::span<const std::uint8_t> bytes) {
    auto r = inner.write(bytes);
    if (r) bytes_written += *r;
    return r;
}

IoResult CountingWrite::write_all(std::span<const std::uint8_t> bytes) {
    bytes_written += bytes.size();
    return inner.write_all(bytes);
}

// ---------------------------------------------------------------------------
// Emitter

namespace detail {

Emitter::Emitter(ByteSink& sink) : sink_(sink), counter_(dynamic_cast<CountingWrite*>(&sink)) {
    direct_ = counter_ ? counter_->inner.direct_buffer() : sink.direct_buffer();
    if (direct_) {
        synced_ = direct_->size();
        buf_ = direct_;
    } else {
        staging_.reserve(STAGING_FLUSH + 4096);
        buf_ = &staging_;
    }
}

std::uint64_t Emitter::position() const {
    const std::uint64_t pending = direct_ ? direct_->size() - synced_ : staging_.size();
    return (counter_ ? counter_->bytes_written : 0) + pending;
}

void Emitter::flush_staging() {
    if (staging_.empty()) return;
    if (!error_) {
        if (auto r = sink_.write_all(staging_); !r) error_ = r.error();
    }
    staging_.clear();
}

void Emitter::put_bytes(std::span<const std::uint8_t> bytes) {
    if (!direct_ && bytes.size() >= DIRECT_WRITE) {
        flush_staging();
        if (!error_) {
            if (auto r = sink_.write_all(bytes); !r) error_ = r.error();
        }
        return;
    }
    buf_->insert(buf_->end(), bytes.begin(), bytes.end());
}

IoResult Emitter::checkpoint() {
    if (direct_) {
        if (counter_) counter_->bytes_written += direct_->size() - synced_;
        synced_ = direct_->size();
    } else if (staging_.size() >= STAGING_FLUSH) {
        flush_staging();
    }
    return status();
}

IoResult Emitter::finish() {
    if (direct_) return checkpoint();
    flush_staging();
    return status();
}

// ---------------------------------------------------------------------------
// Value encoders

namespace {

// Values that start with a letter or digit need a space after a preceding token.
bool needs_leading_space(ObjectKind k) {
    return k == ObjectKind::Null || k == ObjectKind::Boolean || k == ObjectKind::Integer || k == ObjectKind::Real ||
           k == ObjectKind::Reference;
}

void emit_integer(Emitter& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void emit_unsigned(Emitter& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// The text of a real with few decimals, as `to_chars` in fixed notation
// writes it, written straight from its digits: a rewritten page has tens of
// thousands of reals read from decimals such as 12.34, and the general
// shortest-text search is most of the cost of writing them. For the value
// nearest a decimal of at most 15 digits with k of them after the point,
// that decimal is the shortest text that reads back as the value: the
// doubles there lie closer together than 10^-15 of the value, so no shorter
// decimal reads back the same, and no other one with k decimals does. The
// first k at which the rounded multiple reads back is that k (the multiple
// computed in floating point is within 0.3 of the exact one). Any other
// value (zero, a large one, one with more decimals) answers false.
bool put_short_decimal(Emitter& out, double v) {
    constexpr int MAX_DECIMALS = 9;
    constexpr double POWERS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    constexpr double LIMIT = 1e15;
    const double magnitude = std::fabs(v);
    if (!(magnitude > 0) || magnitude * POWERS[0] >= LIMIT) return false;
    for (int k = 0; k <= MAX_DECIMALS; ++k) {
        // Rounded to an integer as nearbyint rounds it (to nearest, ties to
        // even), without the call: below 2^52, adding 2^52 leaves a double
        // whose unit is 1, and taking it off again is exact; a double from
        // 2^52 up is an integer already.
        constexpr double UNIT_AT = 4503599627370496.0;  // 2^52
        const double product = magnitude * POWERS[k];
        const double scaled = product < UNIT_AT ? (product + UNIT_AT) - UNIT_AT : product;
        if (scaled >= LIMIT) return false;
        // A multiple that reads back as the value lies within 2^-52 of the
        // product, relative (both roundings of half a unit each): a product
        // farther from its integer than 2^-50 of itself cannot pass the
        // division below, which takes as long as a dozen multiplications,
        // and most k are that far.
        if (std::fabs(product - scaled) > product * 0x1p-50) continue;
        if (scaled / POWERS[k] != magnitude) continue;
        auto digits = static_cast<std::uint64_t>(scaled);
        char buf[24];
        char* end = buf + sizeof buf;
        char* p = end;
        for (int i = 0; i < k; ++i) {
            *--p = static_cast<char>('0' + digits % 10);
            digits /= 10;
        }
        if (k > 0) *--p = '.';
        do {
            *--p = static_cast<char>('0' + digits % 10);
            digits /= 10;
        } while (digits != 0);
        if (v < 0) *--p = '-';
        out.put(std::string_view(p, static_cast<std::size_t>(end - p)));
        if (k == 0) out.put(".0");
        return true;
    }
    return false;
}

// Shortest text that reads back as the same double, positional notation,
// ".0" when it has no fraction. Infinity and NaN cannot be written in PDF;
// they become 0.
void emit_real(Emitter& out, double v) {
    if (!std::isfinite(v)) {
        out.put('0');
        return;
    }
    if (put_short_decimal(out, v)) return;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    out.put(text);
    if (text.find('.') == std::string_view::npos) out.put(".0");
}

constexpr char HEX_UPPER[] = "0123456789ABCDEF";

// Bytes written as themselves inside a name; every other byte is #XX.
constexpr std::array<bool, 256> make_regular_name_bytes() {
    std::array<bool, 256> t{};
    for (int b = 0x21; b <= 0x7E; ++b) t[b] = true;
    for (char c : std::string_view("()<>[]{}/%#")) t[static_cast<std::uint8_t>(c)] = false;
    return t;
}
constexpr std::array<bool, 256> REGULAR_NAME_BYTE = make_regular_name_bytes();

bool name_byte_is_regular(std::uint8_t b) { return REGULAR_NAME_BYTE[b]; }

void emit_name(Emitter& out, std::string_view bytes) {
    out.put('/');
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return name_byte_is_regular(static_cast<std::uint8_t>(c)); })) {
        out.put(bytes);
        return;
    }
    for (char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (name_byte_is_regular(b)) {
            out.put(ch);
        } else {
            out.put('#');
            out.put(HEX_UPPER[b >> 4]);
            out.put(HEX_UPPER[b & 0xF]);
        }
    }
}

// Balanced parentheses stay as they are; unbalanced ones, backslashes and
// carriage returns are escaped. Every other byte is written raw.
void emit_literal_string(Emitter& out, std::string_view bytes) {
    out.put('(');
    if (bytes.find_first_of("()\\\r") == std::string_view::npos) {
        out.put(bytes);
        out.put(')');
        return;
    }
    std::vector<std::uint8_t> escape(bytes.size(), 0);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        switch (bytes[i]) {
            case '(':
                open.push_back(i);
                break;
            case ')':
                if (!open.empty()) {
                    open.pop_back();
                } else {
                    escape[i] = 1;
                }
                break;
            case '\\':
            case '\r':
                escape[i] = 1;
                break;
            default:
                break;
        }
    }
    for (std::size_t i : open) escape[i] = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (escape[i]) {
            out.put('\\');
            out.put(bytes[i] == '\r' ? 'r' : bytes[i]);
        } else {
            out.put(bytes[i]);
        }
    }
    out.put(')');
}

void emit_hex_string(Emitter& out, std::string_view bytes) {
    out.reserve_more(bytes.size() * 2 + 2);
    out.put('<');
    for (char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        out.put(HEX_UPPER[b >> 4]);
        out.put(HEX_UPPER[b & 0xF]);
    }
    out.put('>');
}

void emit_entry_value(Emitter& out, const Object& value) {
    if (needs_leading_space(value.kind())) out.put(' ');
    emit_object(out, value);
}

void emit_stream(Emitter& out, const object::Stream& stream) {
    // The written /Length is always the real content length; the stored
    // dictionary is left as it is.
    const std::int64_t length = static_cast<std::int64_t>(stream.content.size());
    out.put("<<");
    bool saw_length = false;
    for (const auto& e : stream.dict) {
        emit_name(out, e.key);
        if (e.key == "Length") {
            saw_length = true;
            out.put(' ');
            emit_integer(out, length);
        } else {
            emit_entry_value(out, e.value);
        }
    }
    if (!saw_length) {
        out.put("/Length ");
        emit_integer(out, length);
    }
    out.put(">>stream\n");
    out.put_bytes(stream.content);
    out.put("\nendstream");
}

}  // namespace

void emit_dictionary(Emitter& out, const Dictionary& dict) {
    out.put("<<");
    for (const auto& e : dict) {
        emit_name(out, e.key);
        emit_entry_value(out, e.value);
    }
    out.put(">>");
}

void emit_object(Emitter& out, const Object& obj) {
    switch (obj.kind()) {
        case ObjectKind::Null:
            out.put("null");
            break;
        case ObjectKind::Boolean:
            out.put(*obj.if_bool() ? "true" : "false");
            break;
        case ObjectKind::Integer:
            emit_integer(out, *obj.if_integer());
            break;
        case ObjectKind::Real:
            emit_real(out, *obj.if_real());
            break;
        case ObjectKind::Name:
            emit_name(out, *obj.if_name());
            break;
        case ObjectKind::String: {
            const auto& s = *obj.if_string();
            if (s.format == object::StringFormat::Literal) {
                emit_literal_string(out, s.bytes);
            } else {
                emit_hex_string(out, s.bytes);
            }
            break;
        }
        case ObjectKind::Array: {
            out.put('[');
            bool first = true;
            for (const Object& item : *obj.if_array()) {
                if (!first && needs_leading_space(item.kind())) out.put(' ');
                first = false;
                emit_object(out, item);
            }
            out.put(']');
            break;
        }
        case ObjectKind::Dictionary:
            emit_dictionary(out, *obj.if_dict());
            break;
        case ObjectKind::Stream:
            emit_stream(out, *obj.if_stream());
            break;
        case ObjectKind::Reference: {
            const auto& id = *obj.if_reference();
            emit_unsigned(out, id.number);
            out.put(' ');
            emit_unsigned(out, id.generation);
            out.put(" R");
            break;
        }
    }
}

void emit_indirect_object(Emitter& out, std::uint32_t number, std::uint16_t generation, const Object& obj,
                          xref::Xref& table) {
    const std::uint64_t offset = out.position();
    if (offset > MAX_OFFSET) {
        out.fail(offset_too_large(offset));
        return;
    }
    table.insert(number, XrefEntry::in_use(static_cast<std::uint32_t>(offset), generation));
    emit_unsigned(out, number);
    out.put(' ');
    emit_unsigned(out, generation);
    out.put(" obj\n");
    const ObjectKind k = obj.kind();
    if (needs_leading_space(k)) out.put(' ');
    emit_object(out, obj);
    if (needs_leading_space(k) || k == ObjectKind::Name || k == ObjectKind::Stream) out.put(' ');
    out.put("\nendobj\n");
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Public entry points

IoResult Writer::write_object(ByteSink& out, const Object& obj) {
    detail::Emitter e(out);
    detail::emit_object(e, obj);
    return e.finish();
}

IoResult Writer::write_dictionary(ByteSink& out, const Dictionary& dict) {
    detail::Emitter e(out);
    detail::emit_dictionary(e, dict);
    return e.finish();
}

IoResult Writer::write_indirect_object(CountingWrite& out, std::uint32_t number, std::uint16_t generation,
                                       const Object& obj, xref::Xref& table) {
    detail::Emitter e(out);
    detail::emit_indirect_object(e, number, generation, obj, table);
    return e.finish();
}

namespace {

void append_fixed_digits(char* dst, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        dst[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

IoResult XrefSection::write_xref_section(ByteSink& out) const {
    if (entries.empty()) return {};
    std::string text = fmt::format("{} {}\n", first, entries.size());
    const std::size_t head = text.size();
    text.resize(head + entries.size() * 20);
    char* line = text.data() + head;
    for (const XrefEntry& entry : entries) {
        std::uint64_t offset = 0;
        std::uint16_t generation = 0;
        char type = 'f';
        switch (entry.kind) {
            case XrefEntry::Kind::InUse:
                offset = entry.offset();
                generation = entry.generation();
                type = 'n';
                break;
            case XrefEntry::Kind::Free:
                offset = entry.next_free();
                generation = entry.generation();
                break;
            case XrefEntry::Kind::Unusable:
                offset = entry.next_free();
                generation = 65535;
                break;
            case XrefEntry::Kind::Compressed:
                generation = 65535;
                break;
        }
        append_fixed_digits(line, offset, 10);
        line[10] = ' ';
        append_fixed_digits(line + 11, generation, 5);
        line[16] = ' ';
        line[17] = type;
        line[18] = '\r';
        line[19] = '\n';
        line += 20;
    }
    return out.write_str(text);
}

IoResult Writer::write_xref(ByteSink& out, const xref::Xref& table) {
    if (auto r = out.write_str("xref\n"); !r) return r;
    const XrefEntry* zero = table.get(0);
    XrefSection section{0, {zero && zero->kind == XrefEntry::Kind::Unusable ? *zero : XrefEntry::unusable()}};
    const std::uint32_t size = table.size == 0 ? 1 : table.size;
    std::uint64_t next = 1;  // the number that would continue the current section
    for (auto it = table.entries.lower_bound(1); it != table.entries.end() && it->first < size; ++it) {
        const auto& [number, entry] = *it;
        if (number != next) {
            if (auto r = section.write_xref_section(out); !r) return r;
            section.first = number;
            section.entries.clear();
        }
        // A classic table cannot express compressed entries.
        section.entries.push_back(entry.kind == XrefEntry::Kind::Compressed ? XrefEntry::unusable() : entry);
        next = static_cast<std::uint64_t>(number) + 1;
    }
    return section.write_xref_section(out);
}

XrefStreamRows Writer::create_xref_steam(const xref::Xref& table, std::uint32_t first) {
    XrefStreamRows result;
    const std::uint32_t size = table.size == 0 ? 1 : table.size;
    std::uint64_t run_first = 0;
    std::int64_t run_len = 0;
    std::uint64_t next = 0;
    auto close_run = [&] {
        if (run_len > 0) {
            result.index.emplace_back(static_cast<std::int64_t>(run_first));
            result.index.emplace_back(run_len);
        }
    };
    for (auto it = table.entries.lower_bound(first); it != table.entries.end() && it->first < size; ++it) {
        const auto& [number, entry] = *it;
        if (run_len == 0 || number != next) {
            close_run();
            run_first = number;
            run_len = 0;
        }
        ++run_len;
        next = static_cast<std::uint64_t>(number) + 1;
        std::uint8_t type = 0;
        std::uint32_t field2 = 0;
        std::uint16_t field3 = 0;
        switch (entry.kind) {
            case XrefEntry::Kind::InUse:
                type = 1;
                field2 = entry.offset();
                field3 = entry.generation();
                break;
            case XrefEntry::Kind::Compressed:
                type = 2;
                field2 = entry.container();
                field3 = entry.index();
                break;
            case XrefEntry::Kind::Free:
                field2 = entry.next_free();
                field3 = entry.generation();
                break;
            case XrefEntry::Kind::Unusable:
                field2 = entry.next_free();
                field3 = 65535;
                break;
        }
        const std::uint8_t row[7] = {type,
                                     static_cast<std::uint8_t>(field2 >> 24),
                                     static_cast<std::uint8_t>(field2 >> 16),
                                     static_cast<std::uint8_t>(field2 >> 8),
                                     static_cast<std::uint8_t>(field2),
                                     static_cast<std::uint8_t>(field3 >> 8),
                                     static_cast<std::uint8_t>(field3)};
        result.rows.insert(result.rows.end(), row, row + 7);
    }
    close_run();
    result.row_bytes = result.rows.size();
    return result;
}

void Writer::pack_xref_stream(object::Dictionary& dict, object::Bytes& rows) {
    constexpr std::size_t ROW = 7;
    // Below a few hundred bytes Flate's own header and block overhead eat
    // what it saves, and small files keep the plain rows.
    if (rows.size() >= 32 * ROW && rows.size() % ROW == 0) {
        object::Bytes predicted;
        predicted.reserve(rows.size() / ROW * (ROW + 1));
        const std::uint8_t zero[ROW] = {};
        const std::uint8_t* previous = zero;
        for (std::size_t at = 0; at < rows.size(); at += ROW) {
            predicted.push_back(2);  // PNG "Up": each byte less the one above it
            for (std::size_t i = 0; i < ROW; ++i)
                predicted.push_back(static_cast<std::uint8_t>(rows[at + i] - previous[i]));
            previous = rows.data() + at;
        }
        if (auto packed = filters::deflate(predicted, 6); packed && packed->size() < rows.size()) {
            dict.set("Length", static_cast<std::int64_t>(packed->size()));
            dict.set("Filter", Object::name("FlateDecode"));
            dict.set("DecodeParms", object::Dictionary{{"Columns", static_cast<std::int64_t>(ROW)}, {"Predictor", 12}});
            rows = std::move(*packed);
            return;
        }
    }
    dict.set("Length", static_cast<std::int64_t>(rows.size()));
}

object::Bytes to_bytes(const Object& obj) {
    object::Bytes out;
    VecSink sink(out);
    (void)Writer::write_object(sink, obj);  // an in-memory sink cannot fail
    return out;
}

}  // namespace folivane_objkit::writer
