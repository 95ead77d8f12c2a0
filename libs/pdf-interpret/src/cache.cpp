/*
 * Keeps what the interpreter wants to use again: images in least-recently-used order, fonts by
 * owner and reference, and parsed resources by content key. The image and font stores each pair a
 * map with an order list, and the two must change together because eviction takes its keys from
 * the list. Cache reaches fonts and resources through one shared state, each under its own mutex.
 * Keys whose value follows from their own bytes alone are recorded apart, so that another Cache
 * can take those entries over.
 */
#include "pdf_interpret/cache.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "pdf_interpret/util.hpp"

namespace pdf_interpret::cache {

// Moves the key to the back, the end that eviction reaches last. The search walks the whole list
// in the worst case.
void ImageCache::touch(Key key) {
    auto it = std::find(order_.begin(), order_.end(), key);
    if (it != order_.end()) order_.erase(it);
    order_.push_back(key);
}

void ImageCache::insert_entry(Key key, Entry entry, std::size_t size) {
    // An entry already under this key goes first, so that its size is not counted twice and the
    // list holds the key once: replacing 40 bytes by 60 in a total of 100 gives 120, not 160.
    if (auto it = entries_.find(key); it != entries_.end()) {
        total_bytes_ -= std::min(total_bytes_, it->second.size);
        entries_.erase(it);
        auto pos = std::find(order_.begin(), order_.end(), key);
        if (pos != order_.end()) order_.erase(pos);
    }
    entries_.emplace(key, Slot{std::move(entry), size});
    total_bytes_ += size;
    order_.push_back(key);
    // The new key is already at the back, so older entries go first. An entry larger than
    // MAX_BYTES by itself empties the store and is then dropped too.
    while (!order_.empty() && (order_.size() > MAX_ENTRIES || total_bytes_ > MAX_BYTES)) {
        const Key oldest = order_.front();
        order_.pop_front();
        if (auto it = entries_.find(oldest); it != entries_.end()) {
            total_bytes_ -= std::min(total_bytes_, it->second.size);
            entries_.erase(it);
        }
    }
}

// An expired pointer locks to null, so the key of an owner changes once one of its objects has
// died. Eviction therefore uses the key kept in the list and does not compute it again.
Key FontStore::key_of(const FontOwner& owner, pdf_syntax::object::ref::ObjRef ref) {
    // Addresses only spread the keys; `same_owner` decides identity.
    auto address = [](const std::weak_ptr<const void>& p) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p.lock().get()));
    };
    util::KeyBuilder k;
    k.raw_u64(address(owner.document))
        .raw_u64(address(owner.font_resolver))
        .raw_u64(address(owner.cmap_resolver))
        .u32(static_cast<std::uint32_t>(ref.obj_number))
        .u32(static_cast<std::uint32_t>(ref.gen_number));
    return k.finish();
}

bool FontStore::same_owner(const FontOwner& a, const FontOwner& b) {
    // Neither ordered before the other means that both share a control block. This works after the
    // object has died, and a new object at a reused address still compares as different, because
    // the stored weak pointer keeps the old control block alive.
    auto same = [](const std::weak_ptr<const void>& x, const std::weak_ptr<const void>& y) {
        return !x.owner_before(y) && !y.owner_before(x);
    };
    return same(a.document, b.document) && same(a.font_resolver, b.font_resolver) &&
           same(a.cmap_resolver, b.cmap_resolver);
}

std::optional<StoredFont> FontStore::find(const FontOwner& owner, pdf_syntax::object::ref::ObjRef ref) {
    auto it = entries_.find(key_of(owner, ref));
    // The key is only a hash, so the slot's own reference and owner must agree before its font is
    // handed out.
    if (it == entries_.end() || it->second.ref != ref || !same_owner(it->second.owner, owner)) return std::nullopt;
    ++hits_;
    return it->second.font;
}

StoredFont FontStore::insert(const FontOwner& owner, pdf_syntax::object::ref::ObjRef ref, StoredFont font) {
    const Key key = key_of(owner, ref);
    if (auto it = entries_.find(key); it != entries_.end()) {
        // The first font stored wins: a caller that built the same font in the meantime gets the
        // stored one back.
        if (it->second.ref == ref && same_owner(it->second.owner, owner)) return it->second.font;
        // A key of another owner that hashed alike: the newer font takes the slot.
        it->second = Slot{owner, ref, font};
        return font;
    }
    entries_.emplace(key, Slot{owner, ref, font});
    order_.push_back(key);
    // Fonts leave in the order they were inserted; a lookup does not move a key to the back.
    while (order_.size() > MAX_FONTS) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
    return font;
}

std::vector<std::pair<pdf_syntax::object::ref::ObjRef, StoredFont>> FontStore::of_owner(const FontOwner& owner) const {
    std::vector<std::pair<pdf_syntax::object::ref::ObjRef, StoredFont>> fonts;
    for (const Key key : order_) {
        auto it = entries_.find(key);
        if (it != entries_.end() && same_owner(it->second.owner, owner))
            fonts.emplace_back(it->second.ref, it->second.font);
    }
    return fonts;
}

Cache::Cache() : shared_(std::make_shared<Shared>()) {}

std::optional<StoredFont> Cache::shared_font(const FontOwner& owner, pdf_syntax::object::ref::ObjRef ref) const {
    std::lock_guard lock(shared_->font_mutex);
    return shared_->fonts.find(owner, ref);
}

