/*
 * Checks file paths and attachment names before the program uses them. Small checks each refuse
 * one kind of path with a message, and the validate functions chain them. For output, the parent
 * folder is resolved on disk first and the later checks run on that resolved path, so links and
 * doubled slashes in the folder part are gone by then. Where the location matters, the folder must
 * lie in the open document's folder or in one of the export locations.
 */
#include "folivane_lib/security.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_support/text.hpp"

namespace folivane_lib::security {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view OUTSIDE_LOCATIONS =
    "Output path is outside the allowed export locations. Use the native save dialog for unrestricted locations.";

// Entries are lower case and without a dot, because they are compared with the result of
// extension_lower. Keep the array size equal to the number of entries: a size too large would
// leave empty ones, which match a name that ends in a dot.
constexpr std::array<std::string_view, 27> BLOCKED_ATTACHMENT_EXTENSIONS = {
    "js",  "sh",  "so",  "vb",  "app", "bat", "cmd", "com", "dll", "dmg", "exe",   "hta",     "jar",    "jse",
    "lnk", "msi", "msp", "pkg", "ps1", "scr", "url", "vbe", "vbs", "wsf", "dylib", "command", "desktop"};

// The path's components, without empty ones and without ".": a doubled
// slash or a "." part changes nothing.
std::vector<std::string_view> components(std::string_view path) {
    // The parts are views into path, so its text must outlive the result. ".." is kept for the
    // callers to refuse: "/a//./b/" gives a, b, and "/a/../b" gives a, .., b.
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".") out.push_back(part);
        pos = end + 1;
    }
    return out;
}

// The last component when it is a normal name (not "..", not the root).
std::optional<std::string_view> file_name(std::string_view path) {
    auto parts = components(path);
    if (parts.empty() || parts.back() == "..") return std::nullopt;
    return parts.back();
}

std::string system_text(const std::error_code& ec) {
    return fmt::format("{} (os error {})", std::strerror(ec.value()), ec.value());
}

// `inner` lies inside `outer` (or is it), compared component by component.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
    // A plain string prefix would take /home/a/Documents2 for a part of /home/a/Documents;
    // comparing whole components does not. Both paths should be resolved already, as links and
    // ".." are not followed here.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

std::optional<fs::path> resolve(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return out;
}

// The allowed export locations, resolved now, in the order they are tried.
std::vector<fs::path> export_locations() {
    // A folder that is missing is left out without an error. Resolving links here is what makes
    // these paths comparable with the resolved folder in ensure_allowed_output_parent.
    std::vector<fs::path> out;
    if (auto home = app_dirs::home_dir()) {
        for (const char* name : {"Documents", "Downloads", "Desktop"}) {
            if (auto c = resolve(*home / name)) out.push_back(std::move(*c));
        }
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (!ec) {
        if (auto c = resolve(temp)) out.push_back(std::move(*c));
    }
    return out;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view spaces = " \t\n\r\f\v";
    std::size_t b = s.find_first_not_of(spaces);
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(spaces);
    return s.substr(b, e - b + 1);
}

}  // namespace

// Valid UTF-8 passes unchanged. With the bytes E2 82 41, the three-byte lead takes 82 and stops at
// 41; the two bytes give one U+FFFD, and 41 is then read afresh as "A".
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        unsigned char b = at(i);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t len = 0;
        // Bounds for the second byte only; later ones use 80 to BF. The narrower bounds below shut
        // out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        // No lead byte matched: this is a stray continuation byte, C0, C1, or F5 and above. It
        // alone is replaced.
        if (len == 0) {
            folivane_support::text::append_utf8(out, 0xFFFD);
            ++i;
            continue;
        }
        // Take continuation bytes while they fit; a broken sequence becomes
        // one replacement character for its longest valid prefix.
        std::size_t k = 1;
        while (k < len && i + k < n) {
            unsigned char c = at(i + k);
            unsigned char l = k == 1 ? lo : 0x80;
            unsigned char h = k == 1 ? hi : 0xBF;
            if (c < l || c > h) break;
            ++k;
        }
        if (k == len) {
            out.append(bytes.substr(i, len));
        } else {
            folivane_support::text::append_utf8(out, 0xFFFD);
        }
        i += k;
    }
    return out;
}

