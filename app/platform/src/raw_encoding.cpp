#include "folivane_platform/raw_encoding.hpp"

#include <zlib.h>

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "folivane_support/parallel.hpp"

namespace folivane_platform {

namespace {

struct Piece {
    Bytes bytes;
    uLong adler = 0;
    bool ok = false;
};

// A thread's compressor, kept from one piece to the next: a fresh deflate
// state and output buffer per piece cost more page faults than the
// compression of a mostly white piece takes.
class PieceCompressor {
public:
    PieceCompressor() { ready_ = deflateInit2(&z_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~PieceCompressor() {
        if (ready_) deflateEnd(&z_);
    }
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // One piece as raw deflate (no header or trailer of its own), its bytes
    // given in parts. Every piece but the last ends with a sync flush, so the
    // next piece's blocks start on a byte boundary and the pieces simply
    // follow one another.
    Piece deflate_piece(ByteParts in, bool last) {
        Piece piece;
        std::size_t size = 0;
        piece.adler = adler32(0, nullptr, 0);
        for (const auto& part : in) {
            piece.adler = adler32(piece.adler, part.data(), static_cast<uInt>(part.size()));
            size += part.size();
        }
        if (!ready_ || deflateReset(&z_) != Z_OK) return piece;
        // The bound covers a finished stream; a sync flush adds an empty
        // stored block (at most 5 bytes) and the bit padding before it. Left
        // uninitialised: only what deflate writes is ever touched.
        const std::size_t bound = deflateBound(&z_, static_cast<uLong>(size)) + 16;
        if (bound > out_size_) {
            out_ = std::make_unique_for_overwrite<Bytef[]>(bound);
            out_size_ = bound;
        }
        z_.next_out = out_.get();
        z_.avail_out = static_cast<uInt>(bound);
        int status = Z_OK;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const bool final_part = i + 1 == in.size();
            z_.next_in = const_cast<Bytef*>(in[i].data());
            z_.avail_in = static_cast<uInt>(in[i].size());
            status = deflate(&z_, !final_part ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH);
            if (z_.avail_in != 0 || (status != Z_OK && status != Z_STREAM_END)) return piece;
        }
        piece.ok = last ? status == Z_STREAM_END : status == Z_OK && z_.avail_out > 0;
        if (piece.ok) piece.bytes.assign(out_.get(), out_.get() + (bound - z_.avail_out));
        return piece;
    }

private:
    z_stream z_{};
    bool ready_ = false;
    std::unique_ptr<Bytef[]> out_;
    std::size_t out_size_ = 0;
};

Piece deflate_piece(ByteParts in, bool last) {
    thread_local PieceCompressor compressor;
    return compressor.deflate_piece(in, last);
}

// The parts of `parts` that cover bytes [start, start + length) of the whole.
std::vector<std::span<const std::uint8_t>> slice(ByteParts parts, std::size_t start, std::size_t length) {
    std::vector<std::span<const std::uint8_t>> out;
    for (const auto& part : parts) {
        if (length == 0) break;
        if (start >= part.size()) {
            start -= part.size();
            continue;
        }
        const std::size_t n = std::min(length, part.size() - start);
        out.push_back(part.subspan(start, n));
        start = 0;
        length -= n;
    }
    // An empty input is one empty part: the last piece still finishes the stream.
    if (out.empty()) out.emplace_back();
    return out;
}

// The runs form (see the header): the kinds of operation.
enum RunsOp : unsigned { RUNS_RUN = 0, RUNS_WORDS = 1, RUNS_GREY = 2, RUNS_BYTES = 3 };

void put_op(Bytes& out, unsigned kind, std::size_t count) {
    std::uint64_t v = (static_cast<std::uint64_t>(count) << 2) | kind;
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t word_at(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// An opaque grey pixel, which the page rebuilds from one byte.
bool grey_word(const std::uint8_t* p) { return p[0] == p[1] && p[1] == p[2] && p[3] == 0xff; }

// Words that are not part of a run: grey ones one byte each, the others as
// they are.
void put_literals(Bytes& out, const std::uint8_t* p, std::size_t words) {
    for (std::size_t i = 0; i < words;) {
        const bool grey = grey_word(p + 4 * i);
        std::size_t j = i + 1;
        while (j < words && grey_word(p + 4 * j) == grey) ++j;
        if (grey) {
            put_op(out, RUNS_GREY, j - i);
            for (std::size_t k = i; k < j; ++k) out.push_back(p[4 * k]);
        } else {
            put_op(out, RUNS_WORDS, j - i);
            out.insert(out.end(), p + 4 * i, p + 4 * j);
        }
        i = j;
    }
}

// A run this long is cheaper as one operation than inside the literals
// around it (a grey word costs one byte there, another word four).
constexpr std::size_t MIN_RUN_GREY = 6;
constexpr std::size_t MIN_RUN_OTHER = 3;

void put_runs(Bytes& out, std::span<const std::uint8_t> data) {
    const std::uint8_t* p = data.data();
    const std::size_t words = data.size() / 4;
    std::size_t literal = 0;
    for (std::size_t i = 0; i < words;) {
        const std::uint32_t v = word_at(p + 4 * i);
        std::size_t j = i + 1;
        while (j < words && word_at(p + 4 * j) == v) ++j;
        if (j - i >= (grey_word(p + 4 * i) ? MIN_RUN_GREY : MIN_RUN_OTHER)) {
            put_literals(out, p + 4 * literal, i - literal);
            put_op(out, RUNS_RUN, j - i);
            out.insert(out.end(), p + 4 * i, p + 4 * i + 4);
            literal = j;
        }
        i = j;
    }
    put_literals(out, p + 4 * literal, words - literal);
    if (const std::size_t tail = data.size() % 4) {
        put_op(out, RUNS_BYTES, tail);
        out.insert(out.end(), p + 4 * words, p + data.size());
    }
}

// One piece in the runs form. Its parts are encoded one after the other; a
// part that ends inside a word (only possible before the answer's last part)
// is joined with the rest first, so every operation starts on a word.
Piece runs_piece(ByteParts in) {
    Piece piece;
    piece.ok = true;
    std::size_t size = 0;
    bool aligned = true;
    for (std::size_t i = 0; i < in.size(); ++i) {
        size += in[i].size();
        if (i + 1 < in.size() && in[i].size() % 4 != 0) aligned = false;
    }
    piece.bytes.reserve(size / 8 + 64);
    if (aligned) {
        for (const auto& part : in) put_runs(piece.bytes, part);
    } else {
        Bytes joined;
        joined.reserve(size);
        for (const auto& part : in) joined.insert(joined.end(), part.begin(), part.end());
        put_runs(piece.bytes, joined);
    }
    return piece;
}

// Cuts `parts` into pieces (the first ones smaller: a sixteenth of
// `piece_bytes`, then twice as large each time, so a streamed answer's first
// bytes go out after a fraction of one piece's work), makes each with
// `make(slices, last)` on up to `threads` threads, and hands each made piece
// with its input length to `deliver` in stream order, one call at a time, as
// soon as every piece before it is out. False when a piece could not be made
// or `deliver` answered false (nothing after it is made or delivered).
template <class Make, class Deliver>
bool pieces_in_order(ByteParts parts, std::size_t piece_bytes, unsigned threads, Make make, Deliver deliver) {
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::vector<std::size_t> starts{0};
    for (std::size_t at = 0, size = std::max<std::size_t>(4, piece_bytes / 16); at + size < total;) {
        at += size;
        starts.push_back(at);
        size = std::min(2 * size, piece_bytes);
    }
    starts.push_back(total);
    const std::size_t count = starts.size() - 1;
    const auto length_of = [&](std::size_t i) { return starts[i + 1] - starts[i]; };

    // Pieces finish in any order; each goes out once every piece before it
    // has, under the lock.
    std::mutex mutex;
    std::vector<std::optional<Piece>> done(count);
    std::size_t next = 0;
    bool failed = false;
    const auto one = [&](std::size_t i) {
        {
            std::lock_guard lock(mutex);
            if (failed) return;
        }
        Piece piece = make(ByteParts(slice(parts, starts[i], length_of(i))), i + 1 == count);
        std::lock_guard lock(mutex);
        if (failed) return;
        if (!piece.ok) {
            failed = true;
            return;
        }
        done[i] = std::move(piece);
        while (next < count && done[next]) {
            const bool more = deliver(std::move(*done[next]), length_of(next));
            done[next].reset();
            if (!more) {
                failed = true;
                return;
            }
            ++next;
        }
    };
    // On the project's shared worker pool, whose threads are started once and
    // kept (each keeps its own compressor), at most `threads` at a time.
    const auto width = std::min<std::size_t>(std::max(threads, 1u), count);
    if (width == 1) {
        for (std::size_t i = 0; i < count; ++i) one(i);
    } else {
        // One piece per task, taken from the front, so the first pieces
        // are ready first and go out while the last are made.
        folivane_support::parallel::for_each_index(count, 1, one, static_cast<unsigned>(width));
    }
    return !failed && next == count;
}

}  // namespace

const char* raw_encoding_name(RawEncoding encoding) { return encoding == RawEncoding::Deflate ? "deflate" : "runs"; }

std::optional<RawEncoding> raw_encoding_for(const char* mode) {
    const std::string_view m = mode ? mode : "";
    if (m == "identity") return std::nullopt;
    if (m == "deflate") return RawEncoding::Deflate;
    return RawEncoding::Runs;
}

std::optional<RawEncoding> raw_encoding() {
    static const std::optional<RawEncoding> encoding = raw_encoding_for(std::getenv("FOLIVANE_RAW_ENCODING"));
    return encoding;
}

std::optional<RawEncoding> raw_encoding_for_request(const BridgeRequest& request) {
    const auto encoding = raw_encoding();
    const auto accepted = request.header(RAW_ACCEPT_ENCODING_HEADER);
    if (!encoding || !accepted) return std::nullopt;
    const std::string_view name = raw_encoding_name(*encoding);
    std::string_view list = *accepted;
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item.size() == name.size() && strncasecmp(item.data(), name.data(), name.size()) == 0) return encoding;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

bool AnswerFeed::push(Bytes bytes) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (abandoned_) return false;
        if (bytes.empty() || closed_) return true;
        queue_.push_back(std::move(bytes));
        wake = std::exchange(wake_, nullptr);
    }
    ready_.notify_all();
    if (wake) wake();
    return true;
}

void AnswerFeed::abandon() {
    std::deque<Bytes> dropped;
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        // A read still waiting ends as failed, not with part of the answer.
        closed_ = true;
        ok_ = false;
        dropped.swap(queue_);
        front_taken_ = 0;
        wake = std::exchange(wake_, nullptr);
    }
    ready_.notify_all();
    if (wake) wake();
}

void AnswerFeed::close(bool ok) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        ok_ = ok;
        wake = std::exchange(wake_, nullptr);
    }
    ready_.notify_all();
    if (wake) wake();
}

