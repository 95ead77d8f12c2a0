// The XFA form commands through the dispatcher: the model of a generated
// static and dynamic form, a value set and saved that qpdf, pdfinfo, mutool
// with xmllint and the pdf.js peer read back, the page redrawn before any
// save, commits with and without scripts (a stand-in runtime hides a
// subform), no form script before consent, and the coded refusals that
// record no undo step.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "folivane_lib/bodies/form_script_bodies.hpp"
#include "folivane_lib/bodies/render.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/form_scripts_policy.hpp"
#include "folivane_lib/image_decoders.hpp"
#include "folivane_lib/open_document_xfa.hpp"
#include "folivane_lib/pdf_session.hpp"
#include "folivane_lib/script_consent.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_generator.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "open_document_fixtures.hpp"
#include "pdf_engine/xfa.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/session_runtime.hpp"
#include "pdf_xfa/session_edit.hpp"
#include "scripted_handle.hpp"

namespace xfa_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace xs = pdf_xfa::session;
using folivane_test::run_tool;
using folivane_test::Stderr;
using folivane_test::TempDir;

const std::string XFA_PEER_DIR = std::string(FOLIVANE_SOURCE_DIR) + "/tests/xfa-peer";

nlohmann::ordered_json xfa_ok(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::ordered_json::parse(answer.substr(3)) : nlohmann::ordered_json();
}

std::string xfa_err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

std::string text_request(std::string_view name, std::string_view value) {
    return nlohmann::json{{"request", {{"kind", "text"}, {"name", name}, {"value", value}}}}.dump();
}

// Qty and Price feed Total's FormCalc calculation (stored total 99); Qty's
// exit script hides the subform "extra"; "locked" is read-only; "agree" is
// a check box.
std::string scripted_xdp() {
    auto text = [](std::string_view name, double y, std::string_view extra = "", std::string_view inner = "") {
        return fmt::format(R"(<field name="{}" x="10pt" y="{}pt" w="200pt" h="20pt" {}><ui><textEdit/></ui>{}</field>)",
                           name, y, extra, inner);
    };
    std::string body = text("Qty", 10, "",
                            R"(<event activity="exit"><script contentType="application/x-javascript">)"
                            R"(extra.presence = "hidden";</script></event>)") +
                       text("Price", 40) +
                       text("Total", 70, "", "<calculate><script>Qty * Price</script></calculate>") +
                       text("locked", 100, R"(access="readOnly")") +
                       R"(<field name="agree" x="10pt" y="130pt" w="20pt" h="20pt"><ui><checkButton/></ui>)"
                       R"(<items><text>1</text><text>0</text></items></field>)" +
                       R"(<subform name="extra" x="10pt" y="170pt" w="300pt" h="40pt" layout="position">)" +
                       text("note", 0) + "</subform>";
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="s" layout="position">)"
        R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
        R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>{}</subform></template>)"
        R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><s><Qty>3</Qty>)"
        R"(<Price>4</Price><Total>99</Total><locked>L</locked><agree>0</agree><extra><note>n</note></extra></s>)"
        R"(</xfa:data></xfa:datasets></xdp:xdp>)",
        body);
}

std::string scripted_pdf() { return folivane_test::xfa_pdf(scripted_xdp(), {folivane_test::XfaShape::Array}).bytes; }

// A one-page document without any form.
std::string plain_pdf() {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 200 200] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    return b.build();
}

