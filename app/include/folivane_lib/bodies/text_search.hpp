// The viewer's whole-document text reads, answered a few pages at a time so
// that only results cross over to the page: find_text_occurrences (the
// occurrences of a query on each page, with their rectangles) and
// count_page_characters (how many characters each page holds, for the
// scanned-page scan). Both read the pages on the blocking pool from the
// session's render snapshot, with no lock held.
#pragma once

#include "folivane_lib/bodies/common.hpp"

namespace folivane_lib::bodies {

void find_text_occurrences(Call& call);
void count_page_characters(Call& call);

}  // namespace folivane_lib::bodies
