// The merged form the script fuzz targets work on: rows bound to data
// records, same-named subforms of different sizes, an exclusion group, an
// area, draws, a field and a subform of one name, and a chain of subforms
// deeper than the host's 16-level searches.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "pdf_xfa/merger/form_merger.hpp"
#include "xfa_dom_resolver/data_dom.hpp"

namespace xfa_script_fuzz {

inline std::string fixture_template() {
    std::string deep, close;
    for (int i = 0; i < 20; ++i) {
        deep += "<subform name=\"d" + std::to_string(i % 3) + "\">";
        close += "</subform>";
    }
    return "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
           "<pageSet><pageArea name=\"Page1\"><contentArea w=\"576pt\" h=\"756pt\"/></pageArea></pageSet>"
           "<subform name=\"header\"><field name=\"title\"/><field name=\"date\"/></subform>"
           "<subform name=\"order\" layout=\"tb\"><subform name=\"Row\"><occur min=\"1\" max=\"5\"/>"
           "<bind match=\"dataRef\" ref=\"$.Row[*]\"/><field name=\"Qty\"/><field name=\"Price\"/>"
           "<field name=\"Amount\"/></subform><field name=\"Total\"/></subform>"
           "<subform name=\"group\"><field name=\"x\"/></subform>"
           "<subform name=\"group\"><field name=\"x\"/><field name=\"y\"/><field name=\"Total\"/></subform>"
           "<exclGroup name=\"choice\"><field name=\"a\"><ui><checkButton/></ui><items><text>A</text></items></field>"
           "<field name=\"b\"><ui><checkButton/></ui><items><text>B</text></items></field></exclGroup>"
           "<area name=\"ar\"><field name=\"inArea\"/></area><draw name=\"label\"><value><text>Hi</text></value></draw>"
           "<field name=\"dup\"/><subform name=\"dup\"><field name=\"q\"/></subform>" +
           deep + "<field name=\"bottom\"/>" + close + "</subform></template>";
}

inline const std::string FIXTURE_DATA =
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
    "<header><title>Order</title><date>2026-01-02</date></header><order>"
    "<Row><Qty>2</Qty><Price>3.5</Price></Row><Row><Qty>1</Qty><Price>10</Price></Row>"
    "<Row><Qty>4</Qty><Price>0.25</Price></Row></order><choice>B</choice></form1></xfa:data></xfa:datasets>";

struct Fixture {
    std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data;
    pdf_xfa::merger::MergedForm form;
};

// Merged once per process; a target copies the tree when it writes.
inline const Fixture& fixture() {
    static const Fixture made = [] {
        auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(FIXTURE_DATA);
        if (!dom) std::abort();
        auto data = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>(std::move(*dom));
        pdf_xfa::merger::FormMerger merger(data);
        auto merged = std::move(merger).merge(fixture_template());
        if (!merged) std::abort();
        return Fixture{data, std::move(*merged)};
    }();
    return made;
}

}  // namespace xfa_script_fuzz