struct XfaHarness : Harness {
    explicit XfaHarness(const std::string& pdf) {
        // The page of an XFA form is drawn from its flattened copy, as the
        // window's start-up arranges.
        install_xfa_flattener();
        register_document_commands(dispatcher);
        open(odt::open_ok(odt::to_bytes(pdf)));
        (void)handle->take();
    }
    // The undo steps, each checked to be labelled "fill-field".
    std::size_t undo_steps() {
        auto n = state->with_document([](const OpenDocument& doc) -> std::expected<std::size_t, std::string> {
            for (const auto& entry : doc.history().undo_entries()) EXPECT_EQ(entry.label, "fill-field");
            return doc.history().undo_entries().size();
        });
        return n ? *n : 999;
    }
    std::size_t history_events() {
        std::size_t n = 0;
        for (const auto& [event, payload] : handle->take()) n += event == "document-history";
        return n;
    }
    nlohmann::ordered_json model() { return xfa_ok(call("xfa_form_model")); }
    // The session the document keeps now, or null.
    const pdf_xfa::session::XfaSession* kept_session() {
        auto kept = state->with_document_mut(
            [](OpenDocument& doc) -> std::expected<const pdf_xfa::session::XfaSession*, std::string> {
                return doc.kept_xfa_session();
            });
        return kept ? *kept : nullptr;
    }
    void allow_scripts(bool allowed) {
        (void)state->with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
            doc.set_scripts_allowed(allowed);
            return {};
        });
    }
    std::string save(const std::filesystem::path& path) {
        auto saved = state->with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
            if (auto done = doc.save_to(path); !done) return std::unexpected(std::string("save failed"));
            return {};
        });
        return saved ? std::string() : saved.error();
    }
    // The displayed page as pixels, from the view pages are drawn from.
    std::vector<std::uint8_t> pixels() {
        auto engine = state->render_snapshot();
        if (!engine || !*engine) return {};
        auto picture = pdf_session::render_page_raw_picture(**engine, 0, 1.0f);
        return picture ? picture->pixels : std::vector<std::uint8_t>{};
    }
    std::string displayed_bytes() {
        auto engine = state->render_snapshot();
        if (!engine || !*engine) return {};
        const auto& bytes = (*engine)->bytes();
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

const nlohmann::ordered_json* field_named(const nlohmann::ordered_json& model, std::string_view name) {
    for (const auto& f : model["fields"])
        if (f["name"] == name) return &f;
    return nullptr;
}

std::string value_of(const nlohmann::ordered_json& model, std::string_view name) {
    const auto* f = field_named(model, name);
    return f ? f->at("value").get<std::string>() : std::string("<missing>");
}

// The last step of a display name ("s.a[1]" gives "a").
std::string last_step(std::string name) {
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    if (const auto bracket = name.find('['); bracket != std::string::npos) name = name.substr(0, bracket);
    return name;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The decoded "datasets" stream of a saved file's /XFA array, as mutool shows it.
std::string mutool_datasets(const std::filesystem::path& file) {
    const auto xfa = run_tool(fmt::format("mutool show {} trailer/Root/AcroForm/XFA", file.string()), Stderr::Discard);
    std::smatch m;
    static const std::regex DATASETS_REF(R"(\(datasets\)\s*(\d+)\s+0\s+R)");
    if (!std::regex_search(xfa.output, m, DATASETS_REF)) return {};
    return run_tool(fmt::format("mutool show -b {} {}", file.string(), m[1].str()), Stderr::Discard).output;
}

// A generated form packed with /XFA as an array, so that the datasets
// packet is a stream of its own.
std::string generated_pdf(folivane_test::xfa::Mix mix, std::uint64_t seed) {
    folivane_test::xfa::GeneratorOptions options;
    options.mix = mix;
    options.peer_readable = true;
    const auto form = folivane_test::xfa::generate(seed, options);
    // Marked as needing rendering, so the pdf.js peer lays the static one out too.
    return folivane_test::xfa::generated_pdf(form, folivane_test::XfaShape::Array, false, true).bytes;
}

// A fillable text field bound to data whose element name occurs once in
// the datasets, so that one XPath finds its node.
const nlohmann::ordered_json* pick_text_field(const nlohmann::ordered_json& model, std::string_view datasets) {
    for (const auto& f : model["fields"]) {
        if (f["fieldType"] != "text" || f["readOnly"] || f["hidden"] || !f["boundToData"] || f["page"].is_null())
            continue;
        const std::string step = last_step(f["name"].get<std::string>());
        const std::string open = "<" + step + ">";
        const auto first = datasets.find(open);
        if (first != std::string::npos && datasets.find(open, first + 1) == std::string::npos) return &f;
    }
    return nullptr;
}

}  // namespace

class XfaGeneratedForms : public ::testing::TestWithParam<folivane_test::xfa::Mix> {};

TEST_P(XfaGeneratedForms, SetValueReachesTheDatasetsThePageAndTheReopenedModel) {
    // The first seed whose form has a placed text field with a data node of
    // its own.
    std::string pdf, name;
    for (std::uint64_t seed = 1; seed < 200 && name.empty(); ++seed) {
        pdf = generated_pdf(GetParam(), seed);
        XfaHarness probe(pdf);
        const auto model = probe.model();
        if (const auto* picked = pick_text_field(model, pdf)) name = (*picked)["name"];
    }
    ASSERT_FALSE(name.empty());
    XfaHarness h(pdf);
    // One word: the drawn copy wraps the field at its width.
    const std::string value = "Folivane143";

    const auto pixels_before = h.pixels();
    EXPECT_EQ(h.call("set_xfa_field_value", text_request(name, value)), "ok:null");
    EXPECT_EQ(h.undo_steps(), 1u);
    EXPECT_EQ(h.history_events(), 1u);
    EXPECT_EQ(value_of(h.model(), name), value);
    // The page shows the value before any save.
    const auto pixels_after = h.pixels();
    ASSERT_FALSE(pixels_after.empty());
    EXPECT_NE(pixels_before, pixels_after);

    TempDir dir("xfa-commands");
    if (folivane_test::have_tool("pdftotext")) {
        folivane_test::write_file(dir.file("shown.pdf"), h.displayed_bytes());
        const auto shown =
            run_tool(fmt::format("pdftotext -layout {} -", dir.file("shown.pdf").string()), Stderr::Discard);
        EXPECT_NE(shown.output.find(value), std::string::npos) << shown.output;
    }

    const auto out = dir.file("out.pdf");
    ASSERT_EQ(h.save(out), "");
    // Reopened, the model answers the value.
    XfaHarness reopened(folivane_test::read_file(out));
    EXPECT_EQ(value_of(reopened.model(), name), value);

    if (!folivane_test::have_tool("qpdf") || !folivane_test::have_tool("mutool") ||
        !folivane_test::have_tool("xmllint") || !folivane_test::have_tool("pdfinfo"))
        GTEST_SKIP() << "qpdf, mutool, xmllint or pdfinfo missing";
    EXPECT_EQ(run_tool(fmt::format("qpdf --check {}", out.string()), Stderr::Discard).status, 0);
    static const std::regex FORM_XFA(R"(\nForm:\s+XFA\n)");
    EXPECT_TRUE(std::regex_search(run_tool(fmt::format("pdfinfo {}", out.string()), Stderr::Discard).output, FORM_XFA));
    const auto datasets = dir.file("datasets.xml");
    folivane_test::write_file(datasets, mutool_datasets(out));
    EXPECT_EQ(run_tool(fmt::format("xmllint --noout {}", datasets.string()), Stderr::Discard).status, 0);
    const auto node =
        run_tool(fmt::format("xmllint --xpath \"string(//*[local-name()='data']//*[local-name()='{}'])\" {}",
                             last_step(name), datasets.string()),
                 Stderr::Discard);
    EXPECT_EQ(trimmed(node.output), value);

    if (!folivane_test::have_tool("node") ||
        !std::filesystem::exists(XFA_PEER_DIR + "/node_modules/pdfjs-dist/legacy/build/pdf.mjs"))
        GTEST_SKIP() << "the pdf.js peer is not installed (scripts/setup)";
    const auto peer = run_tool(fmt::format("node {}/xfa-peer.mjs {}", XFA_PEER_DIR, out.string()), Stderr::Discard);
    ASSERT_EQ(peer.status, 0);
    EXPECT_NE(peer.output.find(nlohmann::json(value).dump()), std::string::npos) << peer.output.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Mixes, XfaGeneratedForms,
                         ::testing::Values(folivane_test::xfa::Mix::Static, folivane_test::xfa::Mix::Dynamic),
                         [](const auto& info) { return std::string(folivane_test::xfa::mix_name(info.param)); });

// A hybrid form: the XFA fields Price and Qty have AcroForm twins on
// the page. A value written through the XFA form lands in the twin's /V
// with an appearance, so that readers without XFA show the filled form:
// pypdf reads the value, pdftotext the text drawn in the widget.
TEST(XfaCommands, AHybridFormsAcroFormFieldShowsTheValueWritten) {
    folivane_test::XfaPdfOptions options(folivane_test::XfaShape::Array);
    options.acroform_text_fields = {{"s[0].Price[0]", 10, 732, 200, 20}, {"s[0].Qty[0]", 10, 762, 200, 20}};
    XfaHarness h(folivane_test::xfa_pdf(scripted_xdp(), options).bytes);
    ASSERT_EQ(h.call("set_xfa_field_value", text_request("s.Price", "Hybrid143")), "ok:null");
    TempDir dir("xfa-hybrid");
    const auto out = dir.file("out.pdf");
    ASSERT_EQ(h.save(out), "");
    XfaHarness reopened(folivane_test::read_file(out));
    EXPECT_EQ(value_of(reopened.model(), "s.Price"), "Hybrid143");
    if (!folivane_test::have_tool("pdftotext") || !std::filesystem::exists("/usr/lib/python3/dist-packages/pypdf"))
        GTEST_SKIP() << "pdftotext or pypdf missing";
    const auto fields =
        run_tool(fmt::format("/usr/bin/python3 -c \"import pypdf,sys; f=pypdf.PdfReader(sys.argv[1]).get_fields(); "
                             "print(repr(f['s[0].Price[0]'].get('/V')), repr(f['s[0].Qty[0]'].get('/V')))\" {}",
                             out.string()),
                 Stderr::Discard);
    // Qty's twin gets the value the XFA data holds for it as well.
    EXPECT_EQ(trimmed(fields.output), "'Hybrid143' '3'");
    const auto text = run_tool(fmt::format("pdftotext {} -", out.string()), Stderr::Discard);
    EXPECT_NE(text.output.find("Hybrid143"), std::string::npos) << text.output;
}

// A hybrid form's check box and radio groups: the XFA value turns the
// AcroForm twin on or off, and picks the radio kid of the member's on value
// (by state name, or by position when the kids' states are named otherwise),
// so pypdf reads the states a reader without XFA shows.
TEST(XfaCommands, AHybridFormsButtonsShowTheStateWritten) {
    const std::string xdp = fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="s" layout="position">)"
        R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
        R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)"
        R"(<field name="agree" x="10pt" y="10pt" w="20pt" h="20pt"><ui><checkButton/></ui>)"
        R"(<items><text>1</text><text>0</text></items></field>{}{}</subform></template>)"
        R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><s><agree>0</agree>)"
        R"(<pick></pick><size></size></s></xfa:data></xfa:datasets></xdp:xdp>)",
        [] {
            std::string group = R"(<exclGroup name="pick" x="10pt" y="40pt" layout="position">)";
            for (int i = 1; i <= 3; ++i)
                group += fmt::format(R"(<field name="o{}" x="{}pt" y="0pt" w="20pt" h="20pt"><ui><checkButton )"
                                     R"(shape="round"/></ui><items><integer>{}</integer></items></field>)",
                                     i, 24 * (i - 1), i);
            return group + "</exclGroup>";
        }(),
        [] {
            std::string group = R"(<exclGroup name="size" x="10pt" y="70pt" layout="position">)";
            for (const char* v : {"S", "M", "L"})
                group += fmt::format(R"(<field name="{}" x="0pt" y="0pt" w="20pt" h="20pt"><ui><checkButton )"
                                     R"(shape="round"/></ui><items><text>{}</text></items></field>)",
                                     v, v);
            return group + "</exclGroup>";
        }());
    folivane_test::XfaPdfOptions options(folivane_test::XfaShape::Array);
    options.acroform_buttons = {{"s[0].agree[0]", 10, 762, 20, 20, {"1"}, false},
                                {"s[0].pick[0]", 10, 732, 20, 20, {"1", "2", "3"}, true},
                                {"s[0].size[0]", 10, 702, 20, 20, {"0", "1", "2"}, true}};
    XfaHarness h(folivane_test::xfa_pdf(xdp, options).bytes);
    const auto request = [](std::string_view kind, std::string_view name, const nlohmann::json& value) {
        nlohmann::json r{{"kind", kind}, {"name", name}};
        r[kind == "checkbox" ? "checked" : "export"] = value;
        return nlohmann::json{{"request", r}}.dump();
    };
    ASSERT_EQ(h.call("set_xfa_field_value", request("checkbox", "s.agree", true)), "ok:null");
    ASSERT_EQ(h.call("set_xfa_field_value", request("radio", "s.pick", "2")), "ok:null");
    ASSERT_EQ(h.call("set_xfa_field_value", request("radio", "s.size", "L")), "ok:null");
    TempDir dir("xfa-hybrid-buttons");
    const auto out = dir.file("out.pdf");
    ASSERT_EQ(h.save(out), "");
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/pypdf")) GTEST_SKIP() << "pypdf missing";
    const auto states = [&] {
        return trimmed(
            run_tool(fmt::format("/usr/bin/python3 -c \"import pypdf,sys; r=pypdf.PdfReader(sys.argv[1]); "
                                 "f=r.get_fields(); print(*[f[n].get('/V') for n in ('s[0].agree[0]','s[0].pick[0]',"
                                 "'s[0].size[0]')], *[a.get_object().get('/AS') for a in r.pages[0]['/Annots']])\" {}",
                                 out.string()),
                     Stderr::Discard)
                .output);
    };
    EXPECT_EQ(states(), "/1 /2 /2 /1 /Off /2 /Off /Off /Off /2");
    // Turned off again, through the XFA value.
    ASSERT_EQ(h.call("set_xfa_field_value", request("checkbox", "s.agree", false)), "ok:null");
    ASSERT_EQ(h.save(out), "");
    EXPECT_EQ(states(), "/Off /2 /2 /Off /Off /2 /Off /Off /Off /2");
}

