/*
 * Turns the usecmap names a reader gathered into one parent CMap, fetching each distinct name
 * through the resolver, parsing it one level deeper and caching the outcome, good or bad.
 */
#include "parents.hpp"

namespace pdf_font::cmap::detail {

std::optional<std::unique_ptr<CMap>> resolve_parents(const ParentNames& names, const CMapResolver& resolver,
                                                     std::uint32_t depth, ParentCache& cache) {
    // A null pointer inside the optional means no parent, while nullopt means failure.
    if (names.empty()) return std::unique_ptr<CMap>();
    std::shared_ptr<const CMap> last;
    for (const std::string& name : names.distinct) {
        auto key = std::make_pair(name, depth + 1);
        auto it = cache.parsed.find(key);
        if (it == cache.parsed.end()) {
            std::shared_ptr<const CMap> parsed;
            if (auto source = resolver(CMapName::from_bytes(name))) {
                if (auto map = parse_inner(*source, resolver, depth + 1, cache)) {
                    parsed = std::make_shared<const CMap>(std::move(*map));
                }
            }
            it = cache.parsed.emplace(std::move(key), std::move(parsed)).first;
        }
        if (!it->second) return std::nullopt;
        // add() puts last into distinct as well, so the loop always sets it.
        if (name == names.last) last = it->second;
    }
    return std::make_unique<CMap>(*last);
}

}  // namespace pdf_font::cmap::detail
