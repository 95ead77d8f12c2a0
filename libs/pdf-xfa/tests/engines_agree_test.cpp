// Our engine and node's V8 agree on what a form's JavaScript does to it.
//
// Every JavaScript script of 200 generated forms of the scripts mix and of
// the hand-written fixtures runs in our engine over the real host natives,
// each native call recorded with its answer. node runs the same lockdown,
// prelude and wrapper (replay_peer.mjs) with natives that give the recorded
// answers back in order. Then node's own native calls, with node's
// arguments, are made on a fresh copy of the form through the real natives:
// the field values and presences that gives are node's results, compared
// with ours field by field.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_generator.hpp"
#include "pdf_xfa/js_runtime/host/state.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/host_natives.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/sandboxed_runtime.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/xfa_prelude.hpp"
#include "pdf_xfa/merger/form_merger.hpp"
#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

namespace engines_agree_test {

using namespace std::chrono_literals;
using namespace pdf_xfa::js_runtime;
namespace eng = xfa_js_sandboxed::engine;
namespace form = xfa_layout_engine::form;

struct AgreeForm {
    std::string label;
    std::string template_packet;
    std::string datasets_packet;
};

// The merged form together with the data it was merged from. The host receives raw pointers into
// both, so this object has to outlive any run that uses them.
struct AgreeMerged {
    std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data;
    pdf_xfa::merger::MergedForm merged;
};

// Gives nullopt when the datasets don't parse or the merge fails. It is called twice for each
// form, once for our run and once for node's calls, so that neither run sees the other's changes.
std::optional<AgreeMerged> agree_merge(const AgreeForm& f) {
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(f.datasets_packet);
    if (!dom) return std::nullopt;
    AgreeMerged out;
    out.data = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>(std::move(*dom));
    auto m = pdf_xfa::merger::FormMerger(out.data).merge(f.template_packet);
    if (!m) return std::nullopt;
    out.merged = std::move(*m);
    return out;
}

// Used for both runs, so the natives start from the same page count and interactive setting each
// time. The host keeps plain pointers to the tree and the data, and the test takes the tree away
// again with set_form_handle(nullptr, 0).
void agree_attach(host::HostBindings& h, AgreeMerged& m) {
    h.reset_per_document();
    h.set_form_handle(&m.merged.tree, m.merged.root);
    h.data_dom = m.data.get();
    h.static_page_count = 1;
    h.interactive = true;
}

// One bridge call of a form's run: registering a variables script or text,
// or one event script on its node.
struct AgreeStep {
    std::string method;
    std::vector<eng::In> args;
    // Set only for event scripts, where it says which node and activity the host is reset to
    // before the call. Variables steps leave both empty and run without that reset.
    std::optional<form::FormNodeId> node;
    std::optional<std::string> activity;
};

// Lists the calls in the order both engines make them: variables scripts, variables texts, then
// event scripts. The list depends only on the tree as merged, so scripts that change the tree
// later don't alter which steps run.
std::vector<AgreeStep> agree_steps(const form::FormTree& tree) {
    std::vector<AgreeStep> steps;
    std::map<std::string, int> scoped;
    // Counts how many containers declare a script of the same name. Two containers that each have
    // one called "util" give 2, so the last argument below is false for both; a single one gives 1
    // and true. A script without a container isn't counted and gets false.
    for (const auto& [container, name, body] : tree.variables_scripts)
        if (container) ++scoped[name];
    for (const auto& [container, name, body] : tree.variables_scripts) {
        std::vector<eng::In> args{name, body, sandbox_backend::declared_names(body), container.value_or(""),
                                  container.has_value() && scoped[name] == 1};
        steps.push_back({"setVariablesScript", std::move(args), std::nullopt, std::nullopt});
    }
    for (const auto& [container, name, value] : tree.variables_texts)
        steps.push_back({"setVariablesDataItem", {name, value, container.value_or("")}, std::nullopt, std::nullopt});
    // Every activity a form's scripts may have, the calculations three times
    // as an episode's passes run them.
    constexpr std::string_view activities[] = {"initialize", "docReady",  "layoutReady", "enter",
                                               "click",      "change",    "exit",        "validate",
                                               "preSave",    "calculate", "calculate",   "calculate"};
    // The activity is the outer loop, so all nodes finish one activity before the next begins.
    // With calculate scripts on nodes 3 and 7 the order is 3, 7, 3, 7, 3, 7, which lets a later
    // pass see values set by an earlier one.
    for (const auto activity : activities)
        for (form::FormNodeId id = 0; id < tree.size(); ++id)
            for (const auto& s : tree.metas[id].event_scripts)
                if (s.language == form::ScriptLanguage::JavaScript && s.activity == activity)
                    steps.push_back({"evalScript", {s.script}, id, std::string(activity)});
    return steps;
}

nlohmann::json agree_in_json(const eng::In& in) {
    return std::visit([](const auto& v) { return nlohmann::json(v); }, in);
}

// Writes a native's answer for node to give back. A list of strings is wrapped in an object under
// "strs", which sets it apart from the plain values, and no answer becomes null.
nlohmann::json agree_ret_json(const eng::Ret& r) {
    if (std::holds_alternative<eng::RetNone>(r)) return nullptr;
    if (const auto* strs = std::get_if<std::vector<std::string>>(&r)) return {{"strs", *strs}};
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            // The visitor is compiled for every alternative, RetNone included, although that case
            // has returned above. The compile-time branch is what lets it build.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, eng::RetNone>)
                return nullptr;
            else
                return v;
        },
        r);
}

