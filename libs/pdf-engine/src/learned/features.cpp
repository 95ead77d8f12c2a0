#include "learned/features.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

#include "text/char_props.hpp"

namespace pdf_engine::learned::features {

namespace chars = text::chars;

namespace {

// ASCII text lower-cases byte by byte under the full mapping too, and its
// only White_Space characters are TAB to CR and the space; most block texts
// are ASCII, and this path spares them the UTF-16 round trip.
std::optional<std::string> normalise_ascii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return std::nullopt;
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return out;
}

}  // namespace

std::string normalise(std::string_view text) {
    if (auto ascii = normalise_ascii(text)) return std::move(*ascii);
    // Full lower-casing, with context: "İ" becomes "i̇" and a word-final
    // capital sigma "ς", which a per-character mapping gets wrong, so that
    // running heads count as the same text however they were cased.
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string lowered;
    u.toUTF8String(lowered);
    std::string out;
    out.reserve(lowered.size());
    for (const auto piece : chars::words(lowered)) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

std::uint32_t DocumentFacts::repeats(std::string_view text) const {
    if (pages_by_text.empty()) return 0;
    const auto key = normalise(text);
    if (key.empty()) return 0;
    const auto it = pages_by_text.find(key);
    return it == pages_by_text.end() ? 0 : it->second;
}

std::vector<std::vector<std::size_t>> pages_of(std::span<const blocks::Block> blocks, std::size_t page_count) {
    std::size_t lists = 0;
    for (const auto& b : blocks)
        if (b.page < page_count) lists = std::max(lists, b.page + 1);
    std::vector<std::vector<std::size_t>> out(lists);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].page < lists) out[blocks[i].page].push_back(i);
    return out;
}

DocumentFacts document_facts(std::span<const blocks::Block> blocks, std::span<const std::vector<std::size_t>> pages) {
    DocumentFacts facts;
    std::unordered_set<std::string> seen;
    for (const auto& page : pages) {
        seen.clear();
        for (const std::size_t i : page) {
            if (i >= blocks.size()) continue;
            auto key = normalise(blocks[i].text);
            if (!key.empty()) seen.insert(std::move(key));
        }
        for (const auto& key : seen) ++facts.pages_by_text[key];
    }

    // First-seen order decides ties, so the answer never depends on the
    // hash map's iteration order.
    std::vector<std::pair<std::string_view, std::size_t>> faces;
    std::unordered_map<std::string_view, std::size_t> position;
    for (const auto& b : blocks) {
        const auto named = std::find_if(b.spans.begin(), b.spans.end(),
                                        [](const text::TextSpan& s) { return s.font_name.has_value(); });
        if (named == b.spans.end()) continue;
        const std::string_view face = *named->font_name;
        const std::size_t weight = b.text.empty() ? 1 : chars::count(b.text);
        const auto [it, fresh] = position.try_emplace(face, faces.size());
        if (fresh) faces.emplace_back(face, 0);
        faces[it->second].second += weight;
    }
    std::string_view best;
    std::size_t best_weight = 0;
    for (const auto& [face, weight] : faces) {
        if (best_weight == 0 || weight > best_weight) {
            best = face;
            best_weight = weight;
        }
    }
    facts.dominant_face = std::string(best);
    return facts;
}

}  // namespace pdf_engine::learned::features
