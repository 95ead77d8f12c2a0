#include "pdf_syntax/filter/run_length.hpp"

#include "output.hpp"

namespace pdf_syntax::filter::run_length {

Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit) {
    if (data.empty()) return std::unexpected(DecodeStop::invalid());
    detail::CappedOutput out(limit, data.size() * 2);
    auto over = [&] { return out.finish_over_limit("pdf_syntax::filter", "run-length"); };

    std::size_t pos = 0;
    // The end of the input ends the data as the end-of-data byte would: many
    // writers leave that byte out, and what came before it is complete.
    while (pos < data.size()) {
        const std::uint8_t length = data[pos];
        if (length == 128) break;
        if (length < 128) {
            const std::size_t run = std::size_t{length} + 1;
            if (data.size() - pos - 1 < run) break;  // a cut literal run is dropped
            if (!out.append(data.data() + pos + 1, run)) return over();
            pos += 1 + run;
        } else {
            if (pos + 1 >= data.size()) return std::unexpected(DecodeStop::invalid());
            if (!out.fill(data[pos + 1], std::size_t{257} - length)) return over();
            pos += 2;
        }
    }
    return std::move(out.bytes());
}

}  // namespace pdf_syntax::filter::run_length
