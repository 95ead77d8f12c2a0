// What the caller asks to redact, and the image filters redaction refuses.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>

#include <absl/container/flat_hash_map.h>

#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_redact/error.hpp"
#include "pdf_redact/tounicode.hpp"

namespace pdf_redact::redact {

// One rectangle to redact on one page.
struct RedactionArea {
    // Counted from 1, in page-tree order.
    std::uint32_t page = 0;
    // Two opposite corners x0, y0, x1, y1 in the page's default user space
    // (before /Rotate), in any order.
    std::array<double, 4> rect{};
    // DeviceRGB fill of the box painted over the area, 0 to 1.
    std::array<double, 3> color{};
    // Caption drawn in white inside the box.
    std::optional<std::string> overlay_text;
};

// Refuses an image whose /Filter (not followed through references: a name,
// or the names of an array) names Crypt: its samples cannot be read for the
// pixel work. Every other filter passes (JPEG 2000 and JBIG2 images are
// decoded like the rest).
std::expected<void, RedactError> check_image_filter(const folivane_objkit::object::Dictionary& image);

// ---- ToUnicode stripping -------------------------------------------------
//
// The fonts of a redacted page (and of the forms it draws) get stub
// ToUnicode maps that send every code of the old map to U+FFFD, through
// private copies so that other pages keep their text. This takes the text
// layer off the whole page, outside the areas too: a loss for search and
// accessibility that the driver reports by the number of stubbed fonts.
// The stubs carry /XfaRedactionStub true, a marker other tools may already
// look for; it marks redaction stubs and has nothing to do with XFA.

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;

struct ResourcesSnapshot {
    Dictionary resources;
    std::optional<Dictionary> fonts;
    std::optional<Dictionary> xobjects;
};

struct FontStripPlan {
    std::string name;
    Dictionary font;
    tounicode::TounicodeCodes tounicode;
};

struct FormXObjectEntry {
    std::string name;
    ObjectId id;
};

struct PrivatePath {
    std::optional<ObjectId> fonts;
    std::optional<ObjectId> xobjects;
};

// Forms are followed this deep below a page.
inline constexpr int STRIP_FORM_DEPTH = 64;

std::optional<Dictionary> resolve_inherited_resources_clone(const Document& document, ObjectId node);
ResourcesSnapshot snapshot_from_resources_dict(const Document& document, Dictionary resources);
std::expected<std::vector<FontStripPlan>, RedactError> collect_strip_actions(const Document& document,
                                                                             const ResourcesSnapshot& snapshot);
PrivatePath materialize_private_path(Document& document, ObjectId container, bool is_form,
                                     const ResourcesSnapshot& snapshot, bool want_fonts, bool want_xobjects);
// The stub CMap text of the codes, as the stream holds it before any
// compression.
std::string stub_cmap_text(const tounicode::TounicodeCodes& codes);
ObjectId build_and_insert_stub_stream(Document& document, const tounicode::TounicodeCodes& codes);
// The number of fonts that received a stub in the container and the forms
// reached from it. `page_number` names the page in the refusal of forms
// nested deeper than STRIP_FORM_DEPTH.
std::expected<std::size_t, RedactError> strip_tounicode_for_container(
    Document& document, ObjectId container, bool is_form, absl::flat_hash_map<ObjectId, ObjectId>& form_copies,
    std::uint32_t page_number);

}  // namespace pdf_redact::redact
