// The process-wide cache of flattened XFA documents: the viewer renders and
// prints an XFA form from its static copy, page after page, and flattening
// it again for each page would cost the whole layout every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_xfa/error.hpp"
#include "pdf_xfa/flatten_pdf.hpp"

namespace pdf_xfa::flatten_cache {

// At most this many documents and this much flattened output stay cached;
// the least recently used go first. A single output above the byte bound is
// returned but not kept.
inline constexpr std::size_t MAX_ENTRIES = 8;
inline constexpr std::size_t MAX_BYTES = 256u << 20;

using SharedPdf = std::shared_ptr<const std::vector<std::uint8_t>>;

// The static copy of the XFA document in `bytes`, from the cache (keyed by
// the SHA-256 of the bytes, of the password and of the script mode, so that
// a copy decrypted with one password is never handed to a caller without
// it) or flattened now and stored. Failures are not stored. The cache's
// lock is not held while flattening.
std::expected<SharedPdf, error::XfaError> flatten_cached(std::span<const std::uint8_t> bytes,
                                                         std::string_view password = {});
std::expected<SharedPdf, error::XfaError> flatten_cached_with(std::span<const std::uint8_t> bytes,
                                                              const flatten::FlattenOptions& options);

// For tests and tools: the flattens the cache ran (hits do not count), the
// entries and output bytes held, and emptying it.
std::uint64_t flatten_runs();
std::size_t entry_count();
std::size_t cached_bytes();
void clear();

}  // namespace pdf_xfa::flatten_cache
