/*
 * Finds device colour in content streams and in colour-space objects, and turns it into findings
 * wherever the given DeviceAllowance does not cover it. Content is cut into tokens that are
 * visited in pairs, from which one function collects a DeviceColourUse and another tells whether
 * painting relies on the initial gray. Colour-space arrays are reduced to a DeviceCsKind, which is
 * mapped back to a name, so that arrays and plain names end in the same messages. Nothing is kept
 * between calls: results are returned or appended to the caller's issues.
 */
#include "pdf_compliance/check/device_colour.hpp"

#include <fmt/format.h>

#include "check/content_lexer.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

constexpr std::string_view DEVICE_TAG = "6.2.4.3";

// Drops a single leading slash, so "/DeviceRGB" and "DeviceRGB" compare alike. The test for empty
// has to come first, since front() on an empty view is undefined.
std::string_view without_slash(std::string_view token) {
    if (!token.empty() && token.front() == '/') token.remove_prefix(1);
    return token;
}

// Calls `visit(previous, token)` for each token of the content, the
// previous token empty for the first.
template <class Visit>
void each_token(pdf_syntax::Bytes content, Visit&& visit) {
    // Holds a view into the content, not a copy, so the content must outlive the walk, and a
    // visitor must not keep a token beyond that.
    std::string_view previous;
    // The offsets are half-open: start 4 and end 6 give a view of two bytes.
    const auto text = [&](std::size_t start, std::size_t end) {
        return std::string_view(reinterpret_cast<const char*>(content.data()) + start, end - start);
    };
    content_lexer::lex_content(content, [&](std::size_t start, std::size_t end) {
        const std::string_view token = text(start, end);
        // The visitor runs before previous is moved on, so it sees the token just before the
        // current one. Its return ends the work on one token only; the lexer carries on to the end
        // of the content.
        visit(previous, token);
        previous = token;
    });
}

}  // namespace

// Flags are only ever set, so the result tells which families occur anywhere, not how often or
// where. "0 0 1 rg" sets rgb, "/DeviceCMYK cs" sets cmyk, and "BI /CS /G ID" sets gray.
DeviceColourUse detect_device_color_ops(pdf_syntax::Bytes content) {
    DeviceColourUse use;
    bool in_image_dict = false;
    // A key of an inline image dictionary waits for its value, the next
    // token.
    bool colour_space_key = false;
    each_token(content, [&](std::string_view previous, std::string_view token) {
        // This token is the value of the colour-space key seen just before. Inline images allow
        // the short names G, RGB and CMYK besides the full ones. The flag is cleared first, so it
        // covers exactly one token.
        if (in_image_dict && colour_space_key) {
            colour_space_key = false;
            const std::string_view value = without_slash(token);
            if (value == "G" || value == "DeviceGray") use.gray = true;
            if (value == "RGB" || value == "DeviceRGB") use.rgb = true;
            if (value == "CMYK" || value == "DeviceCMYK") use.cmyk = true;
        }
        if (token == "BI") {
            in_image_dict = true;
            colour_space_key = false;
            return;
        }
        // ID closes the image dictionary and EI the image, so operators that follow are read as
        // ordinary ones again.
        if (token == "ID" || token == "EI") {
            in_image_dict = false;
            colour_space_key = false;
            return;
        }
        // Inside the dictionary no token may reach the operator tests below, where a value such as
        // G would pass for the stroking gray operator.
        if (in_image_dict) {
            // Set anew for each dictionary token, so a key other than the colour space switches it
            // off.
            colour_space_key = token == "/CS" || token == "/ColorSpace" || token == "CS" || token == "ColorSpace";
            return;
        }
        // Lower case sets the fill colour and upper case the stroke colour; both count alike, and
        // the operands are not looked at.
        if (token == "rg" || token == "RG") {
            use.rgb = true;
        } else if (token == "k" || token == "K") {
            use.cmyk = true;
        } else if (token == "g" || token == "G") {
            use.gray = true;
        } else if ((token == "cs" || token == "CS") && !previous.empty()) {
            // The operand of cs stands directly before it. A resource name such as /CS0 sets no
            // flag, because nothing is looked up in the resources here.
            const std::string_view space = without_slash(previous);
            if (space == "DeviceRGB") use.rgb = true;
            if (space == "DeviceCMYK") use.cmyk = true;
            if (space == "DeviceGray") use.gray = true;
        }
    });
    return use;
}

