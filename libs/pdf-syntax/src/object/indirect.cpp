/*
 * Reads or skips one indirect object, from its identifier to an optional "endobj", leaving the
 * body to the reader the caller supplies. Reading also guards against objects that lead back to
 * themselves, by way of the chain of parents in the context.
 */
#include "pdf_syntax/object/indirect.hpp"

#include <algorithm>
#include <folivane_support/log.hpp>

#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_syntax::object::indirect {

using byte_reader::Reader;

namespace {
constexpr std::string_view TARGET = "pdf_syntax::object::indirect";
}

std::optional<ObjectIdentifier> read_indirect(Reader& reader, const reader::ReaderContext& ctx,
                                              xref::ValueReader body) {
    // A copy, since the caller's context is const and the body needs one that names this object.
    reader::ReaderContext work = ctx;
    const std::size_t start = reader.offset();
    auto id = ObjectIdentifier::read(reader, work);
    if (!id) {
        reader.jump(start);
        return std::nullopt;
    }
    if (work.is_shared()) {
        const auto chain = work.parent_chain();
        // Must come before push_parent, or every object would find itself. If 5 0 leads to 6 0 and
        // that back to 5 0, the chain already holds 5 0 at the second visit.
        if (std::find(chain.begin(), chain.end(), *id) != chain.end()) {
            folivane_support::log::warn(TARGET, "cycle detected in indirect object: {}", id->debug_string());
            leniency::emit(leniency::INDIRECT_CYCLE);
            return std::nullopt;
        }
        if (chain.size() > MAX_RESOLUTION_DEPTH) {
            folivane_support::log::warn(TARGET, "indirect object resolution depth exceeds 512 for {}",
                                        id->debug_string());
            leniency::emit(leniency::INDIRECT_DEPTH_EXCEEDED);
            return std::nullopt;
        }
        work.set_current_object(*id);
        work.push_parent(*id);
    }
    reader.skip_white_spaces_and_comments();
    const std::size_t body_start = reader.offset();
    if (!body.read(reader, work, body.out)) {
        // The identifier stays consumed when only the body fails; a failed identifier puts the
        // reader back to the very start.
        reader.jump(body_start);
        return std::nullopt;
    }
    reader.skip_white_spaces_and_comments();
    reader.forward_tag("endobj");  // optional; what follows is not examined
    return id;
}

// Needs no context or cycle check, as skipping follows no references.
bool skip_indirect(Reader& reader) {
    const std::size_t start = reader.offset();
    if (!ObjectIdentifier::skip(reader, false)) {
        reader.jump(start);
        return false;
    }
    reader.skip_white_spaces_and_comments();
    const std::size_t body_start = reader.offset();
    if (!Object::skip(reader, false)) {
        reader.jump(body_start);
        return false;
    }
    reader.skip_white_spaces_and_comments();
    reader.forward_tag("endobj");
    return true;
}

}  // namespace pdf_syntax::object::indirect
