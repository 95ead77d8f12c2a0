// Direct and indirect objects, and the lexical entry points the reader uses
// at the end of a file.
#include <string_view>

#include "folivane_objkit/parser.hpp"
#include "folivane_support/log.hpp"
#include "parser/grammar.hpp"
#include "parser/search.hpp"

namespace folivane_objkit::parser {

using detail::Grammar;
using object::Bytes;
using object::Dictionary;
using object::Object;
using object::ObjectId;
using object::Stream;

namespace {

// Start of the end-of-line bytes directly before `end` (CR LF, LF or CR), not
// below `floor`.
std::size_t strip_one_eol(Input in, std::size_t floor, std::size_t end) {
    if (end >= floor + 2 && in[end - 2] == '\r' && in[end - 1] == '\n') return end - 2;
    if (end >= floor + 1 && (in[end - 1] == '\n' || in[end - 1] == '\r')) return end - 1;
    return end;
}

// The /Length of a stream dictionary as a number, following a reference
// through the reader. None when it is missing or unusable.
std::optional<std::int64_t> stream_length(const Dictionary& dict, const ObjectSource* reader, ResolvingIds& resolving) {
    const Object* length = dict.find("Length");
    if (!length) return std::nullopt;
    if (const std::int64_t* n = length->if_integer()) return *n;
    if (const ObjectId* id = length->if_reference()) {
        if (!reader) return std::nullopt;
        auto resolved = reader->get_object(*id, resolving);
        if (!resolved) return std::nullopt;
        if (const std::int64_t* n = resolved->if_integer()) return *n;
    }
    return std::nullopt;
}

Object make_stream(Dictionary dict, Input in, std::size_t begin, std::size_t end) {
    return Object(Stream(std::move(dict), Bytes(in.begin() + static_cast<std::ptrdiff_t>(begin),
                                                in.begin() + static_cast<std::ptrdiff_t>(end))));
}

// The stream form after its dictionary: "stream", the content, "endstream".
// None (cursor unchanged) when no "stream" keyword follows; a hard failure
// for a negative length.
std::optional<Object> stream_tail(Grammar& g, Dictionary& dict, std::uint64_t offset, const ObjectSource* reader,
                                  ResolvingIds& resolving) {
    const std::size_t save = g.pos;
    g.space();
    if (!g.match("stream")) {
        g.pos = save;
        return std::nullopt;
    }
    g.skip_bytes(' ', '\t');
    if (!g.eol()) {
        // The data then starts right after the keyword; reading it from there
        // keeps it instead of dropping the whole stream.
        folivane_support::log::warn(
            TARGET, "stream keyword of the object at byte offset {} is not followed by an end of line", offset);
    }
    const Input in = g.in;
    const std::size_t cs = g.pos;
    const auto length = stream_length(dict, reader, resolving);
    if (!length) {
        // The reader fills the content later from the recorded position.
        Stream s(Dictionary{}, Bytes{});
        s.dict = std::move(dict);
        s.content.clear();
        s.start_position = cs;
        return Object(std::move(s));
    }
    if (*length < 0) {
        g.fail_hard();
        return std::nullopt;
    }
    const std::size_t rest = in.size() - cs;
    const bool fits = static_cast<std::uint64_t>(*length) <= rest;
    const std::size_t by_length = fits ? cs + static_cast<std::size_t>(*length) : in.size();
    if (fits) {
        Grammar t(in, by_length);
        t.eol();
        if (t.match("endstream")) {
            g.pos = t.pos;
            return make_stream(std::move(dict), in, cs, by_length);
        }
        // "endstream" is missing but the object ends right after the data:
        // the length is right, and a search would run into later objects.
        Grammar u(in, by_length);
        u.white_space();
        // More white space before "endstream" than one end of line is no
        // damage: the data still ends where /Length says.
        if (reader && !u.looking_at("endstream")) reader->note_damaged_object();
        if (u.looking_at("endobj")) {
            folivane_support::log::warn(TARGET,
                                        "stream of the object at byte offset {} has no endstream; took its {} bytes "
                                        "by /Length",
                                        offset, *length);
            g.pos = u.pos;
            return make_stream(std::move(dict), in, cs, by_length);
        }
    }
    if (reader && !fits) reader->note_damaged_object();
    if (auto e = detail::find_bytes(in, cs, "endstream")) {
        g.pos = *e + 9;
        return make_stream(std::move(dict), in, cs, strip_one_eol(in, cs, *e));
    }
    // No "endstream" anywhere after the data: keep the data rather than the
    // bare dictionary, by /Length when it fits, else up to "endobj".
    if (fits) {
        folivane_support::log::warn(TARGET,
                                    "stream of the object at byte offset {} has no endstream; took its {} bytes by "
                                    "/Length",
                                    offset, *length);
        g.pos = by_length;
        return make_stream(std::move(dict), in, cs, by_length);
    }
    if (auto f = detail::find_bytes(in, cs, "endobj")) {
        const std::size_t end = strip_one_eol(in, cs, *f);
        folivane_support::log::warn(TARGET,
                                    "stream of the object at byte offset {} has no endstream; took the {} bytes up to "
                                    "endobj",
                                    offset, end - cs);
        g.pos = *f;
        return make_stream(std::move(dict), in, cs, end);
    }
    folivane_support::log::warn(TARGET,
                                "stream of the object at byte offset {} has no endstream; took the {} bytes up to the "
                                "end of the data",
                                offset, in.size() - cs);
    g.pos = in.size();
    return make_stream(std::move(dict), in, cs, in.size());
}

}  // namespace

std::optional<Object> direct_object(Input input) {
    Grammar g(input);
    auto v = g.value(detail::DIRECT_OBJECT_BUDGET);
    if (!v || g.hard) return std::nullopt;
    return v;
}

std::optional<Object> direct_object_as_read(Input input) {
    if (auto v = direct_object(input)) return v;
    Grammar g(input);
    g.lenient = true;
    auto v = g.value(detail::DIRECT_OBJECT_BUDGET);
    if (!v || g.hard) return std::nullopt;
    folivane_support::log::warn(TARGET, "a value that does not parse was read with its stray items dropped");
    return v;
}

namespace {

std::expected<std::pair<ObjectId, Object>, Error> indirect_object_with(bool lenient, Input input, std::uint64_t offset,
                                                                       std::optional<ObjectId> expected_id,
                                                                       const ObjectSource* reader,
                                                                       ResolvingIds& resolving) {
    Grammar g(input);
    g.lenient = lenient;
    g.space();
    auto id = g.object_id();
    if (!id || !g.match("obj")) return std::unexpected(error::IndirectObject{offset});
    g.space();
    if (expected_id && *expected_id != *id) return std::unexpected(error::ObjectIdMismatch{});

    auto body = g.value(detail::INDIRECT_OBJECT_BUDGET);
    if (!body || g.hard) return std::unexpected(error::IndirectObject{offset});
    if (Dictionary* dict = body->if_dict()) {
        auto stream = stream_tail(g, *dict, offset, reader, resolving);
        if (g.hard) return std::unexpected(error::IndirectObject{offset});
        if (stream) body = std::move(*stream);
    }
    g.space();
    g.match("endobj");
    return std::pair<ObjectId, Object>{*id, std::move(*body)};
}

}  // namespace

std::expected<std::pair<ObjectId, Object>, Error> _indirect_object(Input input, std::uint64_t offset,
                                                                   std::optional<ObjectId> expected_id,
                                                                   const ObjectSource* reader, ResolvingIds& resolving,
                                                                   Reading reading) {
    auto strict = indirect_object_with(false, input, offset, expected_id, reader, resolving);
    if (strict || reading == Reading::Strict || !strict.error().is<error::IndirectObject>()) return strict;
    // What the read side shows must survive an edit and a save: an object
    // the strict grammar refuses is read again as the read side reads it.
    auto lenient = indirect_object_with(true, input, offset, expected_id, reader, resolving);
    if (lenient) {
        if (reader) reader->note_damaged_object();
        folivane_support::log::warn(TARGET,
                                    "object {} {} at byte offset {} does not parse; read with its stray items dropped",
                                    lenient->first.number, lenient->first.generation, offset);
        return lenient;
    }
    return strict;
}

std::optional<std::pair<Input, Input>> eol(Input input) {
    Grammar g(input);
    if (!g.eol()) return std::nullopt;
    return std::pair{input.first(g.pos), input.subspan(g.pos)};
}

std::optional<std::pair<std::int64_t, Input>> integer(Input input) {
    Grammar g(input);
    auto v = g.integer();
    if (!v) return std::nullopt;
    return std::pair{*v, input.subspan(g.pos)};
}

Input space(Input input) {
    Grammar g(input);
    g.space();
    return input.subspan(g.pos);
}

}  // namespace folivane_objkit::parser
