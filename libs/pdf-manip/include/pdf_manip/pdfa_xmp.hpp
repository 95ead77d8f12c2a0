// The XMP metadata packet of a converted PDF/A file: written by our own
// writer from the document's values, and the few values a conversion keeps
// read back from an existing packet.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_manip::pdfa_xmp {

// One instant as local time with its offset from UTC. A PDF/A reader checks
// that the document information and the packet name the same instant, so
// both dates are written from one of these.
struct Instant {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offset_minutes = 0;  // east of UTC
    friend bool operator==(const Instant&, const Instant&) = default;
};

// The instant in UTC.
Instant utc_instant(std::chrono::system_clock::time_point time);
// "D:YYYY[MM[DD[HH[mm[SS]]]]][Z|+HH'mm'|-HH'mm']", the "D:" optional: the
// missing fields take their first value, a missing offset reads as UTC
// ("Z" too). None for text that is not a date or names no real time.
std::optional<Instant> parse_pdf_date(std::string_view text);
// "YYYY[-MM[-DD[Thh:mm[:ss[.s+]][Z|+hh:mm|-hh:mm]]]]": the same rules.
std::optional<Instant> parse_xmp_date(std::string_view text);
// "D:YYYYMMDDHHmmSS+HH'mm'" (an explicit offset, "+00'00'" for UTC).
std::string pdf_date(const Instant& instant);
// "YYYY-MM-DDThh:mm:ss+hh:mm".
std::string xmp_date(const Instant& instant);

// A "uuid:" identifier derived from the seed by MD5: the same seed gives
// the same identifier, so that a conversion's output is the same each run.
std::string derived_uuid(std::string_view seed);

// The document properties the packet carries, as UTF-8 text.
struct Properties {
    std::optional<std::string> title;         // dc:title, Info /Title
    std::vector<std::string> creators;        // dc:creator, Info /Author
    std::optional<std::string> description;   // dc:description, Info /Subject
    std::optional<std::string> keywords;      // pdf:Keywords, Info /Keywords
    std::optional<std::string> producer;      // pdf:Producer, Info /Producer
    std::optional<std::string> creator_tool;  // xmp:CreatorTool, Info /Creator
    std::optional<Instant> create_date;       // xmp:CreateDate, Info /CreationDate
    std::optional<Instant> modify_date;       // xmp:ModifyDate, Info /ModDate
    std::optional<Instant> metadata_date;     // xmp:MetadataDate
    std::optional<std::string> document_id;   // xmpMM:DocumentID
    std::optional<std::string> instance_id;   // xmpMM:InstanceID
};

// pdfaid:part (1 to 3) and pdfaid:conformance ('A', 'B' or 'U').
struct Identification {
    int part = 2;
    char conformance = 'B';
};

// The whole packet, UTF-8: the xpacket header, one rdf:Description with the
// identification and every property that is set, the texts escaped and
// stripped of what XML cannot carry, about 2 KB of padding and the
// writable trailer.
std::string build_packet(const Properties& properties, Identification identification);

// The properties of an existing packet (UTF-8, or UTF-16 of either byte
// order, which is transcoded first). Properties given as elements and as
// attributes of rdf:Description are read; other schemas are passed over.
// A packet the XML reader refuses gives its error text.
std::expected<Properties, std::string> read_packet(std::span<const std::uint8_t> bytes);

}  // namespace pdf_manip::pdfa_xmp
