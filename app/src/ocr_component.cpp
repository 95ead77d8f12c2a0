// The OCR component manifest, its rules, the folder checks and the status.
#include "folivane_lib/ocr_component.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "folivane_lib/applog.hpp"
#include "folivane_support/text.hpp"

namespace folivane_lib::ocr_component {

namespace {

using nlohmann::json;

// The included file has to expand to a string literal, because it is the whole initialiser here.
// The text is therefore part of the program, and built_in_manifest parses it on first use instead
// of reading a file at run time.
constexpr std::string_view MANIFEST_TEXT =
#include "ocr_manifest.inc"
    ;

// Starts the failures of bundled and of search_bundle_dir, so a folder that was not found and a
// folder that fails a check carry the same code. An unknown platform gets a code of its own
// instead.
constexpr std::string_view NOT_INSTALLED = "OCR_COMPONENT_NOT_INSTALLED:bundle: ";

// The system's text for an error number, as the messages show it.
std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Refuses a key that occurs twice in one object; everything else is left to
// the DOM parse that follows.
class DuplicateKeys : public json::json_sax_t {
public:
    // Stays empty until key finds a repeat or the parser reports a syntax error; parse uses it as
    // the detail of its message.
    std::optional<std::string> error;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Each open object gets its own set of names, so a name may come back in a nested or sibling
    // object. {"a":{"a":1}} passes, while {"a":1,"a":2} is refused at the second "a".
    bool start_object(std::size_t) override {
        keys_.emplace_back();
        return true;
    }
    // The parser reports a key only inside an object, after start_object, so keys_ is not empty
    // here. Returning false stops the parse and makes sax_parse return false.
    bool key(string_t& k) override {
        if (!keys_.back().insert(k).second) {
            error = fmt::format("duplicate field `{}`", k);
            return false;
        }
        return true;
    }
    bool end_object() override {
        keys_.pop_back();
        return true;
    }
    // Arrays need no set, as they have no names; an object inside an array pushes its own.
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

private:
    // A stack with the innermost open object at the back; start_object and end_object must stay
    // paired for key to look in the right set.
    std::vector<std::set<std::string>> keys_;
};

using Read = std::expected<void, std::string>;

// Returns a pointer into obj, so it is valid only as long as obj is. The error text is written
// only when the key is missing and the result is null.
const json* field(const json& obj, std::string_view key, std::string& error) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        error = fmt::format("missing field `{}`", key);
        return nullptr;
    }
    return &*it;
}

// Leaves out untouched on failure. An empty string is accepted here; whether it makes sense is
// left to check_rules.
Read read_string(const json& obj, std::string_view key, std::string& out) {
    std::string error;
    const json* v = field(obj, key, error);
    if (!v) return std::unexpected(error);
    if (!v->is_string()) return std::unexpected(fmt::format("invalid type for `{}`: expected a string", key));
    out = v->get<std::string>();
    return {};
}

// The parser stores a whole number without a minus sign as unsigned, so -1 and 1.0 are both
// refused. The limit check comes before the cast, which would otherwise cut the value silently:
// for a 32-bit T, 4294967295 fits and 4294967296 is an error.
template <class T>
Read read_unsigned(const json& obj, std::string_view key, T& out) {
    std::string error;
    const json* v = field(obj, key, error);
    if (!v) return std::unexpected(error);
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > std::numeric_limits<T>::max())
        return std::unexpected(
            fmt::format("invalid value for `{}`: expected an unsigned {}-bit integer", key, sizeof(T) * 8));
    out = static_cast<T>(v->get<std::uint64_t>());
    return {};
}

// The fallback covers a missing key only. A key that is present with another type, null included,
// fails even when a fallback is given.
Read read_bool(const json& obj, std::string_view key, bool& out, std::optional<bool> fallback = std::nullopt) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        if (fallback) {
            out = *fallback;
            return {};
        }
        return std::unexpected(fmt::format("missing field `{}`", key));
    }
    if (!it->is_boolean()) return std::unexpected(fmt::format("invalid type for `{}`: expected a boolean", key));
    out = it->get<bool>();
    return {};
}

