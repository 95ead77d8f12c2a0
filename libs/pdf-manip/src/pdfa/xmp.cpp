// The metadata packet of a converted file, and the "xmp_metadata" step that
// writes it with the Info dictionary beside it. PDF/A readers compare the
// two, so both are written here from one set of values and one instant per
// date.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_support/coded_text.hpp"
#include "folivane_support/pdf_doc_encoding.hpp"
#include "folivane_support/xml.hpp"
#include "folivane_support/xml_writer.hpp"
#include "output_steps.hpp"
#include "pdf_manip/pdfa_xmp.hpp"
#include "pdf_syntax/crypto/md5.hpp"

namespace pdf_manip::pdfa_xmp {

namespace {

// A packet may bind its own prefixes to these namespaces, so reading compares the URIs.
// build_packet declares the same constants, which lets read_packet recognise what it wrote.
constexpr std::string_view NS_RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view NS_DC = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view NS_PDF = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view NS_XMP = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view NS_XMP_MM = "http://ns.adobe.com/xap/1.0/mm/";
constexpr std::string_view NS_PDFAID = "http://www.aiim.org/pdfa/ns/id/";

// Room for a later editor to grow the packet in place.
constexpr std::size_t PADDING_LINES = 20;

// A century year is a leap year when 400 divides it: 2000 is one, 1900 is not.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, since it indexes DAYS as month - 1. February has 29 days in
// 2024 and 28 in 2023.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : DAYS[static_cast<std::size_t>(month - 1)];
}

// The order of the tests matters: the month's range is checked before days_in_month uses it as an
// index. The offset must stay under a day either way, so 1439 minutes passes and 1440 does not; a
// leap second written as 60 is refused.
bool valid(const Instant& t) {
    return t.year >= 0 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= days_in_month(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
           t.second >= 0 && t.second <= 59 && t.offset_minutes > -24 * 60 && t.offset_minutes < 24 * 60;
}

// Reads `count` digits at `at`; none when fewer are there.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char c = text[at + k];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The position moves once the whole group has been read, so after a failure the caller can try
    // something else at the same place.
    at += count;
    return value;
}

// "Z", or a sign, two hour digits and optionally two minute digits with the
// separators the caller names skipped. Anything after is ignored: producers
// write "Z00'00'" and a trailing apostrophe, and the instant is the same.
std::optional<int> offset(std::string_view text, std::size_t at) {
    // A date that names no zone is read as UTC, the same as one ending in Z.
    if (at >= text.size() || text[at] == 'Z' || text[at] == 'z') return 0;
    const char sign = text[at];
    if (sign != '+' && sign != '-') return 0;
    ++at;
    const auto hours = digits(text, at, 2);
    if (!hours) return std::nullopt;
    while (at < text.size() && (text[at] == '\'' || text[at] == ':')) ++at;
    // Missing minutes count as zero: "+05" gives 300, while "+0530", "+05'30'" and "+05:30" give
    // 330, and a minus sign negates the total.
    const int minutes = digits(text, at, 2).value_or(0);
    // A zone out of range makes the callers reject the whole date, unlike a zone that is absent.
    if (*hours > 23 || minutes > 59) return std::nullopt;
    const int total = *hours * 60 + minutes;
    return sign == '-' ? -total : total;
}

// info_text uses this too, so that Info values and packet values are cut by the same rule. The
// casts matter because isspace is undefined for negative values, which UTF-8 bytes can be in a
// signed char.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// "uuid:8-4-4-4-12" from 16 bytes, marked as a version 4 (random-form) UUID.
std::string uuid_from(std::array<std::uint8_t, 16> bytes) {
    // The high half of byte 6 becomes the version and the top two bits of byte 8 the variant: B7
    // turns into 47, and 1C into 9C. The other 122 bits stay those of the digest.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string out = "uuid:";
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) out += '-';
        out += fmt::format("{:02x}", bytes[k]);
    }
    return out;
}

