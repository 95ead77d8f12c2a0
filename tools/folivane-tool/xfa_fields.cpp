// folivane-tool xfa-fields: the fillable fields of an XFA form as a session
// opened on the file lists them.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_support/huge_pages.hpp"
#include "open_document.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_xfa/session.hpp"
#include "verbs.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

namespace {

// The JSON answer is written straight into a buffer that goes out a
// megabyte at a time: a form of 50,000 fields built as a JSON tree first
// spent a third of the command's time allocating and freeing that tree,
// and appending to a std::string piece by piece (a length check and a
// string call for every comma and quote) was a tenth of what was left.
class FieldsJsonWriter {
public:
    explicit FieldsJsonWriter(std::FILE* to) : to_(to), buffer_(new char[CAPACITY]) {}
    FieldsJsonWriter(const FieldsJsonWriter&) = delete;
    FieldsJsonWriter& operator=(const FieldsJsonWriter&) = delete;

    void put(char c) {
        room(1);
        buffer_[size_++] = c;
    }
    void put(std::string_view s) {
        // Whole pieces that do not fit after a drain go out on their own.
        if (s.size() > CAPACITY / 2) {
            flush();
            std::fwrite(s.data(), 1, s.size() - 1, to_);
            s.remove_prefix(s.size() - 1);
        }
        room(s.size());
        std::memcpy(buffer_.get() + size_, s.data(), s.size());
        size_ += s.size();
    }
    // A fixed piece of text: its length is known here, so the copy is a
    // few moves instead of a call.
    template <std::size_t N>
    void literal(const char (&s)[N]) {
        room(N - 1);
        std::memcpy(buffer_.get() + size_, s, N - 1);
        size_ += N - 1;
    }
    void text(std::string_view s) {
        // Most names and values need no escaping: one look over them, and
        // they go in whole between their quotes.
        if (s.size() < CAPACITY / 4 && is_plain(s)) {
            room(s.size() + 2);
            buffer_[size_++] = '"';
            std::memcpy(buffer_.get() + size_, s.data(), s.size());
            size_ += s.size();
            buffer_[size_++] = '"';
            return;
        }
        // Plain ASCII is escaped here; anything else goes through the JSON
        // library, which also replaces bytes that are not UTF-8.
        if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            put(nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            return;
        }
        put('"');
        // Runs without anything to escape go in whole.
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
            put(s.substr(run, i - run));
            run = i + 1;
            switch (c) {
                case '"':
                    put("\\\"");
                    break;
                case '\\':
                    put("\\\\");
                    break;
                case '\n':
                    put("\\n");
                    break;
                case '\r':
                    put("\\r");
                    break;
                case '\t':
                    put("\\t");
                    break;
                case '\b':
                    put("\\b");
                    break;
                case '\f':
                    put("\\f");
                    break;
                default:
                    put(fmt::format("\\u{:04x}", static_cast<unsigned>(c)));
            }
        }
        put(s.substr(run));
        put('"');
    }
    // Whether the text is printable ASCII without quotes or backslashes,
    // eight bytes at a time: the names and values of a large form are some
    // twenty megabytes of output.
    static bool is_plain(std::string_view s) {
        constexpr std::uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
        // A byte below `n` (n at most 0x80) sets its high bit here; bytes
        // at or above 0x80 are tested on their own.
        const auto has_below = [](std::uint64_t w, std::uint64_t n) { return (w - ONES * n) & ~w & HIGH; };
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, s.data() + i, sizeof w);
            if ((w & HIGH) || has_below(w, 0x20) || has_below(w ^ (ONES * '"'), 1) || has_below(w ^ (ONES * '\\'), 1))
                return false;
        }
        for (; i < s.size(); ++i) {
            const auto u = static_cast<unsigned char>(s[i]);
            if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\') return false;
        }
        return true;
    }
    void optional_text(const std::optional<std::string>& s) {
        if (s)
            text(*s);
        else
            literal("null");
    }
    void key(std::string_view k) {
        room(k.size() + 4);
        if (size_ > 0 && buffer_[size_ - 1] != '{' && buffer_[size_ - 1] != '[') buffer_[size_++] = ',';
        buffer_[size_++] = '"';
        std::memcpy(buffer_.get() + size_, k.data(), k.size());
        size_ += k.size();
        buffer_[size_++] = '"';
        buffer_[size_++] = ':';
    }
    void boolean(bool b) {
        if (b)
            literal("true");
        else
            literal("false");
    }
    // The digits nlohmann::json's dump gives a number (shortest round trip,
    // "null" when not finite), without a JSON value and a string per number.
    void number(double v) {
        if (!std::isfinite(v)) {
            put("null");
            return;
        }
        // Most coordinates are whole points: the library writes a whole
        // number below 10^15 as its digits and ".0", so those skip the
        // shortest-digits search (zero, with its sign, stays with it).
        if (v != 0 && std::abs(v) < 1e15 && v == std::trunc(v)) {
            integer(static_cast<std::int64_t>(v));
            literal(".0");
            return;
        }
        room(64);
        char* at = buffer_.get() + size_;
        size_ += static_cast<std::size_t>(nlohmann::detail::to_chars(at, at + 64, v) - at);
    }
    template <class T>
    void integer(T v) {
        room(24);
        char* at = buffer_.get() + size_;
        size_ += static_cast<std::size_t>(std::to_chars(at, at + 24, v).ptr - at);
    }
    void rect(const pdf_xfa::session::XfaRect& r) {
        literal("{\"x\":");
        number(r.x);
        literal(",\"y\":");
        number(r.y);
        literal(",\"width\":");
        number(r.width);
        literal(",\"height\":");
        number(r.height);
        put('}');
    }
    // Everything written so far goes out.
    void flush() {
        std::fwrite(buffer_.get(), 1, size_, to_);
        size_ = 0;
    }