// Run this before reading fields: find on a value that is not an object yields end, which would be
// reported as a missing field. For array elements the name in the message is that of the array.
Read expect_object(const json& v, std::string_view what) {
    if (!v.is_object()) return std::unexpected(fmt::format("invalid type for `{}`: expected an object", what));
    return {};
}

// Leaves the enclosing function on the first error, so that function must return an expected whose
// error can be built from a string. The do/while makes the macro a single statement that is ended
// by a semicolon.
#define OCR_TRY(expr)                                                  \
    do {                                                               \
        if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
    } while (0)

// Copies the JSON into m in a fixed order and stops at the first error, which may leave m half
// filled; parse then drops it. Keys that are not asked for are ignored. Only presence and type are
// checked here, the meaning of the values in check_rules.
Read read_manifest(const json& root, Manifest& m) {
    OCR_TRY(expect_object(root, "manifest"));
    OCR_TRY(read_unsigned(root, "schema", m.schema));
    OCR_TRY(read_string(root, "component", m.component));
    OCR_TRY(read_string(root, "version", m.version));
    OCR_TRY(read_unsigned(root, "revision", m.revision));
    OCR_TRY(read_bool(root, "published", m.published));
    std::string error;
    const json* notices = field(root, "notices", error);
    if (!notices) return std::unexpected(error);
    if (!notices->is_array()) return std::unexpected(std::string("invalid type for `notices`: expected an array"));
    for (const json& n : *notices) {
        OCR_TRY(expect_object(n, "notices"));
        commands::Notice notice;
        OCR_TRY(read_string(n, "name", notice.name));
        OCR_TRY(read_string(n, "version", notice.version));
        OCR_TRY(read_string(n, "license", notice.license));
        OCR_TRY(read_string(n, "source", notice.source));
        OCR_TRY(read_string(n, "file", notice.file));
        m.notices.push_back(std::move(notice));
    }
    const json* platforms = field(root, "platforms", error);
    if (!platforms) return std::unexpected(error);
    OCR_TRY(expect_object(*platforms, "platforms"));
    for (const auto& [key, p] : platforms->items()) {
        OCR_TRY(expect_object(p, "platforms"));
        PlatformEntry entry;
        OCR_TRY(read_string(p, "binary", entry.binary));
        const json* files = field(p, "files", error);
        if (!files) return std::unexpected(error);
        if (!files->is_array()) return std::unexpected(std::string("invalid type for `files`: expected an array"));
        for (const json& f : *files) {
            OCR_TRY(expect_object(f, "files"));
            FileEntry fe;
            OCR_TRY(read_string(f, "path", fe.path));
            OCR_TRY(read_string(f, "sha256", fe.sha256));
            OCR_TRY(read_unsigned(f, "size", fe.size));
            // The one optional field: a file without it counts as not executable, which also means
            // it cannot serve as the platform's binary.
            OCR_TRY(read_bool(f, "executable", fe.executable, false));
            entry.files.push_back(std::move(fe));
        }
        // emplace would keep the first of two equal keys without a word, but repeated keys have
        // already been refused before this function runs.
        m.platforms.emplace(key, std::move(entry));
    }
    const json* languages = field(root, "languages", error);
    if (!languages) return std::unexpected(error);
    OCR_TRY(expect_object(*languages, "languages"));
    for (const auto& [code, l] : languages->items()) {
        OCR_TRY(expect_object(l, "languages"));
        LanguageEntry entry;
        OCR_TRY(read_string(l, "name", entry.name));
        OCR_TRY(read_string(l, "path", entry.path));
        OCR_TRY(read_string(l, "sha256", entry.sha256));
        OCR_TRY(read_unsigned(l, "size", entry.size));
        m.languages.emplace(code, std::move(entry));
    }
    return {};
}

