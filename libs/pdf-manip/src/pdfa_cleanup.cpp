#include "pdf_manip/pdfa_cleanup.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "folivane_support/byte_class.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdfa_fixups/scan.hpp"

namespace pdf_manip::pdfa_cleanup {

using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

namespace {

bool name_is(const Object* value, std::string_view name) {
    const std::string* n = value ? value->if_name() : nullptr;
    return n && *n == name;
}

// The kinds unlinked at every level; FileAttachment is added at PDF/A-1.
constexpr std::array<std::string_view, 4> FORBIDDEN = {"3D", "Movie", "Sound", "Screen"};

bool forbidden_annotation(const Dictionary& dict, bool attachments_forbidden) {
    if (!name_is(dict.find("Type"), "Annot")) return false;
    const Object* subtype = dict.find("Subtype");
    if (!subtype) return true;
    const std::string* name = subtype->if_name();
    if (!name) return false;
    if (attachments_forbidden && *name == "FileAttachment") return true;
    return std::find(FORBIDDEN.begin(), FORBIDDEN.end(), *name) != FORBIDDEN.end();
}

std::size_t unlink(Array& annots, const std::set<ObjectId>& forbidden) {
    const auto before = annots.size();
    std::erase_if(annots, [&](const Object& item) {
        const ObjectId* ref = item.if_reference();
        return ref && forbidden.contains(*ref);
    });
    return before - annots.size();
}

}  // namespace

std::size_t remove_forbidden_annotations(Document& document, pdfa::PdfATarget level) {
    const bool attachments_forbidden = pdfa::part(level) == 1;
    std::set<ObjectId> forbidden;
    for (const auto& [id, object] : document.objects)
        if (const Dictionary* dict = object.if_dict(); dict && forbidden_annotation(*dict, attachments_forbidden))
            forbidden.insert(id);
    if (forbidden.empty()) return 0;

    std::vector<ObjectId> pages;
    for (auto it = document.page_iter(); auto id = it.next();) pages.push_back(*id);
    std::size_t removed = 0;
    for (const ObjectId page : pages) {
        auto found = document.objects.find(page);
        if (found == document.objects.end()) continue;
        Dictionary* dict = found->second.if_dict();
        Object* annots = dict ? dict->find_mut("Annots") : nullptr;
        if (!annots) continue;
        if (Array* array = annots->if_array()) {
            removed += unlink(*array, forbidden);
            continue;
        }
        // An /Annots array stored as an object of its own is the page's
        // array all the same: leaving it would leave the annotations.
        if (const ObjectId* ref = annots->if_reference()) {
            auto target = document.objects.find(*ref);
            if (target == document.objects.end()) continue;
            if (Array* array = target->second.if_array()) removed += unlink(*array, forbidden);
        }
    }
    return removed;
}

std::set<ObjectId> resource_dictionary_ids(const Document& document) {
    std::set<ObjectId> ids;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* dict = object.if_dict();
        if (const Stream* stream = object.if_stream()) dict = &stream->dict;
        const Object* resources = dict ? dict->find("Resources") : nullptr;
        if (!resources) continue;
        if (const ObjectId* ref = resources->if_reference()) {
            ids.insert(*ref);
            auto target = document.objects.find(*ref);
            resources = target == document.objects.end() ? nullptr : &target->second;
        }
        if (const Dictionary* res = resources ? resources->if_dict() : nullptr)
            for (const auto& entry : *res)
                if (const ObjectId* ref = entry.value.if_reference()) ids.insert(*ref);
    }
    return ids;
}

bool is_structure_element(const Dictionary& dictionary) {
    if (name_is(dictionary.find("Type"), "StructElem")) return true;
    return dictionary.has("S") && dictionary.has("P") && !dictionary.has("Subtype");
}

