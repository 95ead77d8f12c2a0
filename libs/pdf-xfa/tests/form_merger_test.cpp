#include "pdf_xfa/merger/form_merger.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "folivane_support/base64.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/xml.hpp"
#include "xfa_layout_engine/layout.hpp"

// A named namespace: the test files are compiled together.
namespace form_merger_test {

using namespace pdf_xfa::merger;
using xfa_dom_resolver::data_dom::DataDom;
using xfa_layout_engine::form::FormNode;
using xfa_layout_engine::form::Presence;
namespace node_type = xfa_layout_engine::form::node_type;

constexpr std::string_view ONE_PIXEL_PNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVQI12P4DwABAQEAG7buVgAAAABJRU5ErkJggg==";

std::shared_ptr<const DataDom> data_of(const std::string& data) {
    if (data.empty()) return std::make_shared<DataDom>();
    auto dom = DataDom::from_xml("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>" +
                                 data + "</xfa:data></xfa:datasets>");
    EXPECT_TRUE(dom) << data;
    return std::make_shared<DataDom>(std::move(*dom));
}

std::string wrap(const std::string& body) {
    return "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">" +
           body + "</subform></template>";
}

struct Merged {
    std::shared_ptr<const DataDom> dom;
    MergedForm form;

    const FormNode& node(FormNodeId id) const { return form.tree.nodes[id]; }
    // Every node of this name, in tree order (depth first from the root).
    std::vector<FormNodeId> named(std::string_view name) const {
        std::vector<FormNodeId> out, stack{form.root};
        while (!stack.empty()) {
            const FormNodeId id = stack.back();
            stack.pop_back();
            if (node(id).name == name) out.push_back(id);
            const auto& kids = node(id).children;
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
        }
        return out;
    }
    FormNodeId one(std::string_view name) const {
        const auto ids = named(name);
        EXPECT_EQ(ids.size(), 1u) << name;
        return ids.empty() ? 0 : ids.front();
    }
    std::string value(std::string_view name) const {
        const auto* f = std::get_if<node_type::Field>(&node(one(name)).node_type);
        return f ? f->value : "<not a field>";
    }
    std::vector<std::string> values(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto id : named(name))
            if (const auto* f = std::get_if<node_type::Field>(&node(id).node_type)) out.push_back(f->value);
        return out;
    }
    const xfa_layout_engine::form::FormNodeMeta& meta(std::string_view name) const {
        return form.tree.metas[one(name)];
    }
};

std::expected<Merged, std::string> try_merge(const std::string& text, const std::string& data = "",
                                             MergeLimits limits = {},
                                             absl::flat_hash_map<std::string, std::vector<std::uint8_t>> images = {}) {
    auto dom = data_of(data);
    FormMerger merger(dom);
    merger.limits = limits;
    merger.images = std::move(images);
    auto r = std::move(merger).merge(text);
    if (!r) return std::unexpected(std::string(r.error().kind_name()) + ": " + r.error().display());
    return Merged{dom, std::move(*r)};
}

Merged merge(const std::string& text, const std::string& data = "",
             absl::flat_hash_map<std::string, std::vector<std::uint8_t>> images = {}) {
    auto r = try_merge(text, data, {}, std::move(images));
    EXPECT_TRUE(r) << r.error();
    return r ? std::move(*r) : Merged{};
}

TEST(FormMerger, TemplateElementAndParseErrors) {
    const auto plain = merge(wrap("<field name=\"a\"/>"));
    EXPECT_TRUE(std::holds_alternative<node_type::Root>(plain.node(plain.form.root).node_type));
    EXPECT_EQ(plain.node(plain.form.root).name, "root");
    // The root is entered last: every child id is below it.
    EXPECT_EQ(plain.form.root, plain.form.tree.size() - 1);

    const auto xdp =
        merge("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">" + wrap("<field name=\"a\"/>") + "</xdp:xdp>");
    EXPECT_EQ(xdp.named("a").size(), 1u);

    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"<xdp><config/></xdp>", "PacketNotFound: XFA packet not found: no <template> element found"},
        {"<!DOCTYPE template [<!ENTITY e \"x\">]><template/>", "ParseFailed: "},
        {"<template><subform></template>", "ParseFailed: "},
    };
    for (const auto& c : cases) {
        const auto r = try_merge(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
        if (c.error == "ParseFailed: ") {
            EXPECT_NE(r.error().find("template XML parse error: "), std::string::npos);
        }
    }
}

