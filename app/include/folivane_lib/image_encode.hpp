// The picture encoders live in the manipulation library, which extracts
// images with them too; the application keeps using them under its own name.
#pragma once

#include "pdf_manip/image_encode.hpp"

namespace folivane_lib {
namespace image_encode = pdf_manip::image_encode;
}  // namespace folivane_lib
