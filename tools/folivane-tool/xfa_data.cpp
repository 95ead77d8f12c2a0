// folivane-tool xfa-data: the data DOM of an XFA form, the nodes a SOM
// expression reaches in it, and values written back into a copy.
#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "folivane_objkit/document.hpp"
#include "open_document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_xfa/datasets_writeback.hpp"
#include "pdf_xfa/extract.hpp"
#include "verbs.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_dom_resolver/som.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

namespace {

using pdf_xfa::datasets_writeback::DatasetsEdit;
using pdf_xfa::datasets_writeback::Path;
using pdf_xfa::datasets_writeback::SetLeafText;
using xfa_dom_resolver::data_dom::DataDom;
using xfa_dom_resolver::data_dom::DataNodeId;

// "form1.item[2].price" (a leading "$data." allowed): steps below the data root.
std::optional<Path> parse_path(std::string_view text) {
    // Only one leading "$data." is dropped. A bare "$data" has no dot after it, so it stays as an
    // ordinary step name.
    if (text.starts_with("$data.")) text.remove_prefix(6);
    Path path;
    while (!text.empty()) {
        // On the last step find gives npos, so min makes the step everything that is left. The min
        // two lines down likewise keeps the skip over the dot from running past the end. So "a."
        // reads as "a", while "a..b" gives an empty step and is refused below.
        const std::size_t dot = std::min(text.find('.'), text.size());
        std::string_view step = text.substr(0, dot);
        text.remove_prefix(std::min(dot + 1, text.size()));
        std::size_t index = 0;
        if (const auto open = step.find('['); open != std::string_view::npos) {
            if (!step.ends_with(']')) return std::nullopt;
            // For "item[2]" the bracket is at 4 and the size is 7, so this takes 1 character from
            // 5: "2". The ends_with test above means the size is at least open + 2, so the
            // subtraction cannot wrap.
            const std::string_view digits = step.substr(open + 1, step.size() - open - 2);
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
            // The whole text between the brackets must be a number: "[]", "[2x]", "[-1]" and an
            // index too large for size_t are all refused.
            if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
            step = step.substr(0, open);
        }
        if (step.empty()) return std::nullopt;
        // Indexes count from zero and default to 0, so "form1.item[2].price" becomes form1 0, item
        // 2, price 0.
        path.push_back({std::string(step), index});
    }
    if (path.empty()) return std::nullopt;
    return path;
}

// The element value the path names, counted as the write-back counts (the
// values made from attributes are not elements).
std::optional<DataNodeId> find_value(const DataDom& dom, const Path& path) {
    if (!dom.root) return std::nullopt;
    // The walk starts on the root itself, so the path names the root's children first and never
    // the root.
    DataNodeId id = *dom.root;
    for (const auto& step : path) {
        std::size_t count = 0;
        std::optional<DataNodeId> found;
        for (const DataNodeId c : dom.children_by_name(id, step.name)) {
            const auto* v = dom.nodes[c].value();
            if (v && v->is_attribute) continue;
            // The count rises only for same-named children that pass the attribute test; nodes
            // without a value count too. With an attribute value followed by two elements, index 1
            // finds the third child.
            if (count++ == step.index) {
                found = c;
                break;
            }
        }
        if (!found) return std::nullopt;
        id = *found;
    }
    // A path that ends on a node without a value is refused, since there is no text to set there.
    if (!dom.nodes[id].value()) return std::nullopt;
    return id;
}

// The nil flag is asked of the whole DOM, not of the node being printed.
std::string node_xml(const DataDom& dom, DataNodeId id) {
    std::string out;
    dom.write_xml_node(id, out, 0, dom.has_nil_value());
    return out;
}

}  // namespace

