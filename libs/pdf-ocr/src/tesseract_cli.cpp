/*
 * Converts Tesseract's tab-separated output into word boxes with a confidence between 0 and 1.
 * parse_tsv cuts the text into lines and hands the non-blank ones to read_row, which returns
 * nullopt for a row it does not accept. Such a row is dropped without ending the parse or
 * reporting an error, so unusable input gives an empty vector. Words keep the order of their rows.
 */
#include "pdf_ocr/tesseract_cli.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace pdf_ocr::tesseract_cli {

namespace {

constexpr std::string_view WHITE = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(WHITE);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(WHITE) - first + 1);
}

// An optional sign followed by decimal digits only, within range.
std::optional<std::int64_t> read_int(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    const bool signed_ = s.front() == '+' || s.front() == '-';
    const std::string_view digits = signed_ ? s.substr(1) : s;
    // from_chars accepts a leading minus but no plus. digits was cut before this, so "+-5" still
    // fails the digit check.
    if (s.front() == '+') s.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// A decimal number with optional sign, fraction and exponent; no "inf" or
// "nan" spellings.
std::optional<float> read_float(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    // from_chars would itself accept "inf" and "nan". This checks characters, not their order:
    // "1-2" passes here and fails below, where parsing stops before the end.
    const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    });
    if (!plain) return std::nullopt;
    float v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ptr != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Out of float range: the sign decides; magnitude beyond every limit.
        return s.front() == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    if (ec != std::errc()) return std::nullopt;
    return v;
}

std::optional<engine::OcrWord> read_row(std::string_view line) {
    std::vector<std::string_view> fields;
    // Empty fields are kept, so n tabs give n + 1 fields and the column indexes below stay fixed.
    for (std::size_t start = 0;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (fields.size() < 12) return std::nullopt;
    // Level 5 marks a word in Tesseract's output; lower levels are pages, blocks, paragraphs and
    // lines.
    if (trim(fields[0]) != "5") return std::nullopt;
    std::string joined(fields[11]);
    // Tabs inside the recognised text split it too, so the surplus fields are joined back.
    for (std::size_t i = 12; i < fields.size(); ++i) {
        joined += '\t';
        joined += fields[i];
    }
    const std::string_view text = trim(joined);
    if (text.empty()) return std::nullopt;
    const auto left = read_int(fields[6]);
    const auto top = read_int(fields[7]);
    const auto width = read_int(fields[8]);
    const auto height = read_int(fields[9]);
    if (!left || !top || !width || !height) return std::nullopt;
    // An unreadable confidence becomes -1 and is rejected like a negative one.
    const float confidence = read_float(fields[10]).value_or(-1.0f);
    if (confidence < 0) return std::nullopt;
    if (*left < 0 || *top < 0 || *width < 1 || *height < 1) return std::nullopt;
    // The box is kept in 32 bits; a row whose edges lie beyond cannot be a
    // word of any image we hand over.
    constexpr std::int64_t MAX = std::numeric_limits<std::uint32_t>::max();
    // Subtracting avoids overflowing the 64-bit sum. With width 10 the largest left is 4294967285,
    // so 4294967290 is refused. Passing this makes the casts below lossless.
    if (*left > MAX - *width || *top > MAX - *height) return std::nullopt;
    engine::OcrWord word;
    word.text = std::string(text);
    word.left = static_cast<std::uint32_t>(*left);
    word.top = static_cast<std::uint32_t>(*top);
    word.right = static_cast<std::uint32_t>(*left + *width);
    word.bottom = static_cast<std::uint32_t>(*top + *height);
    // The input is a percentage: 96.5 becomes 0.965, and 120 is capped at 1.
    word.confidence = std::clamp(confidence / 100.0f, 0.0f, 1.0f);
    return word;
}

}  // namespace

std::vector<engine::OcrWord> parse_tsv(std::string_view tsv) {
    std::vector<engine::OcrWord> words;
    bool first = true;
    while (!tsv.empty()) {
        const auto nl = tsv.find('\n');
        std::string_view line = tsv.substr(0, nl);
        tsv = nl == std::string_view::npos ? std::string_view{} : tsv.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the very first line can count as the header, even if that line is blank. A later
        // one reaches read_row, which refuses it because its first field is not "5".
        const bool header = first && line.starts_with("level\t");
        first = false;
        if (header || trim(line).empty()) continue;
        if (auto word = read_row(line)) words.push_back(std::move(*word));
    }
    return words;
}

}  // namespace pdf_ocr::tesseract_cli
