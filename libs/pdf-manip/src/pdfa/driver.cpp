// The conversion's spine: load, the steps in order under their guards, save.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <utility>

#include "folivane_objkit/writer.hpp"
#include "folivane_support/coded_text.hpp"
#include "output_steps.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"

#include "folivane_support/counted.hpp"

namespace pdf_manip::pdfa {

namespace {

// The largest object number a reference anywhere in `value` names.
std::uint32_t highest_reference(const folivane_objkit::object::Object& value, std::uint32_t depth = 0) {
    using folivane_objkit::object::Object;
    // Deeper than any file nests its values; past it a value is left unread.
    if (depth > 256) return 0;
    if (const auto* ref = value.if_reference()) return ref->number;
    std::uint32_t top = 0;
    const folivane_objkit::object::Dictionary* dict = value.if_dict();
    if (const auto* stream = value.if_stream()) dict = &stream->dict;
    if (dict != nullptr)
        for (const auto& entry : *dict) top = std::max(top, highest_reference(entry.value, depth + 1));
    if (const auto* array = value.if_array())
        for (const Object& item : *array) top = std::max(top, highest_reference(item, depth + 1));
    return top;
}

// A reference to an object the file lacks stands for null. The conversion
// adds objects (an output intent's profile, embedded fonts) under numbers
// above the highest one present, which in a damaged file can be the number
// such a reference names: the reference would then name the new object (a
// font resource a colour profile). New numbers start above every number
// referenced as well.
void keep_referenced_numbers(Document& document) {
    std::uint32_t top = 0;
    for (const auto& [id, object] : std::as_const(document.objects)) top = std::max(top, highest_reference(object));
    for (const auto& entry : document.trailer) top = std::max(top, highest_reference(entry.value));
    document.max_id = std::max(document.max_id, top);
}

bool env_flag(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

void announce(const PdfAConvertOptions& options, std::string_view stage) {
    if (options.progress) options.progress(stage);
}

// The font messages of "font_embed", in the report's warnings right after
// the step that gave them.
void note_font_embed(PdfAConversion& conversion) {
    const auto& fonts = conversion.report.fonts;
    if (!fonts) return;
    if (fonts->fonts_non_embedded > 0) {
        // The count goes last: the words read the counted noun before it.
        conversion.warn(folivane_support::text::coded(
            "fonts-embedded-in-conversion",
            "{} required embedding during conversion (including generated resources); resolved or fallback "
            "fonts may change glyph shapes and text geometry",
            folivane_support::text::param("fonts",
                                          folivane_support::text::counted(fonts->fonts_non_embedded, "font", "fonts")),
            folivane_support::text::param("count", fonts->fonts_non_embedded)));
    }
    for (const auto& [font, reason] : fonts->failures) {
        auto warning = folivane_support::text::coded("font-embedding-failed", "font embedding failed for {}: {}",
                                                     folivane_support::text::param("font", font),
                                                     folivane_support::text::param("reason", reason.text));
        folivane_support::text::add_value_code(warning, "reason", reason);
        conversion.warn(std::move(warning));
    }
}

}  // namespace

PdfAConversion::PdfAConversion(Document& document, const PdfAConvertOptions& options)
    : document(document),
      level(options.level),
      time(options.clock ? options.clock() : std::chrono::system_clock::now()),
      // Read once here: getenv on a pool thread races with a setenv, and
      // two conversions must not see each other's switches change.
      remetric_substitutes(env_flag("PDFA_REMETRIC_SUBSTITUTES")),
      // Only "1" and "true" switch the mirror on, as the width lookups define it.
      notdef_width_mirror(pdfa_fonts::notdef_width_mirror_from_environment()),
      log_font_fallback(env_flag("FOLIVANE_LOG_FONT_FALLBACK")) {}

std::expected<void, PdfAConvertError> run_step(PdfAConversion& conversion, const PdfAConvertOptions& options,
                                               const PdfAStep& step) {
    announce(options, step.stage);
    const auto start = std::chrono::steady_clock::now();
    std::optional<PdfAConvertError> failure;
    // Only exceptions can be caught here: every step keeps to bounds-checked
    // access, as undefined behaviour would pass any guard.
    try {
        // The font readers decode each program once for all the steps.
        std::optional<pdfa_fonts::ProgramCache::Use> programs;
        if (conversion.cache_programs) programs.emplace(conversion.programs, conversion.document);
        if (auto ok = step.run(conversion); !ok) {
            if (step.best_effort) {
                conversion.warn(fmt::format("{} failed: {}", step.label, ok.error().to_string()));
            } else {
                failure = PdfAConvertError::step_failed(std::string(step.label), ok.error());
            }
        }
    } catch (...) {
        failure = PdfAConvertError::panic(std::string(step.label));
    }
    if (options.step_time)
        options.step_time(step.label,
                          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

std::expected<PdfAConvertReport, PdfAConvertError> convert_document_with_steps(Document& document,
                                                                               const PdfAConvertOptions& options,
                                                                               std::span<const PdfAStep> steps) {
    keep_referenced_numbers(document);
    PdfAConversion conversion(document, options);
    for (const PdfAStep& step : steps) {
        if (auto ok = run_step(conversion, options, step); !ok) return std::unexpected(std::move(ok.error()));
        if (step.stage == "font_embed") note_font_embed(conversion);
    }
    conversion.report.page_count = document.get_pages().size();
    return std::move(conversion.report);
}

std::expected<PdfAConvertReport, PdfAConvertError> convert_document(Document& document,
                                                                    const PdfAConvertOptions& options) {
    const auto steps = conversion_steps();
    return convert_document_with_steps(document, options, steps);
}

std::expected<std::pair<Bytes, PdfAConvertReport>, PdfAConvertError> convert_bytes_with_report(
    std::span<const std::uint8_t> bytes, const PdfAConvertOptions& options) {
    return convert_bytes_releasing_input(bytes, options, [] {});
}

std::expected<std::pair<Bytes, PdfAConvertReport>, PdfAConvertError> convert_bytes_releasing_input(
    std::span<const std::uint8_t> bytes, const PdfAConvertOptions& options, const std::function<void()>& release) {
    const auto timed = [&](std::string_view name, auto&& work) {
        announce(options, name);
        const auto start = std::chrono::steady_clock::now();
        auto result = work();
        if (options.step_time)
            options.step_time(
                name, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return result;
    };

    auto loaded = timed("load", [&] {
        try {
            return load_for_conversion(bytes, options.password);
        } catch (...) {
            return std::expected<LoadedDocument, PdfAConvertError>(std::unexpected(PdfAConvertError::panic("load")));
        }
    });
    release();
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    Document& document = loaded->document;

    auto report = convert_document(document, options);
    if (!report) return std::unexpected(std::move(report.error()));
    report->encryption_removed = loaded->encryption_removed;

    auto saved = timed("save", [&]() -> std::expected<Bytes, PdfAConvertError> {
        try {
            return save_converted(document, options.level);
        } catch (...) {
            return std::unexpected(PdfAConvertError::panic("save"));
        }
    });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return std::pair{std::move(*saved), std::move(*report)};
}

}  // namespace pdf_manip::pdfa