// Without --set this prints the data root, or the nodes --som reaches. With --set it finds every
// path first, then builds new datasets text and puts it into a document loaded again from the
// original bytes.
int run_xfa_data(std::span<char*> args) {
    std::string path, password;
    std::optional<std::string> som, out;
    std::vector<std::pair<std::string, std::string>> sets;
    bool have_path = false, have_password = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password" || arg == "--som" || arg == "--set" || arg == "--out") {
            if (i + 1 >= args.size()) return report_failure({"usage", fmt::format("{} needs a value", arg)});
            const std::string_view value = args[++i];
            if (arg == "--password") {
                password = take_secret(args[i]);
                have_password = true;
            } else if (arg == "--som") {
                som = std::string(value);
            } else if (arg == "--out") {
                out = std::string(value);
            } else {
                // The split is at the first '=', so "a=b=c" sets a to "b=c" and "a=" sets an empty
                // text.
                const auto eq = value.find('=');
                if (eq == std::string_view::npos || eq == 0)
                    return report_failure({"usage", fmt::format("--set takes PATH=VALUE, got '{}'", value)});
                sets.emplace_back(std::string(value.substr(0, eq)), std::string(value.substr(eq + 1)));
            }
        } else if (!have_path && !arg.starts_with("--")) {
            path = arg;
            have_path = true;
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!have_path) return report_failure({"usage", "no file given"});
    // The two sides differ exactly when one option is given without the other.
    if (sets.empty() != !out) return report_failure({"usage", "--set and --out go together"});

    auto bytes = load_file(path);
    if (!bytes) {
        pdf_syntax::crypto::wipe(password);
        return report_failure(bytes.error());
    }
    // The file's bytes stay for the write-back.
    const pdf_syntax::SharedBytes file = *bytes;
    // The copy above has to be taken before this move. The password goes in as an optional, so an
    // empty password stays distinct from none.
    auto packets = xfa_packets_of(std::move(*bytes),
                                  have_password ? std::optional<std::string_view>(password) : std::nullopt, path);
    if (!packets) {
        pdf_syntax::crypto::wipe(password);
        return report_failure(packets.error());
    }
    const auto* datasets_packet = packets->datasets_packet();
    const std::string datasets = datasets_packet ? datasets_packet->content : std::string();
    auto dom = DataDom::from_xml(datasets);
    // Datasets that fail to parse end the run, except when the text is empty and there are values
    // to set; then an empty DOM takes its place.
    if (!dom && (!datasets.empty() || sets.empty())) {
        pdf_syntax::crypto::wipe(password);
        return report_failure({"datasets", dom.error().display()});
    }
    if (!dom) dom = DataDom{};

    if (sets.empty()) {
        if (!som) {
            if (dom->root) fmt::print("{}", node_xml(*dom, *dom->root));
            return 0;
        }
        // A list with no nodes prints nothing and still returns 0.
        const auto ids = xfa_dom_resolver::som::resolve_data_path(*dom, *som, dom->root);
        if (!ids) return report_failure({"som", ids.error().display()});
        for (const DataNodeId id : *ids) fmt::print("{}: {}", id, node_xml(*dom, id));
        return 0;
    }

    std::vector<DatasetsEdit> edits;
    // The write-back paths start at the root element, which the user's paths leave out.
    const std::string anchor = dom->root ? dom->nodes[*dom->root].name() : std::string("data");
    // Each value is recorded twice: in the DOM, for regenerating, and as an edit, for splicing.
    // One bad path returns before anything is written.
    for (const auto& [where, value] : sets) {
        auto steps = parse_path(where);
        if (!steps)
            return report_failure({"usage", fmt::format("'{}' is not a data path (name[index].name...)", where)});
        const auto id = find_value(*dom, *steps);
        if (!id) return report_failure({"datasets", fmt::format("no value at {}", where)});
        (void)dom->set_value(*id, value);
        // This must follow find_value, which would look for the anchor among the root's children.
        // Under a root named "data", "form1.item[2]" becomes data 0, form1 0, item 2.
        steps->insert(steps->begin(), {anchor, 0});
        edits.emplace_back(SetLeafText{std::move(*steps), value});
    }
    if (datasets_packet)
        if (const auto storage = pdf_xfa::extract::check_utf8_storage(*datasets_packet); !storage)
            return report_failure({"writeback", storage.error().display()});
    // The edits are first tried on the original text. If that fails, the error is dropped and the
    // text is rebuilt from the DOM, which already holds the same values.
    auto spliced = pdf_xfa::datasets_writeback::splice_datasets(datasets, edits);
    const bool regenerated = !spliced;
    const std::string text =
        spliced ? std::move(*spliced) : pdf_xfa::datasets_writeback::regenerate_datasets(datasets, *dom);

    auto doc = folivane_objkit::document::Document::load_mem_with_options(
        std::span(file.data(), file.size()), folivane_objkit::load_options::LoadOptions::with_password(password));
    // The load was the last use of the password, and wiping before the check covers the failure
    // path too.
    pdf_syntax::crypto::wipe(password);
    if (!doc) return report_failure({"document", std::string(doc.error().message())});
    if (auto written = pdf_xfa::datasets_writeback::write_packets_into_pdf(*doc, text, std::nullopt); !written)
        return report_failure({"writeback", written.error().display()});
    // The save goes to a temporary file beside OUT that then replaces it.
    if (const auto saved = doc->save(*out); !saved)
        return report_failure({"io", fmt::format("cannot write {}: {}", *out, saved.error().message)});
    nlohmann::ordered_json result;
    result["set"] = edits.size();
    result["datasets"] = regenerated ? "regenerated" : "patched";
    result["out"] = *out;
    // The output path comes from the command line and may not be UTF-8; the replace handler keeps
    // dump from throwing on it.
    fmt::print("{}\n", result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return 0;
}

}  // namespace folivane_tool