// A hybrid form's list open to several choices: its multiple-selection twin
// gets the chosen items as the /V array, with /I and a drawn appearance, in
// the order the XFA value holds them; the twin drops a choice it does not
// offer, and a single-choice twin is left alone.
TEST(XfaCommands, AHybridFormsMultipleSelectionListGetsTheVArray) {
    const std::string xdp =
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="s" layout="position">)"
        R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
        R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)"
        R"(<field name="colours" x="10pt" y="10pt" w="120pt" h="60pt"><ui><choiceList open="multiSelect"/></ui>)"
        R"(<items><text>Red</text><text>Green</text><text>Blue</text><text>Pink</text></items>)"
        R"(<items save="1"><text>r</text><text>g</text><text>b</text><text>p</text></items></field>)"
        R"(<field name="one" x="10pt" y="80pt" w="120pt" h="60pt"><ui><choiceList open="multiSelect"/></ui>)"
        R"(<items><text>Red</text><text>Green</text></items><items save="1"><text>r</text><text>g</text></items>)"
        R"(</field></subform></template>)"
        R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><s><colours>r</colours>)"
        R"(<one>r</one></s></xfa:data></xfa:datasets></xdp:xdp>)";
    folivane_test::XfaPdfOptions options(folivane_test::XfaShape::Array);
    const std::vector<std::pair<std::string, std::string>> offered = {{"r", "Red"}, {"g", "Green"}, {"b", "Blue"}};
    options.acroform_lists = {{"s[0].colours[0]", 10, 662, 120, 60, offered, true},
                              {"s[0].one[0]", 10, 592, 120, 60, offered, false}};
    XfaHarness h(folivane_test::xfa_pdf(xdp, options).bytes);
    ASSERT_EQ(h.call("set_xfa_field_value", text_request("s.colours", "Blue\nr\nPink")), "ok:null");
    ASSERT_EQ(h.call("set_xfa_field_value", text_request("s.one", "Red\nGreen")), "ok:null");
    TempDir dir("xfa-hybrid-lists");
    const auto out = dir.file("out.pdf");
    ASSERT_EQ(h.save(out), "");
    XfaHarness reopened(folivane_test::read_file(out));
    EXPECT_EQ(value_of(reopened.model(), "s.colours"), "b\nr\np");
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/pypdf")) GTEST_SKIP() << "pypdf missing";
    const auto read = run_tool(
        fmt::format("/usr/bin/python3 -c \"import pypdf,sys; r=pypdf.PdfReader(sys.argv[1]); f=r.get_fields(); "
                    "a=[x.get_object() for x in r.pages[0]['/Annots']]; "
                    "print(list(f['s[0].colours[0]'].get('/V')), list(a[0].get('/I')), '/N' in a[0]['/AP'], "
                    "f['s[0].one[0]'].get('/V'))\" {}",
                    out.string()),
        Stderr::Discard);
    EXPECT_EQ(trimmed(read.output), "['b', 'r'] [0, 2] True None");
    // Back to one choice: the array holds that one.
    ASSERT_EQ(h.call("set_xfa_field_value", text_request("s.colours", "g")), "ok:null");
    ASSERT_EQ(h.save(out), "");
    const auto again = run_tool(
        fmt::format("/usr/bin/python3 -c \"import pypdf,sys; print(list(pypdf.PdfReader(sys.argv[1]).get_fields()"
                    "['s[0].colours[0]'].get('/V')))\" {}",
                    out.string()),
        Stderr::Discard);
    EXPECT_EQ(trimmed(again.output), "['g']");
}

