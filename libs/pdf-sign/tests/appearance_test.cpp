/*
 * Checks the text of the generated signature appearance against complete expected streams, one
 * table row per layout. Each row gives the signer details, an optional custom text and the box
 * size, and the whole stream is compared, so a change in number format, line order or spacing
 * shows up.
 */
#include "folivane_sign/appearance.hpp"

#include <gtest/gtest.h>

namespace {

using folivane_sign::appearance::generate_appearance_stream;
using folivane_sign::appearance::SignatureAppearanceInfo;

TEST(AppearanceStream, LaysOutTheLabelledLines) {
    struct Case {
        const char* label;
        SignatureAppearanceInfo info;
        std::optional<std::string> custom;
        double width, height;
        // Expected text is in WinAnsi bytes while the input is UTF-8: the two bytes of é become
        // \xE9, and the three bytes E6 97 A5, one character, become a single ?.
        std::string want;
    };
    // The first baseline lies 12 below the top and each further one 10.4 lower: height 50 gives
    // 38.00, then 27.60. A box 10 high gives -2.00 and the line is still written. The contact has
    // no line of its own.
    const Case cases[] = {
        {"name and reason in 200 x 50",
         {"José Signer", "Approved", {}, "contact", {}},
         {},
         200,
         50,
         "0.5 0.5 199.00 49.00 re S\nBT\n/F1 8.0 Tf\n"
         "1 0 0 1 4.00 38.00 Tm (Signed by: Jos\xE9 Signer) Tj\n"
         "1 0 0 1 4.00 27.60 Tm (Reason: Approved) Tj\nET\n"},
        {"a box 10 high",
         {"A", {}, {}, {}, {}},
         {},
         20,
         10,
         "0.5 0.5 19.00 9.00 re S\nBT\n/F1 8.0 Tf\n1 0 0 1 4.00 -2.00 Tm (Signed by: A) Tj\nET\n"},
        {"escapes, and ? outside WinAnsi",
         {"a(b)c\\d \xE6\x97\xA5", {}, {}, {}, {}},
         {},
         100,
         20,
         "0.5 0.5 99.00 19.00 re S\nBT\n/F1 8.0 Tf\n"
         "1 0 0 1 4.00 8.00 Tm (Signed by: a\\(b\\)c\\\\d ?) Tj\nET\n"},
        {"only a location",
         {{}, {}, "Gent", {}, {}},
         {},
         100,
         40,
         "0.5 0.5 99.00 39.00 re S\nBT\n/F1 8.0 Tf\n1 0 0 1 4.00 28.00 Tm (Location: Gent) Tj\nET\n"},
        {"every line",
         {"N", "R", "L", {}, "D"},
         {},
         100,
         60,
         "0.5 0.5 99.00 59.00 re S\nBT\n/F1 8.0 Tf\n1 0 0 1 4.00 48.00 Tm (Signed by: N) Tj\n"
         "1 0 0 1 4.00 37.60 Tm (Date: D) Tj\n1 0 0 1 4.00 27.20 Tm (Reason: R) Tj\n"
         "1 0 0 1 4.00 16.80 Tm (Location: L) Tj\nET\n"},
        {"custom text, CR LF",
         {"ignored", {}, {}, {}, {}},
         "one\r\ntwo\n",
         100,
         40,
         "0.5 0.5 99.00 39.00 re S\nBT\n/F1 8.0 Tf\n1 0 0 1 4.00 28.00 Tm (one) Tj\n"
         "1 0 0 1 4.00 17.60 Tm (two) Tj\nET\n"},
        {"nothing at all", {}, {}, 50, 20, "0.5 0.5 49.00 19.00 re S\nBT\n/F1 8.0 Tf\nET\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(generate_appearance_stream(c.info, c.custom, c.width, c.height), c.want) << c.label;
}

}  // namespace
