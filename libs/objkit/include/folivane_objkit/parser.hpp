// The byte-level grammar of the writable model: objects, indirect objects,
// cross-reference sections and content streams.
//
// The rules keep no state between calls and may run on many threads at once.
// Reading is lenient: what can be recovered is recovered and reported as a
// warning under the target "folivane_objkit::parser".
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/error.hpp"
#include "folivane_objkit/object.hpp"
#include "folivane_objkit/xref.hpp"

namespace folivane_objkit::parser {

using Input = std::span<const std::uint8_t>;
// The ids being resolved along one chain of lookups (cycle detection).
using ResolvingIds = absl::flat_hash_set<object::ObjectId>;

inline Input as_input(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What the grammar needs from the reader: objects for indirect stream
// lengths, and the decoded-size limit of cross-reference streams. Must be
// safe to call from several threads at once.
class ObjectSource {
public:
    virtual ~ObjectSource() = default;
    virtual std::expected<object::Object, Error> get_object(object::ObjectId id, ResolvingIds& resolving) const = 0;
    // None: the default decoding limit applies.
    virtual std::optional<std::size_t> max_decompressed_size() const { return std::nullopt; }
    // Told when an object could be read only past its own damage (a stream
    // whose data ends elsewhere than its /Length says, a body read with
    // stray items dropped). May be called from many threads at once.
    virtual void note_damaged_object() const {}
};

// The first value at the start of the input (no leading white space is
// skipped), or none. White space and comments after it are consumed; what
// follows is ignored.
std::optional<object::Object> direct_object(Input input);
// `direct_object`, and when that refuses the value, the value read as the
// read side reads it: words that are no value (a stray "R", binary junk)
// as null, items in a dictionary's key position dropped.
std::optional<object::Object> direct_object_as_read(Input input);

// One indirect object "N G obj ... endobj" at the start of `input` (which
// runs to the end of the buffer). `offset` is the object's position in the
// file, used in the error. A stream whose /Length cannot be resolved here
// comes back with empty content and `start_position` relative to `input`.
// `reader` may be null: indirect lengths then count as unusable. With
// `Reading::AsRead`, a body the grammar refuses is read again as
// `direct_object_as_read` reads values.
enum class Reading { Strict, AsRead };
std::expected<std::pair<object::ObjectId, object::Object>, Error> _indirect_object(
    Input input, std::uint64_t offset, std::optional<object::ObjectId> expected_id, const ObjectSource* reader,
    ResolvingIds& resolving, Reading reading = Reading::AsRead);

// End of line (CR LF, LF or CR) at the start: the bytes and the rest.
std::optional<std::pair<Input, Input>> eol(Input input);
// A signed 64-bit decimal integer at the start and the rest.
std::optional<std::pair<std::int64_t, Input>> integer(Input input);
// Skips white space and comments; never fails.
Input space(Input input);

// One cross-reference section at the start of `input`: a classic table with
// its trailer, or a cross-reference stream whose dictionary becomes the
// trailer.
std::expected<std::pair<xref::Xref, object::Dictionary>, Error> xref_and_trailer(
    Input input, const ObjectSource* reader, xref::FreeEntries free_entries = xref::FreeEntries::Skip);

// The lenient content parse: the operations read and the rest of the input
// that could not be read. Fails (Parse(InvalidContentStream)) only on a hard
// failure: a malformed inline image or an operand nested too deep.
struct ContentParse {
    std::vector<content::Operation> operations;
    Input rest;
};
std::expected<ContentParse, Error> _content(Input input);
// The operations only when every byte of the input was read.
std::optional<std::vector<content::Operation>> content_strict(Input input);

}  // namespace folivane_objkit::parser
