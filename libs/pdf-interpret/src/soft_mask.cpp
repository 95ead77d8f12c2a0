#include "pdf_interpret/soft_mask.hpp"

#include <bit>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/util.hpp"

namespace pdf_interpret::soft_mask {

absl::uint128 SoftMask::cache_key() const {
    const geometry::Affine& t = inner_->transform;
    util::KeyBuilder transform_key;
    transform_key.raw_u64(6);
    for (double v : {t.a, t.b, t.c, t.d, t.e, t.f}) transform_key.raw_u64(std::bit_cast<std::uint64_t>(v));

    util::KeyBuilder key;
    const auto obj = static_cast<std::uint32_t>(inner_->source.obj_number);
    const auto gen = static_cast<std::uint32_t>(inner_->source.gen_number);
    key.raw_u64(std::uint64_t{obj} | (std::uint64_t{gen} << 32));
    key.u128(transform_key.finish());
    return key.finish();
}

void SoftMask::interpret(device::Device& device) const {
    const SoftMaskData& d = *inner_;
    context::Context context = context::Context::new_with(d.transform, d.bbox, d.cache, d.xref, d.settings,
                                                          context::initial_state(d.transform), d.depth + 1);
    x_object::draw_form_xobject(d.parent_resources, d.group, context, device);
}

}  // namespace pdf_interpret::soft_mask
