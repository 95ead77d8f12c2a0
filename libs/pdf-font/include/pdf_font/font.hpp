// What the CFF and Type 1 readers share: the outline sink, the failure kinds of
// a charstring run, and the sink wrapper that keeps a glyph's bounding box.
// They are those of the Type 2 interpreter, which both CFF readers share.
#pragma once

#include "cff_parser/cff_parser.hpp"
#include "cff_parser/type2.hpp"

namespace pdf_font::font {

// Receives a glyph outline in charstring units, in drawing order.
using cff_parser::OutlineBuilder;
// A sink that drops everything; width-only runs use it.
using cff_parser::DummyOutline;
// Why a charstring run stopped.
using cff_parser::type2::CharstringError;
using cff_parser::type2::to_string;
// Passes points on to the caller's sink and keeps their bounding box, control
// points included.
using BoundedSink = cff_parser::type2::BoundedSink<float>;

}  // namespace pdf_font::font