// Writes a result in the text form that is compared with the peer script's "out" string, so a
// change in spelling here must be made there too. Any failed call, whatever its cause, gives
// "Threw".
std::string agree_show(const std::expected<eng::Out, eng::CallFailure>& r) {
    if (!r) return "Threw";
    if (const auto* s = std::get_if<std::string>(&*r)) return "Str(" + *s + ")";
    if (const auto* d = std::get_if<double>(&*r)) {
        // NaN and the infinities are spelt as JavaScript spells them, because fmt would write
        // "nan" and "inf" and the comparison with node would fail.
        if (std::isnan(*d)) return "Number(NaN)";
        if (std::isinf(*d)) return *d > 0 ? "Number(Infinity)" : "Number(-Infinity)";
        return "Number(" + fmt::format("{}", *d) + ")";
    }
    if (const auto* b = std::get_if<bool>(&*r)) return *b ? "Bool(true)" : "Bool(false)";
    if (std::holds_alternative<eng::OutUndefined>(*r)) return "Undefined";
    if (std::holds_alternative<eng::OutNull>(*r)) return "Null";
    return "Other";
}

// A native call as both engines write it: the name, each argument's text and
// number (null for NaN).
nlohmann::json agree_call_json(const std::string& name, const eng::Args& args) {
    // Made an array explicitly: a default json value is null, so a call without arguments would
    // otherwise be written as null and not as an empty list.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : args)
        list.push_back({a.text, std::isnan(a.number) ? nlohmann::json(nullptr) : nlohmann::json(a.number)});
    // NaN was replaced by null above because JSON has no NaN, and because NaN never equals itself,
    // so two identical calls would compare as different.
    return {name, list};
}

// What a script can be seen to have done to a field. The two parts come from different places in
// the tree: the value from the node, the presence from its metadata.
struct AgreeFieldState {
    std::string value;
    form::Presence presence;
    bool operator==(const AgreeFieldState&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. The presence is printed as its number.
void PrintTo(const AgreeFieldState& s, std::ostream* os) {
    *os << '"' << s.value << "\" " << static_cast<int>(s.presence);
}

// Takes a copy of every field's state in ascending node order. Later changes to the tree don't
// reach the copy, and lists from two trees of the same shape line up index by index.
std::vector<std::pair<form::FormNodeId, AgreeFieldState>> agree_fields(const form::FormTree& tree) {
    std::vector<std::pair<form::FormNodeId, AgreeFieldState>> out;
    for (form::FormNodeId id = 0; id < tree.size(); ++id)
        if (const auto* f = std::get_if<form::node_type::Field>(&tree.nodes[id].node_type))
            out.emplace_back(id, AgreeFieldState{f->value, tree.metas[id].presence});
    return out;
}

std::vector<AgreeForm> agree_forms() {
    std::vector<AgreeForm> forms;
    // Only the seed differs from one generated form to the next, and it is part of the label, so a
    // failing form can be made again by itself.
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        folivane_test::xfa::GeneratorOptions options;
        options.mix = folivane_test::xfa::Mix::Scripts;
        auto g = folivane_test::xfa::generate(seed, options);
        forms.push_back(
            {fmt::format("generated {}", seed), std::move(g.template_packet), std::move(g.datasets_packet)});
    }
    // The class [\s\S] is used because a dot doesn't match line breaks in this regex grammar. The
    // match is greedy and runs to the last end tag in the file, so nested elements of the same
    // name don't cut it short.
    const std::regex templ(R"(<template[\s\S]*</template>)");
    const std::regex datasets(R"(<xfa:datasets[\s\S]*</xfa:datasets>)");
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/xfa"))
        if (e.path().extension() == ".xdp") files.push_back(e.path());
    // A directory iterator gives files in no fixed order. Sorting keeps the order of the forms,
    // and so of the report, the same on every machine.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        const std::string text = folivane_test::read_file(path);
        if (text.find("x-javascript") == std::string::npos) continue;
        std::smatch t, d;
        // A fixture that lacks either packet is left out without a failure, so it adds nothing to
        // the hand-written count printed at the end.
        if (!std::regex_search(text, t, templ) || !std::regex_search(text, d, datasets)) continue;
        forms.push_back({path.filename().string(), t.str(), d.str()});
    }
    return forms;
}