TEST(XfaCommands, CommitWithoutScriptsRunsNoneAndKeepsThePageCount) {
    XfaHarness h(scripted_pdf());
    const auto answer = xfa_ok(h.call("commit_xfa_field_value", text_request("s.Qty", "5")));
    EXPECT_EQ(answer["rawValue"], "5");
    EXPECT_EQ(answer["persistedToDatasets"], true);
    EXPECT_EQ(answer["interactive"], false);
    EXPECT_EQ(answer["scriptsExecuted"], 0);
    EXPECT_EQ(answer["pageCountBefore"], answer["pageCountAfter"]);
    EXPECT_EQ(answer["presenceChanges"], nlohmann::ordered_json::array());
    // No FormCalc either: the stored total stays.
    EXPECT_EQ(value_of(answer["model"], "s.Total"), "99");
    EXPECT_EQ(value_of(answer["model"], "s.Qty"), "5");
    EXPECT_EQ(h.undo_steps(), 1u);
}

TEST(XfaCommands, ScriptsAllowedWithoutRuntimeCommitsNonInteractive) {
    XfaHarness h(scripted_pdf());
    h.allow_scripts(true);
    const auto answer = xfa_ok(h.call("commit_xfa_field_value", text_request("s.Qty", "5")));
    EXPECT_EQ(answer["interactive"], false);
    EXPECT_EQ(answer["scriptsExecuted"], 0);
    // The FormCalc calculation reads the new value.
    EXPECT_EQ(value_of(answer["model"], "s.Total"), "20");
    EXPECT_EQ(h.undo_steps(), 1u);
}

namespace {

// Stands in for the JavaScript runtime: the document episode does nothing,
// a change episode does what Qty's exit script says (hides "extra").
class HidingRuntime final : public xs::InteractiveRuntime {
public:
    bool engine_usable() const override { return true; }
    std::expected<xs::EpisodeResult, pdf_xfa::error::XfaError> run_episode(
        xfa_layout_engine::form::FormTree& tree, xfa_layout_engine::form::FormNodeId,
        const std::optional<xs::EpisodeChange>& changed, std::span<const std::string_view>,
        const xs::EpisodeContext&) override {
        xs::EpisodeResult result;
        if (!changed) return result;
        for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
            if (tree.nodes[i].name != "extra") continue;
            tree.metas[i].presence = xfa_layout_engine::form::Presence::Hidden;
            result.outcome.presence_changes.push_back({"extra", static_cast<xfa_layout_engine::form::FormNodeId>(i),
                                                       xfa_layout_engine::form::Presence::Visible,
                                                       xfa_layout_engine::form::Presence::Hidden});
        }
        result.outcome.executed = 1;
        return result;
    }
};

struct XfaRuntimeScope {
    explicit XfaRuntimeScope(xs::InteractiveRuntimeFactory f) { xs::install_interactive_runtime_factory(std::move(f)); }
    ~XfaRuntimeScope() { xs::install_interactive_runtime_factory({}); }
};

}  // namespace

TEST(XfaCommands, ScriptedCommitListsTheHiddenSubformAndTheModelReflectsIt) {
    XfaRuntimeScope scope([] { return std::make_unique<HidingRuntime>(); });
    XfaHarness h(scripted_pdf());
    const auto note_before = *field_named(h.model(), "s.extra.note");
    EXPECT_FALSE(note_before["widgets"].empty());
    h.allow_scripts(true);
    const auto answer = xfa_ok(h.call("commit_xfa_field_value", text_request("s.Qty", "5")));
    EXPECT_EQ(answer["interactive"], true);
    EXPECT_EQ(answer["scriptsExecuted"], 1);
    EXPECT_EQ(answer["presenceChanges"].dump(), R"([{"name":"extra","before":"visible","after":"hidden"}])");
    // The hidden subform's field is no longer placed on a page.
    const auto* note = field_named(answer["model"], "s.extra.note");
    ASSERT_TRUE(note);
    EXPECT_TRUE((*note)["widgets"].empty()) << note->dump();
    EXPECT_TRUE((*note)["page"].is_null());
}

