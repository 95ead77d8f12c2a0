// Reading a file and opening it as a document, shared by the verbs that take
// "FILE [--password P]".
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_lib/open_error.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/error.hpp"
#include "pdf_syntax/pdf.hpp"

namespace folivane_tool {

// Exit statuses shared by every verb.
inline constexpr int EXIT_DOCUMENT_ERROR = 1;  // the file or the document could not be used
inline constexpr int EXIT_USAGE_ERROR = 2;     // the command line itself is wrong

struct OpenFailure {
    // "usage", "io", "empty", or the refusal's kind ("Decryption", "Invalid", "TooLarge").
    std::string kind;
    std::string message;
};

// The whole file (mapped read-only where possible), or why it cannot be read:
// missing, a folder, unreadable ("io"), or empty ("empty").
std::expected<pdf_syntax::SharedBytes, OpenFailure> load_file(const std::string& path);

// Why the engine refused a document, as a sentence; `password_given` tells a
// wrong password from a missing one.
// `bytes` and `path` let a file that is not a PDF at all be called so.
OpenFailure load_failure(const pdf_syntax::pdf::LoadPdfError& error, bool password_given,
                         std::span<const std::uint8_t> bytes, std::string_view path);

// Why the reader refuses FILE with the password (missing, empty, no PDF, a
// password wanted or wrong, an encryption it cannot undo) in the words above;
// none when the reader opens it. For a verb whose own loader refused the file
// in words of its own.
std::optional<OpenFailure> reader_refusal(const std::string& path, std::string_view password);

// Parses FILE and --password, reads the file and opens it. The password copy
// is wiped once the document is open.
std::expected<pdf_syntax::pdf::Pdf, OpenFailure> open_document(std::span<char*> args);

// Reads the file and loads it into the writable model. When the model
// refuses it, the reader is asked why in the words the other verbs use (a
// password, an empty or foreign file). The password copy is wiped.
std::expected<folivane_objkit::document::Document, OpenFailure> open_writable(const std::string& path,
                                                                              std::string password);

// The value of a secret option (--password) copied out of the argument
// list and blanked there: the argument itself stays in the process image,
// but no longer as it was given.
std::string take_secret(char* arg);

// The command line "FILE [--page N] [--password P]".
struct PageArguments {
    std::string file;
    std::string password;
    std::optional<std::uint32_t> page;
};
std::expected<PageArguments, OpenFailure> parse_page_arguments(std::span<char*> args);

// The command line "FILE OUT [--password P]" of the export verbs.
struct ExportArguments {
    std::string file;
    std::string out;
    std::string password;
};
std::expected<ExportArguments, OpenFailure> parse_export_arguments(std::span<char*> args);

// A usage failure when OUT names the file IN itself (through any path or
// link), for the verbs whose output would replace the document they read.
std::optional<OpenFailure> output_is_input(const std::string& in, const std::string& out);

// Replaces OUT atomically with the bytes (a relative path is taken from the
// working folder); a failure leaves an existing file as it was and says why.
std::expected<void, folivane_objkit::error::IoError> write_output(const std::string& out,
                                                                  std::span<const std::uint8_t> bytes);

// Why OUT (as the user gave it) could not be written, naming it and what to
// do: "cannot write OUT: the folder D does not exist: create it or give
// another output path", and the like for a folder, a full disk or a folder
// that may not be written.
std::string cannot_write(const std::string& out, const folivane_objkit::error::IoError& error);

// Saves a writable document over OUT as the application saves an edit: the
// objects nothing uses pruned, encrypted again as it was read, packed in
// object streams again when it came packed, then written atomically. A
// failure is an "encrypt" or "save" one.
std::expected<void, OpenFailure> save_edited(folivane_objkit::document::Document& doc, const std::string& out);

// Why no file can be written at OUT whatever the bytes (its folder is
// missing or is a file, or OUT is a folder), as `cannot_write` says it; none
// when the path can take a file. Lets a command refuse before a long run or
// before it writes another of its outputs.
std::optional<std::string> output_path_refused(const std::string& out);

// The application's refusal to open FILE (the verbs that open it as the
// application does) in the words the other verbs use when the reader gives
// the same refusal (missing, a folder, empty, no PDF, a password wanted or
// wrong), which name the file and the option to give; else the
// application's code and detail. `password_wanted` replaces the text for a
// password wanted and not given, for a verb whose option is not --password.
OpenFailure app_open_failure(const folivane_lib::open_error::OpenError& error, const std::string& path,
                             std::string_view password, std::string_view password_wanted = {});

// Prints {"error":KIND,"message":MESSAGE} on standard error (standard output
// carries only results) and gives the exit status: 2 for a usage error, 1
// for anything else.
int report_failure(const OpenFailure& failure);

// The pages FIRST..LAST (1-based, inclusive) of a document of `count` pages,
// the defaults being the first and the last page; a range outside the
// document is a usage error that names the page count (a "document" failure
// when the document has no pages).
std::expected<std::pair<std::size_t, std::size_t>, OpenFailure> page_range(std::optional<std::size_t> first,
                                                                           std::optional<std::size_t> last,
                                                                           std::size_t count);

// A usage failure "OPTION N is past the end: the document has C pages" when
// page N (from 1) is past the last of `count`, as text and render say it;
// a "document" failure with the same words when `count` is 0.
std::optional<OpenFailure> page_past_end(std::string_view option, std::size_t page, std::size_t count);

// "1,4,9" as page indices from 0; none unless every piece is a number from 1.
std::optional<std::vector<std::size_t>> parse_page_list(std::string_view text);

}  // namespace folivane_tool
