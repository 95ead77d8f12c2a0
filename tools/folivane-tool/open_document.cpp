/*
 * Turns command-line arguments and file paths into opened documents and writes results back,
 * carrying a failure as an OpenFailure that report_failure prints as one JSON line with an exit
 * status. load_file supplies the bytes to both the reader (Pdf) and the writable model (Document),
 * and load_failure words a refusal by the reader. Where the model fails or finds no pages,
 * open_writable lets the reader decide. On the way out, save_edited builds the whole file in
 * memory before write_output touches the target, and cannot_write explains an error. The functions
 * share no state, so they can be called in any order.
 */
#include "open_document.hpp"

#include <charconv>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_objkit/load_options.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/counted.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"

namespace folivane_tool {

namespace {

// These words become OpenFailure::kind and so the "error" field that report_failure prints:
// changing one changes what a program reading that output sees.
std::string_view kind_name(pdf_syntax::pdf::LoadPdfError::Kind kind) {
    using Kind = pdf_syntax::pdf::LoadPdfError::Kind;
    switch (kind) {
        case Kind::Decryption:
            return "Decryption";
        case Kind::Invalid:
            return "Invalid";
        case Kind::TooLarge:
            return "TooLarge";
    }
    // Reached only by a value outside the three cases. The switch has no default, so a compiler
    // can warn when the enum gains a kind.
    return "Invalid";
}

// PasswordProtected stands for a missing as well as a wrong password, and password_given picks the
// sentence. The callers here derive it from a non-empty password, so --password "" reads as none
// given.
std::string_view decryption_reason(pdf_syntax::crypto::DecryptionError error, bool password_given) {
    using pdf_syntax::crypto::DecryptionError;
    switch (error) {
        case DecryptionError::PasswordProtected:
            return password_given ? "the password does not open this document"
                                  : "the document is encrypted: give its password with --password";
        case DecryptionError::UnsupportedAlgorithm:
            return "the document is encrypted with a method this program does not support";
        // Both kinds share the sentence after the switch.
        case DecryptionError::MissingIDEntry:
        case DecryptionError::InvalidEncryption:
            break;
    }
    return "the document's encryption settings are damaged, so it cannot be decrypted";
}

}  // namespace

std::expected<pdf_syntax::SharedBytes, OpenFailure> load_file(const std::string& path) {
    // Either route below gives back a SharedBytes that owns its memory, so the descriptor is
    // closed on each way out and a caller never sees it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(OpenFailure{"io", fmt::format("cannot open {}: {}", path, std::strerror(errno))});
    // Zeroed first: when fstat fails, the mode is not that of a regular file and the size is 0, so
    // the code goes on to plain reads.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        // Opening a folder read-only succeeds, so without this test the failure would only show up
        // later, at the first read.
        return std::unexpected(OpenFailure{"io", fmt::format("cannot read {}: it is a folder, not a file", path)});
    }
    // The file mapped read-only (its pages are read as the parser touches
    // them), or read whole when it cannot be mapped (a pipe).
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        // A mapping of length 0 is an error, which is why the size is tested first. An empty file
        // goes through the read loop and is refused after it.
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            ::close(fd);
            // The mapping outlives the closed descriptor and is undone when the last handle
            // sharing owner goes. The deleter carries the size because munmap needs the length,
            // which the pointer does not hold.
            std::shared_ptr<const void> owner(map, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
            return pdf_syntax::SharedBytes(std::move(owner),
                                           pdf_syntax::Bytes(static_cast<const std::uint8_t*>(map), size));
        }
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        // Takes up to 65536 bytes a turn: 150000 bytes read in full buffers arrive as 65536, 65536
        // and 18928, then a 0 ends the loop. A shorter read is no end of file, and just the n
        // bytes received are appended.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the call before any data came, so it is tried again instead of
        // failing the load.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so the cause is saved before it.
            const int e = errno;
            ::close(fd);
            return std::unexpected(OpenFailure{"io", fmt::format("cannot read {}: {}", path, std::strerror(e))});
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    if (bytes.empty()) return std::unexpected(OpenFailure{"empty", fmt::format("{} is empty (0 bytes)", path)});
    return pdf_syntax::SharedBytes::from_vector(std::move(bytes));
}