// The same commit with the sandboxed JavaScript runtime the program installs:
// Qty's own script hides the subform, here on its change event (a commit is
// the field's change; the episode runs its click and change scripts).
TEST(XfaCommands, ScriptedCommitRunsTheFormsJavaScriptInTheSandbox) {
    XfaRuntimeScope scope(&pdf_xfa::js_runtime::sandbox_backend::make_sandboxed_interactive_runtime);
    std::string xdp = scripted_xdp();
    const auto at = xdp.find(R"(activity="exit")");
    ASSERT_NE(at, std::string::npos);
    xdp.replace(at, 15, R"(activity="change")");
    XfaHarness h(folivane_test::xfa_pdf(xdp, {folivane_test::XfaShape::Array}).bytes);
    h.allow_scripts(true);
    const auto answer = xfa_ok(h.call("commit_xfa_field_value", text_request("s.Qty", "5")));
    EXPECT_EQ(answer["interactive"], true);
    EXPECT_GE(answer["scriptsExecuted"].get<int>(), 1);
    EXPECT_EQ(answer["presenceChanges"].dump(), R"([{"name":"extra","before":"visible","after":"hidden"}])");
    const auto* note = field_named(answer["model"], "s.extra.note");
    ASSERT_TRUE(note);
    EXPECT_TRUE((*note)["widgets"].empty()) << note->dump();
    EXPECT_EQ(value_of(answer["model"], "s.Total"), "20");
}

namespace {

// The stream of the saved file's /XFA array pair of that name, as mutool shows it.
std::string mutool_packet(const std::filesystem::path& file, std::string_view name) {
    const auto xfa = run_tool(fmt::format("mutool show {} trailer/Root/AcroForm/XFA", file.string()), Stderr::Discard);
    std::smatch m;
    const std::regex pair(fmt::format(R"(\({}\)\s*(\d+)\s+0\s+R)", name));
    if (!std::regex_search(xfa.output, m, pair)) return {};
    return run_tool(fmt::format("mutool show -b {} {}", file.string(), m[1].str()), Stderr::Discard).output;
}

}  // namespace

// What a script hid stays hidden: the session is kept while the user fills
// the form, and what it wrote back is in the document for the sessions
// opened later. Qty's change script hides the subform "extra" and the check
// box "agree"; a later commit to Price in the same session, the file saved
// and reopened, and a session opened again after an undo still show both
// hidden; the second undo brings them back.
TEST(XfaCommands, WhatAScriptHidSurvivesTheNextCommitTheSaveAndUndo) {
    XfaRuntimeScope scope(&pdf_xfa::js_runtime::sandbox_backend::make_sandboxed_interactive_runtime);
    std::string xdp = scripted_xdp();
    const std::string hide_extra = R"(activity="exit"><script contentType="application/x-javascript">)"
                                   R"(extra.presence = "hidden";)";
    const auto at = xdp.find(hide_extra);
    ASSERT_NE(at, std::string::npos);
    xdp.replace(at, hide_extra.size(),
                R"(activity="change"><script contentType="application/x-javascript">)"
                R"(extra.presence = "hidden"; agree.presence = "hidden";)");
    // Marked as needing rendering, so that the pdf.js peer lays it out.
    folivane_test::XfaPdfOptions options(folivane_test::XfaShape::Array);
    options.needs_rendering = true;
    XfaHarness h(folivane_test::xfa_pdf(xdp, options).bytes);
    h.allow_scripts(true);
    // Shown as the template has them: the note placed, the check box not hidden.
    const auto shown = [](const nlohmann::ordered_json& model) {
        const auto* note = field_named(model, "s.extra.note");
        const auto* agree = field_named(model, "s.agree");
        if (!note || !agree) return std::string("missing");
        return fmt::format("note placed {}, agree hidden {}", !(*note)["widgets"].empty(),
                           (*agree)["hidden"].get<bool>());
    };
    const std::string visible = "note placed true, agree hidden false";
    const std::string hidden = "note placed false, agree hidden true";
    EXPECT_EQ(shown(h.model()), visible);

    const auto first = xfa_ok(h.call("commit_xfa_field_value", text_request("s.Qty", "5")));
    EXPECT_EQ(first["presenceChanges"].dump(), R"([{"name":"agree","before":"visible","after":"hidden"},)"
                                               R"({"name":"extra","before":"visible","after":"hidden"}])");
    EXPECT_EQ(shown(first["model"]), hidden);
    // The same session answers the model and takes the next commit.
    const auto* kept = h.kept_session();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(shown(h.model()), hidden);
    const auto second = xfa_ok(h.call("commit_xfa_field_value", text_request("s.Price", "7")));
    EXPECT_EQ(second["presenceChanges"].dump(), "[]");
    EXPECT_EQ(shown(second["model"]), hidden);
    EXPECT_EQ(shown(h.model()), hidden);
    EXPECT_EQ(h.kept_session(), kept);
    EXPECT_EQ(value_of(h.model(), "s.Total"), "35");

    TempDir dir("xfa-presence");
    const auto out = dir.file("hidden.pdf");
    ASSERT_EQ(h.save(out), "");
    // Reopened, with and without form scripts allowed.
    XfaHarness reopened(folivane_test::read_file(out));
    EXPECT_EQ(shown(reopened.model()), hidden);
    reopened.allow_scripts(true);
    EXPECT_EQ(shown(reopened.model()), hidden);
    EXPECT_EQ(value_of(reopened.model(), "s.Price"), "7");

    // Two undo steps take both commits back: the template's presence again.
    EXPECT_EQ(h.undo_steps(), 2u);
    ASSERT_TRUE(h.call("undo_document").starts_with("ok:"));
    // An undo drops the kept session: the next one is opened from the
    // document as the undo left it.
    EXPECT_EQ(h.kept_session(), nullptr);
    EXPECT_EQ(shown(h.model()), hidden);
    ASSERT_TRUE(h.call("undo_document").starts_with("ok:"));
    EXPECT_EQ(shown(h.model()), visible);
    EXPECT_EQ(value_of(h.model(), "s.Qty"), "3");

    if (!folivane_test::have_tool("qpdf") || !folivane_test::have_tool("mutool") ||
        !folivane_test::have_tool("xmllint"))
        GTEST_SKIP() << "qpdf, mutool or xmllint missing";
    EXPECT_EQ(run_tool(fmt::format("qpdf --check {}", out.string()), Stderr::Discard).status, 0);
    const auto form = dir.file("form.xml");
    folivane_test::write_file(form, mutool_packet(out, "form"));
    const auto presence = [&](std::string_view path) {
        return trimmed(
            run_tool(fmt::format("xmllint --xpath \"string({}/@presence)\" {}", path, form.string()), Stderr::Discard)
                .output);
    };
    const std::string s = "/*[local-name()='form']/*[local-name()='subform'][@name='s']";
    EXPECT_EQ(presence(s + "/*[local-name()='subform'][@name='extra']"), "hidden");
    EXPECT_EQ(presence(s + "/*[local-name()='field'][@name='agree']"), "hidden");
    // The datasets hold the values beside it.
    EXPECT_NE(mutool_datasets(out).find("<Price>7</Price>"), std::string::npos);

    if (!folivane_test::have_tool("node") ||
        !std::filesystem::exists(XFA_PEER_DIR + "/node_modules/pdfjs-dist/legacy/build/pdf.mjs"))
        GTEST_SKIP() << "the pdf.js peer is not installed (scripts/setup)";
    const auto peer = run_tool(fmt::format("node {}/xfa-peer.mjs {}", XFA_PEER_DIR, out.string()), Stderr::Discard);
    EXPECT_EQ(peer.status, 0) << peer.output.substr(0, 2000);
    EXPECT_NE(peer.output.find("\"7\""), std::string::npos) << peer.output.substr(0, 2000);
}

