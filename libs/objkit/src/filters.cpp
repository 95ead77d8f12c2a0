// The stream filter chain: filter names and parameters, limits, the in-place
// decode, and following references in /Filter and /DecodeParms.
#include <algorithm>

#include "filters/decoders.hpp"
#include "folivane_objkit/object.hpp"

namespace folivane_objkit::object {

namespace {

using detail::DecodeNotes;

// Filters whose "decoded" output is not the same picture in another form:
// DCT passes its bytes through, the others give raw samples. Dropping them
// from a stream would misdescribe its data.
bool is_image_filter(std::string_view name) {
    return name == "DCTDecode" || name == "DCT" || name == "JPXDecode" || name == "CCITTFaxDecode" || name == "CCF" ||
           name == "JBIG2Decode";
}

// The /Filter names in order. No /Filter (or null) is an empty list; any
// other form that is not a name or an array of names is an error, since the
// data cannot be read without knowing its filters.
std::expected<std::vector<std::string>, Error> filter_names(const Dictionary& dict) {
    const Object* f = dict.find("Filter");
    if (!f || f->is_null()) return std::vector<std::string>{};
    if (const std::string* name = f->if_name()) return std::vector<std::string>{*name};
    if (const Array* arr = f->if_array()) {
        std::vector<std::string> names;
        names.reserve(arr->size());
        for (const Object& item : *arr) {
            const std::string* n = item.if_name();
            if (!n) return std::unexpected(error::object_type("Name", item.type_name()));
            names.push_back(*n);
        }
        return names;
    }
    return std::unexpected(error::object_type("Name or Array", f->type_name()));
}

// The parameters of filter `index`: a dictionary for every filter, or the
// array element of that index when it is a dictionary. A reference cannot be
// followed here and fails instead of silently decoding without parameters.
std::expected<const Dictionary*, Error> params_for(const Dictionary& dict, std::size_t index) {
    const Object* parms = dict.find("DecodeParms");
    if (!parms) return nullptr;
    if (parms->is_reference()) return std::unexpected(error::object_type("Dictionary", "Reference"));
    if (const Dictionary* d = parms->if_dict()) return d;
    if (const Array* a = parms->if_array()) {
        if (index < a->size()) {
            const Object& item = (*a)[index];
            if (item.is_reference()) return std::unexpected(error::object_type("Dictionary", "Reference"));
            return item.if_dict();
        }
    }
    return nullptr;
}

std::expected<Bytes, Error> decode_one(std::string_view name, std::span<const std::uint8_t> input,
                                       const Dictionary* params, std::size_t limit, bool strict, DecodeNotes& notes,
                                       std::size_t expected, bool own_space) {
    // The abbreviated names of inline images turn up in streams too; the
    // read side decodes them, so they are read here as well.
    if (name == "FlateDecode" || name == "Fl") {
        auto out = detail::decode_flate(input, limit, strict, notes, expected);
        if (!out) return out;
        return detail::decode_predictor(std::move(*out), params, strict, notes);
    }
    if (name == "LZWDecode" || name == "LZW") return detail::decode_lzw(input, params, limit, strict, notes);
    if (name == "ASCIIHexDecode" || name == "AHx") return detail::decode_ascii_hex(input);
    if (name == "ASCII85Decode" || name == "A85") return detail::decode_ascii85(input, limit, strict, notes);
    if (name == "RunLengthDecode" || name == "RL") return detail::decode_run_length(input, limit);
    if (name == "CCITTFaxDecode" || name == "CCF") return detail::decode_ccitt_fax(input, params, limit);
    if (name == "JBIG2Decode") return detail::decode_jbig2(input, params, limit);
    if (name == "DCTDecode" || name == "DCT") return Bytes(input.begin(), input.end());
    if (name == "JPXDecode") return detail::decode_jpx(input, own_space);
    return std::unexpected(error::Unimplemented{"decompression algorithms"});
}

struct ChainResult {
    Bytes data;
    std::size_t decoded = 0;  // filters applied
    std::vector<std::string> names;
    DecodeNotes notes;
};

// Runs the chain; with `stop_at_image` it stops before the first image filter.
std::expected<ChainResult, Error> run_chain(const Dictionary& dict, std::span<const std::uint8_t> content,
                                            std::optional<std::size_t> limit_opt, bool strict, bool stop_at_image,
                                            std::size_t expected = 0) {
    const std::size_t limit = limit_opt.value_or(DEFAULT_DECODE_LIMIT);
    ChainResult r;
    auto names = filter_names(dict);
    if (!names) return std::unexpected(names.error());
    r.names = std::move(*names);
    bool have_output = false;
    // A /ColorSpace of the image overrides a JPEG 2000 file's own colour
    // specification, whose conversions (sYCC to RGB) then do not apply.
    const Object* space = dict.find("ColorSpace");
    const bool own_space = space != nullptr && !space->is_null();
    for (std::size_t i = 0; i < r.names.size(); ++i) {
        if (stop_at_image && is_image_filter(r.names[i])) break;
        auto params = params_for(dict, i);
        if (!params) return std::unexpected(params.error());
        const std::span<const std::uint8_t> input = have_output ? std::span<const std::uint8_t>(r.data) : content;
        // Only the last filter's output is the size the caller expects.
        const std::size_t hint = i + 1 == r.names.size() ? expected : 0;
        auto out = decode_one(r.names[i], input, *params, limit, strict, r.notes, hint, own_space);
        if (!out) return std::unexpected(out.error());
        if (out->size() > limit) return std::unexpected(detail::limit_exceeded(limit));
        r.data = std::move(*out);
        have_output = true;
        ++r.decoded;
    }
    if (!have_output) {
        if (content.size() > limit) return std::unexpected(detail::limit_exceeded(limit));
        r.data.assign(content.begin(), content.end());
    }
    return r;
}

}  // namespace

std::expected<Bytes, Error> Stream::decode_parts(const Dictionary& dict, std::span<const std::uint8_t> content,
                                                 std::optional<std::size_t> limit, bool strict, std::size_t expected) {
    auto r = run_chain(dict, content, limit, strict, false, expected);
    if (!r) return std::unexpected(r.error());
    return std::move(r->data);
}

std::expected<Bytes, Error> Stream::decode_filters_mode(std::optional<std::size_t> limit, bool strict,
                                                        std::size_t expected) const {
    return decode_parts(dict, content, limit, strict, expected);
}

std::expected<void, Error> Stream::decompress() { return decompress_with_limit(DEFAULT_DECODE_LIMIT); }

std::expected<void, Error> Stream::decompress_with_limit(std::size_t limit) {
    auto r = run_chain(dict, content, limit, false, true);
    if (!r) return std::unexpected(r.error());
    if (r->notes.lossy) return std::unexpected(error::InvalidStream{r->notes.reason});
    const std::size_t total = r->names.size();
    if (total > 0 && r->decoded == 0) return {};  // only image filters: nothing to take off
    if (r->decoded == total) {
        dict.remove("DecodeParms");
        dict.remove("Filter");
        set_content(std::move(r->data));
        return {};
    }
    // Keep the filters that were not applied, with their parameters.
    const std::size_t k = r->decoded;
    if (total - k == 1) {
        dict.set("Filter", Object::name(r->names[k]));
    } else {
        Array rest;
        for (std::size_t i = k; i < total; ++i) rest.push_back(Object::name(r->names[i]));
        dict.set("Filter", std::move(rest));
    }
    if (Object* parms = dict.find_mut("DecodeParms")) {
        if (Array* a = parms->if_array()) {
            Array rest;
            for (std::size_t i = k; i < a->size(); ++i) rest.push_back(std::move((*a)[i]));
            if (rest.empty()) {
                dict.remove("DecodeParms");
            } else {
                *parms = Object(std::move(rest));
            }
        }
    }
    set_content(std::move(r->data));
    return {};
}

std::expected<Bytes, Error> Stream::get_plain_content() const {
    const Object* f = dict.find("Filter");
    if (!f || f->is_null()) return content;
    return decode_filters_mode(std::nullopt, false);
}

std::expected<void, Error> Stream::resolve_filter_references(Dictionary& d, const ObjectLookup& lookup) {
    // Follows a chain of references to its end (bounded, for cycles).
    auto follow = [&](const Object& value) -> std::expected<Object, Error> {
        const Object* v = &value;
        for (int hops = 0; hops < 32; ++hops) {
            const ObjectId* id = v->if_reference();
            if (!id) return *v;
            const Object* target = lookup(*id);
            if (!target) return std::unexpected(error::ObjectNotFound{id->number, id->generation});
            v = target;
        }
        const ObjectId id = *v->if_reference();
        return std::unexpected(error::ReferenceCycle{id.number, id.generation});
    };
    std::optional<Object> filter;
    std::optional<Object> parms;
    for (const char* key : {"Filter", "DecodeParms"}) {
        const Object* value = d.find(key);
        if (!value) continue;
        auto top = follow(*value);
        if (!top) return std::unexpected(top.error());
        if (Array* items = top->if_array()) {
            for (Object& item : *items) {
                if (!item.is_reference()) continue;
                auto resolved = follow(item);
                if (!resolved) return std::unexpected(resolved.error());
                item = std::move(*resolved);
            }
        }
        (std::string_view(key) == "Filter" ? filter : parms) = std::move(*top);
    }
    if (filter) d.set("Filter", std::move(*filter));
    if (parms) d.set("DecodeParms", std::move(*parms));
    return {};
}

std::expected<void, Error> Stream::resolve_filter_references(const ObjectLookup& lookup) {
    return resolve_filter_references(dict, lookup);
}

}  // namespace folivane_objkit::object
