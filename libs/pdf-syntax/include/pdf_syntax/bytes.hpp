// Byte views that keep their bytes alive, and the small byte buffer of names
// and strings.
//
// Every value read from a document views bytes it does not copy (the file, a
// decoded object stream, a decoded content stream). Such a view carries a
// shared owner of those bytes, so a value that outlives its document, its
// stream or its reader still reads valid memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdf_syntax {

using Bytes = std::span<const std::uint8_t>;
// Whatever keeps a byte buffer alive; the control block is all that matters.
using ByteOwner = std::shared_ptr<const void>;

inline std::string_view as_text(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
inline Bytes as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A view of bytes together with a shared owner of them. A view without an
// owner borrows: its creator keeps the bytes alive.
class SharedBytes {
public:
    SharedBytes() = default;
    SharedBytes(ByteOwner owner, Bytes bytes) : owner_(std::move(owner)), bytes_(bytes) {}

    // Copies `data` into a new buffer owned by the result.
    static SharedBytes copy_of(Bytes data);
    static SharedBytes copy_of(std::string_view data) { return copy_of(as_bytes(data)); }
    // Takes over `data`.
    static SharedBytes from_vector(std::vector<std::uint8_t> data);

    Bytes bytes() const { return bytes_; }
    const ByteOwner& owner() const { return owner_; }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    // A sub-view sharing the same owner.
    SharedBytes subview(std::size_t offset, std::size_t count) const {
        return SharedBytes(owner_, bytes_.subspan(offset, count));
    }

private:
    ByteOwner owner_;
    Bytes bytes_;
};

// Up to 23 bytes stored inline, longer contents on the heap; 24 bytes in all.
// The last byte holds the inline length, or HEAP when the first sixteen hold a
// heap pointer and a size.
class SmallBytes {
public:
    static constexpr std::size_t INLINE_CAPACITY = 23;

    SmallBytes() noexcept { raw_[TAG] = 0; }
    explicit SmallBytes(Bytes bytes) { assign(bytes); }
    // Inline contents are copied as the whole fixed-size buffer: a copy of
    // known length is a few moves, where one of the contents' length is a
    // library call (operands are copied this way for every text operator).
    SmallBytes(const SmallBytes& other) {
        if (other.is_inline()) {
            std::memcpy(raw_, other.raw_, sizeof raw_);
        } else {
            assign(other.bytes());
        }
    }
    SmallBytes(SmallBytes&& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.raw_[TAG] = 0;
    }
    SmallBytes& operator=(const SmallBytes& other) {
        if (this != &other) {
            SmallBytes copy(other);
            swap(copy);
        }
        return *this;
    }
    SmallBytes& operator=(SmallBytes&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(raw_, other.raw_, sizeof raw_);
            other.raw_[TAG] = 0;
        }
        return *this;
    }
    ~SmallBytes() { release(); }

    void swap(SmallBytes& other) noexcept {
        unsigned char tmp[sizeof raw_];
        std::memcpy(tmp, raw_, sizeof raw_);
        std::memcpy(raw_, other.raw_, sizeof raw_);
        std::memcpy(other.raw_, tmp, sizeof raw_);
    }

    Bytes bytes() const {
        if (raw_[TAG] == HEAP) return {heap_ptr(), heap_size()};
        return {reinterpret_cast<const std::uint8_t*>(raw_), raw_[TAG]};
    }
    std::string_view view() const { return as_text(bytes()); }
    std::size_t size() const { return raw_[TAG] == HEAP ? heap_size() : raw_[TAG]; }
    bool empty() const { return size() == 0; }
    bool is_inline() const { return raw_[TAG] != HEAP; }

    friend bool operator==(const SmallBytes& a, const SmallBytes& b) { return a.view() == b.view(); }

    // Replaces the bytes in place.
    void set(Bytes bytes) {
        release();
        assign(bytes);
    }

private:
    static constexpr std::size_t TAG = 23;
    static constexpr unsigned char HEAP = 0xFF;

    std::uint8_t* heap_ptr() const {
        std::uint8_t* p;
        std::memcpy(&p, raw_, sizeof p);
        return p;
    }
    std::size_t heap_size() const {
        std::size_t n;
        std::memcpy(&n, raw_ + sizeof(std::uint8_t*), sizeof n);
        return n;
    }
    void assign(Bytes bytes) {
        if (bytes.size() <= INLINE_CAPACITY) {
            copy_short(raw_, bytes.data(), bytes.size());
            raw_[TAG] = static_cast<unsigned char>(bytes.size());
        } else {
            auto* p = new std::uint8_t[bytes.size()];
            std::memcpy(p, bytes.data(), bytes.size());
            const std::size_t n = bytes.size();
            std::memcpy(raw_, &p, sizeof p);
            std::memcpy(raw_ + sizeof p, &n, sizeof n);
            raw_[TAG] = HEAP;
        }
    }
    // Copies n bytes (at most INLINE_CAPACITY) as two copies of a fixed
    // length that overlap, which compile to a few moves: operators, names and
    // the strings shown are a few bytes each, and a library call for each
    // cost more than the bytes.
    static void copy_short(unsigned char* to, const std::uint8_t* from, std::size_t n) {
        if (n >= 8) {
            if (n >= 16) {
                std::memcpy(to, from, 16);
                std::memcpy(to + n - 8, from + n - 8, 8);
            } else {
                std::memcpy(to, from, 8);
                std::memcpy(to + n - 8, from + n - 8, 8);
            }
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    void release() noexcept {
        if (raw_[TAG] == HEAP) delete[] heap_ptr();
        raw_[TAG] = 0;
    }

    alignas(8) unsigned char raw_[24];
};

static_assert(sizeof(SmallBytes) == 24);

}  // namespace pdf_syntax