// Reads the tokens on each call; a caller that already has the colour use can call the other
// overload and save that work.
void report_device_color_ops(pdf_syntax::Bytes content, DeviceAllowance allowed, std::string_view location,
                             std::vector<ComplianceIssue>& issues) {
    report_device_color_ops(detect_device_color_ops(content), allowed, location, issues);
}

// The three tests are independent, so mixed content can add three findings, but a family adds at
// most one however often it is used.
void report_device_color_ops(DeviceColourUse use, DeviceAllowance allowed, std::string_view location,
                             std::vector<ComplianceIssue>& issues) {
    if (use.rgb && !allowed.rgb) {
        error_at(issues, DEVICE_TAG,
                 folivane_support::text::coded("device-rgb-used-unqualified",
                                               "DeviceRGB used without DefaultRGB or matching OutputIntent"),
                 location);
    }
    if (use.cmyk && !allowed.cmyk) {
        error_at(issues, DEVICE_TAG,
                 folivane_support::text::coded("device-cmyk-used-unqualified",
                                               "DeviceCMYK used without DefaultCMYK or matching OutputIntent"),
                 location);
    }
    if (use.gray && !allowed.gray) {
        error_at(issues, DEVICE_TAG,
                 folivane_support::text::coded("device-gray-used-unqualified",
                                               "DeviceGray used without DefaultGray or OutputIntent"),
                 location);
    }
}

// True when the content paints and holds no colour operator at all. "(A) Tj" gives true, "0 g (A)
// Tj" gives false. The result covers the content as a whole, so the position of the colour
// operator plays no part, and empty content gives false.
bool content_has_implicit_gray(pdf_syntax::Bytes content) {
    bool paints = false;
    bool sets_colour = false;
    each_token(content, [&](std::string_view, std::string_view token) {
        // The answer is settled once a colour operator is found, but the lexer cannot be stopped
        // from here, so later tokens are merely skipped.
        if (sets_colour) return;
        static constexpr std::string_view PAINTING[] = {"f*", "B*", "b*", "Tj", "TJ", "Do", "BT", "B",
                                                        "F",  "S",  "b",  "f",  "s",  "'",  "\""};
        static constexpr std::string_view COLOUR[] = {"scn", "SCN", "rg", "RG", "cs", "CS",
                                                      "sc",  "SC",  "G",  "K",  "g",  "k"};
        // Colour is looked for even after painting has been seen, since a later colour operator
        // still changes the result.
        for (const std::string_view c : COLOUR) {
            if (token == c) {
                sets_colour = true;
                return;
            }
        }
        if (!paints) {
            for (const std::string_view p : PAINTING) {
                if (token == p) {
                    paints = true;
                    return;
                }
            }
        }
    });
    return paints && !sets_colour;
}

// Any name besides the three device spaces, such as Pattern, adds nothing. A name can match one
// branch at most, hence the chain.
void report_device_cs_name(std::string_view name, DeviceAllowance allowed, std::string_view location,
                           std::vector<ComplianceIssue>& issues) {
    if (name == "DeviceRGB" && !allowed.rgb) {
        error_at(issues, DEVICE_TAG,
                 folivane_support::text::coded("device-rgb-unqualified",
                                               "DeviceRGB without DefaultRGB or matching OutputIntent"),
                 location);
    } else if (name == "DeviceCMYK" && !allowed.cmyk) {
        error_at(issues, DEVICE_TAG,
                 folivane_support::text::coded("device-cmyk-unqualified",
                                               "DeviceCMYK without DefaultCMYK or matching OutputIntent"),
                 location);
    } else if (name == "DeviceGray" && !allowed.gray) {
        error_at(
            issues, DEVICE_TAG,
            folivane_support::text::coded("device-gray-unqualified", "DeviceGray without DefaultGray or OutputIntent"),
            location);
    }
}

