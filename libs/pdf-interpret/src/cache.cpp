#include "pdf_interpret/cache.hpp"

#include <algorithm>

#include "pdf_interpret/util.hpp"

namespace pdf_interpret::cache {

void ImageCache::touch(Key key) {
    auto it = std::find(order_.begin(), order_.end(), key);
    if (it != order_.end()) order_.erase(it);
    order_.push_back(key);
}

void ImageCache::insert_entry(Key key, Entry entry, std::size_t size) {
    if (auto it = entries_.find(key); it != entries_.end()) {
        total_bytes_ -= std::min(total_bytes_, it->second.size);
        entries_.erase(it);
        auto pos = std::find(order_.begin(), order_.end(), key);
        if (pos != order_.end()) order_.erase(pos);
    }
    entries_.emplace(key, Slot{std::move(entry), size});
    total_bytes_ += size;
    order_.push_back(key);
    while (!order_.empty() && (order_.size() > MAX_ENTRIES || total_bytes_ > MAX_BYTES)) {
        const Key oldest = order_.front();
        order_.pop_front();
        if (auto it = entries_.find(oldest); it != entries_.end()) {
            total_bytes_ -= std::min(total_bytes_, it->second.size);
            entries_.erase(it);
        }
    }
}

Cache::Cache() : shared_(std::make_shared<Shared>()) {}

std::optional<Entry> Cache::find(Key key, const std::type_info* type) const {
    std::lock_guard lock(shared_->resource_mutex);
    auto it = shared_->resources.find(key);
    if (it == shared_->resources.end()) return std::nullopt;
    if (type && (!it->second.type || *it->second.type != *type)) return std::nullopt;
    return it->second;
}

void Cache::store(Key key, Entry entry) const {
    std::lock_guard lock(shared_->resource_mutex);
    shared_->resources.insert_or_assign(key, std::move(entry));
}

std::size_t Cache::resource_len() const {
    std::lock_guard lock(shared_->resource_mutex);
    return shared_->resources.size();
}

Key Cache::font_stream_key(const pdf_syntax::object::stream::Stream& stream, std::string_view tag) {
    return util::hash128(tag, stream.dict().cache_key(), stream.data().bytes());
}

}  // namespace pdf_interpret::cache
