/*
 * Reads a PDF/A level from free text and converts a document in memory to that level. The
 * conversion serialises the document, runs the supplied converter on the bytes, opens the result
 * to prove it readable, replaces the output file and then validates what was written. Each step
 * depends on the one before, and any error up to the write ends the run with a message. The parsed
 * level carries both a validation level and an optional conversion target.
 */
#include "folivane_lib/pdfa_conversion.hpp"

#include <fmt/format.h>
#include <unicode/ustring.h>

#include <array>
#include <chrono>
#include <vector>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/pdfa_results.hpp"
#include "folivane_objkit/writer.hpp"
#include "pdf_engine/document.hpp"

namespace folivane_lib {

namespace {

using pdf_compliance::PdfALevel;
using pdf_manip::pdfa::PdfATarget;

std::string_view trim(std::string_view text) {
    constexpr std::string_view BLANKS = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(BLANKS);
    // Text made only of blanks gives an empty view; without this test the substr below would start
    // out of range and throw.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

// Unicode lower case in the root locale; text ICU cannot read stays as it is.
std::string unicode_lower(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), &status);
    // This first call only measures, so a buffer overflow is the expected outcome and not an
    // error.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(text);
    std::vector<UChar> source(static_cast<std::size_t>(units) + 1);
    // ICU functions return at once when handed a failed status, so it is reset before each call.
    status = U_ZERO_ERROR;
    u_strFromUTF8(source.data(), units + 1, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::string(text);
    // Lower-casing may lengthen the text (İ becomes i and a combining dot).
    std::vector<UChar> lower(source.size() * 3 + 1);
    status = U_ZERO_ERROR;
    const int32_t lowered =
        u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), source.data(), units, "", &status);
    if (U_FAILURE(status)) return std::string(text);
    // One UTF-16 unit needs at most three bytes in UTF-8, and a surrogate pair takes four for its
    // two units, so this always has room.
    std::string out(static_cast<std::size_t>(lowered) * 3 + 1, '\0');
    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes, lower.data(), lowered, &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

// A row without a target names a level that can be parsed but not converted to.
struct LevelRow {
    std::string_view text;
    PdfALevel level;
    std::optional<PdfATarget> target;
};

// A bare part number stands for level b of parts 1 to 3, so "2" means the same as "2b"; "4" is a
// level of its own.
const std::array<LevelRow, 14>& level_table() {
    static const std::array<LevelRow, 14> rows = {{
        {"1a", PdfALevel::A1a, PdfATarget::Pdfa1a},
        {"1b", PdfALevel::A1b, PdfATarget::Pdfa1b},
        {"1", PdfALevel::A1b, PdfATarget::Pdfa1b},
        {"2a", PdfALevel::A2a, PdfATarget::Pdfa2a},
        {"2b", PdfALevel::A2b, PdfATarget::Pdfa2b},
        {"2", PdfALevel::A2b, PdfATarget::Pdfa2b},
        {"2u", PdfALevel::A2u, PdfATarget::Pdfa2u},
        {"3a", PdfALevel::A3a, PdfATarget::Pdfa3a},
        {"3b", PdfALevel::A3b, PdfATarget::Pdfa3b},
        {"3", PdfALevel::A3b, PdfATarget::Pdfa3b},
        {"3u", PdfALevel::A3u, PdfATarget::Pdfa3u},
        {"4", PdfALevel::A4, std::nullopt},
        {"4f", PdfALevel::A4f, std::nullopt},
        {"4e", PdfALevel::A4e, std::nullopt},
    }};
    return rows;
}

std::uint64_t whole_ms(std::chrono::steady_clock::duration elapsed) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // Clamping a negative duration keeps the unsigned cast from turning it into a huge number.
    // Fractions are dropped: 1,999,999 ns gives 1.
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns / 1'000'000);
}

}  // namespace

std::expected<ParsedPdfALevel, std::string> parse_pdfa_level(std::string_view text) {
    const std::string lowered = unicode_lower(trim(text));
    std::string_view rest = lowered;
    // Longer spellings come before their own beginnings, and only the first match is removed.
    // "PDF/A-2B" is lowered to "pdf/a-2b" and leaves "2b"; if "pdf/a" were tried first, "-2b"
    // would remain and match no row.
    for (const std::string_view prefix : {"pdf/a-", "pdfa-", "pdf/a", "pdfa", "a-", "a"}) {
        if (rest.starts_with(prefix)) {
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    // Trimming again allows a space after the prefix, as in "PDF/A 2b".
    rest = trim(rest);
    for (const LevelRow& row : level_table())
        if (row.text == rest) return ParsedPdfALevel{row.level, row.target};
    return std::unexpected(
        fmt::format("Unknown PDF/A level: '{}'. Expected: 1a, 1b, 2a, 2b, 2u, 3a, 3b, 3u, 4, 4f, 4e", lowered));
}

std::expected<commands::PdfAConvertResult, std::string> convert_doc_to_pdfa(
    folivane_objkit::document::Document& document, std::string_view level_text, const std::string& output_path,
    const PdfABytesConverter& convert) {
    auto parsed = parse_pdfa_level(level_text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    // Turned away before any work is done on the document, so the output file is not touched.
    if (!parsed->target)
        return std::unexpected(
            std::string("PDF/A-4 is not supported by the converter; choose 1b, 2a, 2b, 2u, 3a, 3b or 3u"));
    const auto start = std::chrono::steady_clock::now();

    folivane_objkit::object::Bytes input;
    {
        folivane_objkit::writer::VecSink sink(input);
        if (auto saved = document.save_internal(sink); !saved)
            return std::unexpected(fmt::format("Failed to serialize document: {}", saved.error().message));
    }

    pdf_manip::pdfa::PdfAConvertOptions options;
    options.level = *parsed->target;
    // Taken now because the callback below empties the input, after which its size would read as
    // 0.
    const std::size_t input_bytes = input.size();
    // The serialised copy is let go once the converter has loaded it.
    auto converted = convert(input, options, [&] { folivane_objkit::object::Bytes().swap(input); });
    if (!converted) return std::unexpected(fmt::format("PDF/A conversion failed: {}", converted.error().to_string()));
    auto& [bytes, report] = *converted;

    // The bytes are opened before they are written: what the engine cannot
    // open must not take the place of the file the user chose.
    auto engine = pdf_engine::document::PdfDocument::open(bytes);
    if (!engine) return std::unexpected(fmt::format("The PDF/A output could not be re-parsed: {}", engine.error()));
    if (auto written = atomic_file::replace(output_path, bytes); !written)
        return std::unexpected(fmt::format("Failed to save PDF/A document: {}", written.error().message));

    commands::PdfAConvertResult result;
    // Validation looks at the document opened from the same bytes that were saved. Its findings
    // travel in the result, with the file already in place.
    result.validation = pdfa_validation_result(*engine, parsed->level);
    result.report = commands::PdfAConvertReportDto::from(report);
    result.output_path = output_path;
    result.input_bytes = input_bytes;
    result.output_bytes = bytes.size();
    // Read last, so the time covers serialising, converting, saving and validating.
    result.elapsed_ms = whole_ms(std::chrono::steady_clock::now() - start);
    return result;
}

}  // namespace folivane_lib