namespace {

namespace bc = folivane_support::byte_class;

// NUL is an ordinary byte for these scanners, as in the content lexers of
// the PDF/A rules.
bool is_ws(std::uint8_t c) { return bc::is_white_space_without_nul(c); }
bool is_regular(std::uint8_t c) { return !is_ws(c) && !bc::is_delimiter(c); }

// The index after a literal string that opens at `i`, or none when it
// never closes.
std::optional<std::size_t> skip_literal(std::span<const std::uint8_t> b, std::size_t i) {
    std::size_t depth = 0;
    for (; i < b.size(); ++i) {
        if (b[i] == '\\') {
            ++i;
        } else if (b[i] == '(') {
            ++depth;
        } else if (b[i] == ')') {
            if (--depth == 0) return i + 1;
        }
    }
    return std::nullopt;
}

// Marked-content nesting across the streams of one sequence.
class MarkedContentScanner {
public:
    // Scans one stream; the offsets of EMC operators that close nothing go
    // to `drops`.
    void scan(const Bytes& b, std::vector<std::size_t>& drops) {
        std::size_t i = 0;
        while (i < b.size()) {
            const std::uint8_t c = b[i];
            if (is_ws(c)) {
                ++i;
            } else if (c == '(') {
                const auto end = skip_literal(b, i);
                unterminated_ |= !end;
                i = end.value_or(b.size());
            } else if (c == '<') {
                if (i + 1 < b.size() && b[i + 1] == '<') {
                    i += 2;
                } else {
                    while (i < b.size() && b[i] != '>') ++i;
                    if (i == b.size()) unterminated_ = true;
                    i = std::min(b.size(), i + 1);
                }
            } else if (c == '%') {
                while (i < b.size() && b[i] != '\n' && b[i] != '\r') ++i;
            } else if (c == '/') {
                ++i;
                while (i < b.size() && is_regular(b[i])) ++i;
            } else if (!is_regular(c)) {
                ++i;
            } else {
                const std::size_t start = i;
                while (i < b.size() && is_regular(b[i])) ++i;
                const std::string_view token(reinterpret_cast<const char*>(b.data() + start), i - start);
                if (token == "BMC" || token == "BDC") {
                    ++depth_;
                } else if (token == "EMC") {
                    if (depth_ > 0) {
                        --depth_;
                    } else {
                        drops.push_back(start);
                    }
                } else if (token == "ID") {
                    i = skip_image_data(b, start);
                    if (i == b.size() && !ends_with_ei(b)) unterminated_ = true;
                }
            }
        }
    }
    std::size_t open() const { return depth_; }
    // Whether a string or an inline image still ran at the end of the last
    // stream scanned: an EMC appended there would be part of it.
    bool unterminated() const { return unterminated_; }
    void next_stream() { unterminated_ = false; }

private:
    static bool ends_with_ei(std::span<const std::uint8_t> b) {
        return b.size() >= 2 && b[b.size() - 2] == 'E' && b[b.size() - 1] == 'I';
    }

    // From the ID keyword at `id_at` to just after the image's EI: the data
    // runs for the length its dictionary gives when that can be known (binary
    // data may hold " EI " itself), else up to an EI with white space before
    // it, as the fix-up steps read inline images.
    static std::size_t skip_image_data(const Bytes& b, std::size_t id_at) {
        std::size_t end = pdfa_fixups::scan::image_data_end(b, id_at);
        while (end < b.size() && pdfa_fixups::scan::is_white(b[end])) ++end;
        return pdfa_fixups::scan::starts_with(b, end, "EI") ? end + 2 : b.size();
    }

    std::size_t depth_ = 0;
    bool unterminated_ = false;
};

Bytes without(std::span<const std::uint8_t> b, const std::vector<std::size_t>& drops) {
    Bytes out;
    out.reserve(b.size());
    std::size_t from = 0;
    for (const std::size_t at : drops) {
        out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(from),
                   b.begin() + static_cast<std::ptrdiff_t>(at));
        from = at + 3;
    }
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(from), b.end());
    return out;
}

void append_emcs(Bytes& bytes, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        // A line feed first: the stream may end inside a comment.
        bytes.push_back('\n');
        bytes.insert(bytes.end(), {'E', 'M', 'C'});
    }
}

void store(Stream& stream, Bytes bytes) {
    stream.set_plain_content(std::move(bytes));
    (void)stream.compress_with_level(1);  // kept plain when compression fails
}

constexpr int MAX_FORM_DEPTH = 64;
constexpr int MAX_PARENT_HOPS = 64;

const Object* resolve(const Document& document, const Object* value) {
    if (!value) return nullptr;
    auto target = document.dereference(*value);
    return target ? target->second : nullptr;
}

// The page's /Resources, inherited from the nodes above it when absent.
const Dictionary* page_resources(const Document& document, const Dictionary& page) {
    const Dictionary* node = &page;
    for (int hop = 0; node && hop < MAX_PARENT_HOPS; ++hop) {
        if (const Object* res = resolve(document, node->find("Resources"))) return res->if_dict();
        const Object* parent = resolve(document, node->find("Parent"));
        node = parent ? parent->if_dict() : nullptr;
    }
    return nullptr;
}

