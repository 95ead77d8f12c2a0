// A finding's location read back into the parts the interface words.
#include "pdf_compliance/location_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using folivane_support::text::CodedText;
using pdf_compliance::location_parts;

// Each expected part holds a code, the words as written and the values cut from them, compared
// whole and in order. "page 12 AP/N XObject R40" must give three parts: page with value 12, ap
// with key N, and xobject with name R40.
TEST(LocationParts, ReadsEveryWordTheRulesComposeLocationsOf) {
    struct Case {
        std::string_view location;
        std::vector<CodedText> parts;
    };
    // Near-identical words must get different codes. "Group" is group while "Group /CS" is
    // group-colour-space, one part although it has a space. "AA/PO" is aa with key PO, and a bare
    // "AA" is aa-all with no value. "AP/D/Off" keeps "D/Off" as one key.
    const Case cases[] = {
        {"page 3", {{"page", "page 3", {{"page", "3"}}}}},
        {"page 12 AP/N XObject R40",
         {{"page", "page 12", {{"page", "12"}}},
          {"ap", "AP/N", {{"key", "N"}}},
          {"xobject", "XObject R40", {{"name", "R40"}}}}},
        {"page 1 AP/D/Off", {{"page", "page 1", {{"page", "1"}}}, {"ap", "AP/D/Off", {{"key", "D/Off"}}}}},
        {"page 2 Type3Font T1 XObject Xg0 Group /CS",
         {{"page", "page 2", {{"page", "2"}}},
          {"type3-font", "Type3Font T1", {{"name", "T1"}}},
          {"xobject", "XObject Xg0", {{"name", "Xg0"}}},
          {"group-colour-space", "Group /CS", {}}}},
        {"page 4 Group", {{"page", "page 4", {{"page", "4"}}}, {"group", "Group", {}}}},
        {"page 5 annot 2 AA/PO",
         {{"page", "page 5", {{"page", "5"}}},
          {"annot", "annot 2", {{"number", "2"}}},
          {"aa", "AA/PO", {{"key", "PO"}}}}},
        {"form field 7 AA/K", {{"form-field", "form field 7", {{"number", "7"}}}, {"aa", "AA/K", {{"key", "K"}}}}},
        {"field 3", {{"field", "field 3", {{"number", "3"}}}}},
        {"catalog AA", {{"catalog", "catalog", {}}, {"aa-all", "AA", {}}}},
        {"catalog OpenAction", {{"catalog", "catalog", {}}, {"open-action", "OpenAction", {}}}},
        {"outline item", {{"outline-item", "outline item", {}}}},
        {"annotation 4 appearance /N state Off",
         {{"annotation", "annotation 4", {{"number", "4"}}},
          {"appearance", "appearance /N", {{"key", "/N"}}},
          {"state", "state Off", {{"name", "Off"}}}}},
        {"page 6 form Fm1 Shading Sh0",
         {{"page", "page 6", {{"page", "6"}}},
          {"form", "form Fm1", {{"name", "Fm1"}}},
          {"shading", "Shading Sh0", {{"name", "Sh0"}}}}},
        // A name that is also a word of the rules is still the value.
        {"page 1 XObject page", {{"page", "page 1", {{"page", "1"}}}, {"xobject", "XObject page", {{"name", "page"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const auto parts = location_parts(c.location);
        // The result is empty for a location that cannot be read, so this has to stop the test
        // before the dereference below.
        ASSERT_TRUE(parts);
        EXPECT_EQ(*parts, c.parts);
        // The parts' texts, one space between, are the location itself.
        std::string joined;
        // The space is added only once something has been joined. "page 4" and "Group" give "page
        // 4 Group", so a word dropped or altered in any part shows up here.
        for (const CodedText& part : *parts) joined += (joined.empty() ? "" : " ") + part.text;
        EXPECT_EQ(joined, c.location);
    }
}

TEST(LocationParts, GivesNoneForWhatNoRuleWrites) {
    // One bad word rejects the whole location: "page 3 Unknown 4" must give nothing at all, not
    // the page part alone. Spacing is strict as well, so a leading, doubled or trailing space is
    // enough to refuse it.
    for (const std::string_view location : {
             "",
             "page",                    // a value missing
             "page x",                  // a page number that is no number
             "page 3 Unknown 4",        // a word no rule composes
             "page 3 XObject My Form",  // a name with a space
             "page 3  XObject Fm0",     // two spaces
             "page 3 ",
             " page 3",
             "AP/",
         }) {
        SCOPED_TRACE(location);
        EXPECT_FALSE(location_parts(location));
    }
}

}  // namespace
