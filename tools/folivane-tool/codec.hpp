// "folivane-tool codec NAME ...": one image codec at a time on raw coded
// bytes, outside any PDF. Each codec is one sub-verb in codec.cpp's table.
#pragma once

#include <span>

namespace folivane_tool {

// folivane-tool codec ccitt IN --k K --columns N [--rows R] [--byte-align] [--black-is-1] [--no-eob] --out OUT.pbm
int run_codec_ccitt(std::span<char*> args);
// folivane-tool codec jbig2 STREAM [--globals G] --out PAGE.pbm
int run_codec_jbig2(std::span<char*> args);

}  // namespace folivane_tool
