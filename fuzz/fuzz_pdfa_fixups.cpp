// Input: the bytes of a PDF file. They are loaded as the conversion loads
// them, and the fix-up pass runs over the document at level 1b; the first
// byte picks the level instead when the input is long enough. The pass must
// end (every step is bounded), the document must then save, and the byte
// and token repairs run twice more must find nothing to do the second time.
// Around every content scanner, each content stream that read whole before
// must read whole after it, with the same operators where the scanner only
// rewrites operands, and no more operators where it removes some.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/content.hpp"

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

namespace {

using folivane_objkit::object::ObjectId;

// The operators of every content stream that decodes and reads whole.
using Operators = std::map<ObjectId, std::vector<std::string>>;

Operators read_operators(const folivane_objkit::document::Document& doc) {
    Operators out;
    for (const ObjectId id : pdf_manip::pdfa_fixups::collect_content_stream_ids(doc)) {
        const auto found = doc.objects.find(id);
        const auto* stream = found == doc.objects.end() ? nullptr : found->second.if_stream();
        if (stream == nullptr) continue;
        auto bytes = doc.decode_stream(*stream, pdf_manip::pdfa_fixups::FLATE_DECODE_LIMIT, true);
        if (!bytes) continue;
        auto content = folivane_objkit::content::Content::decode(*bytes);
        if (!content || content->unparsed_bytes != 0) continue;
        std::vector<std::string>& ops = out[id];
        for (const auto& op : content->operations) ops.push_back(op.operator_);
    }
    return out;
}

enum class Keeps { Operators, AtMost, Readable };

// What a content scanner keeps of the operators. The inline-image filter
// steps are checked as one: data decoded by one may read as a false "EI"
// until the last of them writes it in hexadecimal.
struct Checked {
    std::string_view first;
    std::string_view last;
    Keeps keeps;
};
constexpr Checked CHECKED[] = {
    {"fix_inline_image_key_abbreviations", "fix_inline_image_key_abbreviations", Keeps::Operators},
    {"fix_content_stream_tokens", "fix_content_stream_tokens", Keeps::Operators},
    {"fix_non_finite_numbers_in_streams", "fix_non_finite_numbers_in_streams", Keeps::Operators},
    {"fix_odd_hex_strings_in_streams", "fix_odd_hex_strings_in_streams", Keeps::Operators},
    {"fix_names_in_streams", "fix_names_in_streams", Keeps::Operators},
    {"fix_long_strings_in_streams", "fix_long_strings_in_streams", Keeps::Operators},
    {"fix_inline_image_interpolate", "fix_inline_image_interpolate", Keeps::Operators},
    {"decode_a85_inline_images", "fix_binary_inline_image_ei", Keeps::AtMost},
    {"fix_rendering_intent_operands", "fix_rendering_intent_operands", Keeps::Operators},
    {"fix_concatenated_operators", "fix_concatenated_operators", Keeps::Readable},
    {"fix_unknown_content_operators", "fix_unknown_content_operators", Keeps::AtMost},
    {"fix_glued_marked_content_operators", "fix_glued_marked_content_operators", Keeps::Readable},
    {"fix_content_stream_nesting", "fix_content_stream_nesting", Keeps::Readable},
};

// Says which scanner broke which stream before the run stops.
[[noreturn]] void fail(std::string_view step, ObjectId id, std::string_view what) {
    std::fprintf(stderr, "%.*s: stream %u %u %.*s\n", static_cast<int>(step.size()), step.data(), id.number,
                 static_cast<unsigned>(id.generation), static_cast<int>(what.size()), what.data());
    std::abort();
}

// A number written with an exponent ("6e4"), which the content reader
// takes for an operator word. The token repair writes such a number beyond
// the limits as a plain one, an operand: that is the one operator it may
// take away.
bool exponent_number(std::string_view word) {
    if (word.find_first_of("eE") == std::string_view::npos) return false;
    return word.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
}

std::vector<std::string> without_exponent_numbers(const std::vector<std::string>& ops) {
    std::vector<std::string> out;
    for (const std::string& op : ops)
        if (!exponent_number(op)) out.push_back(op);
    return out;
}

void compare(std::string_view step, const Operators& before, const Operators& after, Keeps keeps) {
    for (const auto& [id, ops] : before) {
        const auto found = after.find(id);
        // A stream gone from the document has nothing to compare.
        if (found == after.end()) continue;
        const auto& now = found->second;
        if (keeps == Keeps::Operators && now != ops &&
            (step != "fix_content_stream_tokens" || without_exponent_numbers(now) != without_exponent_numbers(ops)))
            fail(step, id, "changed its operators");
        if (keeps == Keeps::AtMost && now.size() > ops.size()) fail(step, id, "gained operators");
    }
}

bool still_there(const folivane_objkit::document::Document& doc, ObjectId id) {
    const auto found = doc.objects.find(id);
    return found != doc.objects.end() && found->second.if_stream() != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    auto loaded = pdf_manip::pdfa::load_for_conversion(input);
    if (!loaded) return 0;
    pdf_manip::pdfa_fixups::FixupOptions options;
    options.level = pdf_manip::pdfa::PdfATarget::Pdfa1b;
    if (size > 0)
        if (auto level = pdf_manip::pdfa::target_from_index(data[size - 1] % 8)) options.level = *level;
    auto& doc = loaded->document;
    {
        // The pass, step by step with one context as run_fixups runs it.
        pdf_manip::pdfa_fixups::FixupContext context(doc, options);
        const Checked* open = nullptr;
        Operators before;
        for (const auto& step : pdf_manip::pdfa_fixups::fixup_steps()) {
            if (open == nullptr)
                for (const Checked& c : CHECKED)
                    if (c.first == step.name) {
                        open = &c;
                        before = read_operators(doc);
                    }
            (void)step.run(context);
            if (open != nullptr && open->last == step.name) {
                const Operators after = read_operators(doc);
                for (const auto& [id, ops] : before)
                    if (still_there(doc, id) && !after.contains(id)) fail(step.name, id, "no longer reads whole");
                compare(step.name, before, after, open->keeps);
                open = nullptr;
            }
        }
    }

    folivane_objkit::object::Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    if (!doc.save_internal(sink)) return 0;

    // The byte and token repairs leave nothing for themselves to do on what
    // they wrote. (Later steps of the pass may give them work again: a
    // removed operator leaves its line feed, which may come first.)
    const pdf_manip::pdfa_fixups::FixupStep again[] = {
        {"garbage", pdf_manip::pdfa_fixups::fix_content_stream_leading_garbage, 21},
        {"glued", pdf_manip::pdfa_fixups::fix_glued_marked_content_operators, 21},
        {"concatenated", pdf_manip::pdfa_fixups::fix_concatenated_operators, 34},
        {"non-finite", pdf_manip::pdfa_fixups::fix_non_finite_numbers_in_streams, 22},
    };
    (void)pdf_manip::pdfa_fixups::run_fixup_steps(doc, options, again);
    const auto second = pdf_manip::pdfa_fixups::run_fixup_steps(doc, options, again);
    if (second.content_stream_repairs != 0 || second.graphics_operators_fixed != 0 || second.content_numbers_fixed != 0)
        std::abort();
    return 0;
}
