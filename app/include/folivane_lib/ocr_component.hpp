// The OCR component: the Tesseract folder that ships with the application,
// the manifest compiled into the program that pins its files, the checks of
// a folder against that manifest, the folder search and the status record
// the front end shows.
//
// Files are checked by type, size and execute permission, never by digest:
// the manifest pins digests so that the shipped folder can be audited, but
// hashing 30 MB of language data on every status request would be waste.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/app_handle.hpp"
#include "folivane_lib/records/answer_records.hpp"

namespace folivane_lib::ocr_component {

namespace fs = std::filesystem;

struct FileEntry {
    std::string path;    // folder-relative
    std::string sha256;  // 64 hexadecimal digits
    std::uint64_t size = 0;
    bool executable = false;
};

struct PlatformEntry {
    std::string binary;  // folder-relative path of the executable
    std::vector<FileEntry> files;
};

struct LanguageEntry {
    std::string name;  // in the language itself
    std::string path;  // "{code}.traineddata"
    std::string sha256;
    std::uint64_t size = 0;
};

struct Manifest {
    std::uint32_t schema = 0;
    std::string component;
    std::string version;
    std::uint32_t revision = 0;
    bool published = false;
    std::vector<commands::Notice> notices;
    // Ordered by key, byte-wise: every walk follows that order.
    std::map<std::string, PlatformEntry> platforms;
    std::map<std::string, LanguageEntry> languages;

    // Reads a manifest text and checks its rules; the failure text begins
    // "OCR component manifest: ".
    static std::expected<Manifest, std::string> parse(std::string_view text);
};

// The manifest compiled into the program, as text.
std::string_view built_in_manifest_text();
// The built-in manifest, parsed once per process; the result (or the
// failure text) is the same for every later caller.
const std::expected<std::shared_ptr<const Manifest>, std::string>& built_in_manifest();

// "linux-" and the processor name of the build, e.g. "linux-x86_64".
std::string platform_key();

// A verified component folder.
struct Installed {
    fs::path executable;                 // folder / binary
    fs::path tessdata;                   // folder / "tessdata"
    std::vector<std::string> languages;  // every manifest code, in key order

    // Nothing, or "OCR_LANGUAGE_MISSING: no language chosen" for an empty
    // list, or "OCR_LANGUAGE_MISSING:{code}" for the first code that is not
    // installed or whose data file is not a regular file.
    std::expected<void, std::string> require_languages(std::span<const std::string> codes) const;
};

// The folder verification for the platform ("OCR_COMPONENT_NOT_INSTALLED:bundle: …",
// "OCR_COMPONENT_UNSUPPORTED_PLATFORM:{platform}").
std::expected<Installed, std::string> bundled(const fs::path& folder, const Manifest& manifest,
                                              std::string_view platform);
// Refuses a platform without an entry, then answers `bundled`.
std::expected<Installed, std::string> resolve(const fs::path& folder, const Manifest& manifest,
                                              std::string_view platform);
// The status record of the folder; never fails.
commands::ComponentStatus status(const fs::path& folder, const Manifest& manifest, std::string_view platform);

// The rules, each nothing or its failure text.
std::expected<void, std::string> check_relative_path(std::string_view path);
std::expected<void, std::string> check_pinned(const FileEntry& entry);
std::expected<void, std::string> check_bundle_file(const fs::path& path, std::string_view display,
                                                   std::uint64_t pinned_size);

// Where the folder search looks, in order: label and path.
struct Candidate {
    std::string label;
    fs::path path;
};
// The candidates of a host's resource folder (or the text of why it has
// none; nothing without a host to ask) and of the running executable's path.
struct SearchInputs {
    std::optional<std::expected<fs::path, std::string>> resource_dir;
    std::optional<fs::path> executable;
};
std::expected<fs::path, std::string> search_bundle_dir(const SearchInputs& inputs);

}  // namespace folivane_lib::ocr_component

namespace folivane_lib {

// The component folder of the running application: the host's resource
// folder joined with "resources/ocr", then the folder next to the executable
// (<bin>/../share/folivane/resources/ocr). The failure lists what was tried.
std::expected<std::filesystem::path, std::string> ocr_bundle_dir(const AppHandle* app);

// The component status of the running application; fails only when the
// built-in manifest cannot be read.
std::expected<commands::ComponentStatus, std::string> ocr_component_status_for(const AppHandle* app);

}  // namespace folivane_lib