// Decryption and TooLarge are explained from the error alone. bytes and path matter only for
// Invalid, where the header decides between two sentences; the kind stays "Invalid" in both.
OpenFailure load_failure(const pdf_syntax::pdf::LoadPdfError& error, bool password_given,
                         std::span<const std::uint8_t> bytes, std::string_view path) {
    using Kind = pdf_syntax::pdf::LoadPdfError::Kind;
    std::string kind(kind_name(error.kind()));
    switch (error.kind()) {
        case Kind::Decryption:
            return {kind, std::string(decryption_reason(error.decryption_error(), password_given))};
        case Kind::TooLarge:
            return {kind, fmt::format("the document is larger than this program opens ({}, {})",
                                      folivane_support::text::counted(error.entries(), "cross-reference entry",
                                                                      "cross-reference entries"),
                                      folivane_support::text::counted(error.pages(), "page", "pages"))};
        case Kind::Invalid:
            break;
    }
    // The header may follow other leading bytes, so it is searched for and not expected at offset
    // 0. min keeps the view inside a file shorter than 1024 bytes.
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 1024));
    if (head.find("%PDF-") == std::string_view::npos)
        return {kind, fmt::format("{} is not a PDF: it has no %PDF- header, and no cross-reference data, trailer or "
                                  "page was found in it",
                                  path)};
    return {kind, "not a readable PDF: no usable cross-reference data, trailer or page was found"};
}

std::optional<OpenFailure> reader_refusal(const std::string& path, std::string_view password) {
    auto bytes = load_file(path);
    if (!bytes) return bytes.error();
    // The document is opened only to learn whether it opens, and is then dropped. The reader gets
    // a copy of the handle, so bytes is still there for load_failure.
    auto read = pdf_syntax::pdf::Pdf::new_with_password(*bytes, pdf_syntax::as_bytes(password));
    if (read) return std::nullopt;
    return load_failure(read.error(), !password.empty(), bytes->bytes(), path);
}

std::string take_secret(char* arg) {
    std::string value(arg);
    // The copy has to come first. Its size is the argument's length up to the terminator, so "abc"
    // is overwritten with three zero bytes and later reads of that argument see an empty string.
    std::memset(arg, 0, value.size());
    return value;
}

