// Semantic versions (MAJOR.MINOR.PATCH with optional pre-release and build
// parts): the application's own version and the versions of release
// descriptions are read and compared with these rules.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_context {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;  // dot-separated identifiers after "-"
    std::string build;             // after "+"; ignored when comparing

    std::string to_string() const;
};

// None for text that is not a semantic version (leading zeros, empty parts,
// characters outside [0-9A-Za-z-] in the identifiers, numbers too large).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first, then a version with a pre-release part is below
// the same version without one; build metadata does not count.
std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }

}  // namespace folivane_context
