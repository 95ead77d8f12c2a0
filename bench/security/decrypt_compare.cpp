// Compares an encrypted document, opened with each password given, with the
// copy `qpdf --decrypt` made of it: the page count, the strings of the
// document information, every page's decoded content and the strings its
// text-showing operators show, and the Contents and T strings of every
// annotation. One line per password; exits 1 on any difference or when a
// password does not open the file. A wrong password must be refused as
// Decryption(PasswordProtected) without an attempt to rebuild the table.
//
//   bench_decrypt_compare ENCRYPTED DECRYPTED PASSWORD...
//
// Without arguments (as bench/run.sh runs every program here) it does nothing.
#include <fmt/format.h>

#include <folivane_support/log.hpp>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_syntax/content.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using namespace pdf_syntax;

// Reading reports no error of its own: a file that cannot be read leaves `bytes` empty, and that
// buffer goes to the loader like any other. The default-constructed second iterator marks the end
// of the stream.
std::expected<pdf::Pdf, pdf::LoadPdfError> open(const char* path, std::string_view password) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return pdf::Pdf::new_with_password(SharedBytes::from_vector(std::move(bytes)), as_bytes(password));
}

// Copies the bytes as they are, zero bytes included, with no change of character encoding, so two
// results are equal only when the underlying PDF strings are equal byte for byte.
std::string text(Bytes b) { return std::string(b.begin(), b.end()); }

// The strings that Tj, ', " and TJ show, in order.
std::vector<std::string> shown_strings(Bytes content) {
    // The results are the raw character codes of the operands; no font is consulted. Each operand
    // string is its own entry, so [(A) -120 (B)] TJ gives "A" and "B", and a different split of
    // the same text counts as a difference.
    std::vector<std::string> out;
    content::UntypedIter it(SharedBytes::copy_of(content));
    while (auto instruction = it.next()) {
        const auto op = instruction->op.view();
        if (op != "Tj" && op != "'" && op != "\"" && op != "TJ") continue;
        for (const auto& operand : instruction->operands) {
            // The " operator takes two numbers before its string; they fail this test and are
            // passed over, so one loop serves all four operators.
            if (const auto* s = operand.as_string()) out.push_back(text(s->as_bytes()));
            if (const auto* array = operand.as_array()) {
                auto items = array->raw_iter();
                while (auto item = items.next()) {
                    // Array elements that are not direct objects, and the kerning numbers between
                    // the strings, add nothing.
                    if (const auto* value = item->as_direct(); value && value->as_string())
                        out.push_back(text(value->as_string()->as_bytes()));
                }
            }
        }
    }
    return out;
}

// Each value carries its key, as in "T=note", so a text that moved from Contents to T is still
// seen as a difference. A key that is absent adds no entry.
std::vector<std::string> annotation_strings(const page::Page& page) {
    std::vector<std::string> out;
    for (const auto& annot : page.annots()) {
        for (const char* key : {"Contents", "T"}) {
            if (auto s = annot.get<object::String>(key)) out.push_back(fmt::format("{}={}", key, text(s->as_bytes())));
        }
    }
    return out;
}

// `strings` counts what was read from the document opened with the password, not from the
// reference; `differences` being empty is what the caller takes as success.
struct Counts {
    std::size_t pages_equal = 0;
    std::size_t strings = 0;
    std::vector<std::string> differences;
};

Counts compare(const pdf::Pdf& ours, const pdf::Pdf& reference) {
    Counts c;
    // The page loop below uses one index for both documents, so unequal page counts must end the
    // comparison here; both counters then stay 0.
    if (ours.pages().len() != reference.pages().len()) {
        c.differences.push_back(fmt::format("pages {} vs {}", ours.pages().len(), reference.pages().len()));
        return c;
    }
    if (!(ours.xref().metadata() == reference.xref().metadata())) c.differences.push_back("document information");
    for (std::size_t i = 0; i < ours.pages().len(); ++i) {
        // A page that yields no stream is compared as empty content.
        const auto a = ours.pages()[i].page_stream().value_or(Bytes{});
        const auto b = reference.pages()[i].page_stream().value_or(Bytes{});
        const auto shown_a = shown_strings(a);
        const auto shown_b = shown_strings(b);
        const auto annots_a = annotation_strings(ours.pages()[i]);
        const auto annots_b = annotation_strings(reference.pages()[i]);
        c.strings += shown_a.size() + annots_a.size();
        bool equal = true;
        // The four-iterator form compares the lengths too, so content that is merely a prefix of
        // the other is unequal.
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) {
            c.differences.push_back(fmt::format("page {} content ({} vs {} bytes)", i + 1, a.size(), b.size()));
            equal = false;
        }
        // Tested apart from the content, so the report tells whether a difference in the bytes
        // reaches the shown text. If only the content of page 3 of 10 differs, there is one entry
        // and 9 pages count as equal.
        if (shown_a != shown_b) {
            c.differences.push_back(fmt::format("page {} shown strings", i + 1));
            equal = false;
        }
        if (annots_a != annots_b) {
            c.differences.push_back(fmt::format("page {} annotation strings", i + 1));
            equal = false;
        }
        if (equal) ++c.pages_equal;
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        if (argc > 1 && std::string_view(argv[1]).starts_with("--benchmark")) return 0;
        if (argc == 1) return 0;
        fmt::print(stderr, "usage: {} ENCRYPTED DECRYPTED PASSWORD...\n", argv[0]);
        return 2;
    }
    // The reference is opened once, with an empty password, and serves every password in the loop.
    auto reference = open(argv[2], "");
    if (!reference) {
        fmt::print("{}: the decrypted copy does not open: {}\n", argv[2], reference.error().debug_string());
        return 1;
    }
    int status = 0;
    for (int i = 3; i < argc; ++i) {
        auto ours = open(argv[1], argv[i]);
        if (!ours) {
            fmt::print("{} [{}]: does not open: {}\n", argv[1], argv[i], ours.error().debug_string());
            // A failure is remembered and the loop goes on, so each password still gets its line;
            // nothing later sets `status` back to 0.
            status = 1;
            continue;
        }
        const auto c = compare(*ours, *reference);
        fmt::print("{} [{}]: {} of {} pages equal, {} strings compared, rebuilt {}{}\n", argv[1], argv[i],
                   c.pages_equal, ours->pages().len(), c.strings, ours->xref_rebuilt(),
                   c.differences.empty() ? "" : ", DIFFERENT:");
        for (const auto& d : c.differences) fmt::print("  {}\n", d);
        if (!c.differences.empty()) status = 1;
    }
    // The capture must exist before the next open, or a message about a rebuild would be missed.
    // It starts after the loop, so messages from the opens with the given passwords do not count
    // here.
    folivane_support::log::ScopedCapture cap;
    auto wrong = open(argv[1], "wrong-password");
    // `error()` may be read only when the open failed, hence the test of `wrong` first. Any other
    // error, such as one about a damaged file, does not count as a refusal.
    const bool refused =
        !wrong && wrong.error() == pdf::LoadPdfError::decryption(crypto::DecryptionError::PasswordProtected);
    const bool rebuilt = cap->contains("xref table was invalid, trying to manually build xref table");
    fmt::print("{} [wrong password]: {}{}\n", argv[1], wrong ? "OPENED" : wrong.error().debug_string(),
               rebuilt ? ", REBUILD ATTEMPTED" : ", no rebuild");
    if (!refused || rebuilt) status = 1;
    return status;
}
