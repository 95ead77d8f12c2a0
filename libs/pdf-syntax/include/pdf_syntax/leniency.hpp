// Leniency events: how the read side says it went on past malformed input.
//
// Each thread has its own collection, off until the caller starts it. Events
// raised on a thread whose collection is off are dropped; each code is kept
// once per collection, in the order of first emission.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pdf_syntax::leniency {

struct LeniencyEvent {
    std::string_view code;
    std::string_view message;
    std::uint8_t level;

    friend bool operator==(const LeniencyEvent&, const LeniencyEvent&) = default;
};

inline constexpr LeniencyEvent INDIRECT_CYCLE{
    "INDIRECT_CYCLE", "A cycle was detected in indirect object references; resolution was stopped.", 1};
inline constexpr LeniencyEvent INDIRECT_DEPTH_EXCEEDED{
    "INDIRECT_DEPTH_EXCEEDED", "Indirect object resolution depth exceeded 512; resolution was stopped.", 1};
inline constexpr LeniencyEvent STREAM_PARSE_FALLBACK{
    "STREAM_PARSE_FALLBACK", "Normal stream parsing failed; a manual fallback parser was used instead.", 1};
inline constexpr LeniencyEvent ASCII85_LENIENT_PARTIAL{
    "ASCII85_LENIENT_PARTIAL",
    "An ASCII-85 stream contained a 1-character terminal group; accepted leniently (common in scanned PDFs). No "
    "bytes produced for that group.",
    0};
inline constexpr LeniencyEvent FLATE_BROKEN_FALLBACK{
    "FLATE_BROKEN_FALLBACK",
    "A flate stream was broken and was decoded with the built-in fallback decoder; the output may be truncated or "
    "differ from the source data.",
    1};
inline constexpr LeniencyEvent FLATE_BAD_BLOCK{
    "FLATE_BAD_BLOCK", "A bad block header was encountered in a flate stream; the block was skipped.", 1};
inline constexpr LeniencyEvent LZW_INVALID_CODE{"LZW_INVALID_CODE",
                                                "An invalid LZW code was encountered; the stream may be truncated.", 1};
inline constexpr LeniencyEvent LZW_PREMATURE_EOF{"LZW_PREMATURE_EOF",
                                                 "Premature EOF in an LZW stream; the end-of-data code was absent.", 1};
inline constexpr LeniencyEvent CCITT_PARTIAL_DECODE{
    "CCITT_PARTIAL_DECODE",
    "The CCITT filter encountered an error after decoding at least one row; partial output returned.", 1};
inline constexpr LeniencyEvent JPX_BOXES_CUT{
    "JPX_BOXES_CUT",
    "A JPEG 2000 box ran past the end of the stream (or a stray tail followed the last box); it was read up to the "
    "stream's end.",
    1};
inline constexpr LeniencyEvent ARRAY_ENTRY_SKIPPED{
    "ARRAY_ENTRY_SKIPPED",
    "An entry of a page-tree Kids, Contents or Annots array could not be read as the expected type; it was skipped "
    "and the entries after it were kept.",
    1};
inline constexpr LeniencyEvent DECRYPTION_FAILED{
    "DECRYPTION_FAILED", "A string or stream could not be decrypted; it was left out rather than read as plain data.",
    1};

// Records `event` in the calling thread's collection, if one is on.
void emit(const LeniencyEvent& event);
// Switches collection on for the calling thread, discarding anything collected.
void start_collecting();
// Whether the calling thread's collection is on.
bool is_collecting();
// Yields the calling thread's events and switches collection off (empty when it was off).
std::vector<LeniencyEvent> take_collected();

}  // namespace pdf_syntax::leniency
