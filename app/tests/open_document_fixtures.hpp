// Fixtures of the open-document tests: files in a scratch folder, encrypted
// documents, a document with a real detached CMS signature, and the qpdf
// checks the saving tests compare against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/open_document.hpp"

namespace open_document_test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes to_bytes(std::string_view text);
std::string to_string(const Bytes& bytes);

// A fresh, empty folder per test, removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path write(const std::string& name, const Bytes& bytes) const;

private:
    fs::path path_;
};

Bytes read_file(const fs::path& path);

// `pages` US-letter pages, protected with AES-256 (revision 6).
Bytes encrypted_document(std::string_view user, std::string_view owner, std::int64_t permissions,
                         std::size_t pages = 1);

// A one-page document whose form has a signature field with a detached CMS
// signature over its byte range (a self-signed EC certificate), and an
// object nothing refers to (number `orphan_number`).
struct SignedFixture {
    Bytes bytes;
    std::uint32_t orphan_number = 0;
};
SignedFixture signed_document(bool classic_table_end_without_newline = false);

// The four numbers of the first /ByteRange in the bytes.
std::optional<std::array<std::uint64_t, 4>> byte_range(const Bytes& bytes);
// SHA-256 (hex) of the two covered pieces.
std::string byte_range_digest(const Bytes& bytes, const std::array<std::uint64_t, 4>& range);
// Whether the CMS signature in /Contents verifies over the covered bytes
// (the signer certificate itself is not checked against any trust store).
bool signature_verifies(const Bytes& bytes, const std::array<std::uint64_t, 4>& range);

// qpdf as a black-box reference: none when it is not installed.
bool have_qpdf();
struct CommandResult {
    int exit_code = -1;
    std::string output;
};
CommandResult run_qpdf(const std::vector<std::string>& args);

// "applied", "nothing" or the failure text of an undo or redo.
inline std::string step(const std::expected<bool, std::string>& result) {
    if (!result) return result.error();
    return *result ? "applied" : "nothing";
}

folivane_lib::pdf_session::OpenDocument open_ok(Bytes bytes, std::optional<std::string> password = std::nullopt);

// Documents for the structured exports, one page per content stream in
// Helvetica (resource /H).
std::string text_line(int x, int y, const std::string& text);
std::string pages_document(const std::vector<std::string>& contents);
// A paragraph over a ruled table of three columns: figures, codes with
// leading zeros and texts that only look like numbers.
std::string table_document();
// A page with a picture-like fill and no text at all.
std::string scanned_document();

}  // namespace open_document_test