// The fixture as worded: Qty's script hides the subform on exit. A commit's
// episode runs the committed field's click and change scripts, then the
// calculations; leaving the field (exit) is not part of it, so nothing is
// hidden and the scripts that did run still count.
TEST(XfaCommands, ScriptedCommitDoesNotRunTheFieldsExitScript) {
    XfaRuntimeScope scope(&pdf_xfa::js_runtime::sandbox_backend::make_sandboxed_interactive_runtime);
    XfaHarness h(scripted_pdf());
    h.allow_scripts(true);
    const auto answer = xfa_ok(h.call("commit_xfa_field_value", text_request("s.Qty", "5")));
    EXPECT_EQ(answer["interactive"], true);
    EXPECT_EQ(answer["presenceChanges"].dump(), "[]");
    const auto* note = field_named(answer["model"], "s.extra.note");
    ASSERT_TRUE(note);
    EXPECT_FALSE((*note)["widgets"].empty()) << note->dump();
    EXPECT_EQ(value_of(answer["model"], "s.Total"), "20");
}

TEST(XfaCommands, NoFormCalcAndNoRuntimeBeforeConsent) {
    int runtimes = 0;
    XfaRuntimeScope scope([&runtimes] {
        ++runtimes;
        return std::make_unique<HidingRuntime>();
    });
    XfaHarness h(scripted_pdf());
    EXPECT_EQ(value_of(h.model(), "s.Total"), "99");
    const auto counted = h.state->with_document_mut([](OpenDocument& doc) -> std::expected<std::uint64_t, std::string> {
        auto session = pdf_session::xfa_session(doc);
        if (!session) return std::unexpected(session.error());
        return (*session)->formcalc_run();
    });
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ(*counted, 0u);
    EXPECT_EQ(runtimes, 0);
    h.allow_scripts(true);
    EXPECT_EQ(value_of(h.model(), "s.Total"), "12");
    EXPECT_GT(runtimes, 0);
    // Reading ran the scripts in a dropped session: nothing changed.
    EXPECT_EQ(h.undo_steps(), 0u);
}