AnswerFeed::Read AnswerFeed::take_locked(std::span<std::uint8_t> out, std::size_t& count) {
    count = 0;
    // A failed stream gives nothing more, whatever was queued before the failure.
    if (closed_ && !ok_) return Read::Failed;
    while (count < out.size() && !queue_.empty()) {
        const Bytes& front = queue_.front();
        const std::size_t n = std::min(out.size() - count, front.size() - front_taken_);
        std::memcpy(out.data() + count, front.data() + front_taken_, n);
        count += n;
        front_taken_ += n;
        if (front_taken_ == front.size()) {
            queue_.pop_front();
            front_taken_ = 0;
        }
    }
    if (count > 0 || out.empty()) return Read::Data;
    return closed_ ? Read::End : Read::Pending;
}

AnswerFeed::Read AnswerFeed::read(std::span<std::uint8_t> out, std::size_t& count, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    const Read got = take_locked(out, count);
    if (got == Read::Pending) wake_ = std::move(wake);
    return got;
}

AnswerFeed::Read AnswerFeed::read_blocking(std::span<std::uint8_t> out, std::size_t& count) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const Read got = take_locked(out, count);
        if (got != Read::Pending) return got;
        ready_.wait(lock);
    }
}

bool deflate_pieces(ByteParts parts, std::size_t piece_bytes, unsigned threads,
                    const std::function<void(Bytes)>& emit) {
    return deflate_pieces_while(parts, piece_bytes, threads, [&](Bytes bytes) {
        emit(std::move(bytes));
        return true;
    });
}

