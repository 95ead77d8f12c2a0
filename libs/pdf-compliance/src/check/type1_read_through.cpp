// Whether a Type 1 program's CharStrings read through to their end. A program
// whose data was damaged (bytes cut off, others written over them) breaks
// off inside them; readers refuse such a program and draw the font with a
// substitute, so it counts as no usable program. The conversion's embedding
// step asks the same question of the programs it keeps.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/font_embedding.hpp"
#include "pdf_compliance/check/type1_widths.hpp"

namespace pdf_compliance::check {

namespace {
namespace type1_read_through_impl {

using Bytes = std::span<const std::uint8_t>;

std::string_view rt_view(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

bool rt_space(std::uint8_t b) { return b == '\t' || b == '\n' || b == '\r' || b == ' ' || b == '\f'; }

std::size_t rt_skip_space(Bytes bytes, std::size_t at) {
    while (at < bytes.size() && rt_space(bytes[at])) ++at;
    return at;
}

// A word: a run up to white space, a NUL or a name's slash.
std::string_view rt_word_at(Bytes bytes, std::size_t at) {
    std::size_t end = at;
    while (end < bytes.size() && !rt_space(bytes[end]) && bytes[end] != '/' && bytes[end] != 0) ++end;
    return rt_view(bytes.subspan(at, end - at));
}

std::optional<std::uint64_t> rt_digits_at(Bytes bytes, std::size_t& at) {
    const std::size_t start = at;
    std::uint64_t value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
        if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + (bytes[at++] - '0');
    }
    if (at == start) return std::nullopt;
    return value;
}

// The entries after "/CharStrings N dict dup begin": "/name length RD
// <bytes> ND" each, up to "end". After a charstring's bytes only the words
// its procedures go by (ND, |-, noaccess def, def, put) may follow, and
// only a name or "end" starts an entry.
bool rt_entries(Bytes priv) {
    const std::size_t start = rt_view(priv).find("/CharStrings");
    if (start == std::string_view::npos) return true;
    const std::size_t begin = rt_view(priv).find("begin", start);
    if (begin == std::string_view::npos) return true;
    std::size_t pos = rt_skip_space(priv, begin + 5);
    while (pos < priv.size()) {
        if (priv[pos] != '/') return rt_word_at(priv, pos) == "end";
        const std::string_view name = rt_word_at(priv, pos + 1);
        if (name.empty()) return false;
        std::size_t at = rt_skip_space(priv, pos + 1 + name.size());
        const auto length = rt_digits_at(priv, at);
        if (!length) return false;
        at = rt_skip_space(priv, at);
        const std::string_view rd = rt_word_at(priv, at);
        if (rd.empty() || rd.size() > 16) return false;
        at += rd.size() + 1;
        if (*length > priv.size() || at > priv.size() - *length) return false;
        at = rt_skip_space(priv, at + static_cast<std::size_t>(*length));
        const std::string_view nd = rt_word_at(priv, at);
        if (nd == "noaccess") {
            at = rt_skip_space(priv, at + nd.size());
            if (rt_word_at(priv, at) != "def") return false;
            at += 3;
        } else if (nd == "ND" || nd == "|-" || nd == "def" || nd == "put") {
            at += nd.size();
        } else {
            return false;
        }
        pos = rt_skip_space(priv, at);
    }
    return false;
}

// The data of PFB segments joined, up to the end segment or one that is none.
std::vector<std::uint8_t> rt_join_segments(Bytes program) {
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    while (program.size() - pos >= 6 && program[pos] == 0x80 && program[pos + 1] != 3) {
        const std::uint64_t length = std::uint64_t{program[pos + 2]} | std::uint64_t{program[pos + 3]} << 8 |
                                     std::uint64_t{program[pos + 4]} << 16 | std::uint64_t{program[pos + 5]} << 24;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, program.size() - pos - 6));
        out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(pos + 6),
                   program.begin() + static_cast<std::ptrdiff_t>(pos + 6 + n));
        pos += 6 + n;
    }
    return out;
}

}  // namespace type1_read_through_impl
}  // namespace

bool type1_charstrings_read_through(std::span<const std::uint8_t> program) {
    using namespace type1_read_through_impl;
    std::vector<std::uint8_t> joined;
    Bytes bytes = program;
    if (!program.empty() && program[0] == 0x80) {
        joined = rt_join_segments(program);
        bytes = joined;
    }
    // A private part in the clear is read as it is.
    if (rt_view(bytes).find("/CharStrings") != std::string_view::npos) return rt_entries(bytes);
    const std::size_t keyword = rt_view(bytes).find("eexec");
    if (keyword == std::string_view::npos) return true;
    const std::size_t at = rt_skip_space(bytes, keyword + 5);
    if (at >= bytes.size()) return true;
    const std::vector<std::uint8_t> priv = t1_eexec_decrypt(bytes.subspan(at));
    return rt_entries(priv);
}

}  // namespace pdf_compliance::check
