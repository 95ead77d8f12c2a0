// The repair scan of a whole file, shared by both readers: the read side
// builds its table from it when a file's cross-reference data cannot be
// used, and the writable model's reader builds its own from the same scan,
// so that the two find the same objects and the same trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "pdf_syntax/xref.hpp"

namespace pdf_syntax::xref {

// What the repair scan finds in a whole file, for the writable model's
// reader, which builds its own table from it.
struct RepairScan {
    // Every object header whose object can be stepped over, in file order,
    // with the offset of its first byte; at most REPAIR_HEADER_LIMIT.
    std::vector<std::pair<ObjectIdentifier, std::uint64_t>> headers;
    // More headers were found than listed.
    bool headers_capped = false;
    // The read side's choice: the last header of each identifier, and the
    // members of the object streams that decode without a password.
    EntryMap map;
    // The last dictionary with a Root that leads to a dictionary with Pages
    // (its source text), else the last catalog found; none when neither.
    std::optional<TrailerData> trailer;
    // The catalog the chosen trailer dictionary's Root refers to, as this
    // side reads that dictionary (a reader with a stricter grammar may not
    // read it whole).
    std::optional<ObjectIdentifier> root;
    // A standard security handler's dictionary was met.
    bool saw_security_handler = false;
};

inline constexpr std::size_t REPAIR_HEADER_LIMIT = 500'000;

// The scan `fallback` and the lazy repair build their tables from, run
// without a password: the members of encrypted object streams are not
// listed. Never fails; an empty result means nothing was found.
RepairScan repair_scan(const SharedBytes& file);

}  // namespace pdf_syntax::xref