bool deflate_pieces_while(ByteParts parts, std::size_t piece_bytes, unsigned threads,
                          const std::function<bool(Bytes)>& emit) {
    if (piece_bytes == 0 || piece_bytes > std::numeric_limits<uInt>::max() / 2) return false;
    // CMF: deflate with a 32 KiB window; FLG: fastest level, check bits.
    if (!emit(Bytes{0x78, 0x01})) return false;
    uLong adler = adler32(0, nullptr, 0);
    const bool ok = pieces_in_order(parts, piece_bytes, threads, &deflate_piece, [&](Piece piece, std::size_t length) {
        adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(length));
        return emit(std::move(piece.bytes));
    });
    if (!ok) return false;
    Bytes check(4);
    for (int k = 0; k < 4; ++k) check[k] = static_cast<std::uint8_t>(adler >> (24 - 8 * k));
    return emit(std::move(check));
}

std::optional<Bytes> deflate_in_pieces(std::span<const std::uint8_t> data, std::size_t piece_bytes, unsigned threads) {
    Bytes out;
    const std::span<const std::uint8_t> parts[] = {data};
    const bool ok = deflate_pieces(parts, piece_bytes, threads,
                                   [&](Bytes bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    if (!ok) return std::nullopt;
    return out;
}

void runs_pieces(ByteParts parts, std::size_t piece_bytes, unsigned threads, const std::function<void(Bytes)>& emit) {
    runs_pieces_while(parts, piece_bytes, threads, [&](Bytes bytes) {
        emit(std::move(bytes));
        return true;
    });
}

bool runs_pieces_while(ByteParts parts, std::size_t piece_bytes, unsigned threads,
                       const std::function<bool(Bytes)>& emit) {
    // Pieces start on words: every piece length but the last is a multiple of 4.
    piece_bytes = std::max<std::size_t>(64, piece_bytes & ~std::size_t{63});
    return pieces_in_order(
        parts, piece_bytes, threads, [](ByteParts in, bool) { return runs_piece(in); },
        [&](Piece piece, std::size_t) { return emit(std::move(piece.bytes)); });
}

Bytes runs_in_pieces(std::span<const std::uint8_t> data, std::size_t piece_bytes, unsigned threads) {
    Bytes out;
    const std::span<const std::uint8_t> parts[] = {data};
    runs_pieces(parts, piece_bytes, threads, [&](Bytes bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    return out;
}

bool raw_answer_to_encode(const BridgeResponse& response, std::size_t min_bytes) {
    if (response.status != 200 || response.event_stream) return false;
    if (!std::string_view(response.content_type).starts_with("application/octet-stream")) return false;
    return response.size() >= min_bytes;
}

void mark_encoded(BridgeResponse& response, RawEncoding encoding) {
    response.headers.emplace_back(RAW_ENCODING_HEADER, raw_encoding_name(encoding));
    response.headers.emplace_back(RAW_INFLATED_LENGTH_HEADER, std::to_string(response.size()));
}

void encode_raw_answer_into(const BridgeResponse& response, RawEncoding encoding, AnswerFeed& feed) {
    const std::span<const std::uint8_t> parts[] = {response.head, response.body};
    // A feed its reader gave up stops the encoder at the next piece: an
    // answer the page left (or a window that closed) costs no more cores.
    const auto push = [&](Bytes bytes) { return feed.push(std::move(bytes)); };
    const unsigned threads = std::thread::hardware_concurrency();
    if (encoding == RawEncoding::Runs) {
        // Runs cannot fail: a false answer means the reader left.
        runs_pieces_while(parts, RAW_PIECE_BYTES, threads, push);
        feed.close(true);
        return;
    }
    feed.close(deflate_pieces_while(parts, RAW_PIECE_BYTES, threads, push));
}

std::optional<Bytes> encode_raw_answer(const BridgeResponse& response, RawEncoding encoding) {
    AnswerFeed feed;
    encode_raw_answer_into(response, encoding, feed);
    Bytes out;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        std::size_t n = 0;
        switch (feed.read_blocking(buffer, n)) {
            case AnswerFeed::Read::Data:
                out.insert(out.end(), buffer, buffer + n);
                break;
            case AnswerFeed::Read::End:
                return out;
            case AnswerFeed::Read::Failed:
            case AnswerFeed::Read::Pending:
                return std::nullopt;
        }
    }
}

}  // namespace folivane_platform
