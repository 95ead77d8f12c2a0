// "folivane-tool format-run IN.pdf --page N --op K [--size S] [--rgb r,g,b] --out OUT.pdf": the size and/or
// fill colour of one text-showing operation changed, saved to OUT;
// "folivane-tool format-run IN.pdf --page N --list": the index, operator and
// shown bytes (hexadecimal) of each text-showing operation, one JSON line
// each, so a test can pick K.
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "open_document.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_text_format/format.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

// Given as the message of the usage failures below, except where --size or --rgb has a more exact
// one.
constexpr const char* FORMAT_RUN_USAGE =
    "format-run IN.pdf --page N (--list | --op K [--size S] [--rgb r,g,b] --out OUT.pdf) [--password P]";

// The whole text has to be the number: from_chars stops at the first character it cannot use, so
// "12pt" ends before the text does and gives nullopt, as does an empty text. It skips no leading
// space, takes no plus sign and ignores the locale.
std::optional<double> number(std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Going through unsigned char keeps bytes from 0x80 up in the range 128 to 255, so each byte makes
// exactly two digits: 41 E9 gives "41E9".
std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
    return out;
}

// The bytes an operation shows: its string operands, TJ strings joined.
std::string shown_bytes(const folivane_objkit::content::Operation& op) {
    std::string out;
    for (const auto& operand : op.operands) {
        if (const auto* s = operand.if_string()) out += s->bytes;
        // The numbers between the strings of a TJ array are kerning and have no string form, so
        // they drop out: [(He) -20 (llo)] gives "Hello".
        if (const auto* items = operand.if_array())
            for (const auto& item : *items)
                if (const auto* s = item.if_string()) out += s->bytes;
    }
    return out;
}

}  // namespace

int run_format_run(std::span<char*> args) {
    std::optional<std::string> in;
    std::optional<std::string> out;
    std::string password;
    std::optional<std::uint32_t> page;
    std::optional<std::size_t> op;
    std::optional<float> size;
    std::optional<std::array<float, 3>> rgb;
    bool list = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // An option left without its value matches no branch that needs one and, as it starts with
        // "--", cannot become the input path either, so it ends in the usage failure.
        const bool has_value = i + 1 < args.size();
        if (a == "--list") {
            list = true;
        } else if (a == "--page" && has_value) {
            const auto v = number(args[++i]);
            // The value is parsed as a double, then compared with its whole part: 2 and 2.0 pass,
            // 2.5 becomes 2 and is refused. Pages count from 1; the upper bound has to wait until
            // the document is open.
            if (!v || *v < 1 || *v != static_cast<std::uint32_t>(*v))
                return report_failure(OpenFailure{"usage", FORMAT_RUN_USAGE});
            page = static_cast<std::uint32_t>(*v);
        } else if (a == "--op" && has_value) {
            const auto v = number(args[++i]);
            // Same whole-number test as for --page, but 0 is allowed because operations are
            // numbered from 0.
            if (!v || *v < 0 || *v != static_cast<double>(static_cast<std::size_t>(*v)))
                return report_failure(OpenFailure{"usage", FORMAT_RUN_USAGE});
            op = static_cast<std::size_t>(*v);
        } else if (a == "--size" && has_value) {
            const auto v = number(args[++i]);
            // Written as a negated comparison so that NaN, which from_chars can parse, is refused
            // too.
            if (!v || !(*v > 0)) return report_failure(OpenFailure{"usage", "--size takes a number above 0"});
            size = static_cast<float>(*v);
        } else if (a == "--rgb" && has_value) {
            const std::string_view text = args[++i];
            std::array<float, 3> c{};
            std::size_t start = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                // The first two parts end at a comma and the third at the end of the text.
                // "0.2,0.5,1" splits at 3 and 7; "1,0" finds no second comma and is refused;
                // "1,0,0,0" leaves "0,0" as the third part, which number() refuses.
                const std::size_t end = k < 2 ? text.find(',', start) : text.size();
                const auto v = end == std::string_view::npos ? std::nullopt : number(text.substr(start, end - start));
                if (!v || *v < 0 || *v > 1)
                    return report_failure(OpenFailure{"usage", "--rgb takes three numbers from 0 to 1: r,g,b"});
                c[k] = static_cast<float>(*v);
                start = end + 1;
            }
            rgb = c;
        } else if (a == "--out" && has_value) {
            out = args[++i];
        } else if (a == "--password" && has_value) {
            password = args[++i];
        } else if (!in && !a.starts_with("--")) {
            in = std::string(a);
        } else {
            return report_failure(OpenFailure{"usage", FORMAT_RUN_USAGE});
        }
    }
    // With --list neither --op nor --out is needed, and both are ignored if given. A missing
    // --size or --rgb is no usage failure: it goes on to format_text_run as an empty optional.
    if (!in || !page || (!list && (!op || !out))) return report_failure(OpenFailure{"usage", FORMAT_RUN_USAGE});
    auto doc = open_writable(*in, std::move(password));
    if (!doc) return report_failure(doc.error());
    if (auto past = page_past_end("--page", *page, doc->get_pages().size())) return report_failure(*past);
    if (list) {
        auto editor = pdf_manip::content_editor::editor_for_page(*doc, *page);
        if (!editor) return report_failure(OpenFailure{"page", editor.error().to_string()});
        std::string lines;
        // The index is the position among all operations of the page, not among the text-showing
        // ones, so the listed numbers can have gaps: BT, Tf, Tj gives a single line with index 2.
        for (std::size_t i = 0; i < editor->operations.size(); ++i) {
            const auto& operation = editor->operations[i];
            const std::string_view name = operation.operator_;
            if (name != "Tj" && name != "TJ" && name != "'" && name != "\"") continue;
            nlohmann::ordered_json line;
            line["index"] = i;
            line["operator"] = operation.operator_;
            line["bytes"] = hex(shown_bytes(operation));
            lines += line.dump() + "\n";
        }
        // A page without text-showing operations prints nothing and still returns 0.
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        return 0;
    }
    // Changes the document in memory only; when it fails, the return comes before save, so OUT is
    // not written.
    auto outcome = pdf_text_format::format_text_run(*doc, *page, *op, size, rgb);
    if (!outcome) return report_failure(OpenFailure{"format", outcome.error().to_string()});
    if (auto saved = doc->save(*out); !saved) return report_failure(OpenFailure{"io", saved.error().message});
    // Built after the save has succeeded, so a line on standard output means that OUT was written.
    nlohmann::ordered_json answer;
    // Printed as the enumerator's number, so reordering the enum changes this output.
    answer["strategy"] = static_cast<int>(outcome->strategy);
    answer["bytes_added"] = outcome->bytes_added;
    answer["previous_font_size"] =
        outcome->previous_font_size ? nlohmann::ordered_json(*outcome->previous_font_size) : nlohmann::ordered_json();
    fmt::print("{}\n", answer.dump());
    return 0;
}

}  // namespace folivane_tool