// Paths, the binary and the language codes are checked for every manifest. Hashes and sizes must
// be filled in only once published is true, so an unpublished manifest may leave them empty or
// zero; bundled refuses such a manifest for that reason.
Read check_rules(const Manifest& m) {
    if (m.schema != 2) return std::unexpected(fmt::format("unknown schema {}", m.schema));
    for (const auto& [key, p] : m.platforms) {
        if (auto r = check_relative_path(p.binary); !r) return std::unexpected(fmt::format("{}: {}", key, r.error()));
        // The binary must also appear in the file list, spelled the same and marked executable.
        // bundled takes the pinned size from that list and skips the binary there by comparing the
        // same two strings.
        const bool has_binary = std::any_of(p.files.begin(), p.files.end(),
                                            [&](const FileEntry& f) { return f.path == p.binary && f.executable; });
        if (!has_binary)
            return std::unexpected(fmt::format("{}: the binary is not an executable file of the platform", key));
        for (const FileEntry& f : p.files) {
            if (auto r = check_relative_path(f.path); !r) return std::unexpected(fmt::format("{}: {}", key, r.error()));
            if (m.published) {
                if (auto r = check_pinned(f); !r) return std::unexpected(fmt::format("{}: {}", key, r.error()));
            }
        }
    }
    for (const auto& [code, l] : m.languages) {
        // Allows 3 to 8 characters: "eng" and "chi_sim" pass, "en" is too short and "Eng" has a
        // capital. With no dot or slash allowed, a code plus a suffix is a plain file name.
        const bool code_ok = code.size() >= 3 && code.size() <= 8 && std::all_of(code.begin(), code.end(), [](char c) {
                                 return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                             });
        if (!code_ok)
            return std::unexpected(fmt::format("bad language code {}", folivane_support::text::debug_quoted(code)));
        // require_languages builds the file name from the code alone, so the path in the manifest
        // must agree: "eng" needs "eng.traineddata". This equality also stands in for
        // check_relative_path, which is not called for languages.
        if (l.path != code + ".traineddata")
            return std::unexpected(fmt::format("{}: the file must be {}.traineddata", code, code));
        if (m.published) {
            // The temporary entry lets a language share the check for platform files; the
            // executable flag plays no part in it.
            if (auto r = check_pinned(FileEntry{l.path, l.sha256, l.size, false}); !r)
                return std::unexpected(fmt::format("{}: {}", code, r.error()));
        }
    }
    return {};
}

}  // namespace

// Reads the text twice. The DOM parse accepts a repeated key and keeps one value, so the first
// pass exists to refuse duplicates. The fields are read next and the rules come last, so a
// returned manifest has passed all of them.
std::expected<Manifest, std::string> Manifest::parse(std::string_view text) {
    auto fail = [](std::string_view detail) {
        return std::unexpected(fmt::format("OCR component manifest: {}", detail));
    };
    DuplicateKeys checker;
    // The final true asks for strict parsing: anything but white space after the closing brace is
    // an error.
    const bool ok = json::sax_parse(text.begin(), text.end(), &checker, nlohmann::detail::input_format_t::json, true);
    if (!ok || checker.error) return fail(checker.error.value_or("unreadable JSON"));
    // Runs without a callback and with exceptions off, so a failure shows up as a discarded value
    // and has to be tested for.
    const json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded()) return fail("unreadable JSON");
    Manifest m;
    if (auto r = read_manifest(root, m); !r) return fail(r.error());
    if (auto r = check_rules(m); !r) return fail(r.error());
    return m;
}

std::string_view built_in_manifest_text() { return MANIFEST_TEXT; }

// The static is initialised once, even with several threads calling, and a failed parse is kept
// just like a good one. The reference stays valid for later calls, and the manifest behind the
// pointer is const because it is shared.
const std::expected<std::shared_ptr<const Manifest>, std::string>& built_in_manifest() {
    static const std::expected<std::shared_ptr<const Manifest>, std::string> manifest =
        []() -> std::expected<std::shared_ptr<const Manifest>, std::string> {
        auto parsed = Manifest::parse(MANIFEST_TEXT);
        if (!parsed) return std::unexpected(parsed.error());
        return std::make_shared<const Manifest>(std::move(*parsed));
    }();
    return manifest;
}

