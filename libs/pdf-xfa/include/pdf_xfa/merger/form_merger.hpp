// The form merger's record: the tree it fills, the data it merges against,
// and the embedded images draws look up. It lives for one merge; the merge
// itself (template plus data into the form tree) builds on the readers of
// this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "folivane_support/xml.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::merger {

// Only labels a merge in the debug log; no binding rule depends on it.
enum class MergeMode : std::uint8_t { ConsumeData, MatchTemplate };
// "ConsumeData", "MatchTemplate".
std::string_view merge_mode_name(MergeMode mode);

class FormMerger {
public:
    // An empty tree and no images; the data must outlive the merger.
    explicit FormMerger(std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data_dom);

    // The variables scripts and texts below `container` into `tree`
    // (collect_variables_scripts_recursive of node_meta.hpp).
    void collect_variables_scripts_recursive(const folivane_support::xml::Node& container,
                                             const std::optional<std::string>& enclosing_name);

    xfa_layout_engine::form::FormTree tree;
    std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data_dom;
    // Image bytes by the name an image href refers to; keys come from the
    // document, so the map's per-process seed keeps it from being flooded.
    absl::flat_hash_map<std::string, std::vector<std::uint8_t>> images;
};

}  // namespace pdf_xfa::merger
