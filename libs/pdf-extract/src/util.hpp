// Small helpers shared by the extraction sources.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "folivane_objkit/document.hpp"
#include "folivane_support/text.hpp"

namespace folivane_extract::detail {

using folivane_objkit::document::Document;
using folivane_objkit::object::Object;

using folivane_support::text::lossy_utf8;

// The value with references followed through the document; none when a
// reference cannot be resolved.
inline const Object* resolve(const Document& document, const Object* value) {
    if (!value || !value->is_reference()) return value;
    auto r = document.dereference(*value);
    return r ? r->second : nullptr;
}

// An integer or real as a double.
inline std::optional<double> number(const Object* value) {
    if (!value) return std::nullopt;
    if (const std::int64_t* i = value->if_integer()) return static_cast<double>(*i);
    if (const double* d = value->if_real()) return *d;
    return std::nullopt;
}

// Annotation flags (/F) of annotations a viewer does not show.
inline constexpr std::int64_t FLAG_HIDDEN = 2;
inline constexpr std::int64_t FLAG_NO_VIEW = 32;

// The stream a widget shows in its normal state, as a viewer picks it: /AP
// /N when that is a stream, else the state of /N that /AS names, else the
// one the field's value (the widget's own /V or its parent's) names.
inline std::optional<folivane_objkit::object::ObjectId> normal_appearance(
    const Document& document, const folivane_objkit::object::Dictionary& widget) {
    using folivane_objkit::object::Dictionary;
    using folivane_objkit::object::ObjectId;
    auto name_entry = [&](const Dictionary& dict, std::string_view key) -> const std::string* {
        const Object* v = resolve(document, dict.find(key));
        return v ? v->if_name() : nullptr;
    };
    const Object* ap = resolve(document, widget.find("AP"));
    const Dictionary* appearances = ap ? ap->if_dict() : nullptr;
    const Object* n = appearances ? appearances->find("N") : nullptr;
    if (!n) return std::nullopt;
    auto stream_id = [&](const Object* entry) -> std::optional<ObjectId> {
        const ObjectId* id = entry ? entry->if_reference() : nullptr;
        if (!id) return std::nullopt;
        auto obj = document.get_object(*id);
        if (!obj || !(*obj)->if_stream()) return std::nullopt;
        return *id;
    };
    if (auto id = stream_id(n)) return id;
    const Object* states_obj = resolve(document, n);
    const Dictionary* states = states_obj ? states_obj->if_dict() : nullptr;
    if (!states) return std::nullopt;
    if (const std::string* state = name_entry(widget, "AS")) return stream_id(states->find(*state));
    if (const std::string* v = name_entry(widget, "V"))
        if (auto id = stream_id(states->find(*v))) return id;
    const Object* parent_obj = resolve(document, widget.find("Parent"));
    if (const Dictionary* parent = parent_obj ? parent_obj->if_dict() : nullptr)
        if (const std::string* v = name_entry(*parent, "V")) return stream_id(states->find(*v));
    return std::nullopt;
}

// Values worked out from stream bytes, kept by those bytes: a page's fonts
// are read again for every extraction of the page (and a document's pages
// share fonts), and the value is the same whenever the bytes are. Kept small:
// the whole cache goes when it grows past its bounds.
template <class T>
class BytesCache {
public:
    std::shared_ptr<const T> find(std::string_view bytes) const {
        const std::lock_guard lock(mutex_);
        const auto it = values_.find(absl::string_view(bytes.data(), bytes.size()));
        return it == values_.end() ? nullptr : it->second;
    }
    void add(std::string_view bytes, std::shared_ptr<const T> value) {
        if (bytes.size() > MAX_BYTES / 4) return;
        const std::lock_guard lock(mutex_);
        if (values_.size() >= MAX_ENTRIES || bytes_ + bytes.size() > MAX_BYTES) {
            values_.clear();
            bytes_ = 0;
        }
        if (values_.emplace(std::string(bytes), std::move(value)).second) bytes_ += bytes.size();
    }

private:
    static constexpr std::size_t MAX_ENTRIES = 256;
    static constexpr std::size_t MAX_BYTES = std::size_t{8} << 20;
    mutable std::mutex mutex_;
    absl::flat_hash_map<std::string, std::shared_ptr<const T>> values_;
    std::size_t bytes_ = 0;
};

}  // namespace folivane_extract::detail

namespace folivane_extract::text {

// The log target of the text extraction files.
inline constexpr std::string_view TARGET = "folivane_extract::text";

struct DecodedPdfString;

// Characters `from` to `to` (exclusive) of a decoded string as the block
// text holds them, appended to `out`: maybe_decompose_decoded in pieces, so
// that a reader can tell where in the text a character went.
void append_decomposed(std::string& out, const DecodedPdfString& decoded, std::size_t from, std::size_t to);

}  // namespace folivane_extract::text
