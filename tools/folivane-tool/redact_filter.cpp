// "folivane-tool redact-filter IN OUT --area PAGE:x0,y0,x1,y1[@DEG] [...]
// [--annotations] [--tounicode] [--password P]": the area content filter
// alone. Every page with areas goes through the page pass and is proved by
// the second pass; with --annotations the page's annotations over the
// areas are redacted too, with --tounicode its fonts' ToUnicode maps keep
// only the codes the remaining content draws. The objects the passes made superfluous are dropped and OUT is
// written whole, with no earlier revision and no unreferenced object left.
// Boxes are not painted and metadata is not touched.
// The answer is one JSON line per page: page, removal events, text
// operations rewritten.
#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "folivane_lib/atomic_file.hpp"
#include "open_document.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/redact.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

namespace af = pdf_redact::area_filter;

// A finite number filling the whole of `part`.
std::optional<double> parse_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(std::string(part), &used);
    } catch (...) {
        return std::nullopt;
    }
    if (used != part.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// "PAGE:x0,y0,x1,y1", or "PAGE:x0,y0,x1,y1@DEG" for a box upright in the
// page turned by DEG degrees counter-clockwise (text set on a slant).
std::optional<pdf_redact::redact::RedactionArea> parse_area(std::string_view text) {
    std::optional<double> angle = 0.0;
    if (const auto at = text.find('@'); at != std::string_view::npos) {
        angle = parse_number(text.substr(at + 1));
        if (!angle) return std::nullopt;
        text = text.substr(0, at);
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    pdf_redact::redact::RedactionArea area;
    const std::string_view page = text.substr(0, colon);
    if (auto [end, ec] = std::from_chars(page.data(), page.data() + page.size(), area.page);
        ec != std::errc{} || end != page.data() + page.size() || area.page == 0)
        return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    for (int i = 0; i < 4; ++i) {
        const auto comma = rest.find(',');
        const auto number = parse_number(rest.substr(0, comma));
        if (!number) return std::nullopt;
        area.rect[static_cast<std::size_t>(i)] = *number;
        if ((i < 3) != (comma != std::string_view::npos)) return std::nullopt;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    area.angle = *angle;
    return area;
}

}  // namespace

int run_redact_filter(std::span<char*> args) {
    std::vector<std::string> positional;
    std::string password;
    std::vector<pdf_redact::redact::RedactionArea> areas;
    bool annotations = false;
    bool tounicode = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--annotations") {
            annotations = true;
        } else if (a == "--tounicode") {
            tounicode = true;
        } else if (a == "--password") {
            if (!has_value) return report_failure(OpenFailure{"usage", "--password needs a value"});
            password = args[++i];
        } else if (a == "--area") {
            if (!has_value) return report_failure(OpenFailure{"usage", "--area needs PAGE:x0,y0,x1,y1[@DEG]"});
            auto area = parse_area(args[++i]);
            if (!area)
                return report_failure(
                    OpenFailure{"usage", fmt::format("--area takes PAGE:x0,y0,x1,y1[@DEG], not '{}'", args[i])});
            areas.push_back(*area);
        } else if (!a.starts_with("--") && positional.size() < 2) {
            positional.emplace_back(a);
        } else {
            return report_failure(OpenFailure{"usage", fmt::format("unexpected argument '{}'", a)});
        }
    }
    if (positional.size() != 2) return report_failure(OpenFailure{"usage", "redact-filter needs IN and OUT"});
    if (areas.empty()) {
        const pdf_redact::RedactError error = pdf_redact::error::NoAreas{};
        return report_failure(OpenFailure{"usage", error.to_string()});
    }
    auto doc = open_writable(positional[0], std::move(password));
    if (!doc) return report_failure(doc.error());
    const auto pages = doc->get_pages();
    std::map<std::uint32_t, std::vector<const pdf_redact::redact::RedactionArea*>> by_page;
    for (const auto& area : areas) {
        if (auto past = page_past_end("--area page", area.page, pages.size())) return report_failure(*past);
        if (!pages.contains(area.page)) {
            const pdf_redact::RedactError error =
                pdf_redact::error::PageOutOfRange{area.page, static_cast<std::uint32_t>(pages.size())};
            return report_failure(OpenFailure{"page", error.to_string()});
        }
        by_page[area.page].push_back(&area);
    }
    // The work is done on a copy, so a refusal leaves nothing half done.
    folivane_objkit::document::Document work = doc->clone();
    std::vector<folivane_objkit::object::ObjectId> candidates;
    std::string out;
    for (const auto& [number, list] : by_page) {
        const auto id = pages.at(number);
        auto result = af::redact_page_counting(work, number, id, af::page_resources(work, id), list);
        if (!result) return report_failure(OpenFailure{"refused", result.error().to_string()});
        auto left = af::text_left_under(work, number, id, af::page_resources(work, id), list);
        if (!left) return report_failure(OpenFailure{"refused", left.error().to_string()});
        if (*left != 0)
            return report_failure(OpenFailure{
                "refused", fmt::format("area redaction refused: page {}: {} text operations still show glyphs under "
                                       "the areas after the pass",
                                       number, *left)});
        candidates.insert(candidates.end(), result->replaced.begin(), result->replaced.end());
        if (annotations) {
            auto annots = af::redact_annotations(work, number, id, list);
            if (!annots) return report_failure(OpenFailure{"refused", annots.error().to_string()});
            candidates.insert(candidates.end(), annots->begin(), annots->end());
        }
        nlohmann::ordered_json line;
        line["page"] = number;
        line["removed"] = result->removed;
        line["text_ops_rewritten"] = result->text_ops_rewritten;
        if (tounicode) {
            absl::flat_hash_map<folivane_objkit::object::ObjectId, folivane_objkit::object::ObjectId> copies;
            auto stubbed = pdf_redact::redact::strip_tounicode_for_container(work, id, false, copies, number);
            if (!stubbed) return report_failure(OpenFailure{"refused", stubbed.error().to_string()});
            line["stubbed_fonts"] = *stubbed;
        }
        out += line.dump() + "\n";
    }
    af::drop_orphans(work, candidates);
    if (auto saved = save_edited(work, positional[1]); !saved) return report_failure(saved.error());
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace folivane_tool
