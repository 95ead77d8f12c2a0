// The text CMap reader. It walks the PostScript objects of the source, reacts
// to the CMap operators and keys it knows and steps over everything else.
#include "pdf_font/cmap/parse.hpp"

#include <algorithm>
#include <string_view>

#include "parents.hpp"
#include "pdf_font/cmap/bcmap.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/postscript.hpp"

namespace pdf_font::cmap::parse {

namespace {

namespace ps = pdf_font::postscript;

// The view borrows the bytes and must not outlive them.
std::string_view as_view(ps::Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::string_view as_view(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// True for the executable name `keyword`.
bool name_matches(const ps::Object& object, std::string_view keyword) {
    const auto* n = std::get_if<ps::name::Name>(&object);
    // A literal name such as /endbfchar is no keyword, and the bytes are compared as written,
    // without decoding.
    return n != nullptr && !n->literal && as_view(n->bytes) == keyword;
}

// Big-endian UTF-16 units; an odd length reads as if a zero byte stood in front.
std::optional<std::vector<std::uint16_t>> decode_be(const std::vector<std::uint8_t>& bytes) {
    // An empty destination string is refused, which fails its bf section and so the whole parse.
    if (bytes.empty()) return std::nullopt;
    std::vector<std::uint16_t> units;
    units.reserve(bytes.size() / 2 + 1);
    std::size_t i = 0;
    if (bytes.size() % 2 == 1) {
        // The bytes 01 02 03 give the units 0x0001 and 0x0203: the first byte stands alone and the
        // rest pair up from index 1.
        units.push_back(bytes[0]);
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) units.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    return units;
}

// The length is kept beside the value because <41> and <0041> both have the value 0x41 and are
// still different codes.
struct Code {
    std::uint32_t value;
    std::uint8_t length;
};

// Good for one run() only, which moves the gathered ranges out into the map. The resolver and the
// cache are held by reference and must outlive the reader.
class TextReader {
public:
    TextReader(std::span<const std::uint8_t> data, const CMapResolver& resolver, std::uint32_t depth,
               detail::ParentCache& cache)
        : scanner_(data), resolver_(resolver), depth_(depth), cache_(cache) {}

    std::optional<CMap> run();

private:
    // A code from a string object already read: 1 to 4 bytes.
    std::optional<Code> code_of(const ps::string::String& s) {
        // The limit of 4 bytes keeps the value within 32 bits.
        if (!s.decode_into(buf_) || buf_.empty() || buf_.size() > 4) return std::nullopt;
        // The first byte is the most significant: <8140> gives 0x81 << 8 | 0x40 = 0x8140 with
        // length 2.
        std::uint32_t value = 0;
        for (std::uint8_t b : buf_) value = value << 8 | b;
        return Code{value, static_cast<std::uint8_t>(buf_.size())};
    }

    std::optional<Code> next_code() {
        auto s = scanner_.parse_string();
        if (!s) return std::nullopt;
        return code_of(*s);
    }

    std::optional<std::uint32_t> next_cid() {
        auto n = scanner_.parse_number();
        if (!n) return std::nullopt;
        const std::int32_t v = n->as_i32();
        // Refused before the cast, which would turn -1 into 0xFFFFFFFF.
        if (v < 0) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }

    // Overwrites buf_, which also held the code read before it. That is harmless because code_of
    // returns the code by value.
    std::optional<std::vector<std::uint16_t>> destination_of(const ps::string::String& s) {
        if (!s.decode_into(buf_)) return std::nullopt;
        return decode_be(buf_);
    }

    // Done is the end keyword, Begin an entry whose code has been read, and Fail a malformed
    // section.
    enum class Entry { Done, Begin, Fail };

    // Reads the object that begins an entry: the end keyword, or a code string
    // (left in `first`). Anything else, and the end of the data, fail.
    Entry begin_entry(std::string_view end_keyword, Code& first) {
        auto object = scanner_.read();
        if (!object) return Entry::Fail;
        if (name_matches(*object, end_keyword)) return Entry::Done;
        const auto* s = std::get_if<ps::string::String>(&*object);
        if (s == nullptr) return Entry::Fail;
        auto code = code_of(*s);
        if (!code) return Entry::Fail;
        first = *code;
        return Entry::Begin;
    }

    bool parse_codespace() {
        for (;;) {
            Code low{};
            const Entry entry = begin_entry("endcodespacerange", low);
            // Covers both ways out: Done returns true, and Fail returns false, which ends the
            // whole parse.
            if (entry != Entry::Begin) return entry == Entry::Done;
            auto high = next_code();
            // Both ends must have the same byte count, since the stored range carries a single
            // length.
            if (!high || high->length != low.length) return false;
            codespace_.push_back({low.value, high->value, low.length});
        }
    }

    // Serves the cidchar and notdefchar sections, which differ only in their target and end
    // keyword. A single code is stored as a range of one, so <20> 1 becomes {0x20, 0x20, 1} under
    // length 1.
    bool parse_char(PartitionedRanges& ranges, std::string_view end_keyword) {
        for (;;) {
            Code code{};
            const Entry entry = begin_entry(end_keyword, code);
            if (entry != Entry::Begin) return entry == Entry::Done;
            auto cid = next_cid();
            if (!cid) return false;
            ranges.push(code.length, {code.value, code.value, *cid});
        }
    }

    // An entry is two codes and a CID: <20> <7e> 1 is stored as {0x20, 0x7e, 1} under length 1.
    bool parse_range(PartitionedRanges& ranges, std::string_view end_keyword) {
        for (;;) {
            Code low{};
            const Entry entry = begin_entry(end_keyword, low);
            if (entry != Entry::Begin) return entry == Entry::Done;
            auto high = next_code();
            if (!high) return false;
            auto cid = next_cid();
            if (!cid) return false;
            ranges.push(low.length, {low.value, high->value, *cid});
        }
    }

    bool parse_bfchar() {
        for (;;) {
            Code code{};
            const Entry entry = begin_entry("endbfchar", code);
            if (entry != Entry::Begin) return entry == Entry::Done;
            auto s = scanner_.parse_string();
            if (!s) return false;
            auto destination = destination_of(*s);
            if (!destination) return false;
            bf_.push({code.value, code.value, std::move(*destination), code.length});
        }
    }

    // The destination comes in two forms. <00> <02> <0041> is stored as one entry for the codes 0
    // to 2, while <00> <02> [<0041> <0042> <0043>] becomes three entries of one code each.
    bool parse_bfrange() {
        for (;;) {
            Code low{};
            const Entry entry = begin_entry("endbfrange", low);
            if (entry != Entry::Begin) return entry == Entry::Done;
            auto high = next_code();
            if (!high) return false;
            auto object = scanner_.read();
            if (!object) return false;
            if (const auto* s = std::get_if<ps::string::String>(&*object)) {
                auto destination = destination_of(*s);
                if (!destination) return false;
                bf_.push({low.value, high->value, std::move(*destination), low.length});
            } else if (const auto* a = std::get_if<ps::Array>(&*object)) {
                // One string per code; the loop ends with the array's strings
                // at the latest, so a huge range cannot run away.
                ps::Scanner items(a->bytes);
                // The counter has 64 bits so that a high end of 0xFFFFFFFF still ends the loop,
                // where a 32-bit counter would wrap to 0.
                for (std::uint64_t c = low.value; c <= high->value; ++c) {
                    auto s = items.parse_string();
                    // An array with fewer strings than the range has codes fails the parse;
                    // strings left over are not read.
                    if (!s) return false;
                    auto destination = destination_of(*s);
                    if (!destination) return false;
                    const auto code = static_cast<std::uint32_t>(c);
                    bf_.push({code, code, std::move(*destination), low.length});
                }
            } else {
                return false;
            }
        }
    }

    // The parent is resolved once the whole source is read (see parents.hpp).
    bool use_cmap() {
        // The operand stands before the operator, as in /Name usecmap, so it was already read as a
        // literal name. Without one the whole parse is refused.
        if (!last_literal_name_) return false;
        parents_.add(std::string(as_view(*last_literal_name_)));
        return true;
    }

    // Registry and Ordering: a string or a name, as bytes.
    std::optional<std::string> string_or_name() {
        auto object = scanner_.read();
        if (!object) return std::nullopt;
        if (const auto* s = std::get_if<ps::string::String>(&*object)) {
            if (!s->decode_into(buf_)) return std::nullopt;
            return std::string(as_view(buf_));
        }
        if (const auto* n = std::get_if<ps::name::Name>(&*object)) {
            if (!n->decode_into(buf_)) return std::nullopt;
            return std::string(as_view(buf_));
        }
        return std::nullopt;
    }

    // A value other than 0 or 1 leaves the mode unset and does not fail the parse.
    std::optional<WritingMode> writing_mode() {
        auto object = scanner_.read();
        if (!object) return std::nullopt;
        const auto* n = std::get_if<ps::Number>(&*object);
        if (n == nullptr) return std::nullopt;
        switch (n->as_i32()) {
            case 0:
                return WritingMode::Horizontal;
            case 1:
                return WritingMode::Vertical;
            default:
                return std::nullopt;
        }
    }

    // A known key reads its value from the scanner at once, so run() never meets that value as an
    // object of its own. A value that cannot be read leaves the field empty and the parse goes on.
    // When a key is repeated the later one counts, even if its value is unreadable.
    void literal_name(const ps::name::Name& n) {
        const std::string_view key = as_view(n.bytes);
        if (key == "WMode") {
            writing_mode_ = writing_mode();
        } else if (key == "Registry") {
            registry_ = string_or_name();
        } else if (key == "Ordering") {
            ordering_ = string_or_name();
        } else if (key == "Supplement") {
            auto number = scanner_.parse_number();
            supplement_ = number ? std::optional<std::int32_t>(number->as_i32()) : std::nullopt;
        } else if (key == "CMapName") {
            // Cleared first, so that an unreadable value does not leave an earlier name in place.
            name_.reset();
            if (auto value = scanner_.parse_name()) {
                if (auto decoded = value->decode()) name_ = std::string(as_view(*decoded));
            }
        } else if (auto decoded = n.decode()) {
            // Any other name may turn out to be the operand of usecmap, so the latest one is kept
            // in decoded form.
            last_literal_name_ = std::move(*decoded);
        } else {
            // Keeping the older name here would make a following usecmap pick a parent that the
            // source did not name.
            last_literal_name_.reset();
        }
    }

    // False when the operator's section makes the whole parse fail.
    bool executable_name(std::string_view op) {
        // Each begin operator hands the scanner to a section parser that reads through the end
        // keyword. An end keyword therefore gets here only when it stands outside its section, and
        // is then ignored like any unknown operator.
        if (op == "usecmap") return use_cmap();
        if (op == "begincodespacerange") return parse_codespace();
        if (op == "begincidchar") return parse_char(cid_, "endcidchar");
        if (op == "begincidrange") return parse_range(cid_, "endcidrange");
        if (op == "beginnotdefchar") return parse_char(notdef_, "endnotdefchar");
        if (op == "beginnotdefrange") return parse_range(notdef_, "endnotdefrange");
        if (op == "beginbfchar") return parse_bfchar();
        if (op == "beginbfrange") return parse_bfrange();
        return true;
    }

    ps::Scanner scanner_;
    const CMapResolver& resolver_;
    // The place of this source in the usecmap chain; its parents are parsed at depth_ + 1.
    std::uint32_t depth_;
    detail::ParentCache& cache_;
    // Reused for every decoded string.
    std::vector<std::uint8_t> buf_;

    std::vector<CodespaceRange> codespace_;
    PartitionedRanges cid_;
    PartitionedRanges notdef_;
    BfEntries bf_;
    std::optional<std::string> registry_;
    std::optional<std::string> ordering_;
    std::optional<std::int32_t> supplement_;
    std::optional<std::string> name_;
    std::optional<WritingMode> writing_mode_;
    detail::ParentNames parents_;
    // The latest literal name that is not one of the known keys.
    std::optional<std::vector<std::uint8_t>> last_literal_name_;
};

// Reads to the end of the data without waiting for endcmap, then resolves the parents and builds
// the map. Only a malformed section or a failed parent gives nullopt.
std::optional<CMap> TextReader::run() {
    auto& reader = scanner_.reader();
    for (;;) {
        reader.skip_white_space_and_comments();
        if (reader.at_end()) break;
        auto object = scanner_.read();
        if (!object) {
            // Outside a section an unreadable object is skipped. When even that fails the loop
            // ends, and what was gathered so far still makes a map.
            if (!scanner_.skip()) break;
            continue;
        }
        const auto* n = std::get_if<ps::name::Name>(&*object);
        // Loose values need no handling, not even the count in front of begincidrange, because
        // sections run to their end keyword.
        if (n == nullptr) continue;
        if (n->literal) {
            literal_name(*n);
        } else if (!executable_name(as_view(n->bytes))) {
            return std::nullopt;
        }
    }

    auto parent = detail::resolve_parents(parents_, resolver_, depth_, cache_);
    // Tests the outer optional only: a null pointer inside it means that no parent was named.
    if (!parent) return std::nullopt;

    CMap map;
    cid_.sort();
    notdef_.sort();
    // Code lengths tell codes apart only where the code spaces mix them.
    const bool mixed = std::any_of(codespace_.begin(), codespace_.end(),
                                   [&](const CodespaceRange& r) { return r.length != codespace_.front().length; });
    bf_.sort(mixed);
    // The collection needs all three keys; if one is missing or unreadable it stays unset.
    if (registry_ && ordering_ && supplement_) {
        map.metadata.character_collection =
            CharacterCollection{CidFamily::from_registry_ordering(*registry_, *ordering_), *supplement_};
    }
    map.metadata.name = std::move(name_);
    map.metadata.writing_mode = writing_mode_;
    map.codespace_ranges = std::move(codespace_);
    map.cid_ranges = std::move(cid_);
    map.notdef_ranges = std::move(notdef_);
    map.bf_entries = std::move(bf_);
    map.parent = std::move(*parent);
    return map;
}

}  // namespace

// Starts a chain with an empty cache, which every parent below shares and which is dropped when
// the call returns.
std::optional<CMap> parse_inner(std::span<const std::uint8_t> data, const CMapResolver& resolver, std::uint32_t depth) {
    detail::ParentCache cache;
    return detail::parse_inner(data, resolver, depth, cache);
}

}  // namespace pdf_font::cmap::parse

namespace pdf_font::cmap::detail {

std::optional<CMap> parse_inner(std::span<const std::uint8_t> data, const CMapResolver& resolver, std::uint32_t depth,
                                ParentCache& cache) {
    // Bounds the recursion through resolve_parents. A CMap that names itself gets one level deeper
    // each time until it is refused here, and the refusal travels back up to the first caller.
    if (depth > parse::MAX_DEPTH) return std::nullopt;
    // The size is tested first because first(5) requires at least 5 bytes.
    if (data.size() >= 5 && parse::as_view(data.first(5)) == "bcmap") {
        const bcmap::embedded::Bundle& b = bcmap::embedded::bundle();
        return parse_bcmap(data, bcmap::Tables{b.delta_table, b.length_table}, resolver, depth, cache);
    }
    return parse::TextReader(data, resolver, depth, cache).run();
}

}  // namespace pdf_font::cmap::detail