TEST(XfaCommands, RefusalsAreCodedAndRecordNoUndoStep) {
    XfaHarness h(scripted_pdf());
    struct Case {
        std::string command;
        std::string args;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"set_xfa_field_value", text_request("s.nothing", "x"), xfa_err("XFA_FIELD_NOT_FOUND: s.nothing")},
        {"commit_xfa_field_value", text_request("s.nothing", "x"), xfa_err("XFA_FIELD_NOT_FOUND: s.nothing")},
        {"commit_xfa_field_value", text_request("s.locked", "x"), xfa_err("XFA_FIELD_READ_ONLY: s.locked")},
        {"set_xfa_field_value", text_request("s.locked", "x"), xfa_err("XFA_FIELD_READ_ONLY: s.locked")},
        {"commit_xfa_field_value", R"({"request":{"kind":"checkbox","name":"s.Qty","checked":true}})",
         xfa_err("XFA_FIELD_REJECTED: s.Qty: Checkbox(true) is not assignable to a Text field")},
        {"set_xfa_field_value", R"({"request":{"kind":"text","name":"s.agree","value":"maybe"}})",
         xfa_err(R"(XFA_FIELD_REJECTED: s.agree: checkbox accepts "1" or "0", got "maybe")")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h.call(c.command, c.args), c.want) << c.command << " " << c.args;
        EXPECT_EQ(h.history_events(), 1u) << c.command;
    }
    EXPECT_EQ(h.undo_steps(), 0u);
    EXPECT_EQ(value_of(h.model(), "s.Qty"), "3");

    XfaHarness plain(plain_pdf());
    for (const std::string command : {"set_xfa_field_value", "commit_xfa_field_value"}) {
        const auto answer = plain.call(command, text_request("a", "b"));
        EXPECT_TRUE(answer.starts_with(R"(err:"The XFA form could not be opened: )")) << answer;
        EXPECT_EQ(plain.history_events(), 1u);
    }
    EXPECT_TRUE(plain.call("xfa_form_model").starts_with(R"(err:"The XFA form could not be opened: )"));
    EXPECT_EQ(plain.undo_steps(), 0u);
}

// With scripts allowed the FormCalc calculation runs in the session's
// FormCalc pass, so the model does not count it among the scripts left unrun.
TEST(XfaCommands, AFormCalcCalculationThatRanIsNotCountedAsUnrun) {
    XfaRuntimeScope scope(&pdf_xfa::js_runtime::sandbox_backend::make_sandboxed_interactive_runtime);
    XfaHarness h(scripted_pdf());
    h.allow_scripts(true);
    const auto answer = xfa_ok(h.call("commit_xfa_field_value", text_request("s.Qty", "5")));
    EXPECT_EQ(value_of(answer["model"], "s.Total"), "20");
    EXPECT_EQ(answer["model"]["unsupportedScripts"], 0) << answer["model"].dump();
}

// A form whose rows flow past the one page the file stores: the viewer shows
// the laid-out pages, and the page commands answer for each page it shows.
TEST(XfaCommands, PagesTheLayoutAddsHaveSpansAndNoEditableImages) {
    const std::string xdp = folivane_test::xdp_of_rows(40);
    XfaHarness h(folivane_test::xfa_pdf(xdp, {folivane_test::XfaShape::Array}).bytes);
    register_session_info_commands(h.dispatcher);
    register_page_image_commands(h.dispatcher);
    register_page_reading_commands(h.dispatcher);
    register_page_commands(h.dispatcher);
    h.dispatcher.register_handler("get_page_text_spans", folivane_lib::bodies::get_page_text_spans);
    const auto info = xfa_ok(h.call("get_document_info"));
    ASSERT_GE(info["page_count"].get<int>(), 2) << info.dump();
    const int last = info["page_count"].get<int>() - 1;
    const std::string page = fmt::format(R"({{"pageIndex":{}}})", last);
    const std::string spans = bodies_test::call_and_wait(h.dispatcher, h.handle, "get_page_text_spans", page);
    ASSERT_TRUE(spans.starts_with("ok:")) << spans;
    // The captions of the rows on that page.
    EXPECT_NE(spans.find("Row 39"), std::string::npos) << spans.substr(0, 400);
    EXPECT_EQ(h.call("list_page_images", page), "ok:[]");
    const std::string beyond = fmt::format(R"({{"pageIndex":{}}})", last + 1);
    EXPECT_EQ(h.call("list_page_images", beyond), xfa_err("That page does not exist"));
    // The page's plain text and the search read the same pages (the file
    // itself stores one, which would refuse the last page's text and put
    // every row on page 1).
    const std::string text = h.call("extract_page_text", page);
    EXPECT_NE(text.find("Row 39"), std::string::npos) << text.substr(0, 400);
    EXPECT_EQ(h.call("search_text", R"({"query":"Row 39"})"), fmt::format("ok:[{}]", last));
    // A label for every page shown.
    EXPECT_EQ(xfa_ok(h.call("get_page_labels")).size(), info["page_count"].get<std::size_t>());
}

// A grant on an XFA form runs its scripts in the document's own session:
// the stored total (99) becomes Qty × Price, the run is one undo step, the
// saved datasets hold the computed total, and undo brings the stored one back.
TEST(XfaCommands, AGrantRunsTheFormsScriptsAndWritesWhatTheyChanged) {
    folivane_lib::form_scripts_policy::testing::reset(nullptr);
    XfaRuntimeScope scope(&pdf_xfa::js_runtime::sandbox_backend::make_sandboxed_interactive_runtime);
    XfaHarness h(scripted_pdf());
    register_session_info_commands(h.dispatcher);
    folivane_lib::bodies::register_form_script_bodies(h.dispatcher);
    folivane_lib::script_consent::register_commands(h.dispatcher);
    const auto status = xfa_ok(h.call("get_form_scripts"));
    EXPECT_EQ(status["formcalc"], 1) << status.dump();
    EXPECT_EQ(status["javascript"], 1) << status.dump();
    EXPECT_EQ(value_of(h.model(), "s.Total"), "99");

    const std::string granted =
        bodies_test::call_and_wait(h.dispatcher, h.handle, "set_form_scripts_allowed", R"({"allowed":true})");
    ASSERT_TRUE(granted.starts_with("ok:")) << granted;
    const auto outcome = nlohmann::json::parse(granted.substr(3));
    EXPECT_EQ(outcome["report"]["ran"], true) << granted;
    EXPECT_EQ(outcome["report"]["fieldsChanged"], 1) << granted;
    EXPECT_TRUE(outcome["report"]["failed"].empty()) << granted;
    EXPECT_EQ(outcome["status"]["allowed"], true);
    EXPECT_EQ(nlohmann::json::parse(h.call("get_document_history").substr(3))["undoLabel"], "run-form-scripts");
    EXPECT_EQ(value_of(h.model(), "s.Total"), "12");

    TempDir dir("xfa-grant");
    const bool peers = folivane_test::have_tool("mutool");
    ASSERT_EQ(h.save(dir.file("granted.pdf")), "");
    if (peers) {
        EXPECT_NE(mutool_datasets(dir.file("granted.pdf")).find("<Total>12</Total>"), std::string::npos)
            << mutool_datasets(dir.file("granted.pdf"));
    }

    // A second grant runs nothing; undo takes the run back.
    const auto again = nlohmann::json::parse(
        bodies_test::call_and_wait(h.dispatcher, h.handle, "set_form_scripts_allowed", R"({"allowed":true})")
            .substr(3));
    EXPECT_EQ(again["report"]["ran"], false);
    ASSERT_TRUE(h.call("undo_document").starts_with("ok:"));
    ASSERT_EQ(h.save(dir.file("undone.pdf")), "");
    if (peers) {
        EXPECT_NE(mutool_datasets(dir.file("undone.pdf")).find("<Total>99</Total>"), std::string::npos);
    }
}

}  // namespace xfa_commands_test

namespace xfa_commands_test {

namespace {

bool engine_has_xfa(XfaHarness& h) {
    auto has = h.state->with_document([](const OpenDocument& doc) -> std::expected<bool, std::string> {
        return doc.engine() && pdf_engine::xfa::has_xfa(*doc.engine());
    });
    return has && *has;
}

std::string engine_bytes(XfaHarness& h) {
    auto bytes = h.state->with_document([](const OpenDocument& doc) -> std::expected<std::string, std::string> {
        const auto& b = doc.view_bytes();
        return std::string(b.begin(), b.end());
    });
    return bytes ? *bytes : std::string();
}

// The "R = …" and "P = …" lines of qpdf's view of the protection.
std::string encryption_lines(const std::filesystem::path& file, std::string_view password = "owner143") {
    const auto shown =
        run_tool(fmt::format("qpdf --password={} --show-encryption {}", password, file.string()), Stderr::Discard);
    std::string out;
    std::istringstream lines(shown.output);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("R = ") || line.starts_with("P = ")) out += line + "\n";
    return out;
}

}  // namespace

