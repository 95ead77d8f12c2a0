// The images a page of the open document draws, as the front end lists
// them, and the edits of one of them (move and resize, replace, delete).
// Pages are counted from 0 here; rectangles are in the displayed page's
// space on the listing's side; the move takes its rectangle in the page's
// user space (its command converts at the boundary).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "pdf_manip/image_edit.hpp"

namespace folivane_lib::pdf_session {

inline constexpr std::string_view NO_SUCH_PAGE_TEXT = "That page does not exist";
inline constexpr std::string_view IMAGE_GONE_TEXT = "That image is no longer on the page";

// The placements of the page as the engine's read-only view of the file
// lists them, identities included, while the writable model is not held
// (a document that is only viewed never reads it); none where the model has
// to answer: a view repaired on reading, a page the view does not have, or
// a reading that met something the two readers may take differently.
std::optional<std::vector<pdf_manip::image_edit::ImagePlacement>> view_placements(const OpenDocument& doc,
                                                                                  std::uint32_t page_index);

// Every image the page draws, directly or inside forms, in drawing order:
// view_placements, else the model's listing.
std::expected<std::vector<commands::PageImage>, std::string> list_page_images(const OpenDocument& doc,
                                                                              std::uint32_t page_index);

// Each answers the placement's index in a fresh listing after the edit.
std::expected<std::size_t, std::string> move_page_image(OpenDocument& doc, std::uint32_t page_index,
                                                        std::size_t image_index, std::array<double, 4> user_rect);
std::expected<std::size_t, std::string> replace_page_image(OpenDocument& doc, std::uint32_t page_index,
                                                           std::size_t image_index,
                                                           std::span<const std::uint8_t> image);
std::expected<void, std::string> delete_page_image(OpenDocument& doc, std::uint32_t page_index,
                                                   std::size_t image_index);

}  // namespace folivane_lib::pdf_session