TEST(FormMerger, MatchTemplateOnlyLabelsTheLog) {
    folivane_support::log::ScopedCapture capture(folivane_support::log::Level::Debug);
    const std::string body = "<field name=\"x\"/>";
    const auto a = merge(wrap(body), "<form1><x>1</x></form1>");
    const auto b = merge(wrap("<!-- matchTemplate -->" + body), "<form1><x>1</x></form1>");
    EXPECT_EQ(a.form.tree.nodes, b.form.tree.nodes);
    std::vector<std::string> lines;
    for (const auto& r : capture->records())
        if (r.target == "pdf_xfa::merger") lines.push_back(r.message);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("XFA merge: mode=ConsumeData, ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("XFA merge: mode=MatchTemplate, ")) << lines[1];
}

// A repeatable row against a number of records: how many instances, and
// which of them have a record.
TEST(FormMerger, RepeatedSubformCounts) {
    struct Case {
        std::string occur;
        int records;
        std::size_t instances;
        std::size_t bound;
        bool script_only = false;
        // Expanded instances are each 1/1/1; a row parsed once keeps its occur.
        bool expanded = true;
    };
    const Case cases[] = {
        {"min=\"1\" max=\"-1\"", 0, 1, 0},
        {"min=\"1\" max=\"-1\"", 1, 1, 1},
        {"min=\"1\" max=\"-1\"", 12, 12, 12},
        {"min=\"5\" max=\"-1\"", 3, 5, 3},
        {"min=\"1\" max=\"3\"", 5, 3, 3},
        {"min=\"0\" max=\"5\" initial=\"2\"", 0, 2, 0},
        {"min=\"0\" max=\"-1\"", 0, 1, 0, true},
        // No max: the maximum is the minimum, so the row is parsed once,
        // bound by its name to the first record (pdf.js shows every record).
        {"min=\"0\"", 3, 1, 1, false, false},
        // A minimum of a hundred million stops 256 past the data.
        {"min=\"100000000\" max=\"-1\"", 2, 258, 2},
    };
    for (const auto& c : cases) {
        std::string records;
        for (int i = 0; i < c.records; ++i) records += "<Row><v>" + std::to_string(i) + "</v></Row>";
        const auto m = merge(wrap("<subform name=\"Row\"><occur " + c.occur + "/><field name=\"v\"/></subform>"),
                             "<form1>" + records + "</form1>");
        const auto rows = m.named("Row");
        ASSERT_EQ(rows.size(), c.instances) << c.occur << " / " << c.records;
        std::size_t bound = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& meta = m.form.tree.metas[rows[i]];
            const xfa_layout_engine::form::Occur expected =
                c.expanded ? xfa_layout_engine::form::Occur{} : xfa_layout_engine::form::Occur{0, 0, 0};
            EXPECT_EQ(m.node(rows[i]).occur, expected);
            EXPECT_EQ(meta.script_only_instance, c.script_only);
            EXPECT_EQ(meta.presence, c.script_only ? Presence::Hidden : Presence::Visible);
            if (!meta.bound_data_node) continue;
            ++bound;
            // Instance i shows record i.
            const auto* f = std::get_if<node_type::Field>(&m.node(m.node(rows[i]).children.at(0)).node_type);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->value, std::to_string(i));
        }
        EXPECT_EQ(bound, c.bound) << c.occur << " / " << c.records;
    }
    // Rows beyond the records bind to nothing: their fields are empty (as
    // pdf.js leaves them), not the first record's values found by name from
    // the data root, and nothing binds them to its data.
    const auto extra = merge(wrap("<subform name=\"Row\"><occur min=\"3\" max=\"-1\"/><field name=\"v\"/>"
                                  "<field name=\"d\"><value><text>default</text></value></field></subform>"),
                             "<form1><Row><v>a</v></Row><Row><v>b</v></Row></form1>");
    EXPECT_EQ(extra.values("v"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(extra.values("d"), (std::vector<std::string>{"default", "default", "default"}));
    const auto third = extra.named("Row").at(2);
    EXPECT_FALSE(extra.form.tree.metas[third].bound_data_node);
    EXPECT_FALSE(extra.form.tree.metas[extra.node(third).children.at(0)].bound_data_node);
    // At most one occurrence: parsed once like any subform, so it shows even
    // with a minimum of 0 and no record (pdf.js shows none).
    const auto once = merge(wrap("<subform name=\"Row\"><occur min=\"0\" max=\"1\"/><field name=\"v\"/></subform>"),
                            "<form1><other>1</other></form1>");
    ASSERT_EQ(once.named("Row").size(), 1u);
    EXPECT_EQ(once.meta("Row").presence, Presence::Visible);
    EXPECT_FALSE(once.meta("Row").script_only_instance);
    EXPECT_EQ(once.value("v"), "");
}

TEST(FormMerger, SubformsParsedOnce) {
    // Unnamed, bound to nothing, or at most one occurrence: never expanded.
    for (const std::string head :
         {"<subform>", "<subform name=\"Row\"><bind match=\"none\"/>", "<subform name=\"Row\"><occur max=\"1\"/>"}) {
        const auto m = merge(wrap(head + "<occur min=\"0\" max=\"-1\"/><field name=\"v\"/></subform>"),
                             "<form1><Row><v>1</v></Row><Row><v>2</v></Row></form1>");
        EXPECT_EQ(m.named("v").size(), 1u) << head;
    }
}

TEST(FormMerger, BindingReferences) {
    // $record.Item becomes $.Item[*] from the current context.
    const auto rec = merge(wrap("<subform name=\"Items\"><subform name=\"Line\"><occur min=\"0\" max=\"-1\"/>"
                                "<bind match=\"dataRef\" ref=\"$record.Item\"/><field name=\"p\"/></subform>"
                                "</subform>"),
                           "<form1><Items><Item><p>a</p></Item><Item><p>b</p></Item><Item><p>c</p></Item></Items>"
                           "</form1>");
    EXPECT_EQ(rec.values("p"), (std::vector<std::string>{"a", "b", "c"}));
    // "[*]" is added; $data starts at the data root. An empty result from
    // the context is no error (the root is not tried), and neither is a
    // broken path: no matches, so the initial count with no record.
    const std::string data = "<form1><Item><p>a</p></Item><Item><p>b</p></Item></form1>";
    for (const auto& [ref, values] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"$data.form1.Item", {"a", "b"}}, {"$.form1.Item[*]", {"a"}}, {"$.[", {"a"}}}) {
        const auto m = merge(wrap("<subform name=\"x\"><subform name=\"Line\"><occur min=\"0\" max=\"-1\"/>"
                                  "<bind match=\"dataRef\" ref=\"" +
                                  ref +
                                  "\"/><field name=\"p\"/></subform>"
                                  "</subform>"),
                             data);
        EXPECT_EQ(m.values("p"), values) << ref;
    }
    // "global" has no rule of its own: the rows bind by name.
    const auto global = merge(wrap("<subform name=\"Item\"><occur min=\"0\" max=\"-1\"/><bind match=\"global\"/>"
                                   "<field name=\"p\"/></subform><field name=\"total\"/>"),
                              "<form1><Item><p>a</p></Item><Item><p>b</p></Item><total>9</total></form1>");
    EXPECT_EQ(global.values("p"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(global.value("total"), "9");
}

TEST(FormMerger, FieldBindingReferences) {
    // A field's own reference names its value, relative to the data context
    // of its subform ($, $record, a bare name), or from the root ($data);
    // it replaces the look-up by name, so a value named like the field is
    // not used, and a reference that names nothing (or a group) leaves the
    // template value.
    const std::string data =
        "<form1><f>byname</f><fData>7</fData><g><f>g-byname</f><fData>8</fData><sub><v>9</v></sub></g></form1>";
    struct Case {
        std::string ref;
        std::string value;
        std::string bound;  // the name of the data node the field is bound to
    };
    const Case cases[] = {
        {"$.fData", "8", "fData"},
        {"$record.fData", "8", "fData"},
        {"fData", "8", "fData"},
        {"$.sub.v", "9", "v"},
        {"$data.form1.fData", "7", "fData"},
        {"$data.form1.g.fData[0]", "8", "fData"},
        {"$.fData[*]", "8", "fData"},
        {"$.missing", "tpl", "g"},
        {"$.sub", "tpl", "g"},
        {"$.[", "tpl", "g"},
        // An empty reference names nothing: the field binds by its name, to
        // the value it shows.
        {"", "g-byname", "f"},
    };
    for (const auto& c : cases) {
        const auto m = merge(wrap("<subform name=\"g\"><field name=\"f\"><value><text>tpl</text></value>"
                                  "<bind match=\"dataRef\" ref=\"" +
                                  c.ref + "\"/></field></subform>"),
                             data);
        EXPECT_EQ(m.value("f"), c.value) << c.ref;
        const auto bound = m.meta("f").bound_data_node;
        ASSERT_TRUE(bound) << c.ref;
        EXPECT_EQ(m.dom->nodes[*bound].name(), c.bound) << c.ref;
    }
    // Inside repeated rows the reference is taken from each row's record.
    const auto rows = merge(wrap("<subform name=\"Row\"><occur min=\"0\" max=\"-1\"/>"
                                 "<field name=\"p\"><bind match=\"dataRef\" ref=\"$record.price\"/></field>"
                                 "</subform>"),
                            "<form1><Row><price>1</price></Row><Row><price>2</price></Row><Row/></form1>");
    EXPECT_EQ(rows.values("p"), (std::vector<std::string>{"1", "2", ""}));
    // match="none" wins over a reference given with it.
    const auto none = merge(wrap("<field name=\"f\"><bind match=\"none\" ref=\"$.fData\"/></field>"),
                            "<form1><fData>7</fData></form1>");
    EXPECT_EQ(none.value("f"), "");
}

TEST(FormMerger, ValueLookup) {
    auto dom = data_of("<a><x>1</x><b><x>2</x></b><c><x><y/></x><x>3</x></c></a>");
    const FormMerger merger(dom);
    const auto id = [&](std::string_view name) {
        for (std::size_t i = 0; i < dom->nodes.size(); ++i)
            if (dom->nodes[i].name() == name && dom->nodes[i].is_group()) return std::optional<DataNodeId>(i);
        return std::optional<DataNodeId>();
    };
    struct Case {
        std::string name;
        std::optional<DataNodeId> context;
        std::optional<std::string_view> value;
    };
    const Case cases[] = {
        {"x", id("b"), "2"},
        {"x", id("a"), "1"},
        {"x", std::nullopt, "1"},
        // The first x of c is a group: that level is passed over for a's value.
        {"x", id("c"), "1"},
        {"nothing", id("b"), std::nullopt},
        {"", id("b"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(merger.lookup_value_by_name(c.name, c.context), c.value) << c.name;
    EXPECT_EQ(merger.find_value_in_descendants(*id("a"), "x"), "1");
    EXPECT_EQ(merger.find_value_in_descendants(*id("c"), "x"), "3");

    const FormMerger empty(std::make_shared<DataDom>());
    EXPECT_EQ(empty.lookup_value_by_name("x", std::nullopt), std::nullopt);

    // A field takes the data value over its template value, and keeps the
    // template value without one.
    const auto m = merge(wrap("<field name=\"x\"><value><text>a</text></value></field>"
                              "<field name=\"y\"><value><text>a</text></value></field>"),
                         "<form1><x>b</x></form1>");
    EXPECT_EQ(m.value("x"), "b");
    EXPECT_EQ(m.value("y"), "a");
}

TEST(FormMerger, SameNamedSiblingFieldsBindByIndex) {
    // The fields named a of one container take the values named a in order,
    // each bound to its own: the second field the second value, a third one
    // (the data holds two) none, never the first value again. A field of
    // another name, and a field inside a subform in between, count apart.
    const auto m = merge(wrap("<subform name=\"s\"><field name=\"a\"/><field name=\"b\"/><field name=\"a\"/>"
                              "<subform name=\"t\"><field name=\"a\"/></subform><field name=\"a\"/></subform>"),
                         "<form1><s><a>1</a><b>x</b><a>2</a><t><a>t1</a></t></s></form1>");
    EXPECT_EQ(m.values("a"), (std::vector<std::string>{"1", "2", "t1", ""}));
    EXPECT_EQ(m.value("b"), "x");
    const auto fields = m.named("a");
    std::vector<std::string> bound;
    for (const auto id : fields) {
        const auto& node = m.form.tree.metas[id].bound_data_node;
        ASSERT_TRUE(node);
        const auto* v = m.dom->nodes[*node].value();
        bound.push_back(v ? v->value : "group " + m.dom->nodes[*node].name());
    }
    EXPECT_EQ(bound, (std::vector<std::string>{"1", "2", "t1", "group s"}));
}

TEST(FormMerger, ExclusionGroup) {
    std::string group = "<exclGroup name=\"pick\">";
    for (const char* on : {"1", "2", "3"})
        group += std::string("<field name=\"o") + on + "\"><ui><checkButton/></ui><items><text>" + on +
                 "</text></items><value><text>x</text></value></field>";
    group += "</exclGroup>";
    const auto m = merge(wrap(group), "<form1><pick>2</pick></form1>");
    EXPECT_EQ(m.value("o1"), "");
    EXPECT_EQ(m.value("o2"), "2");
    EXPECT_EQ(m.value("o3"), "");
    EXPECT_TRUE(m.meta("pick").is_excl_group);
    // Without a data value every member keeps what it was parsed with.
    const auto none = merge(wrap(group), "<form1><other>2</other></form1>");
    EXPECT_EQ(none.value("o1"), "x");
    EXPECT_EQ(none.value("o3"), "x");
}

TEST(FormMerger, Presence) {
    const std::string body =
        "<subform name=\"s\"><field name=\"a\"/></subform><subform name=\"t\"><field name=\"b\"/></subform>";
    struct Case {
        std::string data;
        Presence a, b;
    };
    const Case cases[] = {
        {"<form1><s><presence> hidden </presence></s><t/></form1>", Presence::Hidden, Presence::Visible},
        {"<form1><s><presence>invisible</presence></s><t/></form1>", Presence::Invisible, Presence::Visible},
        {"<form1><s><presence>foo</presence></s><t/></form1>", Presence::Visible, Presence::Visible},
        // A user's value named presence deep in one record hides nothing elsewhere.
        {"<form1><s><x><presence>hidden</presence></x></s><t/></form1>", Presence::Visible, Presence::Visible},
        // At the data root it applies to what is bound below it.
        {"<form1><presence>hidden</presence><s/><t/></form1>", Presence::Hidden, Presence::Hidden},
    };
    for (const auto& c : cases) {
        const auto m = merge(wrap(body), c.data);
        EXPECT_EQ(m.meta("a").presence, c.a) << c.data;
        EXPECT_EQ(m.meta("b").presence, c.b) << c.data;
        // The root and the top subform have no context: never hidden by data.
        EXPECT_EQ(m.meta("form1").presence, Presence::Visible);
    }
}

TEST(FormMerger, Draws) {
    using xfa_layout_engine::form::DrawArc;
    using xfa_layout_engine::form::DrawLine;
    using xfa_layout_engine::form::DrawRectangle;
    using xfa_layout_engine::form::DrawText;
    const auto m = merge(
        wrap("<draw name=\"l\"><value><line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"bad\"/></value></draw>"
             "<draw name=\"r1\"><value><rectangle width=\"5\" height=\"6\" cornerRadius=\"1\"/></value></draw>"
             "<draw name=\"r2\"><value><rectangle w=\"7\" width=\"5\" h=\"8\" r=\"2\"/></value></draw>"
             "<draw name=\"a\"><value><arc x=\"1\" w=\"4\" height=\"3\" startAngle=\"90\" sweepAngle=\"180\"/></value>"
             "</draw><draw name=\"t\"><value><text>Hello</text></value><font size=\"14pt\"/></draw>"));
    const auto content = [&](std::string_view name) {
        return std::get<node_type::Draw>(m.node(m.one(name)).node_type).content;
    };
    EXPECT_EQ(content("l"), (xfa_layout_engine::form::DrawContent{DrawLine{1, 2, 3, 0}}));
    EXPECT_EQ(content("r1"), (xfa_layout_engine::form::DrawContent{DrawRectangle{0, 0, 5, 6, 1}}));
    EXPECT_EQ(content("r2"), (xfa_layout_engine::form::DrawContent{DrawRectangle{0, 0, 7, 8, 2}}));
    EXPECT_EQ(content("a"), (xfa_layout_engine::form::DrawContent{DrawArc{1, 0, 4, 3, 90, 180}}));
    EXPECT_EQ(content("t"), (xfa_layout_engine::form::DrawContent{DrawText{"Hello"}}));
    EXPECT_EQ(m.node(m.one("t")).font.size, 14);
    EXPECT_EQ(m.node(m.one("r1")).font.size, 10);
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A 1x1 24-bit BMP: a red pixel.
std::vector<std::uint8_t> one_pixel_bmp() {
    std::vector<std::uint8_t> b = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0,   0, 1, 0,
                                   0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0, 0,   0, 0, 0,
                                   0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 255, 0};
    return b;
}

TEST(FormMerger, Images) {
    const auto png = *folivane_support::base64::decode(ONE_PIXEL_PNG);
    const std::string jpeg_b64 = folivane_support::base64::encode(bytes_of("\xFF\xD8\xFF\xE0jpeg"));
    const std::string bmp_b64 = folivane_support::base64::encode(one_pixel_bmp());
    const auto image = [](const std::string& attrs, const std::string& text) {
        return "<draw name=\"d\"><value><image " + attrs + ">" + text + "</image><text>alt</text></value></draw>";
    };
    struct Case {
        std::string draw;
        absl::flat_hash_map<std::string, std::vector<std::uint8_t>> images;
        // Empty: a text draw.
        std::string content_type;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {image("href=\"img.png\"", ""),
         {{"img.png", bytes_of("exact")}, {"./img.png", bytes_of("dot")}},
         "image/png",
         bytes_of("exact")},
        {image("href=\"./img.png\"", ""), {{"img.png", bytes_of("plain")}}, "image/png", bytes_of("plain")},
        {image("href=\"img.png\"", ""), {{".\\./img.png", bytes_of("dotted")}}, "image/png", bytes_of("dotted")},
        {image("href=\"missing.png\"", ""), {{"img.png", bytes_of("plain")}}, "", {}},
        {image("contentType=\"image/png\"", std::string(ONE_PIXEL_PNG)), {}, "image/png", png},
        {image("contentType=\"image/jpeg\"", " " + jpeg_b64 + "\n"),
         {},
         "image/jpeg",
         bytes_of("\xFF\xD8\xFF\xE0jpeg")},
        // BMP bytes become PNG whatever the content type says.
        {image("contentType=\"image/png\"", bmp_b64), {}, "image/png", {}},
        // A line break inside is not Base64.
        {image("", std::string(ONE_PIXEL_PNG.substr(0, 20)) + "\n" + std::string(ONE_PIXEL_PNG.substr(20))),
         {},
         "",
         {}},
        // BMP content that does not decode.
        {image("contentType=\"image/bmp\"", jpeg_b64), {}, "", {}},
    };
    for (const auto& c : cases) {
        const auto m = merge(wrap(c.draw), "", c.images);
        const auto& type = m.node(m.one("d")).node_type;
        if (c.content_type.empty()) {
            const auto* d = std::get_if<node_type::Draw>(&type);
            ASSERT_TRUE(d) << c.draw;
            EXPECT_EQ(std::get<xfa_layout_engine::form::DrawText>(d->content).text, "alt");
            continue;
        }
        const auto* i = std::get_if<node_type::Image>(&type);
        ASSERT_TRUE(i) << c.draw;
        EXPECT_EQ(i->content_type, c.content_type);
        if (!c.bytes.empty()) {
            EXPECT_EQ(i->href, std::string(c.bytes.begin(), c.bytes.end())) << c.draw;
        } else {
            EXPECT_TRUE(i->href.starts_with("\x89PNG")) << c.draw;
        }
    }
}

TEST(FormMerger, PendingBreaks) {
    const auto m =
        merge(wrap("<break before=\"pageArea\" targetType=\"pageArea\" target=\"P2\"/><field name=\"a\"/>"
                   "<breakBefore targetType=\"contentArea\"/><field name=\"b\"/>"
                   "<subform name=\"s\"><field name=\"c\"/><breakBefore targetType=\"pageArea\" "
                   "target=\"P3\"/></subform><field name=\"d\"/><field name=\"e\"/>"));
    EXPECT_TRUE(m.meta("a").break_before);
    EXPECT_EQ(m.meta("a").break_target, "P2");
    EXPECT_FALSE(m.meta("b").break_before);
    EXPECT_TRUE(m.meta("b").content_area_break);
    // A breakBefore after s's content is still s's own: s starts a page
    // (as pdf.js lays it out), and the break does not pass to d after it.
    EXPECT_TRUE(m.meta("s").break_before);
    EXPECT_EQ(m.meta("s").break_target, "P3");
    EXPECT_FALSE(m.meta("c").break_before);
    EXPECT_FALSE(m.meta("d").break_before);
    EXPECT_FALSE(m.meta("e").break_before);
    // Every instance of a repeated row with a breakBefore starts a page.
    const auto rows = merge(wrap("<subform name=\"Row\"><occur min=\"0\" max=\"-1\"/><field name=\"v\"/>"
                                 "<breakBefore targetType=\"pageArea\"/></subform><field name=\"after\"/>"),
                            "<form1><Row/><Row/></form1>");
    const auto ids = rows.named("Row");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(rows.form.tree.metas[ids[0]].break_before);
    EXPECT_TRUE(rows.form.tree.metas[ids[1]].break_before);
    EXPECT_FALSE(rows.meta("after").break_before);
}

TEST(FormMerger, FieldsAndChildren) {
    const auto m =
        merge(wrap("<field name=\"a\" colSpan=\"-1\"><margin topInset=\"2pt\"/>"
                   "<caption><value><text>Label</text></value></caption></field>"
                   "<field name=\"b\" colSpan=\"x\" presence=\"hidden\">"
                   "<caption><value><text>Label</text></value></caption></field>"
                   "<field name=\"c\" colSpan=\"+3\"/><proto><field name=\"p\"/></proto>"
                   "<occur/><variables><script name=\"v\">1</script></variables>"
                   "<field name=\"r\"><value><exData contentType=\"text/html\"><body>"
                   "<p>one</p><p>two</p></body></exData></value></field>"
                   "<field name=\"rich\"><value><exData contentType=\"text/html\"><body>"
                   "<p style=\"font-weight:bold\">one</p><p>two</p></body></exData></value></field>"));
    EXPECT_EQ(m.node(m.one("a")).col_span, 0xFFFFFFFFu);
    EXPECT_EQ(m.node(m.one("b")).col_span, 1u);
    EXPECT_EQ(m.node(m.one("c")).col_span, 3u);
    ASSERT_TRUE(m.node(m.one("a")).box_model.caption);
    EXPECT_EQ(m.node(m.one("a")).box_model.caption->text, "Label");
    EXPECT_FALSE(m.node(m.one("b")).box_model.caption);
    EXPECT_EQ(m.meta("a").style->inset_top, 2);
    EXPECT_EQ(m.meta("a").style->inset_left, 0);
    EXPECT_TRUE(m.named("p").empty());
    EXPECT_EQ(m.form.tree.variables_scripts.size(), 1u);
    EXPECT_FALSE(m.meta("r").style->rich_text);
    ASSERT_TRUE(m.meta("rich").style->rich_text);
    const auto& spans = *m.meta("rich").style->rich_text;
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].text, "one");
    EXPECT_EQ(spans[1].text, "\n");
    EXPECT_EQ(spans[2].text, "two");
    // Page areas carry their master-page content.
    const auto pages = merge(
        "<template><subform name=\"form1\"><pageSet><pageArea name=\"P1\">"
        "<draw name=\"header\"><value><text>H</text></value></draw></pageArea>"
        "<field name=\"not-a-page\"/></pageSet></subform></template>");
    EXPECT_EQ(pages.named("header").size(), 1u);
    EXPECT_TRUE(pages.named("not-a-page").empty());
    EXPECT_EQ(pages.node(pages.one("pageSet")).children.size(), 1u);
}

TEST(FormMerger, TableColumnWidthsAreRead) {
    // Lengths in any unit (a bare number is inches), -1 or an unreadable
    // entry for a column that takes the rest; only tables keep them.
    struct Case {
        std::string attribute;
        std::optional<std::vector<double>> widths;
    };
    constexpr double REST = xfa_layout_engine::form::TABLE_COLUMN_REST;
    const std::vector<Case> cases = {
        {R"( columnWidths="100pt 180pt -1")", std::vector<double>{100, 180, REST}},
        {R"( columnWidths="  1in	2 0.5cm ")", std::vector<double>{72, 144, 72 * 0.5 / 2.54}},
        {R"( columnWidths="wide 10pt -2mm")", std::vector<double>{REST, 10, REST}},
        {R"( columnWidths=" ")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        for (const std::string_view layout : {"table", "tb"}) {
            const auto m = merge(wrap(fmt::format(R"(<subform name="t" layout="{}"{}><subform name="r" layout="row">)"
                                                  R"(<draw name="d" w="10pt" h="10pt"/></subform></subform>)",
                                                  layout, c.attribute)));
            const auto& got = m.node(m.one("t")).column_widths;
            if (!c.widths || layout != "table") {
                EXPECT_FALSE(got) << c.attribute << " " << layout;
                continue;
            }
            ASSERT_TRUE(got) << c.attribute;
            ASSERT_EQ(got->size(), c.widths->size()) << c.attribute;
            for (std::size_t i = 0; i < got->size(); ++i) EXPECT_NEAR((*got)[i], (*c.widths)[i], 1e-9) << c.attribute;
        }
    }
}

TEST(FormMerger, PageAreaIsBuiltWithItsChildrenInTheTree) {
    // Called on its own: the node's page size and areas, and its master-page
    // content entered in the tree under the given data context.
    const auto dom = data_of("<form1><stamp>Approved</stamp></form1>");
    FormMerger merger(dom);
    const auto doc = folivane_support::xml::parse(
        "<pageArea name=\"P\"><medium short=\"8.5in\" long=\"14in\" orientation=\"landscape\"/>"
        "<contentArea x=\"1in\" y=\"0.5in\" w=\"6in\"/><contentArea name=\"b\" h=\"72pt\"/>"
        "<breakAfter targetType=\"pageArea\"/>"
        "<field name=\"stamp\" x=\"1pt\"/><subform name=\"box\"><draw name=\"d\"/></subform></pageArea>");
    ASSERT_TRUE(doc);
    const auto page = merger.parse_page_area(doc->root_element(), dom->root);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(page->name, "P");
    EXPECT_EQ(page->box_model.width, 612);
    EXPECT_EQ(page->box_model.height, 1008);
    const auto* area = std::get_if<node_type::PageArea>(&page->node_type);
    ASSERT_TRUE(area);
    ASSERT_EQ(area->content_areas.size(), 2u);
    EXPECT_EQ(area->content_areas[0].x, 72);
    EXPECT_EQ(area->content_areas[0].y, 36);
    EXPECT_EQ(area->content_areas[0].w, 432);
    EXPECT_EQ(area->content_areas[0].h, 1008);
    EXPECT_EQ(area->content_areas[1].name, "b");
    EXPECT_EQ(area->content_areas[1].w, 612);
    // Its two children are in the tree (the draw inside the subform too);
    // the page area itself is left to its caller to enter.
    ASSERT_EQ(page->children.size(), 2u);
    EXPECT_EQ(merger.tree.size(), 3u);
    const auto& stamp = merger.tree.nodes[page->children[0]];
    EXPECT_EQ(stamp.name, "stamp");
    ASSERT_TRUE(std::holds_alternative<node_type::Field>(stamp.node_type));
    EXPECT_EQ(std::get<node_type::Field>(stamp.node_type).value, "Approved");
    EXPECT_EQ(merger.tree.nodes[page->children[1]].children.size(), 1u);

    // A child that fails fails the page area with the child's error.
    FormMerger small(dom);
    small.limits.max_nodes = 1;
    const auto failed = small.parse_page_area(doc->root_element(), dom->root);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("form too large: more than 1 nodes"), std::string::npos)
        << failed.error().display();
}

TEST(FormMerger, HostileTemplatesEndInTime) {
    // Two hundred nested subforms of ten each: refused before anything is built.
    std::string nested;
    for (int i = 0; i < 200; ++i) nested += "<subform name=\"s" + std::to_string(i) + "\"><occur min=\"10\"/>";
    for (int i = 0; i < 200; ++i) nested += "</subform>";
    const auto deep = try_merge(wrap(nested));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "TemplateParse: Template parse error: form too large: more than 1000000 nodes");

    // The budget is the caller's.
    std::string records;
    for (int i = 0; i < 20; ++i) records += "<Row><v>1</v></Row>";
    const std::string rows = wrap("<subform name=\"Row\"><occur min=\"0\" max=\"-1\"/><field name=\"v\"/></subform>");
    EXPECT_TRUE(try_merge(rows, "<form1>" + records + "</form1>", {50, 256}));
    const auto small = try_merge(rows, "<form1>" + records + "</form1>", {30, 256});
    ASSERT_FALSE(small);
    EXPECT_NE(small.error().find("form too large: more than 30 nodes"), std::string::npos);

    // An inline image over the image limit is not decoded: its draw shows its text.
    const std::string image = wrap("<draw name=\"d\"><value><image>" + std::string(ONE_PIXEL_PNG) +
                                   "</image><text>alt</text></value></draw>");
    const auto capped = try_merge(image, "", {1000, 256, 60});
    ASSERT_TRUE(capped);
    EXPECT_TRUE(std::holds_alternative<node_type::Draw>(capped->node(capped->one("d")).node_type));
    const auto within = try_merge(image, "", {1000, 256, 80});
    ASSERT_TRUE(within);
    EXPECT_TRUE(std::holds_alternative<node_type::Image>(within->node(within->one("d")).node_type));
}

