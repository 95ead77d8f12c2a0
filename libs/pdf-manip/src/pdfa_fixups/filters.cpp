// Stream filters PDF/A allows: abbreviations spelled out, and what no part of
// PDF/A allows (Crypt, LZW, private names) decoded and stored as Flate.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "folivane_objkit/filters.hpp"
#include "pdf_manip/pdfa_fixups/streams.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "stream_steps.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
namespace steps = stream_steps;

namespace {

// LZWDecode is a standard filter, but every part of PDF/A forbids it, so it
// is re-encoded rather than kept.
constexpr std::array<std::string_view, 8> ACCEPTED = {"FlateDecode",     "ASCIIHexDecode", "ASCII85Decode",
                                                      "RunLengthDecode", "CCITTFaxDecode", "DCTDecode",
                                                      "JPXDecode",       "JBIG2Decode"};

// One inline-image short form with its full filter name. LZW has no entry in the table below, so
// the scan counts it as unlisted and sends it to re-encoding instead of renaming it.
struct Abbreviation {
    std::string_view short_name;
    std::string_view full_name;
};
constexpr std::array<Abbreviation, 6> ABBREVIATIONS = {{{"Fl", "FlateDecode"},
                                                        {"RL", "RunLengthDecode"},
                                                        {"DCT", "DCTDecode"},
                                                        {"CCF", "CCITTFaxDecode"},
                                                        {"A85", "ASCII85Decode"},
                                                        {"AHx", "ASCIIHexDecode"}}};

// Exact, case-sensitive lookup. A full name such as "FlateDecode" gives nullopt, so callers also
// use the result as the test for whether a name is an abbreviation.
std::optional<std::string_view> expansion(std::string_view name) {
    for (const Abbreviation& a : ABBREVIATIONS)
        if (a.short_name == name) return a.full_name;
    return std::nullopt;
}

bool accepted(std::string_view name) { return std::find(ACCEPTED.begin(), ACCEPTED.end(), name) != ACCEPTED.end(); }

// Filters whose output is a picture, not the same bytes in another form:
// their data stays as it is, and re-encoding works on what lies before them.
bool is_image_filter(std::string_view name) {
    // Both spellings are listed because reencode_stream asks before it expands any name.
    return name == "DCTDecode" || name == "DCT" || name == "JPXDecode" || name == "CCITTFaxDecode" || name == "CCF" ||
           name == "JBIG2Decode";
}

// The parameters of filter `index`, as stored (null when there are none).
Object params_at(const Dictionary& dict, std::size_t index) {
    const Object* parms = dict.find("DecodeParms");
    if (parms == nullptr) return Object();
    // An array shorter than the filter list gives null for the filters past its end. A single
    // dictionary belongs to filter 0 alone: with /Filter [/A85 /DCT] and one dictionary, index 0
    // gets it and index 1 gets null.
    if (const Array* a = parms->if_array()) return index < a->size() ? (*a)[index] : Object();
    return index == 0 ? *parms : Object();
}

// A Crypt filter that names no crypt filter, or the Identity one, passes its
// data through: the conversion has removed the encryption already.
bool identity_crypt(const Document& document, const Object& params) {
    const Object* p = &params;
    if (const ObjectId* ref = p->if_reference()) {
        auto found = document.objects.find(*ref);
        // With the target missing the answer is no, so the Crypt step stays in the chain and has
        // to be decoded like any other filter.
        if (found == document.objects.end()) return false;
        p = &found->second;
    }
    if (p->is_null()) return true;
    const Dictionary* d = p->if_dict();
    if (d == nullptr) return false;
    const Object* name = d->find("Name");
    return name == nullptr || (name->if_name() && *name->if_name() == "Identity");
}

// Renames in place and keeps the order and number of filters, so /DecodeParms still lines up and
// the data needs no change. The id must exist, since at() throws otherwise.
void expand(Document& document, ObjectId id) {
    Object& object = document.objects.at(id);
    Stream* stream = object.if_stream();
    Object* filter = stream ? stream->dict.find_mut("Filter") : nullptr;
    if (filter == nullptr) return;
    if (const std::string* name = filter->if_name()) {
        if (auto full = expansion(*name)) *filter = Object(*full);
        return;
    }
    if (Array* items = filter->if_array())
        for (Object& item : *items)
            if (const std::string* name = item.if_name())
                if (auto full = expansion(*name)) item = Object(*full);
}

}  // namespace

