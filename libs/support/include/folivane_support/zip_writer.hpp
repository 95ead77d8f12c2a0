// ZIP archives written into memory, for the office packages.
//
// Everything is in memory, so each entry's sizes and CRC are known before its
// local header is written: no data descriptors. The output depends only on
// the entries given (every entry is stamped 1980-01-01 00:00:00, carries no
// permission bits, no extra field and no comment), so equal input gives equal
// bytes. Entries are compressed with raw Deflate at level 6. Archives of
// 65,535 entries or more, and entries, sizes or offsets at 4 GiB or beyond,
// get ZIP64 records; every ZIP reader we test with opens both kinds.
//
//   ZipWriter zip;
//   zip.start_entry("word/document.xml");
//   zip.write(bytes);
//   auto archive = zip.finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_support::zip {

struct ZipError {
    std::string message;
    const std::string& display() const { return message; }
    friend bool operator==(const ZipError&, const ZipError&) = default;
};

class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Closes the open entry, if any, and opens the next. A name used before,
    // an empty name and one longer than 65,535 bytes are refused.
    std::expected<void, ZipError> start_entry(std::string_view name);
    // Appends to the open entry.
    std::expected<void, ZipError> write(std::span<const std::uint8_t> bytes);
    std::expected<void, ZipError> write(std::string_view bytes);
    // Closes the open entry and the archive and hands over its bytes. The
    // writer takes nothing more afterwards.
    std::expected<std::vector<std::uint8_t>, ZipError> finish();

    // Entries started so far.
    std::size_t entry_count() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace folivane_support::zip