// The key must match a name under platforms in the manifest, or the platform counts as
// unsupported.
std::string platform_key() { return FOLIVANE_OCR_PLATFORM; }

// Accepts 1 to 200 bytes of letters, digits, dash, dot, underscore and slash, which rules out
// backslashes, colons and spaces. The path is quoted in the message because it may hold any
// character at that point.
std::expected<void, std::string> check_relative_path(std::string_view path) {
    auto bad = [&] { return std::unexpected(fmt::format("bad path {}", folivane_support::text::debug_quoted(path))); };
    if (path.empty() || path.size() > 200) return bad();
    const bool chars_ok = std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '/';
    });
    // A leading slash matters most: joining a folder with an absolute path drops the folder.
    // Refusing double and trailing slashes means that no part in the loop below is empty.
    if (!chars_ok || path.front() == '/' || path.back() == '/' || path.find("//") != std::string_view::npos)
        return bad();
    bool first = true;
    // Walks the parts between slashes. For "a/bc" the first part is "a" and start becomes 2; no
    // further slash is found, so "bc" is the last part and the loop ends.
    for (std::size_t start = 0; start <= path.size();) {
        const auto slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Whole parts are compared, so "a..b" is an ordinary name while "a/../b" is refused. A
        // single dot is refused only at the front: "./a" fails and "a/./b" passes.
        if (part == ".." || (first && part == ".")) return bad();
        first = false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return {};
}

// Looks at the form of the entry, not at a file: 64 hex digits in either case, which is the length
// of a SHA-256 digest, and a size above zero.
std::expected<void, std::string> check_pinned(const FileEntry& entry) {
    const bool hex = entry.sha256.size() == 64 && std::all_of(entry.sha256.begin(), entry.sha256.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                     });
    if (!hex) return std::unexpected(fmt::format("{}: sha256 is not pinned", entry.path));
    if (entry.size == 0) return std::unexpected(fmt::format("{}: size is not pinned", entry.path));
    return {};
}

// Compares the type and the size and does not read the contents. The display name is the path
// inside the bundle, which keeps messages independent of where the folder lies.
std::expected<void, std::string> check_bundle_file(const fs::path& path, std::string_view display,
                                                   std::uint64_t pinned_size) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file of the right size passes.
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(fmt::format("{}: {}", display, os_error_text(errno)));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode) || size != pinned_size)
        return std::unexpected(fmt::format("{}: {} bytes, the manifest pins {}", display, size, pinned_size));
    return {};
}

