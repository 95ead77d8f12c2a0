// The two reads around text editing: get_page_text_blocks (the page's
// blocks, under the document lock) and list_system_fonts (the installed
// families, scanned once per process on the blocking pool).
#pragma once

#include <functional>
#include <vector>

#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/system_fonts.hpp"
#include "folivane_lib/task_runtime.hpp"

namespace folivane_lib::bodies {

void get_page_text_blocks(Call& call);

// What list_system_fonts answers a copy of (the process's list, or a double).
using FamiliesFn = std::function<std::vector<system_fonts::SystemFontFamily>()>;
void list_system_fonts(Call& call);
void list_system_fonts_with(Call& call, const FamiliesFn& families);

// Starts the one scan on the blocking pool, so neither the first
// list_system_fonts nor the first set_text_run_font waits for it.
void warm_system_fonts(task_runtime::TaskRuntime& runtime);

}  // namespace folivane_lib::bodies