void report_dict_cs_device(const pdf_syntax::object::Dict& dict, DeviceAllowance allowed, std::string_view location,
                           std::vector<ComplianceIssue>& issues) {
    // A name settles the matter, covered or not; the array form is tried only when the entry is no
    // name. A missing entry adds nothing.
    if (const auto name = dict.get<pdf_syntax::object::Name>("ColorSpace")) {
        report_device_cs_name(name->view(), allowed, location, issues);
        return;
    }
    if (const auto array = dict.get<pdf_syntax::object::Array>("ColorSpace")) {
        report_device_cs_kind(extract_base_device_cs_kind(*array), allowed, location, issues);
    }
}

// Goes back through the name, so an Indexed space over DeviceRGB gets the same code and message as
// DeviceRGB itself.
void report_device_cs_kind(DeviceCsKind kind, DeviceAllowance allowed, std::string_view location,
                           std::vector<ComplianceIssue>& issues) {
    switch (kind) {
        case DeviceCsKind::Rgb:
            report_device_cs_name("DeviceRGB", allowed, location, issues);
            break;
        case DeviceCsKind::Cmyk:
            report_device_cs_name("DeviceCMYK", allowed, location, issues);
            break;
        case DeviceCsKind::Gray:
            report_device_cs_name("DeviceGray", allowed, location, issues);
            break;
        case DeviceCsKind::None:
            break;
    }
}

// Reads the family name and then the element that holds the underlying space. [/Indexed /DeviceRGB
// 255 ...] gives Rgb and [/Separation /Spot /DeviceCMYK ...] gives Cmyk, while [/ICCBased ...] and
// an empty array give None.
DeviceCsKind extract_base_device_cs_kind(const pdf_syntax::object::Array& array) {
    auto it = array.flex_iter();
    const auto family = it.next<pdf_syntax::object::Name>();
    if (!family) return DeviceCsKind::None;
    // Takes the optional as it comes from the iterator, so a missing element turns into None
    // without a test at each call.
    const auto kind_of = [](const std::optional<pdf_syntax::object::Name>& name) {
        if (!name) return DeviceCsKind::None;
        if (name->view() == "DeviceRGB") return DeviceCsKind::Rgb;
        if (name->view() == "DeviceCMYK") return DeviceCsKind::Cmyk;
        if (name->view() == "DeviceGray") return DeviceCsKind::Gray;
        return DeviceCsKind::None;
    };
    const std::string_view first = family->view();
    if (first == "DeviceRGB" || first == "DeviceCMYK" || first == "DeviceGray") return kind_of(family);
    // The base follows the family name directly. A base that is itself an array has no name to
    // match and counts as None.
    if (first == "Indexed") return kind_of(it.next<pdf_syntax::object::Name>());
    if (first == "Separation" || first == "DeviceN") {
        // Steps over the colorant part to reach the alternate space. It is read as a plain Object
        // because Separation has a name there and DeviceN an array of names.
        if (!it.next<pdf_syntax::object::Object>()) return DeviceCsKind::None;
        return kind_of(it.next<pdf_syntax::object::Name>());
    }
    return DeviceCsKind::None;
}

// Works like report_device_cs_kind, with None adding nothing, but passes the image name along as a
// message parameter, apart from the location.
void report_image_device_cs_kind(DeviceCsKind kind, std::string_view image_name, DeviceAllowance allowed,
                                 std::string_view location, std::vector<ComplianceIssue>& issues) {
    if (kind == DeviceCsKind::Rgb && !allowed.rgb) {
        error_at(issues, DEVICE_TAG,
                 folivane_support::text::coded("image-rgb-unqualified",
                                               "Image {} uses DeviceRGB without DefaultRGB or matching OutputIntent",
                                               folivane_support::text::param("image", image_name)),
                 location);
    } else if (kind == DeviceCsKind::Cmyk && !allowed.cmyk) {
        error_at(issues, DEVICE_TAG,
                 folivane_support::text::coded("image-cmyk-unqualified",
                                               "Image {} uses DeviceCMYK without DefaultCMYK or matching OutputIntent",
                                               folivane_support::text::param("image", image_name)),
                 location);
    } else if (kind == DeviceCsKind::Gray && !allowed.gray) {
        error_at(issues, DEVICE_TAG,
                 folivane_support::text::coded("image-gray-unqualified",
                                               "Image {} uses DeviceGray without DefaultGray or OutputIntent",
                                               folivane_support::text::param("image", image_name)),
                 location);
    }
}

}  // namespace pdf_compliance::check
