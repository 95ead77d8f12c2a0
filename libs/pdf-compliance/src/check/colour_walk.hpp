// What the device colour walks share: names as text, resource entries in
// key order, and the forms a page's content draws, kept for the walk.
// Library-internal.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/drawn_forms.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check::colour_walk {

// A name from the file as text: its bytes when UTF-8, else "?".
inline std::string text_of(const pdf_syntax::object::Name& name) {
    return folivane_support::text::is_valid_utf8(name.view()) ? std::string(name.view()) : std::string("?");
}

// An object as a finding names it: its number, and its generation when
// that is not 0 ("57", "57 1").
inline std::string object_label(const pdf_syntax::object::ObjectIdentifier& id) {
    return id.gen_number == 0 ? fmt::format("{}", id.obj_number) : fmt::format("{} {}", id.obj_number, id.gen_number);
}

// The keys of `dict` in ascending byte order.
inline std::vector<pdf_syntax::object::Name> keys_of(const pdf_syntax::object::Dict& dict) {
    std::vector<pdf_syntax::object::Name> keys;
    auto entries = dict.entries();
    while (auto entry = entries.next()) keys.push_back(std::move(entry->first));
    return keys;
}

// The dictionary of a value that is a dictionary or a stream (a shading
// may be either).
inline std::optional<pdf_syntax::object::Dict> dict_or_stream_dict(const pdf_syntax::object::Dict& holder,
                                                                   const pdf_syntax::object::Name& key) {
    if (auto dict = holder.get<pdf_syntax::object::Dict>(key)) return dict;
    if (auto stream = holder.get<pdf_syntax::object::Stream>(key)) return stream->dict();
    return std::nullopt;
}

struct Form {
    pdf_syntax::object::Name name;
    pdf_syntax::object::Stream stream;
    DecodedBuffer content;
};

// The forms `content` draws through `xobjects`, depth-first, each once:
// a page's content as `page_content` gives it, or a stream's decoded
// content (as `for_each_drawn_form` takes them).
template <class Content>
std::vector<Form> drawn_forms(const Content& content, const pdf_syntax::object::Dict& xobjects,
                              DecodedStreamCache& streams) {
    std::vector<Form> forms;
    for_each_drawn_form(content, xobjects, streams, [&](const DrawnForm& form) {
        if (auto decoded = streams.decoded(form.stream)) forms.push_back(Form{form.name, form.stream, *decoded});
    });
    return forms;
}

inline pdf_syntax::Bytes bytes_of(const DecodedBuffer& buffer) { return pdf_syntax::Bytes(*buffer); }

}  // namespace pdf_compliance::check::colour_walk