// "Report.PDF" gives "pdf", "a.tar.gz" gives "gz" and "name." gives an empty extension. A name
// whose only dot is its first character, such as ".profile", has none.
std::optional<std::string> extension_lower(std::string_view path) {
    auto name = file_name(path);
    if (!name) return std::nullopt;
    std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view ext = name->substr(dot + 1);
    if (!folivane_support::text::is_valid_utf8(ext)) return std::nullopt;
    std::string out(ext);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The comparison is exact against a lower-cased extension, so the entries of allowed must be lower
// case and without a dot.
std::expected<void, std::string> ensure_extension(std::string_view path, Extensions allowed) {
    auto ext = extension_lower(path);
    if (!ext) return std::unexpected(std::string("Path must have an allowed file extension"));
    if (std::find(allowed.begin(), allowed.end(), *ext) == allowed.end()) {
        return std::unexpected(fmt::format("Unsupported file extension '.{}'. Allowed: {}", *ext,
                                           fmt::join(allowed.begin(), allowed.end(), ", ")));
    }
    return {};
}

std::expected<void, std::string> ensure_plain_path(std::string_view path) {
    if (path.empty()) return std::unexpected(std::string("Path is empty"));
    // System calls take C strings and would stop at the null byte, reaching another path than the
    // one checked.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string("Path contains an invalid null byte"));
    }
    if (path.front() != '/') return std::unexpected(std::string("Only absolute filesystem paths are accepted"));
    for (auto part : components(path)) {
        if (part == "..") return std::unexpected(std::string("Path traversal components are not accepted"));
    }
    return {};
}

// Judges the last component only. A path without a name, such as "/", passes here.
std::expected<void, std::string> ensure_not_dangerous_path(std::string_view path) {
    auto name = file_name(path);
    if (name && name->starts_with('.')) {
        return std::unexpected(std::string("Hidden dot-files are not accepted for PDF workflows"));
    }
    return {};
}