StoredFont Cache::share_font(const FontOwner& owner, pdf_syntax::object::ref::ObjRef ref, StoredFont font) const {
    std::lock_guard lock(shared_->font_mutex);
    return shared_->fonts.insert(owner, ref, std::move(font));
}

std::size_t Cache::font_len() const {
    std::lock_guard lock(shared_->font_mutex);
    return shared_->fonts.len();
}

std::uint64_t Cache::font_hits() const {
    std::lock_guard lock(shared_->font_mutex);
    return shared_->fonts.hits();
}

std::vector<std::pair<pdf_syntax::object::ref::ObjRef, StoredFont>> Cache::fonts_of(const FontOwner& owner) const {
    std::lock_guard lock(shared_->font_mutex);
    return shared_->fonts.of_owner(owner);
}

std::optional<Entry> Cache::find(Key key, const std::type_info* type) const {
    std::lock_guard lock(shared_->resource_mutex);
    auto it = shared_->resources.find(key);
    if (it == shared_->resources.end()) return std::nullopt;
    // With a type given, an entry of another type, or one that records none, counts as a miss. A
    // null type accepts whatever is stored.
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

// The tag keeps apart different things made from one stream. Each byte string is hashed with its
// length, so bytes cannot shift from one field to the next and give the same key.
Key Cache::font_stream_key(const pdf_syntax::object::stream::Stream& stream, std::string_view tag) {
    return util::hash128(tag, stream.dict().cache_key(), stream.data().bytes());
}

namespace {

// Whether the dictionary's text may hold a reference: an R after white
// space and before a delimiter, white space or the end ("12 0 R" always has
// white space before its R). A name or string that reads so counts too.
bool may_refer(std::span<const std::uint8_t> text) {
    auto white = [](std::uint8_t b) { return b == ' ' || b == '\n' || b == '\r' || b == '\t' || b == '\f' || b == 0; };
    auto ends_token = [&](std::uint8_t b) {
        return white(b) || b == '/' || b == '<' || b == '>' || b == '[' || b == ']' || b == '(' || b == ')' ||
               b == '{' || b == '}' || b == '%';
    };
    // Starts at 1 because an R needs a byte before it. "/R" and "0 RG" do not match: the first has
    // no white space before the R, the second no delimiter after it.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != 'R' || !white(text[i - 1])) continue;
        if (i + 1 == text.size() || ends_token(text[i + 1])) return true;
    }
    return false;
}

// Whether what is decoded from the stream follows from its dictionary's
// text and its raw bytes alone. A /Length given by reference counts as
// none: the raw bytes it cut are what the key holds (writers that put the
// length after the data make every font program's dictionary so).
bool self_contained(const pdf_syntax::object::dict::Dict& dict) {
    const std::span<const std::uint8_t> text = dict.data().bytes();
    if (!may_refer(text)) return true;
    const auto offset = dict.offsets().find("Length");
    if (offset == dict.offsets().end() || !dict.get_ref("Length")) return false;
    // The reference's text is two integers and R, the first R from its start.
    std::size_t end = offset->second;
    while (end < text.size() && text[end] != 'R') ++end;
    if (end == text.size()) return false;
    // The length's own reference is cut out and the text on both sides tested: "/Length 12 0 R"
    // alone passes, while a further "/DecodeParms 7 0 R" makes the answer false.
    return !may_refer(text.first(offset->second)) && !may_refer(text.subspan(end + 1));
}

}  // namespace

Key Cache::stream_key(const pdf_syntax::object::stream::Stream& stream, std::string_view tag) const {
    const Key key = font_stream_key(stream, tag);
    if (self_contained(stream.dict())) {
        std::lock_guard lock(shared_->resource_mutex);
        // Recorded before anything need be stored under the key; adopt_stream_entries skips
        // recorded keys that have no entry.
        shared_->self_contained.insert(key);
    }
    return key;
}

std::optional<Key> Cache::text_key(std::string_view tag, std::span<const std::uint8_t> text) const {
    // The same "7 0 R" can name different objects in different documents, so such text cannot
    // serve as a key.
    if (may_refer(text)) return std::nullopt;
    const Key key = util::hash128(tag, pdf_syntax::Bytes(text));
    std::lock_guard lock(shared_->resource_mutex);
    shared_->self_contained.insert(key);
    return key;
}

void Cache::adopt_stream_entries(const Cache& earlier) const {
    if (earlier.shared_ == shared_) return;
    std::vector<std::pair<Key, Entry>> taken;
    {
        // The entries are copied out under the earlier cache's lock, which is released before this
        // cache's lock is taken. Holding both could deadlock two caches that adopt from each
        // other.
        std::lock_guard lock(earlier.shared_->resource_mutex);
        for (const Key key : earlier.shared_->self_contained) {
            auto it = earlier.shared_->resources.find(key);
            if (it != earlier.shared_->resources.end()) taken.emplace_back(key, it->second);
        }
    }
    std::lock_guard lock(shared_->resource_mutex);
    for (auto& [key, entry] : taken) {
        // An entry this cache already has stays. The key is recorded here as well, so a later
        // cache can adopt the entry in turn.
        shared_->resources.try_emplace(key, std::move(entry));
        shared_->self_contained.insert(key);
    }
}

}  // namespace pdf_interpret::cache
