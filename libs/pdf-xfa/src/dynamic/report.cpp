/*
 * Keeps account of scripts that were skipped or failed, with the script id as the key, so that
 * repeated passes and merged reports count a script once.
 */
#include "pdf_xfa/dynamic/report.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "pdf_xfa/js_runtime/metadata.hpp"

namespace pdf_xfa::dynamic {

std::string_view script_error_kind_name(XfaScriptErrorKind kind) {
    switch (kind) {
        case XfaScriptErrorKind::Threw:
            return "threw";
        case XfaScriptErrorKind::Timeout:
            return "timeout";
        case XfaScriptErrorKind::Refused:
            return "refused";
    }
    return "threw";
}

// The first calculate script of a node Total, in first place, gets Total:calculate#0.
std::string script_id(std::string_view node_name, std::string_view activity, std::size_t position) {
    return fmt::format("{}:{}#{}", node_name, activity, position);
}

// Returns true only when the id is new. The language counters move only then, which keeps their
// sum in step with the map.
bool XfaScriptReport::skip(const std::string& id, ScriptLanguage language) {
    if (!skipped.try_emplace(id, language).second) return false;
    switch (language) {
        case ScriptLanguage::JavaScript:
            js_runtime::bump(skipped_javascript);
            break;
        case ScriptLanguage::FormCalc:
            js_runtime::bump(skipped_formcalc);
            break;
        case ScriptLanguage::Other:
            js_runtime::bump(skipped_other);
            break;
    }
    return true;
}

// Goes through skip instead of adding the counters, since an id present in both reports would
// otherwise count twice. Of two errors with one id, the one already here stays.
void XfaScriptReport::merge(XfaScriptReport other) {
    for (const auto& [id, language] : other.skipped) skip(id, language);
    for (auto& error : other.errors) {
        const bool known = std::any_of(errors.begin(), errors.end(),
                                       [&](const XfaScriptError& e) { return e.script_id == error.script_id; });
        if (!known) errors.push_back(std::move(error));
    }
}

}  // namespace pdf_xfa::dynamic
