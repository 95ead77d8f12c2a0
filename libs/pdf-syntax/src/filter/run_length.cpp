#include "pdf_syntax/filter/run_length.hpp"

#include "output.hpp"

namespace pdf_syntax::filter::run_length {

namespace {

// Decodes runs into `out` until one of the ends of `RunsEnd`; `at` is set to
// where the stop was met (for a cut literal run, its first data byte).
RunsEnd decode_into(ByteView data, detail::CappedOutput& out, std::size_t& at) {
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::uint8_t length = data[pos];
        at = pos;
        if (length == 128) return RunsEnd::EndMarker;
        if (length < 128) {
            const std::size_t run = std::size_t{length} + 1;
            if (data.size() - pos - 1 < run) {
                at = pos + 1;
                return RunsEnd::CutLiteral;
            }
            if (!out.append(data.data() + pos + 1, run)) return RunsEnd::OverLimit;
            pos += 1 + run;
        } else {
            if (pos + 1 >= data.size()) return RunsEnd::MissingRunByte;
            if (!out.fill(data[pos + 1], std::size_t{257} - length)) return RunsEnd::OverLimit;
            pos += 2;
        }
    }
    at = pos;
    return RunsEnd::InputEnded;
}

}  // namespace

Runs decode_runs(ByteView data, OutputLimit limit) {
    detail::CappedOutput out(limit, data.size() * 2);
    Runs r;
    r.end = decode_into(data, out, r.at);
    r.bytes = std::move(out.bytes());
    return r;
}

Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit) {
    if (data.empty()) return std::unexpected(DecodeStop::invalid());
    detail::CappedOutput out(limit, data.size() * 2);
    std::size_t at = 0;
    switch (decode_into(data, out, at)) {
        // The end of the input ends the data as the end-of-data byte would:
        // many writers leave that byte out, and what came before it is
        // complete. A cut literal run is dropped.
        case RunsEnd::EndMarker:
        case RunsEnd::InputEnded:
        case RunsEnd::CutLiteral:
            break;
        case RunsEnd::MissingRunByte:
            return std::unexpected(DecodeStop::invalid());
        case RunsEnd::OverLimit:
            return out.finish_over_limit("pdf_syntax::filter", "run-length");
    }
    return std::move(out.bytes());
}

}  // namespace pdf_syntax::filter::run_length