std::expected<pdf_syntax::pdf::Pdf, OpenFailure> open_document(std::span<char*> args) {
    std::string path;
    std::string password;
    // A flag instead of path.empty(), so an empty argument counts as the file given and a second
    // one is still refused.
    bool have_path = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password") {
            if (i + 1 >= args.size()) return std::unexpected(OpenFailure{"usage", "--password needs a value"});
            // ++i steps over the value, so the loop does not take it for the file name. The value
            // is used as it stands, even when it begins with "--".
            password = take_secret(args[++i]);
        } else if (!have_path) {
            path = arg;
            have_path = true;
        } else {
            return std::unexpected(OpenFailure{"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!have_path) return std::unexpected(OpenFailure{"usage", "no file given"});

    auto bytes = load_file(path);
    if (!bytes) {
        pdf_syntax::crypto::wipe(password);
        return std::unexpected(bytes.error());
    }
    // Noted before the wipe, because load_failure needs it afterwards.
    const bool password_given = !password.empty();
    // The parser takes the bytes; the mapping stays alive through this copy of the handle.
    const pdf_syntax::SharedBytes kept = *bytes;
    auto pdf = pdf_syntax::pdf::Pdf::new_with_password(std::move(*bytes), pdf_syntax::as_bytes(password));
    // Placed ahead of the test, so that success and refusal both pass through it.
    pdf_syntax::crypto::wipe(password);
    if (!pdf)
        return std::unexpected(
            load_failure(pdf.error(), password_given, std::span<const std::uint8_t>(kept.data(), kept.size()), path));
    return std::move(*pdf);
}

// The password comes by value, so the wipes below reach this function's copy and not a string the
// caller kept.
std::expected<folivane_objkit::document::Document, OpenFailure> open_writable(const std::string& path,
                                                                              std::string password) {
    auto bytes = load_file(path);
    if (!bytes) {
        pdf_syntax::crypto::wipe(password);
        return std::unexpected(bytes.error());
    }
    // Only a view into bytes: that handle must stay in place until load_failure has run, so it is
    // copied to the reader below and not moved.
    const std::span<const std::uint8_t> data(bytes->data(), bytes->size());
    folivane_objkit::load_options::LoadOptions options;
    // An empty password leaves the option unset, so the loader is told of no password instead of
    // an empty one.
    if (!password.empty()) options.password = password;
    auto doc = folivane_objkit::document::Document::load_mem_with_options(data, std::move(options));
    // The model is more lenient than the reader: it takes in a file whose
    // catalog is no dictionary as a document without pages, which scrub
    // then saved as an unreadable file with status 0, and docx as an empty
    // Word file. Without pages the reader decides.
    if (doc && !doc->get_pages().empty()) {
        pdf_syntax::crypto::wipe(password);
        return std::move(*doc);
    }
    auto read = pdf_syntax::pdf::Pdf::new_with_password(*bytes, pdf_syntax::as_bytes(password));
    // Both accept the file, so it is a document that really has no pages and is returned as one.
    if (doc && read) {
        pdf_syntax::crypto::wipe(password);
        return std::move(*doc);
    }
    const bool password_given = !password.empty();
    pdf_syntax::crypto::wipe(password);
    // The reader's refusal is reported even when the model had loaded something.
    if (!read) return std::unexpected(load_failure(read.error(), password_given, data, path));
    // The reader succeeded here, and the case where both did has already returned, so doc holds an
    // error and doc.error() may be read.
    return std::unexpected(
        OpenFailure{"load", fmt::format("the document could not be loaded: {}", doc.error().message())});
}

std::expected<PageArguments, OpenFailure> parse_page_arguments(std::span<char*> args) {
    PageArguments out;
    bool have_file = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--password") {
            if (!has_value) return std::unexpected(OpenFailure{"usage", "--password needs a value"});
            // The last of repeated options wins, here as for --page. The next argument is the
            // value whatever it looks like.
            out.password = args[++i];
        } else if (a == "--page") {
            if (!has_value) return std::unexpected(OpenFailure{"usage", "--page needs a value"});
            const std::string_view v = args[++i];
            std::uint32_t n = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            // The whole text must be one number: "3" passes, while "3x" stops early, "-1" and ""
            // do not parse, and 4294967296 does not fit 32 bits. 0 parses, so it is refused by
            // itself, as pages count from 1.
            if (ec != std::errc{} || end != v.data() + v.size() || n == 0)
                return std::unexpected(OpenFailure{"usage", "--page takes a page number from 1"});
            out.page = n;
        } else if (!a.starts_with("--") && !have_file) {
            out.file = std::string(a);
            have_file = true;
        } else {
            return std::unexpected(OpenFailure{"usage", fmt::format("unexpected argument '{}'", a)});
        }
    }
    if (!have_file) return std::unexpected(OpenFailure{"usage", "no file given"});
    return out;
}

std::expected<ExportArguments, OpenFailure> parse_export_arguments(std::span<char*> args) {
    ExportArguments out;
    // Collected first and counted after the loop, so --password may stand before, between or after
    // FILE and OUT.
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--password") {
            if (i + 1 >= args.size()) return std::unexpected(OpenFailure{"usage", "--password needs a value"});
            out.password = args[++i];
        } else if (a.starts_with("--") || a.empty()) {
            // An empty argument is refused here, so neither FILE nor OUT can be an empty path.
            return std::unexpected(OpenFailure{"usage", fmt::format("unexpected argument '{}'", a)});
        } else {
            positional.emplace_back(a);
        }
    }
    if (positional.size() != 2) return std::unexpected(OpenFailure{"usage", "needs FILE and OUT"});
    out.file = std::move(positional[0]);
    out.out = std::move(positional[1]);
    // Runs once both names are known, before the caller can open or write either of them.
    if (auto same = output_is_input(out.file, out.out)) return std::unexpected(std::move(*same));
    return out;
}

std::optional<OpenFailure> output_is_input(const std::string& in, const std::string& out) {
    // The same file under any name (a link, "./", another folder path): the
    // export would replace the document it reads with a file of another kind.
    std::error_code ec;
    // equivalent compares the files themselves, not the spelling of the paths. An OUT that does
    // not exist yet is the usual case and gives no failure; an error in the comparison is treated
    // the same way, leaving it to the later read or write to report.
    if (!std::filesystem::equivalent(in, out, ec) || ec) return std::nullopt;
    return OpenFailure{"usage",
                       fmt::format("the output {} is {}, which this command reads: give another output file", out, in)};
}

