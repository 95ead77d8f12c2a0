// Rows a user filled survive a form's instance scripts: a session over a
// Row subform bound to three filled records runs `setInstances(3)` and
// `addInstance()` (through the host natives, and through the sandboxed
// runtime's script object model), the user fills the new row (which starts
// empty, as the template makes a row), and the session is written back. qpdf extracts the saved datasets, xmllint reads
// them and the pdf.js peer renders the saved form: the three original rows
// are unchanged and the fourth row has a data group of its own.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/host_natives.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/session_runtime.hpp"
#include "pdf_xfa/session.hpp"

namespace host_row_data_test {

using namespace pdf_xfa::session;
using folivane_test::run_tool;
using folivane_test::Stderr;
using folivane_test::TempDir;
using xfa_js_sandboxed::engine::Arg;
using xfa_js_sandboxed::engine::Ret;
namespace form = xfa_layout_engine::form;

const std::string ROW_DATA_PEER_DIR = std::string(FOLIVANE_SOURCE_DIR) + "/tests/xfa-peer";

// Three filled records under a Row that may repeat up to ten times; the
// Table's initialize script (run by the sandboxed runtime only) is the one
// many forms carry.
std::string row_data_xdp(bool with_script) {
    const std::string script = with_script
                                   ? R"(<event activity="initialize"><script contentType="application/x-javascript">)"
                                     R"(_Row.setInstances(3); _Row.addInstance();</script></event>)"
                                   : "";
    const auto field = [](std::string_view name, int x) {
        return fmt::format(R"(<field name="{}" x="{}pt" w="100pt" h="20pt"><ui><textEdit/></ui></field>)", name, x);
    };
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="s" layout="tb">)"
        R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
        R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>)"
        R"(<subform name="Table" layout="tb" w="400pt">{})"
        R"(<subform name="Row" layout="position" w="400pt" h="24pt"><occur min="1" max="10"/>{}{}</subform>)"
        R"(</subform></subform></template>)"
        R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><s><Table>)"
        R"(<Row><Item>apple</Item><Qty>1</Qty></Row><Row><Item>bread</Item><Qty>2</Qty></Row>)"
        R"(<Row><Item>cheese</Item><Qty>3</Qty></Row>)"
        R"(</Table></s></xfa:data></xfa:datasets></xdp:xdp>)",
        script, field("Item", 0), field("Qty", 150));
}

std::vector<std::uint8_t> row_data_pdf(bool with_script) {
    // The array shape, so that the datasets are a stream of their own; a
    // dynamic form's catalog flag, so that pdf.js renders the XFA.
    folivane_test::XfaPdfOptions options(folivane_test::XfaShape::Array);
    options.needs_rendering = true;
    const auto bytes = folivane_test::xfa_pdf(row_data_xdp(with_script), options).bytes;
    return {bytes.begin(), bytes.end()};
}

// What the natives answered in the document episode.
struct NativeAnswers {
    std::vector<std::int32_t> rows;
    Ret set = Ret();
    Ret added = Ret();
};

// A session runtime whose document episode calls the host natives the way
// the prelude's `_Row.setInstances(3); _Row.addInstance();` does, over the
// session's own form tree; other episodes run nothing.
class NativesRowRuntime final : public InteractiveRuntime {
public:
    explicit NativesRowRuntime(NativeAnswers* answers) : answers_(answers) {}
    bool engine_usable() const override { return true; }
    std::expected<EpisodeResult, pdf_xfa::error::XfaError> run_episode(form::FormTree& tree, form::FormNodeId root,
                                                                       const std::optional<EpisodeChange>& changed,
                                                                       std::span<const std::string_view>,
                                                                       const EpisodeContext& context) override {
        if (changed) return EpisodeResult{};
        auto h = std::make_shared<pdf_xfa::js_runtime::host::HostBindings>();
        h->reset_per_document();
        h->set_form_handle(&tree, root);
        h->data_dom = context.data;
        h->interactive = true;
        h->reset_per_script(root, "initialize");
        const auto natives = pdf_xfa::js_runtime::sandbox_backend::host_natives(h);
        const auto native = [&](std::string_view name) -> const xfa_js_sandboxed::engine::NativeFn& {
            for (const auto& [n, f] : natives)
                if (n == name) return f;
            throw std::logic_error("no native " + std::string(name));
        };
        const auto text = [](std::string t) { return Arg{t, 0, true}; };
        const auto number = [](double x) { return Arg{fmt::format("{}", x), x, true}; };
        // The rows are the parents of the fields the path finds (path
        // searches answer fields only).
        const Arg gen = number(static_cast<double>(h->generation));
        const Ret items = native("resolveNodeIds")({text("s.Table.Row[*].Item")});
        for (const std::int32_t item : std::get<std::vector<std::int32_t>>(items)) {
            const Ret parent = native("parentOfNode")({number(item), gen});
            answers_->rows.push_back(static_cast<std::int32_t>(std::get<std::int64_t>(parent)));
        }
        if (!answers_->rows.empty()) {
            const Arg row = number(answers_->rows.front());
            answers_->set = native("instanceSet")({row, gen, number(3)});
            answers_->added = native("instanceAdd")({row, gen});
        }
        h->set_form_handle(nullptr, root);
        EpisodeResult result;
        result.outcome.executed = 1;
        return result;
    }

private:
    NativeAnswers* answers_;
};

