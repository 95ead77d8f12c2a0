// The metrics a CIDFont declares: its /W widths and its /W2 vertical
// metrics, read from the array's elements alone. This is the product's one
// reader of both arrays, so that drawing, extraction, redaction and the
// PDF/A steps agree on which CID gets which value. It knows no object model:
// each caller hands in the elements as `Entry` values, through
// `metric_entries` and its own way of resolving them.
//
// The array is a sequence of groups, `c [v1 v2 ...]` and
// `c_first c_last v`, where v is one width (/W) or the three numbers
// w1y vx vy (/W2). A damaged element is passed over one at a time until a
// group starts again, as the common viewers do; a range with its bounds
// reversed or no number for its first value adds nothing; a later group
// overrides an earlier one where they overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace pdf_font::cid_metrics {

// One element of the array: a number, an array of members (each a number
// or none), or neither.
struct Entry {
    std::optional<double> number;
    std::optional<std::vector<std::optional<double>>> list;
};

// The entries of any array type: `as_number(element)` gives the element as
// a number or none, `as_list(element)` a pointer to the array it is (after
// the caller's resolving) or null.
template <class Elements, class AsNumber, class AsList>
std::vector<Entry> metric_entries(const Elements& elements, AsNumber&& as_number, AsList&& as_list) {
    std::vector<Entry> out;
    for (const auto& element : elements) {
        Entry entry;
        if (const auto* members = as_list(element)) {
            std::vector<std::optional<double>> values;
            for (const auto& member : *members) values.push_back(as_number(member));
            entry.list = std::move(values);
        } else {
            entry.number = as_number(element);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Numbers per CID: one width in /W, w1y vx vy in /W2.
inline constexpr std::size_t WIDTH_STRIDE = 1;
inline constexpr std::size_t VERTICAL_STRIDE = 3;

// One group for the CIDs `first` to `last` (within 0 to 4294967295): in the
// range form one set of `stride` values for all of them, in the list form
// one set per CID in order. A value that is not a number is none; the first
// value of a range's set is always a number.
struct Group {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool range = false;
    std::vector<std::optional<double>> values;

    // Value k (below `stride`) of a CID from first to last.
    std::optional<double> value(std::uint32_t cid, std::size_t k, std::size_t stride) const {
        const std::size_t at = range ? k : static_cast<std::size_t>(cid - first) * stride + k;
        return values[at];
    }
};

// The groups of /W (stride 1) or /W2 (stride 3), in array order. A list's
// CIDs outside 0 to 4294967295 are dropped (a list may start below 0), as
// are the members after the last whole set.
std::vector<Group> read_groups(std::span<const Entry> entries, std::size_t stride);

// The widths of /W, CID by CID, for CIDs up to `last_cid`: a range may claim
// all four billion CIDs, which a table by CID must not take literally. A CID
// whose list member is not a number has none.
std::map<std::uint32_t, double> widths_by_cid(std::span<const Entry> entries, std::uint32_t last_cid = 0xFFFF);

// One CID's entry of /W2: its vertical advance and its position vector,
// each of the latter none where it is not a number.
struct VerticalMetric {
    double w1y = 0;
    std::optional<double> vx;
    std::optional<double> vy;
};
// The entries of /W2, CID by CID up to `last_cid`, for each CID whose w1y
// is a number.
std::map<std::uint32_t, VerticalMetric> vertical_metrics_by_cid(std::span<const Entry> entries,
                                                                std::uint32_t last_cid = 0xFFFF);

}  // namespace pdf_font::cid_metrics
