/*
 * Checks the signature fields of the interactive form and the catalog's /Perms dictionary, adding
 * what it finds to the caller's `issues`. The signature checks that take a document look up the
 * form's /Fields array, start a fresh walk budget and hand both to a check that takes the array,
 * which can also be called directly. Those array checks reach the signature dictionaries through
 * `walk_signatures`. A document without a catalog, form or field list yields no findings from
 * them.
 */
#include "pdf_compliance/check/signatures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "check/catalog.hpp"
#include "check/colour_walk.hpp"
#include "check/raw_bytes.hpp"
#include "check/walks.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Object;

// /Fields and this many levels of /Kids below it.
constexpr std::size_t SIGNATURE_FIELD_DEPTH = 50;

// Tags the missing /ByteRange finding as well as the handler warning.
constexpr std::string_view HANDLER_TAG = "6.10";
constexpr std::string_view BYTE_RANGE_TAG = "6.4.3";
constexpr std::string_view DOCMDP_TAG = "6.1.12";

// None as soon as one step of catalog, /AcroForm, /Fields is absent or of another type, which the
// callers treat as nothing to check.
std::optional<Array> acroform_fields(const pdf_syntax::pdf::Pdf& pdf) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return std::nullopt;
    const auto form = catalog->get<Dict>("AcroForm");
    if (!form) return std::nullopt;
    return form->get<Array>("Fields");
}

// Calls `visit` with the signature dictionary of every field whose own
// /FT is Sig and whose /V is a dictionary, along the bounded field walk.
template <class Visit>
void walk_signatures(const Array& fields, WalkBudget& budget, Visit&& visit) {
    walk_field_tree(fields, SIGNATURE_FIELD_DEPTH, budget, [&](const Dict& field, std::size_t, std::size_t) {
        const auto type = field.get<Name>("FT");
        if (!type || type->view() != "Sig") return;
        if (const auto value = field.get<Dict>("V")) visit(*value);
    });
}

// The first four numbers of /ByteRange (reals truncated toward zero);
// none unless the array holds exactly four numbers before its end or its
// first element that is not one.
std::optional<std::array<std::int64_t, 4>> byte_range_of(const Dict& signature) {
    const auto range = signature.get<Array>("ByteRange");
    if (!range) return std::nullopt;
    std::array<std::int64_t, 4> values{};
    std::size_t count = 0;
    auto it = range->iter<Number>();
    while (auto number = it.next()) {
        // A fifth number rejects the array here, before it could be written past the end of
        // `values`; [0 840 960] leaves the loop with a count of 3 and is rejected below.
        if (count == values.size()) return std::nullopt;
        values[count++] = number->as_i64();
    }
    if (count != values.size()) return std::nullopt;
    return values;
}

// The offset just past the second range: [0 840 960 240] gives 960 + 240 = 1200. The numbers come
// straight from the document, so the sum may overflow. That takes two operands of the same sign,
// so the sign of the length alone tells which limit to return.
std::int64_t range_end(const std::array<std::int64_t, 4>& range) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(range[2], range[3], &sum)) {
        return range[3] > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Where each revision of the file may end: just after an "%%EOF" marker,
// and after the end-of-line marker that follows it, if any. Both count: a
// writer may end its revision with the marker's line end or begin the next
// update with one (ours does), and a signature made before that update
// covers its revision either way. Sorted, as the markers are found.
std::vector<std::int64_t> revision_ends(std::string_view file) {
    std::vector<std::int64_t> ends;
    constexpr std::string_view MARKER = "%%EOF";
    // With the marker at offset 100 and CR LF after it, 105 and 107 are added; with a lone LF, 105
    // and 106; with nothing after it, just 105. The next marker cannot start before the last
    // offset added, which keeps the list ascending for the binary search of
    // `check_sig_byterange_fields`.
    for (std::size_t at = raw::find(file, MARKER); at != raw::npos; at = raw::find(file, MARKER, at + 1)) {
        std::size_t end = at + MARKER.size();
        ends.push_back(static_cast<std::int64_t>(end));
        if (end < file.size() && file[end] == '\r') ++end;
        if (end < file.size() && file[end] == '\n') ++end;
        if (end != at + MARKER.size()) ends.push_back(static_cast<std::int64_t>(end));
    }
    return ends;
}

}  // namespace

void check_perms_dict(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues) {
    if (part < 2) return;
    const auto catalog = catalog_of(pdf);
    if (!catalog) return;
    const auto perms = catalog->get<Dict>("Perms");
    if (!perms) return;
    std::vector<Name> keys = colour_walk::keys_of(*perms);
    // Sorting by name makes the order of the findings independent of the order in which the keys
    // were collected.
    std::ranges::sort(keys, [](const Name& a, const Name& b) { return a.view() < b.view(); });
    const std::string_view tag = part == 4 ? "6.1.11" : "6.1.12";
    for (const Name& key : keys) {
        if (key.view() == "DocMDP" || key.view() == "UR3") continue;
        error(issues, tag,
              fmt::format("Catalog /Perms contains invalid key /{} (only /DocMDP and /UR3 allowed)",
                          colour_walk::text_of(key)));
    }
}

