// The trailer, encryption, linearization and catalog version rules. The
// trailer tests are byte comparisons within the 2,000 bytes after each
// "trailer" keyword.
#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "check/catalog.hpp"
#include "check/raw_bytes.hpp"
#include "check/raw_rules.hpp"
#include "folivane_support/coded_text.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/file_structure.hpp"
#include "pdf_compliance/check/record.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

using raw::npos;

constexpr std::string_view TRAILER_TAG = "6.1.3";
constexpr std::string_view ID_MISSING = "Trailer dictionary missing required /ID key";

// The bytes from a "trailer" keyword at `at` up to 2,000 bytes on, clamped
// to the file, and ended at the "startxref" after the dictionary: the
// bytes beyond it belong to the next revision, whose /ID would otherwise
// stand in for a trailer that has none (a small file's first-page trailer,
// or an earlier revision's).
std::string_view trailer_window(std::string_view file, std::size_t at) {
    const std::string_view window = raw::window(file, at, 2000);
    return window.substr(0, raw::find(window, "startxref"));
}

// Calls `visit` with the window of every "trailer" keyword, in file order,
// that is followed by LF, CR, a space or "<" and whose window holds "<<".
template <class Visit>
void for_each_trailer(std::string_view file, Visit&& visit) {
    for (std::size_t t = raw::find(file, "trailer"); t != npos; t = raw::find(file, "trailer", t + 7)) {
        if (t + 7 >= file.size()) return;
        const char next = file[t + 7];
        if (next != '\n' && next != '\r' && next != ' ' && next != '<') continue;
        const std::string_view window = trailer_window(file, t);
        if (raw::contains(window, "<<")) visit(window);
    }
}

// "/Linearized" within the first 2,048 bytes of a file of 11 bytes or more.
bool looks_linearized(std::string_view file) {
    return file.size() >= 11 && raw::contains(raw::window(file, 0, 2048), "/Linearized");
}

// A file of cross-reference streams only: some "/Type" followed by spaces,
// CR or LF and "/XRef" must have "/ID" within 512 bytes before it or 2,048
// from it.
void xref_stream_identifier(std::string_view file, std::vector<ComplianceIssue>& issues) {
    for (std::size_t p = raw::find(file, "/Type"); p != npos; p = raw::find(file, "/Type", p + 5)) {
        std::size_t q = p + 5;
        while (q < file.size() && (file[q] == ' ' || file[q] == '\r' || file[q] == '\n')) ++q;
        if (!file.substr(q).starts_with("/XRef")) continue;
        const std::size_t start = p > 512 ? p - 512 : 0;
        if (raw::contains(file.substr(start, std::min(p + 2048, file.size()) - start), "/ID")) return;
    }
    error(issues, TRAILER_TAG, folivane_support::text::coded("trailer-id-missing", ID_MISSING));
}

// Step 1: the identifier of the trailer that must carry it. That is the
// trailer of the latest revision, the last one of the file; in a
// linearized file the first-page trailer, the first one, which a reader
// meets first (the main trailer at the end may leave /ID out there). Only
// trailers that name /Root count: an update's trailer holding only /Size
// and /Prev is no revision's own. The first identifier is tested for
// emptiness only after "/ID " written with one space.
void trailer_identifier(std::string_view file, std::vector<ComplianceIssue>& issues) {
    if (!raw::contains(file, "trailer")) {
        xref_stream_identifier(file, issues);
        return;
    }
    const bool linearized = looks_linearized(file);
    std::optional<std::string_view> required;
    for_each_trailer(file, [&](std::string_view window) {
        if (!raw::contains(window, "/Root")) return;
        if (!linearized || !required) required = window;
    });
    if (!required) return;
    if (!raw::contains(*required, "/ID")) {
        error(issues, TRAILER_TAG, folivane_support::text::coded("trailer-id-missing", ID_MISSING));
        return;
    }
    const std::size_t at = raw::find(*required, "/ID ");
    if (at == npos) return;
    std::string_view rest = required->substr(at + 4);
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\r' || rest[0] == '\n' || rest[0] == '[')) {
        rest.remove_prefix(1);
    }
    if (rest.starts_with("<>")) {
        error(issues, TRAILER_TAG, "Trailer /ID contains empty identifiers \u2014 both ID values must be non-empty");
    }
}

