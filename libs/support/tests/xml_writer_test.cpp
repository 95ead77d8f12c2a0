/*
 * Pins the exact text the XML writer produces and the bytes xml_char_text lets through. The writer
 * tests drive one Writer through nested start, text and end calls, then compare its whole output,
 * so a single changed space or newline fails them. The escaping test also feeds the output to the
 * parser to show that the original value comes back.
 */
#include "folivane_support/xml_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "folivane_support/xml.hpp"

namespace xml_writer_test {

using folivane_support::xml::Writer;
using folivane_support::xml::xml_char_text;

TEST(XmlWriter, IndentsTagsAndKeepsTextInline) {
    Writer w;
    w.declaration();
    w.start("root", {{"xmlns", "urn:x"}, {"b", "2"}});
    w.start("p");
    w.start("t", {{"xml:space", "preserve"}});
    w.text("hi");
    w.end();
    w.start("t");
    // Even an empty text call makes the element inline: this gives <t></t>, while "pair" below,
    // which gets no text call, has its end tag on a line of its own.
    w.text("");
    w.end();
    w.end();
    w.start("pair");
    w.end();
    w.empty("e", {{"v", "1"}});
    w.end();
    EXPECT_EQ(w.output(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<root xmlns=\"urn:x\" b=\"2\">\n"
              "  <p>\n"
              "    <t xml:space=\"preserve\">hi</t>\n"
              "    <t></t>\n"
              "  </p>\n"
              "  <pair>\n"
              "  </pair>\n"
              "  <e v=\"1\"/>\n"
              "</root>");
    EXPECT_EQ(w.depth(), 0u);
    w.end();  // nothing open: nothing written
    EXPECT_TRUE(w.output().ends_with("</root>"));
}

TEST(XmlWriter, EscapesTheFiveEntitiesInTextsAndValues) {
    Writer w;
    w.start("a", {{"v", "a < b & 'c' \"d\" >"}});
    // The tab and the two bytes of é pass through unescaped; only the five markup characters turn
    // into entities.
    w.text("a < b & 'c' \"d\" > \t\xC3\xA9");
    w.end();
    EXPECT_EQ(w.output(),
              "<a v=\"a &lt; b &amp; &apos;c&apos; &quot;d&quot; &gt;\">"
              "a &lt; b &amp; &apos;c&apos; &quot;d&quot; &gt; \t\xC3\xA9</a>");
    auto doc = folivane_support::xml::parse(w.output());
    ASSERT_TRUE(doc.has_value()) << doc.error().text();
    EXPECT_EQ(doc->root_element().attribute("v").value(), "a < b & 'c' \"d\" >");
}

TEST(XmlCharText, DropsWhatXmlCannotHold) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Some literals are split after a hex escape because the escape would otherwise swallow
    // following letters that are hex digits, such as the f of "feed". The NUL case passes its
    // length, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"form\x0C"
         "feed\x01\x1F",
         "formfeed"},
        {std::string("nul\0!", 5), "nul!"},
        {"\xEF\xBF\xBF"
         "a\xEF\xBF\xBE",
         "a"},  // U+FFFF, U+FFFE
        {"s\xED\xA0\x80"
         "e",
         "se"},  // a surrogate written as UTF-8
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € 😀
        {"bad\xC3", "bad"},                                                                // cut short
        {"over\xC0\xAFlong", "overlong"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // U+FFFD is a character
        {"\xC2\x85\x7F", "\xC2\x85\x7F"},  // allowed, though discouraged
    };
    for (const auto& c : cases) EXPECT_EQ(xml_char_text(c.in), c.out) << c.in;
}

}  // namespace xml_writer_test