// A repeat without a name keeps its occurrence count in the merged tree (no
// data binds to it), and the layout lays the node out that many times.
std::string repeated(int levels, int times, const std::string& layout, std::string inner) {
    for (int l = 0; l < levels; ++l)
        inner = fmt::format(R"(<subform layout="{}"><occur min="{}" max="-1" initial="{}"/>{}</subform>)", layout,
                            times, times, inner);
    return inner;
}

std::string on_letter_pages(const std::string& body) {
    return wrap(R"(<pageSet><pageArea name="p"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
                R"(<medium short="612pt" long="792pt"/></pageArea></pageSet>)" +
                body);
}

// The laid-out nodes of this id on each page.
std::vector<std::size_t> per_page(const xfa_layout_engine::layout::LayoutDom& dom, FormNodeId id) {
    std::vector<std::size_t> out;
    for (const auto& page : dom.pages) {
        std::size_t n = 0;
        std::vector<const xfa_layout_engine::layout::LayoutNode*> stack;
        for (const auto& node : page.nodes) stack.push_back(&node);
        while (!stack.empty()) {
            const auto* node = stack.back();
            stack.pop_back();
            n += node->form_node == id;
            for (const auto& c : node->children) stack.push_back(&c);
        }
        out.push_back(n);
    }
    return out;
}

