// The implementation limits of PDF/A on the values of the cached objects:
// string length, array size, the range of reals and integers. Each rule
// walks the object cache once, reads only the values its table lists
// (references are objects of their own, except the string rule's array
// elements), and records at most one error.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check {

// No string longer than 65535 bytes in part 1, 32767 in parts 2 to 4.
void check_name_length_limit_cached(const ObjectCache& cache, std::uint8_t part, std::vector<ComplianceIssue>& issues);
// No array of more than 8191 elements.
void check_array_capacity_limit_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues);
// PDF/A-1: no real whose magnitude exceeds 32767.
void check_real_value_limits_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues);
// No non-zero number closer to 0 than 1.175e-38.
void check_near_zero_reals_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues);
// No integer outside the signed 32-bit range (reals keep the real rules).
void check_integer_range_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues);
// Whether a direct value of the dictionary, or an element of a direct array
// value, is an integer out of that range; keys in ascending byte order.
bool check_integer_range_dict(const pdf_syntax::object::Dict& dict);

}  // namespace pdf_compliance::check