TEST(XfaConvert, DrawsTheValuesJustWrittenAndUndoBringsTheFormBack) {
    XfaHarness h(scripted_pdf());
    ASSERT_EQ(h.call("set_xfa_field_value", text_request("s.Price", "Converted143")), "ok:null");
    const auto info = xfa_ok(h.call("flatten_xfa"));
    EXPECT_EQ(info["page_count"], 1) << info.dump();
    EXPECT_EQ(info["xfa_detected"], false) << info.dump();
    EXPECT_FALSE(engine_has_xfa(h));
    EXPECT_EQ(h.history_events(), 2u);
    const auto labels = h.state->with_document([](const OpenDocument& doc) -> std::expected<std::string, std::string> {
        std::string out;
        for (const auto& entry : doc.history().undo_entries()) out += entry.label + " ";
        return out;
    });
    EXPECT_EQ(*labels, "fill-field convert-xfa ");

    TempDir dir("xfa-convert");
    if (folivane_test::have_tool("pdftotext")) {
        // No save in between: the converted document as the view holds it.
        folivane_test::write_file(dir.file("view.pdf"), engine_bytes(h));
        const auto text = run_tool(fmt::format("pdftotext {} -", dir.file("view.pdf").string()), Stderr::Discard);
        EXPECT_NE(text.output.find("Converted143"), std::string::npos) << text.output;
    }
    const auto out = dir.file("flat.pdf");
    ASSERT_EQ(h.save(out), "");
    if (folivane_test::have_tool("qpdf")) {
        EXPECT_EQ(run_tool(fmt::format("qpdf --check {}", out.string()), Stderr::Discard).status, 0);
    }

    EXPECT_TRUE(h.call("undo_document").starts_with("ok:"));
    EXPECT_TRUE(engine_has_xfa(h));
    EXPECT_EQ(value_of(h.model(), "s.Price"), "Converted143");
}

TEST(XfaConvert, WithoutXfaIsRefusedAndNothingChanges) {
    XfaHarness h(plain_pdf());
    const auto revision = h.state->with_document(
        [](const OpenDocument& doc) -> std::expected<std::uint64_t, std::string> { return doc.revision(); });
    EXPECT_EQ(h.call("flatten_xfa"), xfa_err("This document has no active XFA template to convert."));
    EXPECT_EQ(h.history_events(), 1u);
    const auto after = h.state->with_document(
        [](const OpenDocument& doc) -> std::expected<std::pair<std::uint64_t, bool>, std::string> {
            return std::pair{doc.revision(), doc.modified()};
        });
    EXPECT_EQ(after->first, *revision);
    EXPECT_FALSE(after->second);
    EXPECT_EQ(h.undo_steps(), 0u);
}

// A static form drawn on its page, its template holding one field: shown from
// the page's words, converted from the template's layout, which has fewer.
std::string static_form_pdf() {
    const std::string xdp =
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
        R"(<config xmlns="http://www.xfa.org/schema/xci/3.0/"><acrobat><acrobat7>)"
        R"(<dynamicRender>forbidden</dynamicRender></acrobat7></acrobat></config>)"
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="s" layout="position">)"
        R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
        R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)"
        R"(<field name="a" x="10pt" y="10pt" w="100pt" h="20pt"><ui><textEdit/></ui></field>)"
        R"(</subform></template></xdp:xdp>)";
    folivane_test::XfaPdfOptions options(folivane_test::XfaShape::Array);
    options.page_content = "BT /F1 12 Tf 10 770 Td (Four words on page) Tj ET\n";
    options.acroform_text_fields = {{"s[0].a[0]", 10, 762, 100, 20}};
    return folivane_test::xfa_pdf(xdp, options).bytes;
}

TEST(XfaConvert, ALossOfTextIsAskedFirstAndNothingChangesUntilAccepted) {
    XfaHarness h(static_form_pdf());
    const auto state = [&] {
        return *h.state->with_document(
            [](const OpenDocument& doc) -> std::expected<std::pair<std::uint64_t, bool>, std::string> {
                return std::pair{doc.revision(), doc.modified()};
            });
    };
    const auto before = state();
    const std::string bytes_before = engine_bytes(h);
    const auto asked = xfa_ok(h.call("flatten_xfa"));
    ASSERT_TRUE(asked.contains("text_loss")) << asked.dump();
    EXPECT_EQ(asked["text_loss"]["shown_words"], 4) << asked.dump();
    EXPECT_LT(asked["text_loss"]["converted_words"].get<int>(), 4) << asked.dump();
    // Declined or not yet answered: the form is as it was, with no undo step.
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(engine_has_xfa(h));
    EXPECT_EQ(engine_bytes(h), bytes_before);
    EXPECT_EQ(h.undo_steps(), 0u);

    const auto info = xfa_ok(h.call("flatten_xfa", R"({"acceptTextLoss":true})"));
    EXPECT_EQ(info["xfa_detected"], false) << info.dump();
    EXPECT_FALSE(engine_has_xfa(h));
    EXPECT_EQ(h.history_events(), 2u);
    // Undone: the form again, asking the same question.
    EXPECT_TRUE(h.call("undo_document").starts_with("ok:"));
    EXPECT_TRUE(engine_has_xfa(h));
    EXPECT_EQ(state(), before);
    EXPECT_EQ(xfa_ok(h.call("flatten_xfa")), asked);
}

TEST(XfaConvert, AnOwnerPasswordFormKeepsItsProtection) {
    if (!folivane_test::have_tool("qpdf")) GTEST_SKIP() << "qpdf missing";
    TempDir dir("xfa-convert-protected");
    folivane_test::write_file(dir.file("plain.pdf"), scripted_pdf());
    const auto locked = dir.file("locked.pdf");
    ASSERT_EQ(run_tool(fmt::format("qpdf --encrypt '' owner143 256 --print=none --modify=form -- {} {}",
                                   dir.file("plain.pdf").string(), locked.string()),
                       Stderr::Discard)
                  .status,
              0);
    const std::string before = encryption_lines(locked);
    ASSERT_NE(before.find("R = 6"), std::string::npos) << before;

    XfaHarness h(folivane_test::read_file(locked));
    ASSERT_TRUE(xfa_ok(h.call("flatten_xfa")).is_object());
    const auto out = dir.file("flat.pdf");
    ASSERT_EQ(h.save(out), "");
    EXPECT_EQ(encryption_lines(out), before);
    EXPECT_EQ(run_tool(fmt::format("qpdf --password=owner143 --check {}", out.string()), Stderr::Discard).status, 0);
    // Reopened with the empty user password: the converted pages, no XFA.
    XfaHarness reopened(folivane_test::read_file(out));
    EXPECT_FALSE(engine_has_xfa(reopened));
}

}  // namespace xfa_commands_test