// The form XObjects a resource dictionary names, by id.
std::vector<ObjectId> forms_of(const Document& document, const Dictionary* resources) {
    std::vector<ObjectId> ids;
    const Object* xobjects = resources ? resolve(document, resources->find("XObject")) : nullptr;
    const Dictionary* dict = xobjects ? xobjects->if_dict() : nullptr;
    if (!dict) return ids;
    for (const auto& entry : *dict) {
        const ObjectId* ref = entry.value.if_reference();
        if (!ref) continue;
        auto target = document.objects.find(*ref);
        if (target == document.objects.end()) continue;
        const Stream* stream = target->second.if_stream();
        if (stream && name_is(stream->dict.find("Subtype"), "Form")) ids.push_back(*ref);
    }
    return ids;
}

class EmcBalancer {
public:
    explicit EmcBalancer(Document& document) : document_(document) {}

    void page(ObjectId page) {
        const auto ids = content_editor::get_content_stream_ids(document_, page);
        std::vector<Bytes> contents;
        std::vector<ObjectId> streams;
        for (const ObjectId id : ids) {
            auto found = document_.objects.find(id);
            if (found == document_.objects.end()) continue;
            const Stream* stream = found->second.if_stream();
            if (!stream) continue;
            auto read = pdfa_rules::decode_for_step(document_, *stream);
            // Balancing the rest of the page around an unreadable stream
            // would break the sequences that stream opens or closes, and
            // writing back a partly read one would lose the rest for good.
            if (!read.complete) return;
            contents.push_back(std::move(read.bytes));
            streams.push_back(id);
        }
        MarkedContentScanner scanner;
        std::vector<std::vector<std::size_t>> drops(contents.size());
        for (std::size_t i = 0; i < contents.size(); ++i) {
            scanner.next_stream();
            scanner.scan(contents[i], drops[i]);
        }
        for (std::size_t i = 0; i < contents.size(); ++i) {
            const bool last = i + 1 == contents.size();
            const std::size_t closes = last && !scanner.unterminated() ? scanner.open() : 0;
            if (drops[i].empty() && closes == 0) continue;
            Bytes bytes = without(contents[i], drops[i]);
            append_emcs(bytes, closes);
            counts.dropped += drops[i].size();
            counts.appended += closes;
            if (Stream* stream = document_.objects.find(streams[i])->second.if_stream())
                store(*stream, std::move(bytes));
        }
        if (auto dict = document_.get_dictionary(page))
            forms(forms_of(document_, page_resources(document_, **dict)), 1);
    }

    EmcCounts counts;

private:
    void forms(const std::vector<ObjectId>& ids, int depth) {
        if (depth > MAX_FORM_DEPTH) return;
        for (const ObjectId id : ids) {
            if (!visited_.insert(id).second) continue;
            auto found = document_.objects.find(id);
            if (found == document_.objects.end()) continue;
            Stream* stream = found->second.if_stream();
            if (!stream) continue;
            auto read = pdfa_rules::decode_for_step(document_, *stream);
            if (read.complete) {
                MarkedContentScanner scanner;
                std::vector<std::size_t> drops;
                scanner.scan(read.bytes, drops);
                const std::size_t closes = scanner.unterminated() ? 0 : scanner.open();
                if (!drops.empty() || closes != 0) {
                    Bytes bytes = without(read.bytes, drops);
                    append_emcs(bytes, closes);
                    counts.dropped += drops.size();
                    counts.appended += closes;
                    store(*stream, std::move(bytes));
                }
            }
            // Looked up again: nothing above changes the object map, but the
            // form's resources are read after its stream was rewritten.
            const Object* res = resolve(document_, stream->dict.find("Resources"));
            forms(forms_of(document_, res ? res->if_dict() : nullptr), depth + 1);
        }
    }

    Document& document_;
    std::set<ObjectId> visited_;
};

}  // namespace

EmcCounts fix_unbalanced_emc(Document& document) {
    std::vector<ObjectId> pages;
    for (auto it = document.page_iter(); auto id = it.next();) pages.push_back(*id);
    EmcBalancer balancer(document);
    for (const ObjectId page : pages) balancer.page(page);
    return balancer.counts;
}

}  // namespace pdf_manip::pdfa_cleanup