private:
    // Makes room for `n` more bytes by writing out all but the last one (the
    // writer looks back at it to place its commas). The test stays in line
    // at each of the million pieces of a large form; the drain does not.
    void room(std::size_t n) {
        if (size_ + n > CAPACITY) drain();
    }
    [[gnu::noinline]] void drain() {
        std::fwrite(buffer_.get(), 1, size_ - 1, to_);
        buffer_[0] = buffer_[size_ - 1];
        size_ = 1;
    }
    static constexpr std::size_t CAPACITY = std::size_t{1} << 20;
    std::FILE* to_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
};

// The timing trace of one run (XFA_SESSION_TRACE set): each step of the
// session's open, the output and the freeing of the session, in
// milliseconds on standard error, as a fresh process pays them.
struct StepTrace {
    explicit StepTrace(bool enabled) : on(enabled), last(std::chrono::steady_clock::now()) {}
    void lap(std::string_view step) {
        if (!on) return;
        const auto now = std::chrono::steady_clock::now();
        steps.emplace_back(step, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    // The open's own steps, in its order, replacing the lap of the whole open.
    void open_steps(const pdf_xfa::session::OpenTimings& t) {
        if (!on) return;
        for (const auto& [name, slot] : pdf_xfa::session::kOpenSteps)
            steps.emplace_back(name, static_cast<double>(t.*slot) / 1000.0);
        last = std::chrono::steady_clock::now();
    }
    void print() const {
        if (!on) return;
        double total = 0;
        for (const auto& [name, ms] : steps) total += ms;
        for (const auto& [name, ms] : steps)
            fmt::print(stderr, "{:<15} {:8.2f} ms {:5.1f} %\n", name, ms, total > 0 ? 100.0 * ms / total : 0.0);
        fmt::print(stderr, "{:<15} {:8.2f} ms\n", "total", total);
    }
    bool on;
    std::chrono::steady_clock::time_point last;
    std::vector<std::pair<std::string_view, double>> steps;
};

int print_fields(const pdf_xfa::session::XfaSession& session, bool json);

}  // namespace

int run_xfa_fields(std::span<char*> args) {
    std::string path;
    pdf_xfa::session::OpenOptions options;
    bool have_path = false, json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--password needs a value"});
            options.password = take_secret(args[++i]);
        } else if (arg == "--scripts") {
            options.run_scripts = true;
        } else if (arg == "--json") {
            json = true;
        } else if (!have_path && !arg.starts_with("--")) {
            path = arg;
            have_path = true;
        } else {
            pdf_syntax::crypto::wipe(options.password);
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!have_path) {
        pdf_syntax::crypto::wipe(options.password);
        return report_failure({"usage", "no file given"});
    }
    // A form of 50,000 fields builds some 130 MB of small blocks and exits:
    // that much fresh memory paid for 4 KiB at a time was a quarter of the
    // command's time.
    folivane_support::prefer_huge_page_heap(std::size_t{256} << 20);
    StepTrace trace(std::getenv("XFA_SESSION_TRACE") != nullptr);
    auto bytes = load_file(path);
    if (!bytes) {
        pdf_syntax::crypto::wipe(options.password);
        return report_failure(bytes.error());
    }
    trace.lap("read");
    int status = 0;
    {
        pdf_xfa::session::OpenTimings timings;
        auto session = pdf_xfa::session::XfaSession::open(std::span<const std::uint8_t>(bytes->data(), bytes->size()),
                                                          options, trace.on ? &timings : nullptr);
        if (!session) {
            auto failure = xfa_failure(session.error(), *bytes, options.password, path);
            pdf_syntax::crypto::wipe(options.password);
            return report_failure(failure);
        }
        pdf_syntax::crypto::wipe(options.password);
        trace.open_steps(timings);
        status = print_fields(*session, json);
        trace.lap("output");
        // The process ends right after this and its memory goes back to the
        // kernel at once; freeing a large form's session block by block
        // took a tenth of the command. Kept reachable from a static, so it
        // is not a leak to leak checkers.
        [[maybe_unused]] static const auto* const kept = new pdf_xfa::session::XfaSession(std::move(*session));
    }
    trace.lap("free");
    trace.print();
    return status;
}