std::array<std::uint8_t, 16> md5_of(std::string_view text) {
    return pdf_syntax::crypto::md5::calculate(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// ---- reading -------------------------------------------------------------

// UTF-16 of either order (a byte-order mark, or a zero byte beside the
// first "<") as UTF-8; anything else as it is.
std::string packet_text(std::span<const std::uint8_t> bytes) {
    // Reading past the end gives 0xFF, so the tests below can look at the first two bytes without
    // checking the length.
    const auto at = [&](std::size_t k) { return k < bytes.size() ? bytes[k] : std::uint8_t{0xFF}; };
    const bool big = (at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0 && at(1) == '<');
    const bool little = (at(0) == 0xFF && at(1) == 0xFE) || (at(0) == '<' && at(1) == 0);
    std::string raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!big && !little) return raw;
    std::string be;
    be.reserve(raw.size() + 2);
    // The decoder is handed the form PDF text strings use, big-endian with a byte-order mark, so a
    // packet without a mark gets one here. Little-endian pairs are swapped in the loop: 3C 00
    // becomes 00 3C.
    if (!(at(0) == 0xFE || at(0) == 0xFF)) be += "\xFE\xFF";
    // An odd last byte has no partner and is dropped.
    for (std::size_t k = 0; k + 1 < raw.size(); k += 2) {
        if (little) {
            be += raw[k + 1];
            be += raw[k];
        } else {
            be += raw[k];
            be += raw[k + 1];
        }
    }
    if (little) be[0] = '\xFE', be[1] = '\xFF';
    return *folivane_support::pdf_doc_encoding::decode_text_string(
        be, folivane_support::pdf_doc_encoding::BrokenUnicode::Utf8Lossy);
}

// Joins the text directly below the element; text inside nested elements is left out. The trim
// removes the line breaks and indentation around the value.
std::string element_text(const folivane_support::xml::Node& node) {
    std::string out;
    for (const auto& child : node.children())
        if (child.is_text()) out += child.text();
    return std::string(trim(out));
}

// The items of an rdf:Alt, rdf:Seq or rdf:Bag below the property, the
// x-default item of an Alt first; a plain text value as one item.
std::vector<std::string> items(const folivane_support::xml::Node& property) {
    std::vector<std::string> out;
    for (const auto& container : property.child_elements()) {
        // A child element outside the RDF namespace is not a container and is passed over.
        if (container.namespace_uri() != NS_RDF) continue;
        for (const auto& li : container.child_elements()) {
            if (li.namespace_uri() != NS_RDF || li.local_name() != "li") continue;
            std::string text = element_text(li);
            // take reads the front item as the value of a single-valued property, so the default
            // language has to come first whatever its place in the packet.
            if (li.attribute("lang") == "x-default")
                out.insert(out.begin(), std::move(text));
            else
                out.push_back(std::move(text));
        }
        // The first RDF container decides the result, even when it holds no items; the empty list
        // is then ignored by take.
        return out;
    }
    out.push_back(element_text(property));
    return out;
}

// The first usable value wins: a field already filled is not overwritten, which settles duplicates
// in document order. A list with an empty front item is ignored whole, and so are namespaces and
// names not listed here.
void take(Properties& p, std::string_view ns, std::string_view name, const std::vector<std::string>& values) {
    if (values.empty() || values.front().empty()) return;
    const std::string& first = values.front();
    if (ns == NS_DC) {
        if (name == "title" && !p.title) p.title = first;
        if (name == "creator" && p.creators.empty()) p.creators = values;
        if (name == "description" && !p.description) p.description = first;
    } else if (ns == NS_PDF) {
        if (name == "Keywords" && !p.keywords) p.keywords = first;
        if (name == "Producer" && !p.producer) p.producer = first;
    } else if (ns == NS_XMP) {
        if (name == "CreatorTool" && !p.creator_tool) p.creator_tool = first;
        // A date that does not parse leaves the field empty, so a later occurrence can still fill
        // it.
        if (name == "CreateDate" && !p.create_date) p.create_date = parse_xmp_date(first);
        if (name == "ModifyDate" && !p.modify_date) p.modify_date = parse_xmp_date(first);
        if (name == "MetadataDate" && !p.metadata_date) p.metadata_date = parse_xmp_date(first);
    } else if (ns == NS_XMP_MM) {
        if (name == "DocumentID" && !p.document_id) p.document_id = first;
        if (name == "InstanceID" && !p.instance_id) p.instance_id = first;
    }
}

}  // namespace