std::expected<void, folivane_objkit::error::IoError> write_output(const std::string& out,
                                                                  std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    const auto target = std::filesystem::absolute(out, ec);
    // When the absolute path cannot be worked out, the path is used as given, so that the write
    // itself produces the error.
    return folivane_lib::atomic_file::replace(ec ? std::filesystem::path(out) : target, bytes);
}

std::string cannot_write(const std::string& out, const folivane_objkit::error::IoError& error) {
    // The system's words without the " (os error N)" the model adds.
    std::string_view cause = error.message;
    // "No space left on device (os error 28)" becomes "No space left on device". Both the marker
    // and the closing bracket must be there, so other messages stay whole.
    if (const auto at = cause.rfind(" (os error "); at != std::string_view::npos && cause.ends_with(')'))
        cause = cause.substr(0, at);
    std::string folder = std::filesystem::path(out).parent_path().string();
    // A bare file name such as "out.pdf" has no parent path; its folder is the working one.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    switch (error.os_error) {
        case ENOENT:
            if (!std::filesystem::exists(folder, ec))
                return fmt::format(
                    "cannot write {}: the folder {} does not exist: create it or give another output path", out,
                    folder);
            // The folder is there, so something else is missing, and the general sentence with the
            // system's cause is used.
            break;
        case EISDIR:
            return fmt::format("cannot write {}: it is a folder, not a file: give the output a file name", out);
        case ENOTDIR: {
            // The part of the path that is a file, not the missing folders below it.
            std::filesystem::path file = folder;
            while (file.has_parent_path() && !std::filesystem::exists(file, ec)) file = file.parent_path();
            // For "notes.pdf/sub/out" the climb starts at "notes.pdf/sub", which does not exist,
            // and stops at "notes.pdf", the name the user has to change.
            return fmt::format("cannot write {}: {} is not a folder: give another output path", out, file.string());
        }
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return fmt::format("cannot write {}: {}: free some space, or give an output path on another disk", out,
                               cause);
        case EACCES:
        case EPERM:
        case EROFS:
            return fmt::format("cannot write {}: {}: give an output path in a folder you may write to", out, cause);
        default:
            break;
    }
    return fmt::format("cannot write {}: {}: give another output path", out, cause);
}

std::expected<void, OpenFailure> save_edited(folivane_objkit::document::Document& doc, const std::string& out) {
    // Works on the caller's document itself and comes before encryption and writing, so the
    // dropped objects take part in neither.
    doc.prune_objects();
    // Declared outside the block because the save call below takes a pointer to it. It stays empty
    // for a document that was not encrypted, and the save then gets a null pointer.
    std::optional<folivane_objkit::encryption::EncryptionState> kept;
    if (doc.encryption_state) {
        kept = *doc.encryption_state;
        if (auto ok = doc.encrypt(*kept); !ok) return std::unexpected(OpenFailure{"encrypt", ok.error().message()});
    }
    std::vector<std::uint8_t> bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    // A file that packed its objects in object streams is written with them
    // again, as the application saves it.
    if (auto saved = doc.save_keeping_object_streams(sink, kept ? &*kept : nullptr); !saved)
        return std::unexpected(OpenFailure{"save", saved.error().message});
    // The first step that touches OUT: a failed encryption or save has returned by now and left an
    // existing file alone.
    if (auto written = write_output(out, bytes); !written)
        return std::unexpected(OpenFailure{"save", cannot_write(out, written.error())});
    return {};
}

// Works out which errno a write would meet from what stands at the paths, without writing, and
// lets cannot_write word it, so an early refusal reads like a late one.
std::optional<std::string> output_path_refused(const std::string& out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(out);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    int err = 0;
    if (fs::is_directory(target, ec))
        err = EISDIR;
    else if (const auto status = fs::status(folder, ec); !fs::exists(status))
        err = status.type() == fs::file_type::not_found ? ENOENT : ENOTDIR;
    else if (!fs::is_directory(status))
        err = ENOTDIR;
    // A missing folder under a file ("notes.pdf/sub/out") is said as the file.
    if (err == ENOENT) {
        // A missing folder below a file is first seen as ENOENT. The walk goes up to the nearest
        // ancestor that exists: for "notes.pdf/sub/out" it finds "notes.pdf", no folder, and turns
        // the error into ENOTDIR. The comparison with the parent ends the walk at the root, which
        // is its own parent.
        for (fs::path up = folder; up.has_parent_path() && up != up.parent_path(); up = up.parent_path())
            if (fs::exists(up.parent_path(), ec)) {
                if (!fs::is_directory(up.parent_path(), ec)) err = ENOTDIR;
                break;
            }
    }
    if (err == 0) return std::nullopt;
    return cannot_write(out, folivane_objkit::error::IoError::from_errno(err));
}