// Splits the filter chain at the first image filter, decodes what lies before it and stores that
// as Flate. For example, [/A85 /LZWDecode /DCT] becomes [/FlateDecode /DCTDecode], with the JPEG
// data itself unchanged. Each false return comes before the first write, so a stream that fails
// keeps its dictionary and data.
bool reencode_stream(Document& document, ObjectId id) {
    auto found = document.objects.find(id);
    if (found == document.objects.end() || !found->second.if_stream()) return false;
    const Stream& stream = *found->second.if_stream();
    const Object* filter = stream.dict.find("Filter");
    if (filter == nullptr) return false;
    std::vector<std::pair<std::string, Object>> chain;  // name and parameters
    if (const std::string* name = filter->if_name()) {
        chain.emplace_back(*name, params_at(stream.dict, 0));
    } else if (const Array* items = filter->if_array()) {
        for (std::size_t i = 0; i < items->size(); ++i) {
            const std::string* name = (*items)[i].if_name();
            // One element that is not a name ends the attempt, because the chain could not be
            // rebuilt without it.
            if (name == nullptr) return false;
            chain.emplace_back(*name, params_at(stream.dict, i));
        }
    } else {
        return false;
    }
    // Names and parameters were paired by index above, so dropping a Crypt step takes its own
    // parameters along and does not shift those of the later filters.
    std::erase_if(chain,
                  [&](const auto& step) { return step.first == "Crypt" && identity_crypt(document, step.second); });
    // The filters from the first image filter on stay; they must be ones
    // PDF/A takes, spelled out.
    const auto image =
        std::find_if(chain.begin(), chain.end(), [](const auto& step) { return is_image_filter(step.first); });
    // Copied out before the erase, which invalidates the iterator. Without an image filter, image
    // equals end() and kept is empty.
    std::vector<std::pair<std::string, Object>> kept(image, chain.end());
    chain.erase(image, chain.end());
    for (auto& [name, params] : kept) {
        if (auto full = expansion(name)) name = std::string(*full);
        // This also covers filters listed after the image filter: [/DCTDecode /LZWDecode] is
        // refused, since the LZW step could be neither kept nor decoded separately.
        if (!accepted(name)) return false;
    }
    // The part before them decoded in full; a part of the data, or bytes
    // still encoded, would become the stream's data for good.
    Dictionary prefix = stream.dict;
    // The probe must carry the leading filters only. When the chain is empty, as after dropping an
    // Identity Crypt, it carries no filter at all and the stored bytes are what gets compressed.
    prefix.remove("Filter");
    prefix.remove("DecodeParms");
    if (!chain.empty()) {
        Array names;
        Array parms;
        bool any_parms = false;
        for (const auto& [name, params] : chain) {
            names.push_back(Object(name));
            // Null parameters are pushed too, as placeholders that keep each entry at its filter's
            // index.
            parms.push_back(params);
            any_parms = any_parms || !params.is_null();
        }
        prefix.set("Filter", Object(std::move(names)));
        if (any_parms) prefix.set("DecodeParms", Object(std::move(parms)));
    }
    const Stream probe(std::move(prefix), stream.content);
    const pdfa_rules::StepBytes data = pdfa_rules::decode_for_step(document, probe);
    if (!data.decoded || !data.complete) return false;
    auto compressed = folivane_objkit::filters::deflate(data.bytes, 6);
    if (!compressed) return false;

    Stream& target = *document.objects.at(id).if_stream();
    // The old parameters describe the old chain. Those still needed were copied into kept, so
    // removing the entry loses nothing.
    target.dict.remove("DecodeParms");
    if (kept.empty()) {
        target.dict.set("Filter", Object("FlateDecode"));
    } else {
        Array names{Object("FlateDecode")};
        // The leading null stands for the new Flate step. A kept CCITTFaxDecode with a dictionary
        // thus gets [null, dictionary]; without the null, its parameters would apply to Flate.
        Array parms{Object()};
        bool any_parms = false;
        for (auto& [name, params] : kept) {
            names.push_back(Object(name));
            // Tested before the move below, after which params no longer has a dependable value.
            any_parms = any_parms || !params.is_null();
            parms.push_back(std::move(params));
        }
        target.dict.set("Filter", Object(std::move(names)));
        if (any_parms) target.dict.set("DecodeParms", Object(std::move(parms)));
    }
    target.set_content(std::move(*compressed));
    return true;
}

// Classes each stream by its filter names, then either re-encodes it, renames its filters or
// leaves it alone. The result counts changed streams, not filters; a stream that could not be
// decoded adds a warning and is not counted.
std::uint64_t fix_crypt_filters(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t count = 0;
    for (const ObjectId id : steps::object_ids(document)) {
        auto found = document.objects.find(id);
        if (found == document.objects.end()) continue;
        const Stream* stream = found->second.if_stream();
        const Object* filter = stream ? stream->dict.find("Filter") : nullptr;
        if (filter == nullptr) continue;
        bool unlisted = false;
        bool abbreviated = false;
        if (const std::string* name = filter->if_name()) {
            abbreviated = expansion(*name).has_value();
            unlisted = !abbreviated && !accepted(*name);
        } else if (const Array* items = filter->if_array()) {
            if (items->empty()) continue;
            for (const Object& item : *items) {
                const std::string* name = item.if_name();
                // Skipped for the classification only: if another element is unlisted,
                // reencode_stream refuses the whole array because of this one.
                if (name == nullptr) continue;
                if (expansion(*name)) {
                    abbreviated = true;
                } else if (!accepted(*name)) {
                    unlisted = true;
                }
            }
        } else {
            continue;
        }
        // Unlisted goes first when both flags are set: re-encoding replaces the leading filters
        // and spells out the kept ones, so no separate renaming is needed.
        if (unlisted) {
            if (reencode_stream(document, id)) {
                ++count;
            } else {
                // The stream stays exactly as it was, including any abbreviations in its chain.
                context.warn(fmt::format("stream {} {} R uses a filter that cannot be decoded and was kept", id.number,
                                         id.generation));
            }
        } else if (abbreviated) {
            expand(document, id);
            ++count;
        }
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