// Asking for no language is an error too. The first code that fails is the one named in the
// message.
std::expected<void, std::string> Installed::require_languages(std::span<const std::string> codes) const {
    if (codes.empty()) return std::unexpected(std::string("OCR_LANGUAGE_MISSING: no language chosen"));
    for (const std::string& code : codes) {
        const bool listed = std::find(languages.begin(), languages.end(), code) != languages.end();
        struct stat st {};
        // The list is consulted first, so an unlisted code never becomes part of a path. The file
        // is looked up again because it may have gone since bundled filled the list.
        const bool present =
            listed && ::stat((tessdata / (code + ".traineddata")).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (!present) return std::unexpected(fmt::format("OCR_LANGUAGE_MISSING:{}", code));
    }
    return {};
}

// Stops at the first problem, in the order manifest, platform, binary, other files, languages. A
// result is returned only if all of them pass.
std::expected<Installed, std::string> bundled(const fs::path& folder, const Manifest& manifest,
                                              std::string_view platform) {
    auto fail = [](std::string_view detail) { return std::unexpected(fmt::format("{}{}", NOT_INSTALLED, detail)); };
    // Sizes in an unpublished manifest have not been through check_pinned, so there is nothing
    // reliable to compare the files with.
    if (!manifest.published) return fail("the manifest is not published, so the bundle cannot be checked");
    const auto it = manifest.platforms.find(std::string(platform));
    if (it == manifest.platforms.end())
        return std::unexpected(fmt::format("OCR_COMPONENT_UNSUPPORTED_PLATFORM:{}", platform));
    const PlatformEntry& entry = it->second;
    const fs::path executable = folder / entry.binary;
    struct stat st {};
    if (::stat(executable.c_str(), &st) != 0) return fail(fmt::format("{}: {}", entry.binary, os_error_text(errno)));
    if (!S_ISREG(st.st_mode)) return fail(fmt::format("{} is not a file", entry.binary));
    // One execute bit for owner, group or others is enough; this does not tell whether the current
    // user may run the file.
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return fail(fmt::format("{} is not executable", entry.binary));
    // Only for these platforms is the size of the binary compared with the manifest. Elsewhere it
    // has to be a regular file with an execute bit, since the loop below passes over it.
    if (platform.starts_with("windows-")) {
        for (const FileEntry& f : entry.files)
            if (f.path == entry.binary) {
                if (auto r = check_bundle_file(executable, entry.binary, f.size); !r) return fail(r.error());
                break;
            }
    }
    for (const FileEntry& f : entry.files) {
        if (f.path == entry.binary) continue;
        if (auto r = check_bundle_file(folder / f.path, f.path, f.size); !r) return fail(r.error());
    }
    const fs::path tessdata = folder / "tessdata";
    for (const auto& [code, l] : manifest.languages) {
        if (auto r = check_bundle_file(tessdata / l.path, "tessdata/" + l.path, l.size); !r) return fail(r.error());
    }
    Installed installed{executable, tessdata, {}};
    // Every language file was checked above, so the list holds all codes of the manifest, never a
    // part of them.
    for (const auto& [code, l] : manifest.languages) installed.languages.push_back(code);
    return installed;
}

// Puts the platform check first. With an unpublished manifest and an unknown platform, bundled
// alone would report the component as not installed, while this reports the platform as
// unsupported.
std::expected<Installed, std::string> resolve(const fs::path& folder, const Manifest& manifest,
                                              std::string_view platform) {
    if (!manifest.platforms.contains(std::string(platform)))
        return std::unexpected(fmt::format("OCR_COMPONENT_UNSUPPORTED_PLATFORM:{}", platform));
    return bundled(folder, manifest, platform);
}

// Has no error result: a failed check ends up in problem, and the rest is still filled from the
// manifest so that it can be shown.
commands::ComponentStatus status(const fs::path& folder, const Manifest& manifest, std::string_view platform) {
    commands::ComponentStatus s;
    const auto verified = bundled(folder, manifest, platform);
    s.published = manifest.published;
    s.platform = std::string(platform);
    s.installed = verified.has_value();
    if (!verified) s.problem = verified.error();
    s.component = manifest.component;
    s.version = manifest.version;
    // The files and their total describe what the manifest lists for the platform, whether or not
    // they are on disk. Language sizes are not part of component_size.
    if (const auto it = manifest.platforms.find(std::string(platform)); it != manifest.platforms.end()) {
        s.platform_supported = true;
        for (const FileEntry& f : it->second.files) {
            s.files.push_back({f.path, f.size});
            s.component_size += f.size;
        }
    }
    s.notices = manifest.notices;
    for (const auto& [code, l] : manifest.languages) {
        // Testing verified first guards the access to its languages. As bundled accepts all
        // languages or fails, these flags are either all true or all false.
        const bool installed = verified && std::find(verified->languages.begin(), verified->languages.end(), code) !=
                                               verified->languages.end();
        s.languages.push_back({code, l.name, l.size, installed});
    }
    s.development_override = false;
    return s;
}

// Returns the first candidate that is a directory, the resource folder before the one derived from
// the executable. What the folder contains is left to bundled.
std::expected<fs::path, std::string> search_bundle_dir(const SearchInputs& inputs) {
    constexpr std::string_view RESOURCE_LABEL = "the application's resource folder";
    std::vector<Candidate> candidates;
    // The input has three states: not given, given as an error, or given as a path. Only the last
    // makes a candidate; the error is mentioned in the message further down.
    if (inputs.resource_dir && *inputs.resource_dir)
        candidates.push_back({std::string(RESOURCE_LABEL), **inputs.resource_dir / "resources/ocr"});
    if (inputs.executable && inputs.executable->has_parent_path()) {
        const fs::path bin = inputs.executable->parent_path();
        // Goes up one level from the program's folder: /usr/bin/app gives
        // /usr/share/folivane/resources/ocr. The root is its own parent, so the second test drops
        // a program that lies directly in it, and the first drops a relative folder of one part.
        if (bin.has_parent_path() && bin.parent_path() != bin)
            candidates.push_back({"next to the executable", bin.parent_path() / "share/folivane/resources/ocr"});
    }
    for (const Candidate& c : candidates) {
        // With an error code passed in, a path that cannot be examined counts as no directory
        // instead of throwing, and the search goes on.
        std::error_code ec;
        if (fs::is_directory(c.path, ec)) return c.path;
    }
    std::vector<std::string> tried;
    for (const Candidate& c : candidates) tried.push_back(fmt::format("{} ({})", c.path.string(), c.label));
    if (inputs.resource_dir && !*inputs.resource_dir)
        tried.push_back(fmt::format("{} (not available: {})", RESOURCE_LABEL, inputs.resource_dir->error()));
    // Reached when no resource folder was given and the executable path is unknown or yields no
    // candidate; without it the list in the message would be empty.
    if (tried.empty()) tried.push_back("no location could be derived");
    return std::unexpected(fmt::format(
        "{}OCR bundle folder not found; tried: {}. For a development run, build the target stage_ocr_component, "
        "which stages Tesseract in share/folivane/resources/ocr of the build tree next to its programs (this build "
        "reads neither FOLIVANE_OCR_BUNDLE_DIR nor FOLIVANE_OCR_COMPONENT_DIR).",
        NOT_INSTALLED, fmt::join(tried, "; ")));
}

}  // namespace folivane_lib::ocr_component

