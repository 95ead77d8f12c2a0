// RunLengthDecode: literal and repeated runs, ended by the byte 128.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::run_length {

// Decodes runs up to the end-of-data byte 128 or the end of the input. A
// literal run cut by the end of the input is dropped; empty input and a
// repeated run without its byte are invalid.
Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit = {});

// Where the runs ended.
enum class RunsEnd : std::uint8_t {
    EndMarker,       // the byte 128
    InputEnded,      // after a complete run
    CutLiteral,      // a literal run longer than the bytes left
    MissingRunByte,  // a repeated run without its byte
    OverLimit,       // a run would pass the limit (see OutputLimit)
};

// The runs decoded before the stop, and why it came; each caller applies
// its own rule to data that did not end cleanly.
struct Runs {
    std::vector<std::uint8_t> bytes;
    RunsEnd end = RunsEnd::InputEnded;
    // Where the stop was met: the length byte, or for a cut literal run the
    // first of its data bytes.
    std::size_t at = 0;
};
Runs decode_runs(ByteView data, OutputLimit limit = {});

}  // namespace pdf_syntax::filter::run_length
