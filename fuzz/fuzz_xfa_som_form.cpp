// SOM paths from the input resolved, counted, read and written over a fixed
// merged form, as FormCalc reaches the form. The first byte picks the
// current node; each further line is a path. The walk and the name index
// must give the same nodes for every path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "pdf_xfa/dynamic/som_resolver.hpp"
#include "xfa_script_fixture.hpp"

using namespace pdf_xfa::dynamic;
using formcalc_interpreter::value::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& fixture = xfa_script_fuzz::fixture();
    FormTree tree = fixture.form.tree;
    const FormNodeId root = fixture.form.root;
    const auto parents = std::make_shared<const ParentMap>(build_parent_map(tree, root));
    const auto index = std::make_shared<const SubtreeIndex>(SubtreeIndex::build(tree, root));
    const FormNodeId current = data[0] % tree.size();
    FormTreeSomResolver indexed(tree, parents, root, current, index);
    FormTreeSomResolver walked(tree, parents, root, current, nullptr);
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t line = 0; !rest.empty() && line < 64; ++line) {
        const std::size_t end = rest.find('\n');
        const std::string_view path = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const auto a = indexed.resolve_all(path);
        const auto b = walked.resolve_all(path);
        if (a != b) std::abort();
        (void)indexed.resolve_path(path);
        (void)indexed.count_path_matches(path);
        std::size_t seen = 0;
        (void)indexed.visit_values(path, [&](Value) { return ++seen < 1000; });
        const Value value = path.size() % 3 == 0   ? Value::number(static_cast<double>(path.size()) / 7.0)
                            : path.size() % 3 == 1 ? Value::string(std::string(path))
                                                   : Value::null();
        (void)indexed.assign_path(path, value);
        if (tree.size() != fixture.form.tree.size()) std::abort();  // writes never add nodes
    }
    return 0;
}
