// The content interpreter: the operator loop over one content stream, the page
// entry that runs a page's content and then its annotation appearances, and
// the readers of annotation appearances and widget field text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/content.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_interpret::context {
class Context;
}
namespace pdf_interpret::device {
class Device;
}

namespace pdf_interpret::interpret {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;
using pdf_syntax::page::Resources;

// At most this many content streams are in progress at once on one context.
inline constexpr std::uint32_t MAX_NESTING = 50;

// Runs one content stream. The stream restores every state it saved and
// closes every marked-content sequence it opened; it never pops states or
// sequences of the content that called it.
void interpret(pdf_syntax::content::TypedIter instructions, const Resources& resources, context::Context& context,
               device::Device& device);

// Runs a page's content, then draws the normal appearance of each annotation.
void interpret_page(const pdf_syntax::page::Page& page, context::Context& context, device::Device& device);

// The stream that draws an annotation in its normal state: /AP /N when it is
// a stream, else the state of /N named by /AS, or by the field's /V.
std::optional<Stream> normal_appearance_stream(const Dict& annotation);

// The text a form-field widget shows when it has no usable appearance.
std::optional<std::string> field_value_text(const Dict& widget);

// Draws an appearance for an annotation that has none of its own: given the
// annotation's dictionary, a form XObject stream (its content, /BBox and
// whatever resources it names held directly), or none when it makes nothing
// for that annotation. The stream is placed in page space: its /BBox mapped
// by its /Matrix is where it draws, which may reach past /Rect (a line's
// endings) or stand where /Rect has no area (marks whose producer wrote an
// empty /Rect and meant their geometry). The annotation library, which sits above this one,
// puts its appearance writer here; until somebody does, such annotations are
// not drawn.
using MissingAppearanceGenerator = std::optional<Stream> (*)(const Dict& annotation);
// Installs the generator (nullptr removes it) and answers the one before.
MissingAppearanceGenerator set_missing_appearance_generator(MissingAppearanceGenerator generator);
// The same for a form field's widget without a usable appearance (a form with
// /NeedAppearances that leaves drawing its values to the reader), asked only
// by runs that make pixels (`InterpreterSettings::draw_generated_widget_appearances`);
// other runs get the value through `Device::place_widget_text`. The stream is
// placed as a stored normal appearance is: its /BBox through its /Matrix onto
// /Rect. The forms library, above this one, puts its appearance writer here.
using MissingWidgetAppearanceGenerator = std::optional<Stream> (*)(const Dict& widget);
MissingWidgetAppearanceGenerator set_missing_widget_appearance_generator(MissingWidgetAppearanceGenerator generator);
std::optional<std::string> choice_value_text(const Dict& widget, std::string_view key);
std::string choice_option_label(const Dict& widget, std::string_view value);
std::optional<std::string> name_as_text(const Name& name);

// Fields inherit entries through /Parent; at most this many dictionaries (the
// widget and its ancestors) are visited.
inline constexpr int MAX_FIELD_DEPTH = 32;

// The first value `lookup` finds in the widget or its ancestors.
template <class F>
auto inherited_field_entry(const Dict& widget, F&& lookup) -> decltype(lookup(widget)) {
    std::optional<Dict> current = widget;
    for (int i = 0; i < MAX_FIELD_DEPTH && current; ++i) {
        if (auto found = lookup(*current)) return found;
        current = current->template get<Dict>("Parent");
    }
    return std::nullopt;
}

}  // namespace pdf_interpret::interpret