// The same seed gives the same identifier, so nothing random enters the output.
std::string derived_uuid(std::string_view seed) { return uuid_from(md5_of(seed)); }

Instant utc_instant(std::chrono::system_clock::time_point time) {
    // Rounding goes down rather than toward zero, which keeps the time of day non-negative for
    // moments before 1970 as well.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss clock{seconds - days};
    Instant out;
    out.year = static_cast<int>(date.year());
    out.month = static_cast<int>(static_cast<unsigned>(date.month()));
    out.day = static_cast<int>(static_cast<unsigned>(date.day()));
    out.hour = static_cast<int>(clock.hours().count());
    out.minute = static_cast<int>(clock.minutes().count());
    out.second = static_cast<int>(clock.seconds().count());
    return out;
}

// Reads "D:20240315093000+01'00'" as 15 March 2024, 09:30:00, offset 60. The "D:" is optional and
// the year is required.
std::optional<Instant> parse_pdf_date(std::string_view text) {
    text = trim(text);
    if (text.starts_with("D:")) text.remove_prefix(2);
    std::size_t at = 0;
    Instant t;
    const auto year = digits(text, at, 4);
    if (!year) return std::nullopt;
    t.year = *year;
    int* fields[] = {&t.month, &t.day, &t.hour, &t.minute, &t.second};
    for (int* field : fields) {
        const auto value = digits(text, at, 2);
        // A date may stop after a complete field. The first pair that is not two digits ends the
        // loop with the position unmoved, and the zone is looked for there; fields not reached
        // keep the values Instant starts with.
        if (!value) break;
        *field = *value;
    }
    const auto zone = offset(text, at);
    if (!zone) return std::nullopt;
    t.offset_minutes = *zone;
    if (!valid(t)) return std::nullopt;
    return t;
}

std::optional<Instant> parse_xmp_date(std::string_view text) {
    text = trim(text);
    std::size_t at = 0;
    Instant t;
    const auto year = digits(text, at, 4);
    if (!year) return std::nullopt;
    t.year = *year;
    // Takes a separator and two digits together or not at all: the position is advanced on a copy,
    // so a separator without its digits is not consumed.
    const auto part = [&](char separator, int& field) {
        if (at >= text.size() || text[at] != separator) return false;
        std::size_t next = at + 1;
        const auto value = digits(text, next, 2);
        if (!value) return false;
        at = next;
        field = *value;
        return true;
    };
    // The chain stops at the first missing part, so "2024-03-15" ends after the day and no zone is
    // looked for. The zone is read once hours and minutes are there.
    if (part('-', t.month) && part('-', t.day) && part('T', t.hour) && part(':', t.minute)) {
        // Seconds are optional, so the result is not tested.
        part(':', t.second);
        // Fractions of a second are skipped, not rounded: "09:30:12.9Z" keeps second 12.
        if (at < text.size() && text[at] == '.') {
            ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        }
        const auto zone = offset(text, at);
        if (!zone) return std::nullopt;
        t.offset_minutes = *zone;
    }
    if (!valid(t)) return std::nullopt;
    return t;
}

