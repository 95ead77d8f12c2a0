// Key material and prepared passwords.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace folivane_objkit::encryption {

// An owned byte string that holds a secret. Its bytes are wiped when the
// holder is destroyed or overwritten, it never grows (so no stale copy is
// left behind by a reallocation), and equality takes the same time for every
// pair of equal-length values.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    // `size` zero bytes, to be filled through mutable_span().
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    SecretBytes(const SecretBytes& other) = default;
    SecretBytes(SecretBytes&& other) noexcept = default;
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    std::span<const std::uint8_t> span() const { return bytes_; }
    std::span<std::uint8_t> mutable_span() { return bytes_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

    friend bool operator==(const SecretBytes& a, const SecretBytes& b);

private:
    void wipe() noexcept;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace folivane_objkit::encryption
