/*
 * Checks the files embedded in a PDF: how their streams and file specifications are written,
 * whether the document registers them, and whether they are PDF/A files themselves. Specifications
 * are reached in two ways, through the /Names/EmbeddedFiles tree and by a scan of the file's
 * objects for dictionaries typed as file specifications; the conformance check joins both. Most
 * checks apply to certain parts only and return at once for the others. Validating an embedded
 * file runs the validator again from within a check, and a per-thread flag keeps that to one
 * level.
 */
#include "pdf_compliance/check/embedded_files.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "check/catalog.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/xmp_text.hpp"
#include "pdf_compliance/pdfa/validate.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;

constexpr std::string_view STREAM_TYPE = "EmbeddedFile stream missing /Type /EmbeddedFile";

// The tag of the part 3 and part 4 rules.
std::string_view part3_4_tag(std::uint8_t part) { return part == 4 ? "6.9" : "6.8"; }

std::optional<Dict> names_of(const pdf_syntax::pdf::Pdf& pdf) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return std::nullopt;
    return catalog->get<Dict>("Names");
}

std::optional<Dict> embedded_files_root(const pdf_syntax::pdf::Pdf& pdf) {
    const auto names = names_of(pdf);
    if (!names) return std::nullopt;
    return names->get<Dict>("EmbeddedFiles");
}

// The dictionary values of a node's /Names pairs, in order; the reading
// ends at the first element that does not resolve, and a last key without
// its value is left out.
std::vector<Dict> name_tree_values(const Dict& node) {
    std::vector<Dict> values;
    const auto names = node.get<Array>("Names");
    if (!names) return values;
    auto it = names->iter<Object>();
    // The array alternates keys and values. The flag flips for a value that is no dictionary too,
    // so later pairs stay aligned: [(a) 7 (b) D] gives just D.
    bool key = true;
    while (auto element = it.next()) {
        if (!key) {
            if (const Dict* dict = element->as_dict()) values.push_back(*dict);
        }
        key = !key;
    }
    return values;
}

// Every node of the tree, depth first in /Kids order, each once, within
// the budget.
template <class Visit>
void walk_name_tree(const Dict& root, WalkBudget& budget, Visit&& visit) {
    struct Level {
        std::vector<Dict> nodes;
        std::size_t next = 0;
    };
    // An explicit stack takes the place of recursion, so a deep tree cannot exhaust the call
    // stack. For a root with kids A and B, where A has the kid C, the order is root, A, C, B: C's
    // level is pushed above the one that still holds B.
    std::vector<Level> stack;
    stack.push_back(Level{{root}, 0});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.nodes.size()) {
            stack.pop_back();
            continue;
        }
        // Copied out of its level, as is the step to the next node, because pushing the kids below
        // may move the levels in memory and leave `level` dangling.
        const Dict node = level.nodes[level.next++];
        // A refusal has two meanings: a spent budget ends the whole walk, otherwise just this node
        // is passed over.
        if (!budget.enter(node)) {
            if (budget.spent()) return;
            continue;
        }
        visit(node);
        Level kids;
        if (const auto array = node.get<Array>("Kids")) {
            auto kid = array->flex_iter();
            while (auto dict = kid.next<Dict>()) kids.nodes.push_back(std::move(*dict));
        }
        if (!kids.nodes.empty()) stack.push_back(std::move(kids));
    }
}

// None when /EF is no dictionary or its /F is no stream. A specification can therefore have an /EF
// key and still give no stream here, which callers handle apart.
std::optional<Stream> embedded_stream(const Dict& filespec) {
    const auto ef = filespec.get<Dict>("EF");
    if (!ef) return std::nullopt;
    return ef->get<Stream>("F");
}

// Compares without regard to ASCII case, so /Filespec and /FileSpec both count. The length test
// comes first because the loop indexes the name by the position in the constant.
bool is_filespec_type(const Dict& dict) {
    const auto type = dict.get<Name>("Type");
    if (!type || type->size() != 8) return false;
    constexpr std::string_view FILESPEC = "filespec";
    for (std::size_t i = 0; i < FILESPEC.size(); ++i) {
        char c = type->view()[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != FILESPEC[i]) return false;
    }
    return true;
}

// Calls `visit` with every indirect file specification dictionary in the
// table's order, from the cache when it holds every object; a visitor that
// returns false ends the scan.
template <class Visit>
void scan_filespecs(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache, Visit&& visit) {
    // Returns true to go on, also for objects that are no file specification; only the visitor can
    // end the scan.
    auto offer = [&](const Object& object) {
        const Dict* dict = object.as_dict();
        if (dict == nullptr || !is_filespec_type(*dict)) return true;
        return visit(*dict);
    };
    if (!cache.empty() && cache.complete()) {
        for (const Object& object : cache) {
            if (!offer(object)) return;
        }
        return;
    }
    auto walk = pdf.xref().objects();
    while (auto object = walk.next()) {
        if (!offer(*object)) return;
    }
}