OpenFailure app_open_failure(const folivane_lib::open_error::OpenError& error, const std::string& path,
                             std::string_view password, std::string_view password_wanted) {
    auto bytes = load_file(path);
    if (!bytes) return bytes.error();
    // Reads and opens the file again, only to get the reader's reason. When the reader has no
    // objection, the application's own error is reported at the end.
    auto read = pdf_syntax::pdf::Pdf::new_with_password(*bytes, pdf_syntax::as_bytes(password));
    if (!read) {
        OpenFailure failure = load_failure(read.error(), !password.empty(), bytes->bytes(), path);
        if (!password_wanted.empty() && password.empty() &&
            read.error().kind() == pdf_syntax::pdf::LoadPdfError::Kind::Decryption &&
            read.error().decryption_error() == pdf_syntax::crypto::DecryptionError::PasswordProtected)
            failure.message = std::string(password_wanted);
        return failure;
    }
    return OpenFailure{std::string(folivane_lib::open_error::code_text(error.code)), error.detail};
}

int report_failure(const OpenFailure& failure) {
    nlohmann::json out{{"error", failure.kind}, {"message", failure.message}};
    // File names and messages may hold bytes that are not UTF-8. With the replace handler they are
    // substituted, where the default would throw while reporting an error.
    fmt::print(stderr, "{}\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return failure.kind == "usage" ? EXIT_USAGE_ERROR : EXIT_DOCUMENT_ERROR;
}

namespace {

// A page past the end of a document that has pages is a wrong command line;
// a document without any has no page a command line could name, so the
// fault is the document's (exit 1, not 2).
std::string past_end_kind(std::size_t count) { return count == 0 ? "document" : "usage"; }

}  // namespace

std::expected<std::pair<std::size_t, std::size_t>, OpenFailure> page_range(std::optional<std::size_t> first,
                                                                           std::optional<std::size_t> last,
                                                                           std::size_t count) {
    const auto pages = [count] { return folivane_support::text::counted(count, "page", "pages"); };
    // Like pdftotext, a last page past the end means "to the end".
    const std::size_t a = first.value_or(1);
    // With 12 pages, --last 99 gives 12. When count is 0 and no option is given, the result is 1
    // and 0, an empty range for a loop from first to last.
    const std::size_t b = std::min(last.value_or(count), count);
    // Compares the numbers as typed, before the limit to count, so --first 20 --last 30 in a
    // 12-page document is reported as past the end and not as a reversed range.
    if (first && last && *first > *last)
        return std::unexpected(OpenFailure{"usage", fmt::format("--first {} comes after --last {}", a, *last)});
    if (first && *first > count)
        return std::unexpected(OpenFailure{past_end_kind(count),
                                           fmt::format("--first {} is past the end: the document has {}", a, pages())});
    return std::pair{a, b};
}

// page counts from 1, so page == count is the last page and is accepted.
std::optional<OpenFailure> page_past_end(std::string_view option, std::size_t page, std::size_t count) {
    if (page <= count) return std::nullopt;
    return OpenFailure{past_end_kind(count), fmt::format("{} {} is past the end: the document has {}", option, page,
                                                         folivane_support::text::counted(count, "page", "pages"))};
}

std::optional<std::vector<std::size_t>> parse_page_list(std::string_view text) {
    std::vector<std::size_t> pages;
    while (true) {
        const auto comma = text.find(',');
        // Without a comma the length is npos, which makes the piece the whole rest of the text.
        const auto piece = text.substr(0, comma);
        std::size_t n = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
        // An empty piece does not parse, so "", "1,,4" and "1," are all refused.
        if (ec != std::errc{} || end != piece.data() + piece.size() || n == 0) return std::nullopt;
        // "1,4,9" gives 0, 3, 8. Order and duplicates are kept: "3,3" gives 2, 2.
        pages.push_back(n - 1);
        if (comma == std::string_view::npos) return pages;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace folivane_tool
