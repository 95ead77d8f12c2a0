#include "folivane_objkit/content.hpp"

#include "emitter.hpp"
#include "folivane_objkit/parser.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/byte_class.hpp"
#include "folivane_support/log.hpp"

namespace folivane_objkit::content {

using object::Bytes;
using object::Object;

namespace {

constexpr std::string_view TARGET = "folivane_objkit::content";

writer::IoResult put(writer::ByteSink& out, std::string_view text) { return out.write_str(text); }

// True when the image data holds white space, "EI" and then a byte that is
// not a regular one (or the data's end): a reader that finds the end of the
// data by scanning for "EI" would stop there, inside the image.
bool data_holds_false_end(const Bytes& data) {
    namespace bc = folivane_support::byte_class;
    // The data follows the one space after "ID", so "EI" at its start counts.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] != 'E' || data[i + 1] != 'I' || (i > 0 && !bc::is_white_space(data[i - 1]))) continue;
        if (i + 2 == data.size() || bc::is_stop(data[i + 2])) return true;
    }
    return false;
}

// "BI", the pairs, "ID", one space, the data, a line feed, "EI". /Length is
// written with the true data size (always, or only where the data would
// otherwise end early for a scanning reader) so that a reader finds the end
// of the data exactly, whatever bytes it holds.
std::expected<void, Error> encode_inline_image(writer::ByteSink& out, const object::Stream& image,
                                               Content::InlineLength inline_length) {
    const bool with_length = inline_length == Content::InlineLength::Always || data_holds_false_end(image.content);
    auto check = [](writer::IoResult r) -> std::expected<void, Error> {
        if (!r) return std::unexpected(Error(r.error()));
        return {};
    };
    if (auto r = check(put(out, "BI")); !r) return r;
    bool wrote_length = false;
    for (const auto& entry : image.dict) {
        if (entry.key == "Length" && !with_length) continue;
        if (auto r = check(put(out, " ")); !r) return r;
        if (auto r = check(writer::Writer::write_object(out, Object::name(entry.key))); !r) return r;
        if (auto r = check(put(out, " ")); !r) return r;
        if (entry.key == "Length") {
            wrote_length = true;
            if (auto r =
                    check(writer::Writer::write_object(out, Object(static_cast<std::int64_t>(image.content.size()))));
                !r)
                return r;
        } else if (auto r = check(writer::Writer::write_object(out, entry.value)); !r) {
            return r;
        }
    }
    if (with_length && !wrote_length) {
        if (auto r = check(put(out, " /Length ")); !r) return r;
        if (auto r = check(writer::Writer::write_object(out, Object(static_cast<std::int64_t>(image.content.size()))));
            !r)
            return r;
    }
    if (auto r = check(put(out, " ID ")); !r) return r;
    if (auto r = check(out.write_all(image.content)); !r) return r;
    return check(put(out, "\nEI"));
}

}  // namespace

std::expected<Bytes, Error> Content::encode() const {
    if (unparsed_bytes != 0) {
        folivane_support::log::warn(TARGET, "refusing to write back a content stream whose last {} bytes were not read",
                                    unparsed_bytes);
        return std::unexpected(error::ParseError::InvalidContentStream);
    }
    const std::span<const Operation> all(operations);
    return encode_pieces(std::span<const std::span<const Operation>>(&all, 1), inline_length);
}

std::expected<Bytes, Error> Content::encode_pieces(std::span<const std::span<const Operation>> pieces,
                                                   InlineLength inline_length) {
    Bytes buffer;
    writer::VecSink out(buffer);
    // One emitter for every operand: it writes straight into `buffer`, and
    // a page has tens of thousands of operands, each of which would
    // set up an emitter of its own.
    writer::detail::Emitter emitter(out);
    bool first = true;
    for (const std::span<const Operation> piece : pieces)
        for (const Operation& op : piece) {
            if (!first) buffer.push_back('\n');
            first = false;
            // The length first: the operator of nearly every operation is not this one.
            if (op.operator_.size() == 2 && op.operator_ == "BI") {
                const object::Stream* image = op.operands.size() == 1 ? op.operands[0].if_stream() : nullptr;
                if (!image) {
                    return std::unexpected(
                        error::InvalidInlineImage{"an inline image needs its image stream as its only operand"});
                }
                if (auto r = encode_inline_image(out, *image, inline_length); !r) return std::unexpected(r.error());
                continue;
            }
            for (const Object& operand : op.operands) {
                writer::detail::emit_object(emitter, operand);
                if (auto r = emitter.status(); !r) return std::unexpected(Error(r.error()));
                buffer.push_back(' ');
            }
            buffer.insert(buffer.end(), op.operator_.begin(), op.operator_.end());
        }
    return buffer;
}

std::expected<Content, Error> Content::decode(std::span<const std::uint8_t> bytes) {
    auto parsed = parser::_content(bytes);
    if (!parsed) return std::unexpected(parsed.error());
    Content out;
    out.operations = std::move(parsed->operations);
    out.unparsed_bytes = parsed->rest.size();
    if (out.unparsed_bytes != 0) {
        folivane_support::log::warn(TARGET, "content stream unreadable from byte {} of {}; {} bytes left unread",
                                    bytes.size() - out.unparsed_bytes, bytes.size(), out.unparsed_bytes);
    }
    return out;
}

std::expected<Content, Error> Content::decode_strict(std::span<const std::uint8_t> bytes) {
    auto ops = parser::content_strict(bytes);
    if (!ops) return std::unexpected(error::ParseError::InvalidContentStream);
    Content out;
    out.operations = std::move(*ops);
    return out;
}

}  // namespace folivane_objkit::content