std::string pdf_date(const Instant& t) {
    // The sign is written separately, and dividing a negative offset would give negative parts.
    // With the magnitude, -330 becomes "-05'30'"; zero is written "+00'00'".
    const int magnitude = std::abs(t.offset_minutes);
    return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}{}{:02}'{:02}'", t.year, t.month, t.day, t.hour, t.minute,
                       t.second, t.offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// Writes the fields pdf_date writes, in ISO 8601 form, so one Instant passed to both gives two
// texts for the same moment, down to the offset.
std::string xmp_date(const Instant& t) {
    const int magnitude = std::abs(t.offset_minutes);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second, t.offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// Absent properties are left out rather than written empty. What is written here has to agree with
// the Info keys write_xmp_metadata sets, so a property added on one side needs its counterpart on
// the other.
std::string build_packet(const Properties& p, Identification id) {
    using folivane_support::xml::xml_char_text;
    folivane_support::xml::Writer w;
    w.start("x:xmpmeta", {{"xmlns:x", "adobe:ns:meta/"}});
    w.start("rdf:RDF", {{"xmlns:rdf", NS_RDF}});
    w.start("rdf:Description", {{"rdf:about", ""},
                                {"xmlns:pdfaid", NS_PDFAID},
                                {"xmlns:dc", NS_DC},
                                {"xmlns:pdf", NS_PDF},
                                {"xmlns:xmp", NS_XMP},
                                {"xmlns:xmpMM", NS_XMP_MM}});
    // Cleaning the value first keeps out characters that XML cannot represent and that would make
    // the packet ill-formed.
    const auto simple = [&](std::string_view name, std::string_view value) {
        w.start(name);
        w.text(xml_char_text(value));
        w.end();
    };
    // XMP defines title and description as language alternatives, so even a single value needs the
    // rdf:Alt wrapper and an x-default item.
    const auto alt = [&](std::string_view name, std::string_view value) {
        w.start(name);
        w.start("rdf:Alt");
        w.start("rdf:li", {{"xml:lang", "x-default"}});
        w.text(xml_char_text(value));
        w.end();
        w.end();
        w.end();
    };
    simple("pdfaid:part", std::to_string(id.part));
    simple("pdfaid:conformance", std::string(1, id.conformance));
    if (p.title) alt("dc:title", *p.title);
    if (!p.creators.empty()) {
        // The creator is an ordered list in XMP, so a single name is still wrapped in an rdf:Seq.
        w.start("dc:creator");
        w.start("rdf:Seq");
        for (const std::string& creator : p.creators) {
            w.start("rdf:li");
            w.text(xml_char_text(creator));
            w.end();
        }
        w.end();
        w.end();
    }
    if (p.description) alt("dc:description", *p.description);
    if (p.keywords) simple("pdf:Keywords", *p.keywords);
    if (p.producer) simple("pdf:Producer", *p.producer);
    if (p.creator_tool) simple("xmp:CreatorTool", *p.creator_tool);
    if (p.create_date) simple("xmp:CreateDate", xmp_date(*p.create_date));
    if (p.modify_date) simple("xmp:ModifyDate", xmp_date(*p.modify_date));
    if (p.metadata_date) simple("xmp:MetadataDate", xmp_date(*p.metadata_date));
    if (p.document_id) simple("xmpMM:DocumentID", *p.document_id);
    if (p.instance_id) simple("xmpMM:InstanceID", *p.instance_id);
    w.end();
    w.end();
    w.end();

    // The begin attribute holds the UTF-8 byte-order mark, by which a scanner can tell the
    // packet's encoding.
    std::string out = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    out += w.output();
    out += '\n';
    // With its line break a line is 100 bytes, so the padding comes to 2000 bytes. The "w" in the
    // closing instruction marks the packet as writable in place.
    const std::string line(99, ' ');
    for (std::size_t k = 0; k < PADDING_LINES; ++k) {
        out += line;
        out += '\n';
    }
    out += "<?xpacket end=\"w\"?>";
    return out;
}

// Fails when the XML does not parse; a well-formed packet without known properties gives an empty
// Properties instead.
std::expected<Properties, std::string> read_packet(std::span<const std::uint8_t> bytes) {
    auto tree = folivane_support::xml::parse(packet_text(bytes));
    if (!tree) return std::unexpected(tree.error().text());
    Properties p;
    const auto root = tree->root();
    // Descriptions are looked for at every depth, so the wrapper elements do not matter, and the
    // properties of several Descriptions merge into one result.
    for (const auto& node : root.subtree()) {
        if (!node.is_element() || node.namespace_uri() != NS_RDF || node.local_name() != "Description") continue;
        // RDF lets a simple property be written as an attribute of its Description. Attributes are
        // taken before child elements, so within one Description the attribute wins.
        for (const auto& attribute : node.attributes())
            take(p, attribute.namespace_uri, attribute.local_name, {std::string(trim(attribute.value))});
        for (const auto& property : node.child_elements())
            take(p, property.namespace_uri(), property.local_name(), items(property));
    }
    return p;
}

}  // namespace pdf_manip::pdfa_xmp