// Step 2: every trailer of a linearized file with the same first
// identifier, compared ignoring the case of its hexadecimal digits.
void linearized_identifiers(std::string_view file, std::vector<ComplianceIssue>& issues) {
    if (!looks_linearized(file)) return;
    std::optional<std::string_view> first;
    bool differs = false;
    for_each_trailer(file, [&](std::string_view window) {
        const std::size_t id = raw::find(window, "/ID");
        if (id == npos) return;
        const std::size_t open = raw::find(window, "<", id);
        if (open == npos || (open + 1 < window.size() && window[open + 1] == '<')) return;
        const std::size_t close = raw::find(window, ">", open + 1);
        if (close == npos) return;
        const std::string_view value = window.substr(open + 1, close - open - 1);
        if (!first) {
            first = value;
        } else if (!folivane_support::text::ascii_eq_ignore_case(*first, value)) {
            differs = true;
        }
    });
    if (differs) error(issues, TRAILER_TAG, "Linearized PDF has different /ID values across trailers");
}

// Step 3, part 4: the last trailer may name /Info only when the catalog has
// /PieceInfo, and the dictionary may then hold ModDate alone of the
// standard entries.
void info_dictionary_pdfa4(const pdf_syntax::pdf::Pdf& pdf, std::string_view file,
                           std::vector<ComplianceIssue>& issues) {
    const std::size_t last = raw::rfind(file, "trailer");
    if (last == npos) return;
    const std::string_view window = trailer_window(file, last);
    if (window.size() < 5 || !raw::contains(window, "/Info")) return;
    const auto catalog = catalog_of(pdf);
    if (!catalog || !catalog->contains_key("PieceInfo")) {
        error(issues, TRAILER_TAG, "Info key present in trailer without PieceInfo in catalog (forbidden in PDF/A-4)");
        return;
    }
    const auto& info = pdf.xref().metadata();
    const std::pair<std::string_view, bool> entries[] = {
        {"Title", info.title.has_value()},
        {"Author", info.author.has_value()},
        {"Subject", info.subject.has_value()},
        {"Keywords", info.keywords.has_value()},
        {"Creator", info.creator.has_value()},
        {"Producer", info.producer.has_value()},
        {"CreationDate", info.creation_date.has_value()},
    };
    for (const auto& [key, present] : entries) {
        if (present) {
            error(
                issues, TRAILER_TAG,
                fmt::format("Info dictionary contains /{} which is forbidden in PDF/A-4 (only ModDate allowed)", key));
        }
    }
}

// Whether a value written as a reference names nothing the table resolves.
bool dangling(const pdf_syntax::object::Dict& dict, std::string_view key) {
    auto value = dict.get_raw<pdf_syntax::object::Object>(key);
    return value && value->is_ref() && !std::move(*value).resolve(dict.ctx());
}

}  // namespace

void check_trailer_identifiers(std::string_view file, std::vector<ComplianceIssue>& issues) {
    trailer_identifier(file, issues);
    linearized_identifiers(file, issues);
}

void check_trailer_requirements(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                std::vector<ComplianceIssue>& issues) {
    const std::string_view file = raw::file_of(pdf);
    check_trailer_identifiers(file, issues);
    if (part == 4) info_dictionary_pdfa4(pdf, file, issues);
}

bool is_encrypted_cached(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache) {
    const std::string_view file = raw::file_of(pdf);
    if (const std::size_t last = raw::rfind(file, "trailer"); last != npos) {
        const std::string_view window = trailer_window(file, last);
        if (window.size() >= 8 && raw::contains(window, "/Encrypt")) return true;
    }
    return std::any_of(cache.begin(), cache.end(), [](const pdf_syntax::object::Object& object) {
        const auto* stream = object.as_stream();
        if (!stream) return false;
        const auto type = stream->dict().get<pdf_syntax::object::Name>("Type");
        return type && *type == std::string_view("XRef") && stream->dict().contains_key("Encrypt");
    });
}

void check_linearization(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    auto walk = pdf.xref().objects();
    const auto first = walk.next();
    if (!first) return;
    const auto* dict = first->as_dict();
    if (dict == nullptr || !dict->contains_key("Linearized") || dangling(*dict, "Linearized")) return;
    if (!dict->contains_key("L") || dangling(*dict, "L")) warning(issues, "6.1.5", "Linearization dict missing /L");
}

void check_catalog_version_pdfa4(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return;
    const auto version = catalog->get<pdf_syntax::object::Name>("Version");
    if (!version) return;
    const std::string_view text = version->view();
    if (text.size() == 3 && text[0] == '2' && text[1] == '.' && raw::is_digit(text[2])) return;
    error(issues, "6.1.12",
          fmt::format("Catalog Version key '{}' does not match required pattern '2.n'", text_rules::name_text(text)));
}

}  // namespace pdf_compliance::check
