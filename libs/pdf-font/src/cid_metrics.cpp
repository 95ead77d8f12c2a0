/*
 * Turns the width arrays of a CID font into maps from CID to metric. A flat run of entries is
 * first cut into groups: either a start CID followed by a list holding one value set per CID, or a
 * first and last CID followed by one value set for the whole range. The map builders then walk the
 * groups in the order read, so a later group overwrites an earlier one for the same CID. Entries
 * that cannot start a group are stepped over one at a time until reading can resume.
 */
#include "pdf_font/cid_metrics.hpp"

#include <algorithm>
#include <cmath>

namespace pdf_font::cid_metrics {

namespace {

constexpr double LAST_CID = 4294967295.0;

// A CID as written, toward zero; none for a value no CID can come from.
std::optional<double> cid_number(const Entry& entry) {
    if (!entry.number || !std::isfinite(*entry.number)) return std::nullopt;
    return std::trunc(*entry.number);
}

}  // namespace

std::vector<Group> read_groups(std::span<const Entry> entries, std::size_t stride) {
    std::vector<Group> out;
    // A zero stride would divide by zero below when the value sets of a list are counted.
    if (stride == 0) return out;
    std::size_t i = 0;
    while (i + 1 < entries.size()) {
        const auto first = cid_number(entries[i]);
        if (!first) {
            ++i;
            continue;
        }
        if (const auto& members = entries[i + 1].list) {
            i += 2;
            // Values left over after the last full set are ignored: 7 values at stride 3 make 2
            // sets.
            const std::size_t sets = members->size() / stride;
            // The CIDs of the list that lie within 0 to 4294967295.
            const double lo = std::max(*first, 0.0);
            const double hi = std::min(*first + static_cast<double>(sets) - 1, LAST_CID);
            if (sets == 0 || lo > hi) continue;
            // Sets for CIDs below 0 are passed over. With a first CID of -2, 5 sets and stride 1,
            // lo is 0, hi is 2 and skip is 2, so values 2 to 4 are kept.
            const auto skip = static_cast<std::size_t>(lo - *first);
            Group group{static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi), false, {}};
            group.values.assign(members->begin() + static_cast<std::ptrdiff_t>(skip * stride),
                                members->begin() + static_cast<std::ptrdiff_t>((skip + (hi - lo) + 1) * stride));
            out.push_back(std::move(group));
            continue;
        }
        const auto last = cid_number(entries[i + 1]);
        if (!last) {
            // Drops the first number alone, so the entry after it is still tried as the start of a
            // group.
            ++i;
            continue;
        }
        // A range whose values would run past the end stops the reading; the groups found so far
        // are kept.
        if (i + 1 + stride >= entries.size()) break;
        std::vector<std::optional<double>> values;
        for (std::size_t k = 0; k < stride; ++k) values.push_back(entries[i + 2 + k].number);
        i += 2 + stride;
        const double lo = std::max(*first, 0.0);
        const double hi = std::min(*last, LAST_CID);
        // The range is already consumed here, so dropping it does not disturb the next group.
        // Values after the first may be missing.
        if (!values.front() || lo > hi) continue;
        out.push_back(Group{static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi), true, std::move(values)});
    }
    return out;
}

std::map<std::uint32_t, double> widths_by_cid(std::span<const Entry> entries, std::uint32_t last_cid) {
    std::map<std::uint32_t, double> out;
    for (const Group& group : read_groups(entries, WIDTH_STRIDE)) {
        // The counter is 64 bits wide because a group may end at 4294967295, where a 32-bit
        // counter would wrap to 0 and never finish.
        for (std::uint64_t cid = group.first; cid <= std::min(group.last, last_cid); ++cid) {
            const auto c = static_cast<std::uint32_t>(cid);
            if (const auto width = group.value(c, 0, WIDTH_STRIDE)) out[c] = *width;
        }
    }
    return out;
}

std::map<std::uint32_t, VerticalMetric> vertical_metrics_by_cid(std::span<const Entry> entries,
                                                                std::uint32_t last_cid) {
    std::map<std::uint32_t, VerticalMetric> out;
    for (const Group& group : read_groups(entries, VERTICAL_STRIDE)) {
        for (std::uint64_t cid = group.first; cid <= std::min(group.last, last_cid); ++cid) {
            const auto c = static_cast<std::uint32_t>(cid);
            // The first value decides whether the CID gets a metric at all; the other two are
            // passed on even when absent.
            if (const auto w1y = group.value(c, 0, VERTICAL_STRIDE))
                out[c] = {*w1y, group.value(c, 1, VERTICAL_STRIDE), group.value(c, 2, VERTICAL_STRIDE)};
        }
    }
    return out;
}

}  // namespace pdf_font::cid_metrics
