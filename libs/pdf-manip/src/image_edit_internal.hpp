// What the listing and the edits of image placements share inside the library.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_manip/image_edit.hpp"

namespace pdf_manip::image_edit {

// The first six operands as a matrix when they are numbers.
std::optional<Matrix> six_numbers(std::span<const Object> operands);

// The operators that build a path (a clip path among them) before it is painted.
inline bool is_path_construction(std::string_view op) {
    return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}

// Forms decoded (within FORM_DECODE_LIMIT) and parsed once per call, however
// often they are drawn: a form drawn thousands of times, or a compressed
// bomb drawn many times, costs one decode.
class FormCache {
public:
    // The form's operations; null when its data cannot be decoded or parsed.
    std::shared_ptr<const std::vector<folivane_objkit::content::Operation>> operations(const PlacementSource& source,
                                                                                       ObjectId id);

private:
    std::map<ObjectId, std::shared_ptr<const std::vector<folivane_objkit::content::Operation>>> forms_;
};

}  // namespace pdf_manip::image_edit
