// Rules on the interactive form (the catalog's /AcroForm and its field
// tree) and on the catalog's request to render: /NeedAppearances must not
// be true, every widget field needs an appearance dictionary, part 4 takes
// no /XFA and parts 2 to 4 no /NeedsRendering.
//
// The tags follow the part: PDF/A-1 puts /NeedAppearances and widget
// appearances under its interactive-forms clause 6.9; from part 2 on a
// widget without an appearance falls under annotation appearances (the
// run numbers it 6.3.3) and /NeedAppearances under 6.4.1. The field walk
// keeps the fields it has visited and stops after `WALK_BUDGET` visits, so
// a field listed many times along many paths is walked once.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/check/actions.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// /NeedAppearances (followed when a reference) is the boolean true: an
// error; then the field walk of /Fields, whatever it found.
void check_need_appearances(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues);
// The field walk from `fields` down to 50 levels of /Kids: each field
// dictionary that is itself a widget (/Subtype /Widget) without an /AP
// dictionary, and not zero-sized, is reported with its index in its own array (from 0) at
// "AcroForm".
void check_field_appearances(const pdf_syntax::object::Array& fields, std::uint8_t part, Issues& issues,
                             WalkBudget& budget);
// Part 4: /AcroForm holds the key XFA (whatever its value). Nothing at
// parts 1 to 3.
void check_acroform_no_xfa(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues);
// The catalog holds the key NeedsRendering (false included).
void check_catalog_needs_rendering(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);

}  // namespace pdf_compliance::check