// Works in two passes. The first runs all forms in our engine and gathers steps, calls and
// answers; node then replays them all in one process and prints one line per form. The second pass
// matches line i with forms[i] and ours[i], so the three must keep the same order.
TEST(EnginesAgree, FormsJavaScriptGivesTheSameFieldValuesInNode) {
    if (!folivane_test::have_tool("node")) GTEST_SKIP() << "node is not installed";
    const auto forms = agree_forms();
    struct Ours {
        std::vector<AgreeStep> steps;
        std::vector<std::vector<nlohmann::json>> calls;
        std::vector<std::string> outs;
        std::vector<std::pair<form::FormNodeId, AgreeFieldState>> before, after;
        std::size_t tree_size = 0;
    };
    std::vector<Ours> ours;
    nlohmann::json replay = nlohmann::json::array();
    std::size_t scripts = 0, fixtures = 0;
    for (const auto& f : forms) {
        auto m = agree_merge(f);
        ASSERT_TRUE(m) << f.label;
        Ours o;
        // Taken before any script runs, since the scripts change this same tree in place. It later
        // serves to count the fields that were really changed.
        o.before = agree_fields(m->merged.tree);
        o.steps = agree_steps(m->merged.tree);
        auto h = std::make_shared<host::HostBindings>();
        // The recording natives hold references to these two pointers, so pointing them elsewhere
        // redirects the recording without building the natives again. Both are null until the
        // first step, so booting must not call a native.
        std::vector<nlohmann::json>* calls = nullptr;
        nlohmann::json* answers = nullptr;
        std::vector<std::pair<std::string, eng::NativeFn>> recording;
        for (auto& [name, fn] : sandbox_backend::host_natives(h))
            recording.emplace_back(name, [&calls, &answers, name, fn](const eng::Args& args) -> eng::Ret {
                // The real native runs first and its answer is handed on unchanged, so recording
                // has no influence on the script. Call and answer are added together, which keeps
                // the two lists in step for the replay.
                auto r = fn(args);
                calls->push_back(agree_call_json(name, args));
                answers->push_back(agree_ret_json(r));
                return r;
            });
        eng::wasm::WasmEngine engine(sandbox_backend::SANDBOX_MEMORY_LIMIT, 100ms);
        ASSERT_TRUE(engine.boot(sandbox_backend::xfa_boot_steps(std::move(recording)))) << f.label;
        agree_attach(*h, *m);
        nlohmann::json form_steps = nlohmann::json::array();
        for (const auto& step : o.steps) {
            // Puts the host on the script's node and activity before the script runs. The second
            // pass does the same at the same steps, otherwise node's calls would act in a
            // different context.
            if (step.node) h->reset_per_script(*step.node, step.activity);
            o.calls.emplace_back();
            nlohmann::json step_answers = nlohmann::json::array();
            // Taken afresh for each step, because adding an element to o.calls may move the
            // earlier ones and leave an old pointer dangling.
            calls = &o.calls.back();
            answers = &step_answers;
            // The deadline is a point in time, not a duration, so it has to be set again for every
            // call. It is cleared straight after, so that time spent outside the engine doesn't
            // count.
            engine.set_guard(eng::Guard{nullptr, std::chrono::steady_clock::now() + 1s});
            const auto r = engine.call_kept(sandbox_backend::BRIDGE_SLOT, step.method, step.args);
            engine.set_guard(eng::Guard{});
            o.outs.push_back(agree_show(r));
            nlohmann::json args = nlohmann::json::array();
            for (const auto& a : step.args) args.push_back(agree_in_json(a));
            form_steps.push_back({{"method", step.method}, {"args", args}, {"answers", step_answers}});
            if (step.method == "evalScript") ++scripts;
        }
        // Takes the tree away from the host before the results are read. The natives held by the
        // engine share this host and would otherwise still reach the tree.
        h->set_form_handle(nullptr, 0);
        o.after = agree_fields(m->merged.tree);
        o.tree_size = m->merged.tree.size();
        replay.push_back(std::move(form_steps));
        if (!f.label.starts_with("generated")) ++fixtures;
        ours.push_back(std::move(o));
    }

    folivane_test::TempDir dir("engines-agree");
    folivane_test::write_file(dir.file("forms.json"), replay.dump());
    const std::string tests_dir = std::string(FOLIVANE_SOURCE_DIR) + "/libs/pdf-xfa/tests";
    const auto peer =
        folivane_test::run_tool(fmt::format("node {}/replay_peer.mjs {}/libs/pdf-xfa/prelude/xfa {}", tests_dir,
                                            FOLIVANE_SOURCE_DIR, dir.file("forms.json").string()),
                                folivane_test::Stderr::Merge);
    // Error output is merged in so that a failed run shows its reason here. It also means that
    // anything node prints besides its one JSON line per form will break the parsing below.
    ASSERT_EQ(peer.status, 0) << peer.output;
    std::istringstream lines(peer.output);
    std::string line;
    std::size_t i = 0, fields = 0, changed = 0, native_calls = 0;
    while (std::getline(lines, line)) {
        // Has to stop the test, since the index is used on both vectors right after; a surplus
        // line from node would read past their end.
        ASSERT_LT(i, forms.size()) << line;
        const auto& f = forms[i];
        const auto& o = ours[i];
        const auto theirs = nlohmann::json::parse(line);
        ASSERT_EQ(theirs.size(), o.steps.size()) << f.label;
        // Node's calls, made through the real natives on a fresh copy.
        auto m = agree_merge(f);
        ASSERT_TRUE(m);
        auto h = std::make_shared<host::HostBindings>();
        // The natives without the recorder, looked up by the name node reports. Here they only
        // need to act on the fresh form.
        std::map<std::string, eng::NativeFn> real;
        for (auto& [name, fn] : sandbox_backend::host_natives(h)) real.emplace(name, fn);
        agree_attach(*h, *m);
        for (std::size_t s = 0; s < o.steps.size(); ++s) {
            const auto& step = theirs[s];
            // Result and calls are compared for each step, so a difference is reported at the
            // script where it arises and not only in the final field values.
            EXPECT_EQ(step.at("out").get<std::string>(), o.outs[s]) << f.label << " step " << s;
            EXPECT_EQ(step.at("calls"), nlohmann::json(o.calls[s])) << f.label << " step " << s;
            if (o.steps[s].node) h->reset_per_script(*o.steps[s].node, o.steps[s].activity);
            for (const auto& call : step.at("calls")) {
                eng::Args args;
                // Turns null back into NaN, the reverse of what agree_call_json does, so the
                // native gets the number the script passed.
                for (const auto& a : call[1])
                    args.push_back({a[0].get<std::string>(), a[1].is_null() ? std::nan("") : a[1].get<double>(), true});
                const auto fn = real.find(call[0].get<std::string>());
                ASSERT_NE(fn, real.end()) << call.dump();
                (void)fn->second(args);
                ++native_calls;
            }
        }
        h->set_form_handle(nullptr, 0);
        // Field values alone would not show a node of another type that only one run added or
        // removed; the size of the tree does.
        EXPECT_EQ(m->merged.tree.size(), o.tree_size) << f.label;
        const auto node_fields = agree_fields(m->merged.tree);
        EXPECT_EQ(node_fields.size(), o.after.size()) << f.label;
        // Stops at the shorter list, so the length mismatch reported above doesn't lead to a read
        // out of range.
        for (std::size_t k = 0; k < node_fields.size() && k < o.after.size(); ++k) {
            EXPECT_EQ(node_fields[k], o.after[k]) << f.label << " node " << node_fields[k].first;
            ++fields;
        }
        // Counts fields of our run whose value or presence differs from the start, and fields that
        // did not exist then. A field that a script sets to the value it already had isn't
        // counted.
        for (const auto& [id, state] : o.after) {
            const auto was =
                std::find_if(o.before.begin(), o.before.end(), [&](const auto& p) { return p.first == id; });
            if (was == o.before.end() || !(was->second == state)) ++changed;
        }
        ++i;
    }
    // Catches a replay that ended early: with fewer lines the loop simply stops, and the remaining
    // forms would go unchecked without this.
    EXPECT_EQ(i, forms.size());
    std::printf(
        "%zu forms (%zu hand-written), %zu scripts, %zu native calls: %zu field values and presences "
        "compared with node, %zu of them set by the scripts\n",
        forms.size(), fixtures, scripts, native_calls, fields, changed);
    // A floor on real effects. Two engines that both did nothing would agree on every field, and
    // the comparison would prove little.
    EXPECT_GT(changed, 100u);
}

}  // namespace engines_agree_test