// The parent must exist, but the file need not. With /home/a/out a link to /data,
// "/home/a//out/x.pdf" becomes "/data/x.pdf". The last component is kept apart so that canonical
// does not follow it.
std::expected<std::string, std::string> normalize_output_path(std::string_view path) {
    if (auto ok = ensure_plain_path(path); !ok) return std::unexpected(ok.error());
    auto parts = components(path);
    auto name = file_name(path);
    if (!name) return std::unexpected(std::string("Output path must include a file or directory name"));
    // An absolute path with a name always has a parent: the root at least.
    fs::path parent("/");
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= fs::path(std::string(parts[i]));
    std::error_code ec;
    fs::path resolved = fs::canonical(parent, ec);
    if (ec) return std::unexpected(fmt::format("Cannot access output directory: {}", system_text(ec)));
    fs::path result = resolved / fs::path(std::string(*name));
    struct stat st {};
    // lstat looks at the entry itself, where stat would follow the link. A failing call, as for a
    // file that is not there yet, lets the path through.
    if (::lstat(result.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return std::unexpected(std::string("Output path must not target a symbolic link"));
    }
    return lossy_utf8(result.native());
}

std::expected<void, std::string> ensure_allowed_output_parent(std::string_view folder,
                                                              std::optional<std::string_view> open_document) {
    std::error_code ec;
    fs::path dir = fs::canonical(fs::path(std::string(folder)), ec);
    if (ec) return std::unexpected(fmt::format("Cannot access output directory: {}", system_text(ec)));
    if (open_document) {
        // A document path that cannot be resolved is not an error; the export locations are still
        // tried. Folders below the document's folder count as inside it.
        if (auto doc = resolve(fs::path(std::string(*open_document))); doc && doc->has_parent_path()) {
            if (lies_inside(dir, doc->parent_path())) return {};
        }
    }
    for (const auto& location : export_locations()) {
        if (lies_inside(dir, location)) return {};
    }
    return std::unexpected(std::string(OUTSIDE_LOCATIONS));
}

std::expected<std::string, std::string> validate_existing_file(std::string_view path, Extensions allowed) {
    if (auto ok = ensure_plain_path(path); !ok) return std::unexpected(ok.error());
    if (auto ok = ensure_extension(path, allowed); !ok) return std::unexpected(ok.error());
    if (auto ok = ensure_not_dangerous_path(path); !ok) return std::unexpected(ok.error());
    return lossy_utf8(path);
}

std::expected<std::string, std::string> validate_pdf_output_path(std::string_view path,
                                                                 std::optional<std::string_view> open_document) {
    auto normalized = normalize_output_path(path);
    if (!normalized) return normalized;
    const std::string& n = *normalized;
    if (auto ok = ensure_extension(n, PDF_EXTENSIONS); !ok) return std::unexpected(ok.error());
    if (auto ok = ensure_not_dangerous_path(n); !ok) return std::unexpected(ok.error());
    // Writing over the open document's own file is always allowed.
    if (open_document) {
        // n has a resolved parent and its last part was no link, so it can be compared as text
        // with the document's resolved path. The extension and dot-file checks above hold for this
        // case too.
        if (auto doc = resolve(fs::path(std::string(*open_document))); doc && doc->native() == n) return n;
    }
    fs::path np(n);
    if (!np.has_parent_path()) return std::unexpected(std::string("Output path has no parent directory"));
    if (auto ok = ensure_allowed_output_parent(np.parent_path().native(), open_document); !ok) {
        return std::unexpected(ok.error());
    }
    return n;
}

std::expected<std::string, std::string> validate_output_dir(std::string_view folder,
                                                            std::optional<std::string_view> open_document) {
    auto normalized = normalize_output_path(folder);
    if (!normalized) return normalized;
    fs::path np(*normalized);
    if (!np.has_parent_path()) return std::unexpected(std::string("Output directory has no parent directory"));
    // The parent is checked, not the folder itself, which may not exist yet.
    if (auto ok = ensure_allowed_output_parent(np.parent_path().native(), open_document); !ok) {
        return std::unexpected(ok.error());
    }
    return *normalized;
}

// There is no location check here: as the text of OUTSIDE_LOCATIONS says, the native dialog is not
// limited to the export locations.
std::expected<std::string, std::string> validate_dialog_output_path(std::string_view path, Extensions allowed) {
    auto normalized = normalize_output_path(path);
    if (!normalized) return normalized;
    if (auto ok = ensure_extension(*normalized, allowed); !ok) return std::unexpected(ok.error());
    if (auto ok = ensure_not_dangerous_path(*normalized); !ok) return std::unexpected(ok.error());
    return normalized;
}

std::expected<void, std::string> ensure_safe_attachment_name(std::string_view name) {
    // Trimmed first, so "run.exe " is still seen as ending in exe.
    std::string_view trimmed = trim(name);
    if (trimmed.empty()) return std::unexpected(std::string("Attachment name is empty"));
    // The length 3 is given because the set holds a null character; without it the view would end
    // before that character and the search would not look for it.
    if (trimmed.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
        return std::unexpected(std::string("Attachment name must not contain path separators"));
    }
    // The last dot decides, whatever the case: "a.pdf.EXE" is refused and "notes.txt" passes, as
    // does a name without an extension.
    if (auto ext = extension_lower(trimmed)) {
        if (std::find(BLOCKED_ATTACHMENT_EXTENSIONS.begin(), BLOCKED_ATTACHMENT_EXTENSIONS.end(), *ext) !=
            BLOCKED_ATTACHMENT_EXTENSIONS.end()) {
            return std::unexpected(fmt::format("Attachment '{}' has a blocked executable/script extension", trimmed));
        }
    }
    return {};
}

}  // namespace folivane_lib::security