namespace folivane_lib {

namespace {

// On Linux this link points to the running program. If it cannot be read, the search simply goes
// without the candidate next to the executable.
std::optional<std::filesystem::path> running_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

}  // namespace

std::expected<std::filesystem::path, std::string> ocr_bundle_dir(const AppHandle* app) {
    ocr_component::SearchInputs inputs;
    // Without an app the input stays unset and the message does not mention a resource folder.
    // With an app that has none, the error is stored so that the message can say so.
    if (app) {
        if (auto dir = app->resource_dir())
            inputs.resource_dir = *dir;
        else
            inputs.resource_dir = std::expected<std::filesystem::path, std::string>(
                std::unexpected(std::string("the host has no resource folder")));
    }
    inputs.executable = running_executable();
    return ocr_component::search_bundle_dir(inputs);
}

// Fails only if the built-in manifest does not parse. A bundle folder that is not found is logged
// and still gives a status, so the caller can show the version, languages and notices.
std::expected<commands::ComponentStatus, std::string> ocr_component_status_for(const AppHandle* app) {
    const auto& manifest = ocr_component::built_in_manifest();
    if (!manifest) return std::unexpected(manifest.error());
    const std::string platform = ocr_component::platform_key();
    auto folder = ocr_bundle_dir(app);
    if (folder) return ocr_component::status(*folder, **manifest, platform);
    applog(fmt::format("ocr: status: {}", folder.error()));
    commands::ComponentStatus s = ocr_component::status({}, **manifest, platform);
    // The search error lists the places that were tried, so it replaces the problem that status
    // found for the empty folder path.
    if (!s.installed) s.problem = folder.error();
    return s;
}

}  // namespace folivane_lib
