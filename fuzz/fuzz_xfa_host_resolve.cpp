// Names and paths from the input resolved by every search of the host
// bindings from every node of a fixed merged form, as scripts would. Each
// line is a name, a path or a chain ("a.b.c"); its first byte picks the
// search and the hint. Every call must stay within its bounds: at most 1,024
// budgeted operations a script, 256 nodes from a path, 32 candidates.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_xfa/js_runtime/host/state.hpp"
#include "xfa_script_fixture.hpp"

using namespace pdf_xfa::js_runtime::host;

namespace {

// Unlike an assert, this still fires in a build with NDEBUG, and libFuzzer reports the abort as a
// crash with its input.
void within(bool ok) {
    if (!ok) std::abort();
}

// Empty pieces are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty piece, so
// the result is never empty.
std::vector<std::string> split_chain(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t dot = text.find('.');
        out.emplace_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& fixture = xfa_script_fuzz::fixture();
    // The fixture is shared between runs, so each input works on its own copy, declared before the
    // bindings that are handed its address.
    FormTree tree = fixture.form.tree;
    HostBindings h;
    h.reset_per_document();
    h.set_form_handle(&tree, fixture.form.root);
    std::vector<std::string_view> lines;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    // Lines past the 32nd are dropped. A blank line stays as an empty view, but a newline at the
    // very end adds none.
    while (!rest.empty() && lines.size() < 32) {
        const std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    for (FormNodeId node = 0; node < tree.size(); ++node) {
        // One reset per node, not per line: all the lines count as one script, so the check on
        // script_ops covers their sum.
        h.reset_per_script(node, "calculate");
        for (const std::string_view line : lines) {
            const unsigned op = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
            const std::string_view text = line.empty() ? line : line.substr(1);
            // The hint is the second half of the text: "Quantity" gives "tity", and an empty text
            // an empty hint.
            const std::string_view hint = text.substr(text.size() / 2);
            // The sum may wrap back to the node itself, as with op 0, and then scopes lists it
            // twice.
            const FormNodeId scope = (node + op) % tree.size();
            const std::vector<FormNodeId> scopes{node, scope};
            switch (op % 11) {
                case 0:
                    (void)h.resolve_node(text);
                    break;
                case 1:
                    within(h.resolve_nodes(text).size() <= MAX_RESULTS);
                    break;
                case 2:
                    (void)h.resolve_implicit(node, text);
                    break;
                case 3:
                    within(h.resolve_implicit_candidates(node, text).size() <= MAX_CANDIDATES);
                    break;
                case 4:
                    within(h.resolve_implicit_candidates_hinted(node, text, hint).size() <= MAX_CANDIDATES);
                    break;
                case 5:
                    within(h.resolve_child_candidates(scopes, text).size() <= MAX_CANDIDATES);
                    break;
                case 6:
                    within(h.resolve_child_candidates_hinted(scopes, text, hint).size() <= MAX_CANDIDATES);
                    break;
                case 7:
                    within(h.resolve_scoped_candidates(scopes, text).size() <= MAX_CANDIDATES);
                    break;
                case 8:
                case 9: {
                    const auto chain = split_chain(text);
                    // Bits 16 and 32 vary apart from the case: 'a' is 97, so case 9 with both
                    // scopes, a set optional scope and a true last argument.
                    const auto found = h.resolve_with_full_chain_impl(
                        op & 16 ? std::span<const FormNodeId>{} : std::span<const FormNodeId>(scopes), chain,
                        op & 32 ? std::optional<FormNodeId>(scope) : std::nullopt, op % 11 == 9);
                    // An empty text, split into one empty piece, is exempt from the cap.
                    within(found.size() <= MAX_CANDIDATES || (chain.size() == 1 && chain[0].empty()));
                    break;
                }
                default:
                    (void)h.resolve_child(node, text);
                    (void)h.parent_of_node(scope, op & 1 ? h.generation : h.generation + 1);
                    break;
            }
            within(h.script_ops <= SCRIPT_OPS_LIMIT);
        }
    }
    // Resolving names must not add or remove nodes.
    within(tree.size() == fixture.form.tree.size());
    return 0;
}