TEST(FormMerger, RepeatsKeptForTheLayoutStayBounded) {
    using xfa_layout_engine::layout::LayoutEngine;
    const std::string cell = R"(<draw name="cell" w="50pt" h="20pt"><value><text>c</text></value></draw>)";

    // Rows of a table, 20 points each, 60 of them: 39 on the first page and
    // 21 on the second. The rows a page break left were repeated again by
    // their own count on the next page, and so on to the page cap.
    const auto table =
        try_merge(on_letter_pages(R"(<subform layout="table">)" + repeated(1, 60, "row", cell) + "</subform>"));
    ASSERT_TRUE(table) << table.error();
    const auto rows = LayoutEngine(table->form.tree).layout_internal(table->form.root, nullptr);
    ASSERT_TRUE(rows) << rows.error().display();
    EXPECT_FALSE(rows->truncated);
    EXPECT_EQ(per_page(*rows, table->one("cell")), (std::vector<std::size_t>{39, 21}));

    // Three positioned levels of 100 make a million boxes on the one page,
    // as many as four make ten billion; the merged tree has eight nodes.
    // The layout is refused within its budget, in about a second.
    const auto nested = try_merge(on_letter_pages(repeated(3, 100, "position", cell)));
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_LT(nested->form.tree.size(), 10u);
    const auto refused = LayoutEngine(nested->form.tree).layout_internal(nested->form.root, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().display().starts_with("Layout error: form too large to lay out: more than"))
        << refused.error().display();

    // Two levels of three: nine cells, as before.
    const auto small = try_merge(on_letter_pages(repeated(2, 3, "tb", cell)));
    ASSERT_TRUE(small) << small.error();
    const auto laid = LayoutEngine(small->form.tree).layout_internal(small->form.root, nullptr);
    ASSERT_TRUE(laid) << laid.error().display();
    EXPECT_EQ(per_page(*laid, small->one("cell")), (std::vector<std::size_t>{9}));
}

TEST(FormMerger, ExpansionTrace) {
    setenv("XFA_IE_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    merge(
        wrap("<subform name=\"R&quot;ow\"><occur min=\"2\" max=\"-1\" initial=\"3\"/></subform>"
             "<subform name=\"B\"><occur max=\"4\"/><bind ref=\"$.B\"/></subform>"));
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("XFA_IE_TRACE");
    EXPECT_EQ(err,
              "XFA_IE_TRACE expand name=\"R\\\"ow\" bind=byname data_count=0 occur(min=2,max=None,initial=3) -> "
              "count=2\n"
              "XFA_IE_TRACE expand name=\"B\" bind=ref data_count=0 occur(min=1,max=Some(4),initial=1) -> count=1\n");
}

}  // namespace form_merger_test
