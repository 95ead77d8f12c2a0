#include "pdf_xfa/merger/form_merger.hpp"

#include "pdf_xfa/merger/node_meta.hpp"

namespace pdf_xfa::merger {

std::string_view merge_mode_name(MergeMode mode) {
    return mode == MergeMode::MatchTemplate ? "MatchTemplate" : "ConsumeData";
}

FormMerger::FormMerger(std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> dom) : data_dom(std::move(dom)) {}

void FormMerger::collect_variables_scripts_recursive(const folivane_support::xml::Node& container,
                                                     const std::optional<std::string>& enclosing_name) {
    merger::collect_variables_scripts_recursive(tree, container, enclosing_name);
}

}  // namespace pdf_xfa::merger
