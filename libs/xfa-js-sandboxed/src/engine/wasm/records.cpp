/*
 * Encodes and decodes the byte records that pass between host and guest: the table of natives, the
 * arguments and results of native calls, the arguments of calls into the guest, and the outcome of
 * an evaluation. Integers are little-endian, doubles travel as their 64 raw bits, and texts and
 * lists carry a 32-bit length in front. Native results and call arguments are tagged with the
 * index of their variant alternative, so the order of those alternatives is part of the format.
 * Decoders read through Reader; when bytes run out they report a malformed record, except for
 * native results, which fall back to a default or a shorter list.
 */
#include "xfa_js_sandboxed/engine/wasm/records.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "folivane_support/overloaded.hpp"
#include "folivane_support/text.hpp"

namespace xfa_js_sandboxed::engine {

// A kind that is neither Threw nor Limit prints as Memory.
std::string debug_text(const Fail& fail) {
    const char* name = fail.kind == Fail::Kind::Threw ? "Threw" : fail.kind == Fail::Kind::Limit ? "Limit" : "Memory";
    return std::string(name) + "(" + folivane_support::text::debug_quoted(fail.message) + ")";
}

}  // namespace xfa_js_sandboxed::engine

namespace xfa_js_sandboxed::engine::wasm {
namespace {

constexpr std::string_view MALFORMED_NATIVE = "malformed native arguments";
constexpr std::string_view MALFORMED_CALL = "malformed call arguments";

// A reader that never goes past its end: every take either succeeds whole or
// reports that the bytes ran out.
class Reader {
public:
    // Only borrows the bytes; they must outlive the reader.
    explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}
    // Cannot wrap below zero, since at_ moves only after a check that enough bytes are left.
    std::size_t left() const { return bytes_.size() - at_; }
    bool u8(std::uint8_t& v) {
        if (left() < 1) return false;
        v = std::to_integer<std::uint8_t>(bytes_[at_++]);
        return true;
    }
    // Built by shifts, so the host's byte order does not matter: 02 01 00 00 reads as 258. When it
    // fails, v and the position stay as they were, which decode_native_result relies on for its
    // defaults.
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= std::to_integer<std::uint32_t>(bytes_[at_ + i]) << (8 * i);
        at_ += 4;
        return true;
    }
    bool u64(std::uint64_t& v) {
        if (left() < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= std::to_integer<std::uint64_t>(bytes_[at_ + i]) << (8 * i);
        at_ += 8;
        return true;
    }
    // Copies the bits rather than converting the number, so NaN, infinities and negative zero
    // survive.
    bool f64(double& v) {
        std::uint64_t bits;
        if (!u64(bits)) return false;
        v = std::bit_cast<double>(bits);
        return true;
    }
    // The length counts bytes in the record. The position moves by that length even when the
    // repaired text in out is longer or shorter.
    bool text(std::uint32_t len, std::string& out) {
        if (left() < len) return false;
        out = folivane_support::text::lossy_utf8(
            std::string_view(reinterpret_cast<const char*>(bytes_.data() + at_), len));
        at_ += len;
        return true;
    }

private:
    std::span<const std::byte> bytes_;
    // The next unread byte.
    std::size_t at_ = 0;
};

void put_u8(Bytes& out, std::uint8_t v) { out.push_back(std::byte{v}); }
// The counterpart of Reader::u32; a change to one needs the same change in the other.
void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::byte(static_cast<std::uint8_t>(v >> (8 * i))));
}
void put_u64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(std::byte(static_cast<std::uint8_t>(v >> (8 * i))));
}
// The length in front is in bytes, not characters: a two-byte UTF-8 letter counts as 2.
void put_text(Bytes& out, std::string_view text) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    out.insert(out.end(), p, p + text.size());
}

}  // namespace

// A count, then for each entry its id, the length of its name and the name. One entry with the
// name "ab" takes 4 + 4 + 4 + 2 = 14 bytes.
Bytes encode_native_table(std::span<const std::pair<std::uint32_t, std::string>> entries) {
    Bytes out;
    put_u32(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [id, name] : entries) {
        put_u32(out, id);
        put_text(out, name);
    }
    return out;
}

// Reads a count and then, for each argument, a double and a text. One incomplete argument rejects
// the whole record, so a native is not run with part of its arguments. Bytes after the last
// argument are ignored.
std::expected<Args, std::string> decode_native_args(std::span<const std::byte> bytes) {
    Reader r(bytes);
    std::uint32_t count;
    if (!r.u32(count)) return std::unexpected(std::string(MALFORMED_NATIVE));
    Args args;
    // Each argument takes at least 12 bytes: never reserve more than the buffer can hold.
    args.reserve(std::min<std::size_t>(count, r.left() / 12));
    for (std::uint32_t i = 0; i < count; ++i) {
        Arg arg;
        std::uint32_t len;
        if (!r.f64(arg.number) || !r.u32(len) || !r.text(len, arg.text)) {
            return std::unexpected(std::string(MALFORMED_NATIVE));
        }
        // Not carried in the record: an argument counts as present because it was listed.
        arg.present = true;
        args.push_back(std::move(arg));
    }
    return args;
}