namespace pdf_manip::pdfa {

namespace {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
namespace xmp = pdf_manip::pdfa_xmp;

// Gives no value when the dictionary or key is missing, when the target is not a string, or when
// nothing is left after cleaning. The caller then falls back to the old packet.
std::optional<std::string> info_text(const Document& document, const Dictionary* info, std::string_view key) {
    if (!info) return std::nullopt;
    const Object* value = info->find(key);
    if (!value) return std::nullopt;
    const auto target = document.dereference(*value);
    const auto* string = target ? target->second->if_string() : nullptr;
    if (!string) return std::nullopt;
    auto text = folivane_support::pdf_doc_encoding::decode_text_string(
        string->bytes, folivane_support::pdf_doc_encoding::BrokenUnicode::Utf8Lossy);
    // An empty value says nothing; readers differ on whether an empty
    // packet value equals it, so neither side carries one. Packet readers
    // trim an element's text, so both sides carry the value trimmed. XML
    // has no form for a NUL or most other control characters (a title
    // ending in U+0000 is common), so the packet cannot hold them and the
    // Info value goes without them too.
    if (!text) return std::nullopt;
    const std::string xml_text = folivane_support::xml::xml_char_text(*text);
    // Trimming has to follow the cleaning: in a title ending in a space and a NUL, the space comes
    // to the end once the NUL is gone.
    std::string trimmed(pdfa_xmp::trim(xml_text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

const Stream* catalog_metadata(const Document& document, std::optional<ObjectId>& id) {
    const auto catalog = document.catalog();
    if (!catalog) return nullptr;
    const Object* metadata = (*catalog)->find("Metadata");
    if (!metadata) return nullptr;
    const auto target = document.dereference(*metadata);
    if (!target) return nullptr;
    // The id is set before the type is known. If the entry points to something other than a
    // stream, null is returned, yet write_xmp_metadata can still put the new packet in that
    // object's place.
    id = target->first;
    return target->second->if_stream();
}

// Both signs are needed: a structure tree in the catalog, and a MarkInfo dictionary whose Marked
// is the boolean true.
bool tagged(const Document& document) {
    const auto catalog = document.catalog();
    if (!catalog || !(*catalog)->has("StructTreeRoot")) return false;
    const auto mark_info = document.get_dict_in_dict(**catalog, "MarkInfo");
    if (!mark_info) return false;
    const Object* marked = (*mark_info)->find("Marked");
    return marked && marked->if_bool() && *marked->if_bool();
}

// Every other metadata stream (of a page, an image, a font) keeps its
// packet but loses its filters: PDF/A allows no filtered metadata stream.
void unfilter_other_metadata(Document& document, std::optional<ObjectId> catalog_packet) {
    for (auto& [id, object] : document.objects) {
        auto* stream = object.if_stream();
        if (!stream || !stream->dict.has_type("Metadata") || (catalog_packet && id == *catalog_packet)) continue;
        // Set before the filter test so that a stream already plain is covered too; otherwise the
        // later compaction could compress it.
        stream->allows_compression = false;
        if (!stream->dict.has("Filter")) continue;
        // A stream that cannot be decoded keeps its content and its filter.
        if (auto plain = document.decode_stream(*stream, std::nullopt, false))
            stream->set_plain_content(std::move(*plain));
    }
}

}  // namespace

// Works in three stages: gather values from the Info dictionary and the old packet, write the new
// packet, then rewrite Info from the same Properties. A value in Info takes precedence over the
// one in the old packet.
StepResult write_xmp_metadata(PdfAConversion& c) {
    Document& document = c.document;
    // Tested before anything is changed, so a document without a catalog is returned as it came.
    const auto catalog_ok = document.catalog();
    if (!catalog_ok) return std::unexpected(ManipError::message("the document has no catalog"));

    // Read through the trailer: /Info may be direct or a reference.
    const Dictionary* info = nullptr;
    std::optional<ObjectId> info_id;
    if (const Object* ref = document.trailer.find("Info")) {
        // An Info entry that does not lead to a dictionary counts as absent, and a new one is
        // added at the end.
        if (auto target = document.dereference(*ref); target && target->second->if_dict()) {
            info = target->second->if_dict();
            info_id = target->first;
        }
    }

    std::optional<ObjectId> packet_id;
    xmp::Properties old;
    if (const Stream* packet = catalog_metadata(document, packet_id)) {
        // If the stream cannot be decoded, old stays empty and the Info values stand alone.
        if (auto bytes = document.decode_stream(*packet, std::nullopt, false)) {
            if (auto read = xmp::read_packet(*bytes))
                old = std::move(*read);
            else
                c.warn(folivane_support::text::coded(
                    "xmp-replaced",
                    "the existing XMP metadata is not well-formed ({}); it was replaced, keeping only "
                    "the document information",
                    folivane_support::text::param("detail", read.error())));
        }
    }

    // Taken once from the conversion's own time: ModifyDate, MetadataDate, ModDate and the
    // InstanceID seed must name the same second.
    const xmp::Instant now = xmp::utc_instant(c.time);
    xmp::Properties p;
    p.title = info_text(document, info, "Title");
    if (!p.title) p.title = old.title;
    if (auto author = info_text(document, info, "Author")) {
        p.creators = {*author};
    } else if (!old.creators.empty()) {
        // One /Author stands for one dc:creator item: several become one.
        std::string joined;
        // "First" and "Second" become "First, Second".
        for (const std::string& name : old.creators) joined += (joined.empty() ? "" : ", ") + name;
        p.creators = {joined};
    }
    p.description = info_text(document, info, "Subject");
    if (!p.description) p.description = old.description;
    p.keywords = info_text(document, info, "Keywords");
    if (!p.keywords) p.keywords = old.keywords;
    p.producer = info_text(document, info, "Producer");
    if (!p.producer) p.producer = old.producer;
    p.creator_tool = info_text(document, info, "Creator");
    if (!p.creator_tool) p.creator_tool = old.creator_tool;
    // Falls back in three steps: the Info date if it parses, then the old packet's date, then the
    // time of conversion. From here on create_date is set, which the dereferences below rely on.
    if (auto created = info_text(document, info, "CreationDate")) p.create_date = xmp::parse_pdf_date(*created);
    if (!p.create_date) p.create_date = old.create_date;
    if (!p.create_date) p.create_date = now;
    p.modify_date = now;
    p.metadata_date = now;

    std::string first_id;
    // The bytes are used whatever their length, since they serve as a seed here. This step reads
    // the trailer before save_converted sets a new ID.
    if (const Object* ids = document.trailer.find("ID"); ids && ids->if_array() && !ids->if_array()->empty()) {
        if (const auto* s = ids->if_array()->front().if_string()) first_id = s->bytes;
    }
    p.document_id = old.document_id;
    // An identifier from the old packet is kept, so the document stays recognisable across
    // conversions. Otherwise it is derived from the file identifier or, lacking that, from the
    // creation date and title.
    if (!p.document_id)
        p.document_id =
            xmp::derived_uuid(first_id.empty() ? xmp::pdf_date(*p.create_date) + p.title.value_or("") : first_id);
    // The time and level are part of the seed, so converting one document to "2b" and to "3b", or
    // a second later, gives different instance identifiers under the same DocumentID.
    p.instance_id = xmp::derived_uuid(*p.document_id + xmp::xmp_date(now) + std::string(target_name(c.level)));

    const std::string packet = xmp::build_packet(p, {part(c.level), conformance(c.level)});
    Stream stream(Dictionary{{"Type", Object("Metadata")}, {"Subtype", Object("XML")}},
                  folivane_objkit::object::Bytes(packet.begin(), packet.end()));
    // Neither the compaction nor a later save may filter it.
    stream.allows_compression = false;
    // Writing into the existing object keeps other references to its number valid; a new object is
    // added when there is no such number in the document.
    if (packet_id && document.objects.find(*packet_id) != document.objects.end()) {
        document.objects.at(*packet_id) = Object(std::move(stream));
    } else {
        packet_id = document.add_object(Object(std::move(stream)));
    }
    auto catalog = document.catalog_mut();
    if (!catalog) return std::unexpected(ManipError::message("the document has no catalog"));
    (*catalog)->set("Metadata", Object(*packet_id));
    // Must come after packet_id is settled, because that id is what excludes the new packet from
    // the pass.
    unfilter_other_metadata(document, packet_id);

    // The Info dictionary holds the same values, and nothing the packet
    // lacks an equivalent for among the keys readers compare.
    Dictionary fresh = info ? *info : Dictionary{};
    // Removing the key when there is no value matters as much as setting it: the copied dictionary
    // may still hold an entry that was empty or unreadable, which the packet does not carry. Other
    // keys of the old dictionary stay.
    const auto set_text = [&](std::string_view key, const std::optional<std::string>& value) {
        if (value)
            fresh.set(key, folivane_objkit::common_data_structures::text_string(*value));
        else
            fresh.remove(key);
    };
    set_text("Title", p.title);
    // There is at most one creator by now, because several were joined above.
    set_text("Author", p.creators.empty() ? std::nullopt : std::optional(p.creators.front()));
    set_text("Subject", p.description);
    set_text("Keywords", p.keywords);
    set_text("Producer", p.producer);
    set_text("Creator", p.creator_tool);
    // The text is formatted from the parsed Instant, not copied from the old entry, so it matches
    // the packet's CreateDate including the offset.
    fresh.set("CreationDate", Object::string(xmp::pdf_date(*p.create_date)));
    fresh.set("ModDate", Object::string(xmp::pdf_date(now)));
    // build_packet writes no counterpart for this key.
    fresh.remove("Trapped");
    // An Info dictionary that was an object of its own keeps its number. One that was direct or
    // absent becomes a new object, and the trailer is pointed at it.
    if (info_id) {
        document.objects.at(*info_id) = Object(std::move(fresh));
    } else {
        document.trailer.set("Info", Object(document.add_object(Object(std::move(fresh)))));
    }

    // Missing structure cannot be made up here, so the conversion goes on with a warning and the
    // packet still states the requested level.
    if (conformance(c.level) == 'A' && !tagged(document)) {
        c.warn(folivane_support::text::coded("structure-missing",
                                             "the document has no logical structure, which PDF/A-{0}a requires; "
                                             "convert it at level {0}b, or tag it first",
                                             folivane_support::text::param("part", part(c.level))));
    }
    return {};
}

}  // namespace pdf_manip::pdfa
