#pragma once
// What a document's file on disk looked like when it was read or last
// written: another program that writes the file (in place, or a new file
// renamed over it) changes its size, its modification time or its inode.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace folivane_lib {

struct DiskStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const DiskStamp&) const = default;
};

// The file's stamp now, or none when it cannot be read (gone, no access).
inline std::optional<DiskStamp> stamp_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return DiskStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// A file's path with its stamp then: a stamp says nothing about another
// path (a document restored from a recovery copy belongs to its original
// file but was read from the copy).
struct StampedFile {
    std::string path;
    DiskStamp stamp;
};

inline std::optional<StampedFile> stamped(const std::string& path) {
    auto stamp = stamp_of(path);
    if (!stamp) return std::nullopt;
    return StampedFile{path, *stamp};
}

}  // namespace folivane_lib