// The value of /F, /UF or /AFRelationship counts as missing when absent,
// null or a reference that does not resolve.
bool missing(const Dict& dict, std::string_view key) {
    if (!dict.contains_key(key)) return true;
    const auto value = dict.get<Object>(key);
    return !value || value->is_null();
}

// The file specification's /UF, else /F, as text.
std::string filespec_name(const Dict& filespec) {
    for (const std::string_view key : {"UF", "F"}) {
        if (const auto text = filespec.get<pdf_syntax::object::String>(key)) {
            // A /UF that is absent or does not decode falls through to /F, and "?" stands in the
            // message when neither gives text.
            if (auto decoded = decode_pdf_info_string(text->as_bytes())) return *decoded;
        }
    }
    return "?";
}

// Set while an embedded file is validated, on the run's thread: files that
// one embeds in turn are judged by their claim only.
thread_local bool judging_embedded_file = false;

// Whether the embedded file is a PDF/A file of a permitted part that this
// validator finds compliant at the level it claims.
bool embedded_file_conforms(const Stream& stream, bool allow_part4) {
    const auto data = stream.decoded();
    if (!data) return false;
    constexpr std::string_view HEADER = "%PDF-";
    // The size is tested before the view is built, which would otherwise read past the end of
    // short data. The header has to stand at the very first byte.
    if (data->size() < HEADER.size() ||
        std::string_view(reinterpret_cast<const char*>(data->data()), HEADER.size()) != HEADER) {
        return false;
    }
    const auto embedded = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::from_vector(std::move(*data)));
    if (!embedded) return false;
    const auto claimed = detect_pdfa_level(*embedded);
    if (!claimed) return false;
    const std::uint8_t part = claimed->part();
    // Parts 1 and 2 are permitted in each case, part 4 only when the caller allows it, and part 3
    // is refused.
    if (part != 1 && part != 2 && !(allow_part4 && part == 4)) return false;
    // If A embeds B and B embeds C, B is validated in full; C is met while the flag is set, so its
    // claim of a permitted part is enough.
    if (judging_embedded_file) return true;
    judging_embedded_file = true;
    const bool compliant = pdfa::validate(*embedded, *claimed).compliant;
    // Cleared again so that the next file embedded in the outer document gets its full validation.
    judging_embedded_file = false;
    return compliant;
}

}  // namespace

// Asks the catalog first and scans the cached objects only when it gives no answer. One sign is
// enough: an /EmbeddedFiles entry, an /AF array, or an /EF key in a dictionary or a stream's
// dictionary.
bool has_embedded_files_cached(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return false;
    if (const auto names = catalog->get<Dict>("Names"); names && names->get<Object>("EmbeddedFiles")) return true;
    if (catalog->get<Array>("AF")) return true;
    for (const Object& object : cache) {
        if (const Dict* dict = object.as_dict(); dict && dict->contains_key("EF")) return true;
        if (const Stream* stream = object.as_stream(); stream && stream->dict().contains_key("EF")) return true;
    }
    return false;
}

void check_embedded_file_streams(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues) {
    const auto root = embedded_files_root(pdf);
    if (!root) return;
    WalkBudget budget;
    walk_name_tree_filespec(*root, part == 4 ? "6.9" : "6.1.7.1", issues, budget);
}

// The caller owns the budget, which also carries the nodes already entered. A missing /Type and a
// wrong one give the same issue, and a specification without a stream is passed over.
void walk_name_tree_filespec(const Dict& node, std::string_view tag, Issues& issues, WalkBudget& budget) {
    walk_name_tree(node, budget, [&](const Dict& each) {
        for (const Dict& filespec : name_tree_values(each)) {
            const auto stream = embedded_stream(filespec);
            if (!stream) continue;
            const auto type = stream->dict().get<Name>("Type");
            if (!type || type->view() != "EmbeddedFile") error(issues, tag, STREAM_TYPE);
        }
    });
}

void check_filespec_without_ef(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache, std::uint8_t part,
                               Issues& issues) {
    if (part != 2) return;
    // Part 2 numbers embedded files 6.8; its 6.9 is optional content.
    scan_filespecs(pdf, cache, [&](const Dict& filespec) {
        if (!filespec.contains_key("EF")) {
            error(issues, "6.8", "File specification has no /EF key (external file reference not allowed in PDF/A)");
        }
        return true;
    });
}