struct RowDataFactoryScope {
    explicit RowDataFactoryScope(InteractiveRuntimeFactory f) { install_interactive_runtime_factory(std::move(f)); }
    ~RowDataFactoryScope() { install_interactive_runtime_factory({}); }
};

std::string row_session_value(const XfaSession& s, std::string_view name) {
    const auto i = s.field_index(name);
    return i ? s.fields()[*i].value : std::string("<missing>");
}

// The object number of the saved file's datasets stream, read from qpdf's
// JSON: trailer /Root, its /AcroForm, the /XFA array's "datasets" pair.
std::optional<std::uint32_t> datasets_object(const std::filesystem::path& pdf) {
    const auto r = run_tool(fmt::format("qpdf --json=2 {}", pdf.string()), Stderr::Discard);
    const auto json = nlohmann::json::parse(r.output, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    const auto& objects = json["qpdf"][1];
    const auto object = [&](const nlohmann::json& ref) -> const nlohmann::json* {
        if (!ref.is_string()) return nullptr;
        const auto key = "obj:" + ref.get<std::string>();
        if (!objects.contains(key)) return nullptr;
        return &objects[key]["value"];
    };
    const auto* root = object(objects["trailer"]["value"]["/Root"]);
    if (!root || !root->contains("/AcroForm")) return std::nullopt;
    const nlohmann::json* acro = &(*root)["/AcroForm"];
    if (acro->is_string()) acro = object(*acro);
    if (!acro || !acro->contains("/XFA")) return std::nullopt;
    const nlohmann::json* xfa = &(*acro)["/XFA"];
    if (xfa->is_string()) xfa = object(*xfa);
    if (!xfa || !xfa->is_array()) return std::nullopt;
    for (std::size_t i = 0; i + 1 < xfa->size(); ++i)
        if ((*xfa)[i] == "u:datasets" && (*xfa)[i + 1].is_string())
            return static_cast<std::uint32_t>(std::stoul((*xfa)[i + 1].get<std::string>()));
    return std::nullopt;
}

std::string row_xpath(const std::filesystem::path& file, std::string_view xpath) {
    auto r = run_tool(fmt::format("xmllint --xpath \"{}\" {}", xpath, file.string()), Stderr::Discard);
    while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r.output;
}

// Fills the fourth row, writes the session into its own document and checks
// the saved file with qpdf, xmllint and the pdf.js peer.
void check_rows_survive(XfaSession& s, const std::vector<std::uint8_t>& pdf) {
    ASSERT_TRUE(s.field_index("s.Table.Row[3].Item"));
    EXPECT_EQ(row_session_value(s, "s.Table.Row[1].Item"), "bread");
    EXPECT_EQ(row_session_value(s, "s.Table.Row[2].Item"), "cheese");
    auto c = s.commit_value("s.Table.Row[3].Item", WriteText{"dates"});
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_TRUE(c->persisted_to_datasets);

    auto doc = folivane_objkit::document::Document::load_mem(pdf);
    ASSERT_TRUE(doc);
    auto written = s.write_into_document(*doc);
    ASSERT_TRUE(written) << written.error().display();
    TempDir dir("xfa-row-data");
    const auto out = dir.file("out.pdf");
    ASSERT_TRUE(doc->save(out));

    for (const char* tool : {"qpdf", "xmllint"})
        if (!folivane_test::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    EXPECT_EQ(run_tool(fmt::format("qpdf --check {}", out.string()), Stderr::Discard).status, 0);
    const auto object = datasets_object(out);
    ASSERT_TRUE(object) << "no datasets stream in the saved /XFA";
    const auto extracted = run_tool(
        fmt::format("qpdf --show-object={},0 --filtered-stream-data {}", *object, out.string()), Stderr::Discard);
    ASSERT_EQ(extracted.status, 0);
    const auto datasets = dir.file("datasets.xml");
    folivane_test::write_file(datasets, extracted.output);
    const std::string rows = "//*[local-name()='Table']/*[local-name()='Row']";
    EXPECT_EQ(row_xpath(datasets, "count(" + rows + ")"), "4") << extracted.output;
    const char* const items[] = {"apple", "bread", "cheese", "dates"};
    // The new row starts empty, as the template makes a row: not a copy of
    // the first row's values.
    const char* const qtys[] = {"1", "2", "3", ""};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row_xpath(datasets, fmt::format("string({}[{}]/*[local-name()='Item'])", rows, i + 1)), items[i])
            << i;
        EXPECT_EQ(row_xpath(datasets, fmt::format("string({}[{}]/*[local-name()='Qty'])", rows, i + 1)), qtys[i]) << i;
        EXPECT_EQ(row_xpath(datasets, fmt::format("count({}[{}]/*)", rows, i + 1)), "2") << i;
    }
    // Nothing landed beside the rows.
    EXPECT_EQ(row_xpath(datasets, "count(//*[local-name()='Table']/*)"), "4");

    if (!folivane_test::have_tool("node") || !std::filesystem::exists(ROW_DATA_PEER_DIR + "/node_modules/pdfjs-dist"))
        GTEST_SKIP() << "the pdf.js peer (node and tests/xfa-peer's pdfjs-dist) is not installed";
    const auto peer =
        run_tool(fmt::format("node {}/xfa-peer.mjs {}", ROW_DATA_PEER_DIR, out.string()), Stderr::Discard);
    const auto json = nlohmann::json::parse(peer.output, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << peer.output;
    std::vector<std::string> peer_items, peer_qtys;
    // pdf.js names the field's wrapper after the field and puts an input
    // with the value (named by its own ids) inside it.
    for (const auto& page : json["pages"]) {
        std::string field;
        for (const auto& e : page) {
            if (e["name"] == "div" && e["field"].is_string()) field = e["field"].get<std::string>();
            if (e["name"] != "input" || !e["value"].is_string()) continue;
            if (field == "Item") peer_items.push_back(e["value"].get<std::string>());
            if (field == "Qty") peer_qtys.push_back(e["value"].get<std::string>());
        }
    }
    EXPECT_EQ(peer_items, (std::vector<std::string>{"apple", "bread", "cheese", "dates"})) << peer.output;
    EXPECT_EQ(peer_qtys, (std::vector<std::string>{"1", "2", "3"})) << peer.output;
}

TEST(HostRowData, RowsSurviveSetInstancesAndAddInstanceThroughTheNatives) {
    NativeAnswers answers;
    RowDataFactoryScope scope([&] { return std::make_unique<NativesRowRuntime>(&answers); });
    const auto pdf = row_data_pdf(false);
    auto s = XfaSession::open(pdf);
    ASSERT_TRUE(s) << s.error().display();
    ASSERT_TRUE(s->ensure_interactive());
    ASSERT_EQ(answers.rows.size(), 3u);
    // The count it already has: no change. Then one more row, after the three.
    EXPECT_EQ(answers.set, Ret(std::int64_t{3}));
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(answers.added));
    const auto added = static_cast<form::FormNodeId>(std::get<std::int64_t>(answers.added));
    EXPECT_EQ(added, s->form_tree().size() - 1);
    EXPECT_FALSE(s->form_tree().metas[added].bound_data_node);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(s->form_tree().metas[static_cast<form::FormNodeId>(answers.rows[i])].bound_data_node) << i;
    check_rows_survive(*s, pdf);
}

TEST(HostRowData, RowsSurviveTheInitializeScriptInTheSandboxedRuntime) {
    RowDataFactoryScope scope(
        [] { return pdf_xfa::js_runtime::sandbox_backend::make_sandboxed_interactive_runtime(); });
    const auto pdf = row_data_pdf(true);
    auto s = XfaSession::open(pdf);
    ASSERT_TRUE(s) << s.error().display();
    if (!s->ensure_interactive()) GTEST_SKIP() << "the JavaScript engine did not start";
    EXPECT_TRUE(s->script_report().errors.empty());
    check_rows_survive(*s, pdf);
}

}  // namespace host_row_data_test
