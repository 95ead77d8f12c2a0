// open_pdf: the path checked as text on the runtime worker, the file read
// and parsed on the blocking pool with no lock held, then installed as the
// active document of a new tab (the previous one parked).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_error.hpp"

namespace folivane_lib::bodies {

// What the body opens with: OpenDocument::open_checked, or a double.
using OpenFn = std::function<std::expected<OpenDocument, open_error::OpenError>(
    const std::string& path, std::optional<std::string> password, pdf_session::OpenLimits limits)>;

void open_pdf(Call& call);
void open_pdf_with(Call& call, const OpenFn& open);

}  // namespace folivane_lib::bodies
