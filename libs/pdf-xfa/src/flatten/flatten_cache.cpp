/*
 * Keeps recently flattened PDFs in memory, keyed by input bytes, password and script mode, so that
 * repeated requests share one result. A lookup takes the lock, moves a hit to the front of a
 * recency list and returns it. On a miss the lock is released while the PDF is made, then taken
 * again to store it, evicting from the back to stay within the entry and byte limits. Failures are
 * not stored, so the next call tries again.
 */
#include "pdf_xfa/flatten_cache.hpp"

#include <array>
#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "pdf_syntax/crypto/sha256.hpp"

namespace pdf_xfa::flatten_cache {

namespace {

// The key is held here as well as in the index, so that evicting from the list can find its index
// entry.
struct CacheEntry {
    std::string key;
    SharedPdf pdf;
};

// The mutex guards the list, the index and the byte count, which must change together. The run
// counter is atomic and is used without the lock.
struct FlattenCache {
    std::mutex mutex;
    // Most recently used first.
    std::list<CacheEntry> order;
    // List iterators survive splicing and the removal of other entries, so reordering needs no
    // index update.
    std::unordered_map<std::string, std::list<CacheEntry>::iterator> index;
    std::size_t bytes = 0;
    std::atomic<std::uint64_t> runs{0};

    // Needs the lock held and a non-empty list. The index entry goes first because its key is read
    // from the list entry that is then destroyed.
    void drop_last() {
        bytes -= order.back().pdf->size();
        index.erase(order.back().key);
        order.pop_back();
    }
};

FlattenCache& flatten_cache_instance() {
    static FlattenCache cache;
    return cache;
}

// Two 32-byte digests and one mode character make 65 bytes. The fixed widths keep document and
// password from running into each other, and the password itself is not stored.
std::string flatten_cache_key(std::span<const std::uint8_t> bytes, const flatten::FlattenOptions& options) {
    const auto digest = pdf_syntax::crypto::sha256::calculate(bytes);
    const auto secret = pdf_syntax::crypto::sha256::calculate(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(options.password.data()), options.password.size()));
    std::string key(digest.begin(), digest.end());
    key.append(secret.begin(), secret.end());
    key.push_back(options.scripts ? static_cast<char>('0' + static_cast<int>(*options.scripts)) : '-');
    return key;
}

}  // namespace

std::expected<SharedPdf, error::XfaError> flatten_cached_with(std::span<const std::uint8_t> bytes,
                                                              const flatten::FlattenOptions& options) {
    FlattenCache& cache = flatten_cache_instance();
    const std::string key = flatten_cache_key(bytes, options);
    {
        std::lock_guard lock(cache.mutex);
        if (const auto it = cache.index.find(key); it != cache.index.end()) {
            cache.order.splice(cache.order.begin(), cache.order, it->second);
            return it->second->pdf;
        }
    }
    // Counts every miss, including those that fail or return the input bytes unchanged.
    cache.runs.fetch_add(1, std::memory_order_relaxed);
    // A static form is shown from its own pages, as other readers show it:
    // its drawing and widgets are the form, and laying it out again lost
    // list items, captions and comb cells.
    std::expected<std::vector<std::uint8_t>, error::XfaError> flat =
        flatten::drawn_from_page_content(bytes) ? std::vector<std::uint8_t>(bytes.begin(), bytes.end())
                                                : flatten::flatten_xfa_to_pdf(bytes, options);
    if (!flat) return std::unexpected(std::move(flat.error()));
    auto pdf = std::make_shared<const std::vector<std::uint8_t>>(std::move(*flat));
    std::lock_guard lock(cache.mutex);
    // Another caller may have flattened the same bytes meanwhile: theirs is
    // kept, so every caller shares one copy.
    if (const auto it = cache.index.find(key); it != cache.index.end()) {
        cache.order.splice(cache.order.begin(), cache.order, it->second);
        return it->second->pdf;
    }
    // A result over the whole byte limit is returned unstored; otherwise the loop below would
    // empty the cache for it in vain.
    if (pdf->size() > MAX_BYTES) return pdf;
    while (!cache.order.empty() && (cache.order.size() >= MAX_ENTRIES || cache.bytes + pdf->size() > MAX_BYTES))
        cache.drop_last();
    // Callers holding an evicted PDF keep it alive through their shared pointer.
    cache.order.push_front(CacheEntry{key, pdf});
    cache.index.emplace(key, cache.order.begin());
    cache.bytes += pdf->size();
    return pdf;
}

std::expected<SharedPdf, error::XfaError> flatten_cached(std::span<const std::uint8_t> bytes,
                                                         std::string_view password) {
    flatten::FlattenOptions options;
    options.password = std::string(password);
    return flatten_cached_with(bytes, options);
}

std::uint64_t flatten_runs() { return flatten_cache_instance().runs.load(std::memory_order_relaxed); }

std::size_t entry_count() {
    FlattenCache& cache = flatten_cache_instance();
    std::lock_guard lock(cache.mutex);
    return cache.order.size();
}

std::size_t cached_bytes() {
    FlattenCache& cache = flatten_cache_instance();
    std::lock_guard lock(cache.mutex);
    return cache.bytes;
}

// The run counter is left as it is.
void clear() {
    FlattenCache& cache = flatten_cache_instance();
    std::lock_guard lock(cache.mutex);
    cache.order.clear();
    cache.index.clear();
    cache.bytes = 0;
}

}  // namespace pdf_xfa::flatten_cache
