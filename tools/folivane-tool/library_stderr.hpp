// The workbook writer reports its failures itself, as "[ERROR]..." and
// "[WARNING]: ..." lines on standard error, and has no setting to keep
// quiet. The verbs that write workbooks report every failure in their own
// words, so that standard error carries one message a script can read.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace folivane_tool {

// Runs `work` with standard error sent to a private pipe, then puts back the
// lines the writer did not print (anything else said meanwhile) and returns
// the writer's instead. When standard error cannot be redirected, `work`
// runs as it is and nothing is returned.
std::string without_writer_reports(const std::function<void()>& work);

// `message` with the system's reason the writer's lines gave ("System error
// = File too large") added as " (File too large)": the writer's own error
// text names only its zip step, not why the file could not be written.
std::string with_writer_cause(std::string message, std::string_view writer_lines);

}  // namespace folivane_tool