void check_embedded_file_spec_keys(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues) {
    if (part < 3) return;
    const auto root = embedded_files_root(pdf);
    if (!root) return;
    const std::string_view tag = part3_4_tag(part);
    for (const Dict& filespec : name_tree_values(*root)) {
        // Without /EF the specification embeds nothing here, so the key rules do not apply to it.
        if (!filespec.contains_key("EF")) continue;
        if (missing(filespec, "F")) error(issues, tag, "File specification missing /F key");
        if (missing(filespec, "UF")) error(issues, tag, "File specification missing /UF key");
        if (missing(filespec, "AFRelationship")) error(issues, tag, "File specification missing /AFRelationship key");
        const auto stream = embedded_stream(filespec);
        if (!stream) continue;
        // Three cases in turn: no subtype, one that is not valid UTF-8, whose bytes are kept out
        // of the message, and one without a slash. So text/plain passes and plain is reported.
        const auto subtype = stream->dict().get<Name>("Subtype");
        if (!subtype) {
            error(issues, tag, "Embedded file stream missing /Subtype (MIME type)");
        } else if (!folivane_support::text::is_valid_utf8(subtype->view())) {
            error(issues, tag, "Embedded file stream has invalid MIME type '' (missing subtype)");
        } else if (subtype->view().find('/') == std::string_view::npos) {
            error(issues, tag,
                  fmt::format("Embedded file stream has invalid MIME type '{}' (missing subtype)", subtype->view()));
        }
    }
}

// Gives at most one issue. Whether the catalog has an /AF array is the same for each
// specification, so the first one with /EF settles it.
void check_embedded_file_af_association(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues) {
    if (part < 3) return;
    const auto catalog = catalog_of(pdf);
    if (!catalog) return;
    const auto root = embedded_files_root(pdf);
    if (!root) return;
    for (const Dict& filespec : name_tree_values(*root)) {
        if (!filespec.contains_key("EF")) continue;
        if (!catalog->get<Array>("AF")) {
            error(issues, part3_4_tag(part),
                  "Embedded file specification not associated with document (no /AF array in catalog)");
        }
        return;
    }
}

void check_embedded_files_in_names_tree(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache, std::uint8_t part,
                                        Issues& issues) {
    if (part < 3) return;
    bool found = false;
    scan_filespecs(pdf, cache, [&](const Dict& filespec) {
        // Plain assignment is enough, since the scan ends at the first specification with /EF and
        // so `found` cannot be overwritten by a later one.
        found = filespec.contains_key("EF");
        return !found;
    });
    if (!found) return;
    const auto names = names_of(pdf);
    if (names && names->get<Object>("EmbeddedFiles")) return;
    error(issues, part3_4_tag(part), "Document has embedded file streams not registered in /Names/EmbeddedFiles");
}

// The level picks one of three courses: A4f only asks for an entry in the tree, part 2 and A4 have
// their embedded files judged, and other levels have nothing to check.
void check_embedded_file_conformance(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, const ObjectCache& cache,
                                     Issues& issues) {
    const auto root = embedded_files_root(pdf);
    if (level == PdfALevel::A4f) {
        bool any = false;
        if (root) {
            WalkBudget budget;
            walk_name_tree(*root, budget, [&](const Dict& node) { any = any || !name_tree_values(node).empty(); });
        }
        if (!any) error(issues, "6.9", "PDF/A-4f requires at least one embedded file");
        return;
    }
    const bool part2 = level.part() == 2;
    if (!part2 && level != PdfALevel::A4) return;
    const std::string_view tag = part2 ? "6.8" : "6.9";
    const std::string_view allowed = part2 ? "PDF/A-1 or PDF/A-2" : "PDF/A-1, PDF/A-2 or PDF/A-4";
    // One finding per embedded stream, however many specifications name it.
    std::unordered_set<const std::uint8_t*> judged;
    // Holds the judged streams until the end of the call, because `judged` tells streams apart by
    // the address of their dictionary bytes; were such memory released and reused, a new stream
    // could pass for one already judged.
    std::vector<Stream> kept;
    auto judge = [&](const Dict& filespec) {
        const auto stream = embedded_stream(filespec);
        // Marked as judged before the verdict, so a failing stream is named after the first
        // specification that leads to it.
        if (!stream || !judged.insert(stream->dict().data().bytes().data()).second) return;
        kept.push_back(*stream);
        if (!embedded_file_conforms(*stream, !part2)) {
            error(issues, tag,
                  fmt::format("Embedded file {} is not a compliant {} file", filespec_name(filespec), allowed));
        }
    };
    if (root) {
        // A fresh budget, since one that has already entered these nodes would refuse them.
        WalkBudget budget;
        walk_name_tree(*root, budget, [&](const Dict& node) {
            for (const Dict& filespec : name_tree_values(node)) judge(filespec);
        });
    }
    // The tree can hold specifications written in place, which a scan of indirect objects does not
    // offer, and the scan finds those the tree does not list. Streams met in both are judged once.
    scan_filespecs(pdf, cache, [&](const Dict& filespec) {
        judge(filespec);
        return true;
    });
}

}  // namespace pdf_compliance::check