void check_signature_restrictions(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    if (const auto fields = acroform_fields(pdf)) {
        WalkBudget budget;
        check_sig_fields(*fields, issues, budget);
    }
}

void check_sig_fields(const Array& fields, Issues& issues, WalkBudget& budget) {
    walk_signatures(fields, budget, [&](const Dict& signature) {
        // A signature without a /Filter name gets no handler finding, and an unlisted handler is a
        // warning, not an error.
        if (const auto filter = signature.get<Name>("Filter")) {
            const std::string_view handler = filter->view();
            if (handler != "Adobe.PPKLite" && handler != "Adobe.PPKMS" && handler != "Entrust.PPKEF") {
                warning(issues, HANDLER_TAG,
                        fmt::format("Signature handler '{}' may not be standard", colour_walk::text_of(*filter)));
            }
        }
        // Asks just for an array; its numbers are judged in `check_sig_byterange_fields`.
        if (!signature.get<Array>("ByteRange")) error(issues, HANDLER_TAG, "Signature value missing /ByteRange");
    });
}

void check_sig_byterange_coverage(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    if (const auto fields = acroform_fields(pdf)) {
        WalkBudget budget;
        check_sig_byterange_fields(*fields, raw::file_of(pdf), issues, budget);
    }
}

// Gathers every range before judging one, since the signature reaching furthest is held to another
// rule than the rest. In a file of 5000 bytes with ranges ending at 2000 and 5000, the second must
// equal the file size, and the first must end at a revision, as it does with an "%%EOF" at 1995.
// Signatures without four usable numbers are left out.
void check_sig_byterange_fields(const Array& fields, std::string_view file, Issues& issues, WalkBudget& budget) {
    std::vector<std::array<std::int64_t, 4>> ranges;
    walk_signatures(fields, budget, [&](const Dict& signature) {
        if (auto range = byte_range_of(signature)) ranges.push_back(*range);
    });
    if (ranges.empty()) return;
    const auto file_size = static_cast<std::int64_t>(file.size());
    // Starts at the lowest value so that even a negative end from a malformed range can become the
    // furthest one.
    std::int64_t last_end = std::numeric_limits<std::int64_t>::min();
    for (const auto& range : ranges) last_end = std::max(last_end, range_end(range));
    // Filled when the first earlier signature turns up, because finding the markers means
    // searching the whole file; a document with one signature does without it.
    std::optional<std::vector<std::int64_t>> revisions;
    for (const auto& range : ranges) {
        if (range[0] != 0) {
            error(issues, BYTE_RANGE_TAG,
                  fmt::format("Signature ByteRange does not start at 0 (starts at {})", range[0]));
        }
        const std::int64_t end = range_end(range);
        // Ranges that share the furthest end all take this branch, and each is compared with the
        // file size.
        if (end == last_end) {
            if (end != file_size) {
                error(issues, BYTE_RANGE_TAG,
                      fmt::format("Signature ByteRange does not cover entire file: b2+l2={} but file_size={}", end,
                                  file_size));
            }
            continue;
        }
        // An earlier signature covers the file as it stood when it was made.
        if (!revisions) revisions = revision_ends(file);
        if (!std::ranges::binary_search(*revisions, end)) {
            error(issues, BYTE_RANGE_TAG,
                  fmt::format("Signature ByteRange does not end at the end of a revision: b2+l2={}", end));
        }
    }
}

void check_docmdp_signature_restriction(const pdf_syntax::pdf::Pdf& pdf, Issues& issues) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return;
    const auto perms = catalog->get<Dict>("Perms");
    // The presence of /DocMDP is what counts here, not its content; without it the digest keys are
    // not looked at.
    if (!perms || !perms->get<Object>("DocMDP")) return;
    if (const auto fields = acroform_fields(pdf)) {
        WalkBudget budget;
        check_sig_ref_digest_keys(*fields, issues, budget);
    }
}

void check_sig_ref_digest_keys(const Array& fields, Issues& issues, WalkBudget& budget) {
    walk_signatures(fields, budget, [&](const Dict& signature) {
        walk_dict_array(signature, "Reference", [&](const Dict& reference) {
            // Each key present gives its own finding, so one reference dictionary can add three.
            for (const std::string_view key : {"DigestLocation", "DigestMethod", "DigestValue"}) {
                if (reference.contains_key(key)) {
                    error(issues, DOCMDP_TAG,
                          fmt::format("Signature Reference dict contains /{} with DocMDP present", key));
                }
            }
        });
    });
}

}  // namespace pdf_compliance::check
