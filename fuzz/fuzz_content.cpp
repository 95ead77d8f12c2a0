// Reads the input as a content stream with the typed reader and again with
// the tokenizer alone, touching everything the instructions hold: operand
// arrays and dictionaries, inline images (their dictionaries, sizes and
// decoded data) and the names of fallback operators. The values are used
// after the iterator and the input copy are gone, so a value that does not
// keep its bytes alive shows up as a use after free.
#include <cstddef>
#include <cstdint>
#include <folivane_support/log.hpp>
#include <memory>
#include <variant>
#include <vector>

#include "pdf_syntax/content.hpp"
#include "pdf_syntax/leniency.hpp"

using namespace pdf_syntax;
using namespace pdf_syntax::content;

namespace {

// Formats every message (so the formatting paths run) and keeps none.
class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

void touch(const object::Object& object) {
    (void)object.debug_string(false);
    if (const auto* array = object.as_array()) (void)array->iter<object::Object>().collect();
}

void touch_properties(const object::Object& properties) {
    touch(properties);
    if (const auto* dict = properties.as_dict()) (void)dict->get<int>("MCID");
}

void touch_image(const object::Stream& image) {
    const object::Dict& dict = image.dict();
    (void)compute_raw_inline_image_size(dict);
    (void)find_a85_inline_image_end(image.data().bytes(), dict);
    (void)dict.debug_string(false);
    // Inline images are small in real content; keep the filter work bounded.
    if (image.data().size() <= 4096) (void)image.decoded();
}

void touch(const ops::TypedInstruction& instruction) {
    std::visit(
        [](const auto& record) {
            using T = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<T, ops::Fallback>) {
                (void)record.op.debug_string();
            } else if constexpr (std::is_same_v<T, ops::InlineImage>) {
                touch_image(record.stream);
            } else if constexpr (std::is_same_v<T, ops::ShowTexts> || std::is_same_v<T, ops::DashPattern>) {
                touch(object::Object(record.array));
            } else if constexpr (std::is_same_v<T, ops::BeginMarkedContentWithProperties> ||
                                 std::is_same_v<T, ops::MarkedContentPointWithProperties>) {
                touch_properties(record.properties);
            }
        },
        instruction);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    leniency::start_collecting();

    std::vector<ops::TypedInstruction> kept;
    std::vector<Instruction> kept_untyped;
    {
        const SharedBytes bytes = SharedBytes::copy_of(Bytes(data, size));
        TypedIter typed(bytes);
        while (auto instruction = typed.next()) {
            if (kept.size() < 256) kept.push_back(std::move(*instruction));
        }
        UntypedIter untyped(bytes);
        while (auto instruction = untyped.next()) {
            if (kept_untyped.size() < 256) kept_untyped.push_back(std::move(*instruction));
        }
        const OperatorCount count = count_operators(bytes);
        if (count.errors > count.operators) __builtin_trap();
        // The count reads the same bytes the same way: it ends where the tokenizer does.
        if (count.stopped_early != untyped.stopped_early()) __builtin_trap();
    }
    // Only the values hold the input bytes now.
    for (const auto& instruction : kept) touch(instruction);
    for (const auto& instruction : kept_untyped) {
        (void)instruction.op.debug_string();
        for (const auto& operand : instruction.operands) touch(operand);
    }
    (void)leniency::take_collected();
    return 0;
}
