#include "pdf_syntax/xref.hpp"

#include <algorithm>
#include <folivane_support/log.hpp>
#include <mutex>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::xref {

namespace {
constexpr std::string_view TARGET = "pdf_syntax::xref";
}

XRef XRef::from_map(SharedBytes file, MapRepr map, PdfLimits limits) {
    auto inner = std::make_shared<XRefInner>();
    inner->data = std::make_shared<const data::Data>(std::move(file));
    inner->map = std::move(map);
    inner->limits = limits;
    return XRef(std::move(inner));
}

std::size_t XRef::len() const {
    if (!inner_) return 0;
    std::shared_lock lock(inner_->map_lock);
    return inner_->map.map.size();
}

bool XRef::is_repaired() const {
    if (!inner_) return false;
    std::shared_lock lock(inner_->map_lock);
    return inner_->map.repaired;
}

std::optional<EntryType> XRef::entry(ObjectIdentifier id) const {
    if (!inner_) return std::nullopt;
    std::shared_lock lock(inner_->map_lock);
    auto it = inner_->map.map.find(id);
    if (it == inner_->map.map.end()) return std::nullopt;
    return it->second;
}

void XRef::repair() const {
    if (!inner_) return;
    std::unique_lock lock(inner_->map_lock);
    if (inner_->map.repaired) return;
    // The map is rebuilt at most once per document. Until the whole-file scan
    // is available the map read from the file stays in place; marking it
    // repaired keeps every later failure from asking again.
    inner_->map.repaired = true;
}

std::optional<std::vector<std::uint8_t>> XRef::decrypt(std::int32_t obj_number, std::int32_t gen_number, Bytes bytes,
                                                       bool is_stream) const {
    if (!inner_ || !inner_->decrypt) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return inner_->decrypt(ObjectIdentifier{obj_number, gen_number}, bytes, is_stream);
}

bool XRef::lookup(ObjectIdentifier id, const reader::ReaderContext& ctx, ValueReader value) const {
    return lookup_once(id, ctx, value, true);
}

bool XRef::lookup_fresh(ObjectIdentifier id, ValueReader value) const {
    const reader::ReaderContext ctx(*this);
    return lookup(id, ctx, value);
}

bool XRef::lookup_once(ObjectIdentifier id, const reader::ReaderContext& ctx, ValueReader value,
                       bool allow_repair) const {
    if (!inner_) return false;
    std::optional<EntryType> entry;
    bool repaired = false;
    {
        // Held for the probe only: nothing is parsed under the lock.
        std::shared_lock lock(inner_->map_lock);
        auto it = inner_->map.map.find(id);
        if (it == inner_->map.map.end()) return false;
        entry = it->second;
        repaired = inner_->map.repaired;
    }

    reader::ReaderContext work = ctx;
    work.set_current_object(id);
    work.set_in_content_stream(false);

    if (const auto* in_stream = std::get_if<EntryType::ObjStream>(&entry->value)) {
        if (static_cast<std::int64_t>(in_stream->obj_stream) == id.obj_number && id.gen_number == 0) {
            folivane_support::log::warn(TARGET, "cycle detected in object stream");
            return false;
        }
        if (work.is_shared()) {
            const auto chain = work.parent_chain();
            if (std::find(chain.begin(), chain.end(), id) != chain.end()) {
                folivane_support::log::warn(TARGET, "cycle detected in object stream");
                return false;
            }
            work.push_parent(id);
        }
        // Objects stored in object streams need the document's decoded-stream
        // slots, which this table does not have yet.
        return false;
    }

    const auto offset = std::get<EntryType::Normal>(entry->value).offset;
    work.set_in_object_stream(false);
    const SharedBytes& file = inner_->data->file();
    byte_reader::Reader reader(file);
    const std::size_t position = offset < file.size() ? static_cast<std::size_t>(offset) : file.size();
    reader.jump(position);
    if (auto header = object::indirect::read_indirect(reader, work, value)) {
        if (*header == id) return true;
        value.reset(value.out);  // another object stands here: the map is wrong
    } else {
        reader.jump(position);
        // An object of another type is no damage; nothing readable at all is.
        if (reader::skip_not_in_content_stream<object::IndirectObject<object::Object>>(reader)) return false;
    }

    if (repaired || !allow_repair) {
        folivane_support::log::error(TARGET, "attempt was made at repairing xref, but object {} still couldn't be read",
                                     id.debug_string());
        return false;
    }
    folivane_support::log::warn(TARGET, "broken xref, attempting to repair");
    repair();
    return lookup_once(id, work, value, false);
}

}  // namespace pdf_syntax::xref
