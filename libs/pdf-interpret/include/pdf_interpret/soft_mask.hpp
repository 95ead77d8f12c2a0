// The soft mask of a graphics state: the record an ExtGState "SMask"
// dictionary makes, shared by every state that inherits it.
#pragma once

#include <absl/numeric/int128.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/color.hpp"
#include "pdf_interpret/function.hpp"
#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_interpret/x_object.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_interpret::device {
class Device;
}

namespace pdf_interpret::soft_mask {

enum class MaskType : std::uint8_t { Luminosity, Alpha };

struct SoftMaskData {
    interpret::InterpreterSettings settings;
    x_object::FormXObject group;
    color::Color backdrop;
    x_object::Resources parent_resources;
    geometry::Affine transform;
    geometry::Rect bbox;
    cache::Cache cache;
    pdf_syntax::xref::XRef xref;
    // The reference of the "G" stream.
    pdf_syntax::object::ObjectIdentifier source;
    std::optional<function::Function> transfer_function;
    std::uint32_t depth = 0;
    MaskType kind = MaskType::Luminosity;
};

class SoftMask {
public:
    explicit SoftMask(SoftMaskData data) : inner_(std::make_shared<const SoftMaskData>(std::move(data))) {}

    const SoftMaskData& data() const { return *inner_; }
    MaskType kind() const { return inner_->kind; }
    color::Color background_color() const { return inner_->backdrop; }
    // SipHash-1-3 of the group reference and of the transform's own key: the
    // same group under the same transform gives the same key.
    absl::uint128 cache_key() const;
    // Draws the mask group through `device` in a context of its own, one
    // nesting level deeper than where the mask was set.
    void interpret(device::Device& device) const;

    bool same_as(const SoftMask& other) const { return inner_ == other.inner_; }

private:
    std::shared_ptr<const SoftMaskData> inner_;
};

}  // namespace pdf_interpret::soft_mask
