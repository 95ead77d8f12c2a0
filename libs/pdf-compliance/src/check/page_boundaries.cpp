/*
 * Checks that page boxes are between 3 and 14400 units on each side and appends an issue for every
 * limit a box breaks. One entry point measures the MediaBox alone; the other measures it again and
 * adds four optional boxes, naming the box in each message. Both reduce a box to its width and
 * height and share the same two limit tests, so a MediaBox out of range is recorded by each of
 * them if both run on the same list.
 */
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string>

#include "pdf_compliance/check/page_limits.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

constexpr std::string_view BOUNDARY_TAG = "6.1.13";
constexpr double MINIMUM = 3.0;
constexpr double MAXIMUM = 14400.0;

struct Size {
    double width;
    double height;
};

// Absolute differences let the corners come in either order: 612, 792, 0, 0 gives 612x792.
Size size_of(double x0, double y0, double x1, double y1) { return {std::fabs(x1 - x0), std::fabs(y1 - y0)}; }

// One bad side is enough, and the limits themselves pass: 3x14400 breaks neither rule.
bool too_small(Size s) { return s.width < MINIMUM || s.height < MINIMUM; }
bool too_large(Size s) { return s.width > MAXIMUM || s.height > MAXIMUM; }

Size media_size(const pdf_syntax::page::Page& page) {
    const auto& box = page.media_box();
    return size_of(box.x0, box.y0, box.x1, box.y1);
}

}  // namespace

void check_page_boundary_sizes(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const Size s = media_size(page);
        const std::string location = fmt::format("page {}", number);
        if (too_small(s)) {
            error_at(issues, BOUNDARY_TAG,
                     fmt::format("Page boundary {:.1f}x{:.1f} is less than minimum 3 units", s.width, s.height),
                     location);
        }
        // Not an else: a 2x20000 page breaks both limits and gets two issues.
        if (too_large(s)) {
            error_at(issues, BOUNDARY_TAG,
                     fmt::format("Page boundary {:.0f}x{:.0f} exceeds maximum 14400 units", s.width, s.height),
                     location);
        }
    }
}

void check_all_page_boundaries(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const std::string location = fmt::format("page {}", number);
        const auto test = [&](std::string_view name, Size s) {
            if (too_small(s)) {
                error_at(issues, BOUNDARY_TAG,
                         fmt::format("{} {:.1f}x{:.1f} less than 3 units", name, s.width, s.height), location);
            }
            if (too_large(s)) {
                error_at(issues, BOUNDARY_TAG,
                         fmt::format("{} {:.0f}x{:.0f} exceeds 14400 units", name, s.width, s.height), location);
            }
        };
        // Taken through the page's accessor, not its raw dictionary, so this test runs for every
        // page.
        test("MediaBox", media_size(page));
        // Only the boxes the page declares itself; an array that does not
        // give exactly four numbers is passed over.
        for (const std::string_view key : {"CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
            const auto array = page.raw().get<pdf_syntax::object::Array>(key);
            if (!array) continue;
            const std::vector<double> v = array->iter<double>().collect();
            if (v.size() != 4) continue;
            test(key, size_of(v[0], v[1], v[2], v[3]));
        }
    }
}

}  // namespace pdf_compliance::check