// Writes the layout that decode_native_args reads. Only the number and the text are stored, not
// the present flag.
Bytes encode_native_args(const Args& args) {
    Bytes out;
    put_u32(out, static_cast<std::uint32_t>(args.size()));
    for (const Arg& a : args) {
        put_u64(out, std::bit_cast<std::uint64_t>(a.number));
        put_text(out, a.text);
    }
    return out;
}

Bytes encode_native_result(const Ret& ret) {
    Bytes out;
    // The tag is the position of the alternative in Ret, and decode_native_result has these
    // positions as literal case numbers. Reordering Ret, or adding to it, means changing that
    // switch too.
    put_u8(out, static_cast<std::uint8_t>(ret.index()));
    std::visit(folivane_support::Overloaded{
                   [](const RetNone&) {},
                   [&](bool b) { put_u8(out, b ? 1 : 0); },
                   [&](std::int64_t v) { put_u64(out, static_cast<std::uint64_t>(v)); },
                   [&](const std::string& s) { put_text(out, s); },
                   [&](const std::vector<std::int32_t>& list) {
                       put_u32(out, static_cast<std::uint32_t>(list.size()));
                       for (std::int32_t v : list) put_u32(out, static_cast<std::uint32_t>(v));
                   },
                   [&](const std::vector<std::string>& list) {
                       put_u32(out, static_cast<std::uint32_t>(list.size()));
                       for (const std::string& s : list) put_text(out, s);
                   },
               },
               ret);
    return out;
}

// Has no error result: an empty record, an unknown tag or a cut-off text gives RetNone, and the
// other kinds keep what could be read.
Ret decode_native_result(std::span<const std::byte> bytes) {
    Reader r(bytes);
    std::uint8_t tag;
    if (!r.u8(tag)) return RetNone{};
    switch (tag) {
        case 1: {
            std::uint8_t b = 0;
            // A missing byte reads as false.
            return r.u8(b) && b != 0;
        }
        case 2: {
            std::uint64_t v = 0;
            // The outcome can be ignored because a failed read leaves v at 0.
            r.u64(v);
            return static_cast<std::int64_t>(v);
        }
        case 3: {
            std::uint32_t len;
            std::string s;
            if (!r.u32(len) || !r.text(len, s)) return RetNone{};
            return s;
        }
        case 4: {
            std::vector<std::int32_t> list;
            std::uint32_t count;
            if (!r.u32(count)) return list;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t v;
                if (!r.u32(v)) {
                    // A missing entry reads as 0 and ends the list.
                    list.push_back(0);
                    break;
                }
                list.push_back(static_cast<std::int32_t>(v));
            }
            return list;
        }
        case 5: {
            std::vector<std::string> list;
            std::uint32_t count;
            if (!r.u32(count)) return list;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t len;
                std::string s;
                // Unlike the integer list above, a cut-off entry adds nothing; the complete
                // strings before it are kept.
                if (!r.u32(len) || !r.text(len, s)) break;
                list.push_back(std::move(s));
            }
            return list;
        }
        default:
            return RetNone{};
    }
}

// A count, then each argument as a tag byte and its value. The text "a" followed by true takes 4 +
// (1 + 4 + 1) + (1 + 1) = 12 bytes. The tags have to match the branches of decode_call_args: 0
// text, 1 bool, 2 list of texts.
Bytes encode_call_args(std::span<const In> args) {
    Bytes out;
    put_u32(out, static_cast<std::uint32_t>(args.size()));
    for (const In& in : args) {
        put_u8(out, static_cast<std::uint8_t>(in.index()));
        std::visit(folivane_support::Overloaded{
                       [&](const std::string& s) { put_text(out, s); },
                       [&](bool b) { put_u8(out, b ? 1 : 0); },
                       [&](const std::vector<std::string>& list) {
                           put_u32(out, static_cast<std::uint32_t>(list.size()));
                           for (const std::string& s : list) put_text(out, s);
                       },
                   },
                   in);
    }
    return out;
}