namespace {

int print_fields(const pdf_xfa::session::XfaSession& session, bool json) {
    const auto& report = session.script_report();
    if (json) {
        FieldsJsonWriter w(stdout);
        w.put('{');
        w.key("pageCount");
        w.integer(session.page_count());
        w.key("truncated");
        w.boolean(session.truncated().has_value());
        w.key("formcalcRun");
        w.integer(session.formcalc_run());
        w.key("unsupportedScripts");
        w.integer(report.skipped_javascript + report.skipped_formcalc + report.skipped_other);
        w.key("scriptErrors");
        w.integer(report.errors.size());
        w.key("fields");
        w.put('[');
        // The keys of a field go out as fixed runs of text: the writer's
        // own comma placing looks back at the buffer for every key.
        bool first = true;
        for (const auto& f : session.fields()) {
            if (!first) w.put(',');
            first = false;
            w.literal("{\"name\":");
            w.text(f.name);
            w.literal(",\"somPath\":");
            w.text(f.som_path);
            w.literal(",\"fieldType\":");
            w.text(pdf_xfa::session::field_type_name(f.field_type));
            w.literal(",\"value\":");
            w.text(f.value);
            w.literal(",\"readOnly\":");
            w.boolean(f.read_only);
            w.literal(",\"required\":");
            w.boolean(f.required);
            w.literal(",\"multiline\":");
            w.boolean(f.multiline);
            w.literal(",\"hidden\":");
            w.boolean(f.hidden);
            w.literal(",\"options\":[");
            for (std::size_t i = 0; i < f.options.size(); ++i) {
                if (i != 0) w.put(',');
                w.literal("{\"display\":");
                w.text(f.options[i].display);
                w.literal(",\"save\":");
                w.text(f.options[i].save);
                w.put('}');
            }
            w.literal("],\"onValue\":");
            w.optional_text(f.on_value);
            w.literal(",\"offValue\":");
            w.optional_text(f.off_value);
            w.literal(",\"page\":");
            if (f.page)
                w.integer(*f.page);
            else
                w.literal("null");
            w.literal(",\"rect\":");
            if (f.rect)
                w.rect(*f.rect);
            else
                w.literal("null");
            w.literal(",\"widgets\":[");
            for (std::size_t i = 0; i < f.widgets.size(); ++i) {
                const auto& widget = f.widgets[i];
                if (i != 0) w.put(',');
                w.literal("{\"onValue\":");
                w.optional_text(widget.on_value);
                w.literal(",\"page\":");
                w.integer(widget.page);
                w.literal(",\"rect\":");
                w.rect(widget.rect);
                w.put('}');
            }
            w.literal("],\"boundToData\":");
            w.boolean(f.bound_to_data);
            w.literal(",\"bindNone\":");
            w.boolean(f.bind_none);
            w.put('}');
        }
        w.put("]}\n");
        w.flush();
        return 0;
    }
    fmt::print("pages\t{}\n", session.page_count());
    if (session.truncated()) fmt::print("truncated\tthe layout stopped early; the list is incomplete\n");
    fmt::print("formcalc run\t{}\n", session.formcalc_run());
    for (const auto& f : session.fields()) {
        std::string flags;
        for (const auto& [on, word] : {std::pair{f.read_only, "read-only"},
                                       {f.required, "required"},
                                       {f.multiline, "multiline"},
                                       {f.hidden, "hidden"},
                                       {f.bound_to_data, "bound"},
                                       {f.bind_none, "bind-none"}})
            if (on) flags += flags.empty() ? word : fmt::format(",{}", word);
        std::string options_text;
        for (const auto& o : f.options)
            options_text += (options_text.empty() ? "" : "|") +
                            (o.display == o.save ? o.display : fmt::format("{}={}", o.display, o.save));
        const std::string place = f.page ? fmt::format("page {} [{:.2f} {:.2f} {:.2f} {:.2f}]", *f.page, f.rect->x,
                                                       f.rect->y, f.rect->width, f.rect->height)
                                         : std::string("no widget");
        fmt::print("{}\t{}\t{}\t{}\t{}\t{}\t{}\n", f.name, f.som_path, pdf_xfa::session::field_type_name(f.field_type),
                   nlohmann::json(f.value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), options_text,
                   place, flags);
    }
    return 0;
}

}  // namespace

}  // namespace folivane_tool
