// Base64 lives in the support library, where the engine reaches it too.
#pragma once

#include "folivane_support/base64.hpp"

namespace folivane_lib {
namespace base64 = folivane_support::base64;
}  // namespace folivane_lib