std::expected<std::vector<In>, std::string> decode_call_args(std::span<const std::byte> bytes) {
    Reader r(bytes);
    std::uint32_t count;
    if (!r.u32(count)) return std::unexpected(std::string(MALFORMED_CALL));
    // Refused before the loop, so a huge count costs no work.
    if (count > CALL_ARGS_MAX) return std::unexpected(std::string("too many arguments"));
    std::vector<In> args;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t tag;
        if (!r.u8(tag)) return std::unexpected(std::string(MALFORMED_CALL));
        if (tag == 0) {
            std::uint32_t len;
            std::string s;
            if (!r.u32(len) || !r.text(len, s)) return std::unexpected(std::string(MALFORMED_CALL));
            args.emplace_back(std::move(s));
        } else if (tag == 1) {
            std::uint8_t b;
            if (!r.u8(b)) return std::unexpected(std::string(MALFORMED_CALL));
            args.emplace_back(b != 0);
        } else if (tag == 2) {
            std::uint32_t items;
            if (!r.u32(items)) return std::unexpected(std::string(MALFORMED_CALL));
            std::vector<std::string> list;
            // Nothing is reserved from items, since that number comes from the record. Each entry
            // needs at least four bytes for its length, so a count that is too high ends in an
            // error as soon as the bytes run out.
            for (std::uint32_t k = 0; k < items; ++k) {
                std::uint32_t len;
                std::string s;
                if (!r.u32(len) || !r.text(len, s)) return std::unexpected(std::string(MALFORMED_CALL));
                list.push_back(std::move(s));
            }
            args.emplace_back(std::move(list));
        } else {
            // The size of an unknown value cannot be told, so there is no way to skip it and go
            // on.
            return std::unexpected(std::string(MALFORMED_CALL));
        }
    }
    return args;
}

// The tags are written out as literals here, not taken from the variant's index, so reordering Out
// leaves the format alone. decode_result_record reads the same numbers.
Bytes encode_result_record(const Out& out) {
    Bytes bytes;
    std::visit(folivane_support::Overloaded{
                   [&](const OutUndefined&) { put_u8(bytes, 0); },
                   [&](const OutNull&) { put_u8(bytes, 1); },
                   [&](bool b) {
                       put_u8(bytes, 2);
                       put_u8(bytes, b ? 1 : 0);
                   },
                   [&](double d) {
                       put_u8(bytes, 3);
                       put_u64(bytes, std::bit_cast<std::uint64_t>(d));
                   },
                   [&](const std::string& s) {
                       put_u8(bytes, 4);
                       put_text(bytes, s);
                   },
                   [&](const OutOther&) { put_u8(bytes, 5); },
               },
               out);
    return bytes;
}

Bytes encode_error_record(std::string_view message) {
    Bytes bytes;
    // Tag 10 stands apart from the value tags 0 to 5; behind it comes a text laid out as in tag 4,
    // which lets the decoder read both in one case.
    put_u8(bytes, 10);
    put_text(bytes, message);
    return bytes;
}

// Sorts an error by its message alone. "Out of Memory" gives Memory, since that word is looked for
// anywhere and in any case; "interrupted" has to be the entire message to give Limit; the rest is
// Threw.
Fail classify_error(std::string message) {
    std::string lower = message;
    // Only ASCII bytes are lowered, so the bytes of multi-byte UTF-8 characters stay as they are
    // whatever the locale. The copy serves the search only; the Fail keeps the message as it was
    // written.
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
    Fail::Kind kind = Fail::Kind::Threw;
    if (lower.find("memory") != std::string::npos) {
        kind = Fail::Kind::Memory;
    } else if (message == "interrupted") {
        kind = Fail::Kind::Limit;
    }
    return Fail{kind, std::move(message)};
}

// The value of the evaluation, or a Fail for an error record. A record that is empty, cut off or
// has an unknown tag fails as Threw, like an error of the script.
std::expected<Out, Fail> decode_result_record(std::span<const std::byte> bytes) {
    const auto malformed = [] { return std::unexpected(Fail{Fail::Kind::Threw, std::string(MALFORMED_RESULT)}); };
    Reader r(bytes);
    std::uint8_t tag = 0;
    if (!r.u8(tag)) return malformed();
    switch (tag) {
        case 0:
            return OutUndefined{};
        case 1:
            return OutNull{};
        case 2: {
            std::uint8_t b;
            if (!r.u8(b)) return malformed();
            return b != 0;
        }
        case 3: {
            double d;
            if (!r.f64(d)) return malformed();
            return d;
        }
        case 4:
        case 10: {
            std::uint32_t len;
            std::string s;
            if (!r.u32(len) || !r.text(len, s)) return malformed();
            // Tag 4 is a text the script returned, tag 10 the message of an error, so only the
            // latter is classified.
            if (tag == 4) return s;
            return std::unexpected(classify_error(std::move(s)));
        }
        case 5:
            return OutOther{};
        default:
            return malformed();
    }
}

}  // namespace xfa_js_sandboxed::engine::wasm
