/*
 * Finds the XFA packets of a PDF and returns them as named pieces of UTF-8 text. The AcroForm
 * entry of the catalog is tried first; if the catalog or the XFA stream cannot be read, the PDF's
 * streams are scanned for a whole XDP document. Either result is then topped up with a longer
 * stand-alone datasets stream when its own datasets are missing or very short. Stream bytes pass
 * through one decoding step that converts them to UTF-8 and remembers any other encoding they were
 * stored in. That mark travels with each packet, and the storage check at the end refuses to write
 * back a packet that carries it.
 */
#include "pdf_xfa/extract.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "pdf_xfa/text.hpp"

namespace pdf_xfa::extract {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;
using pdf_syntax::object::Stream;
using pdf_syntax::pdf::Pdf;
using FilterKind = pdf_syntax::filter::Filter::Kind;

constexpr std::string_view LOG_TARGET = "pdf_xfa::extract";
// The scan for a whole XDP document decodes at most this many streams.
constexpr std::size_t MAX_SCANNED_STREAMS = 2000;
// An embedded datasets packet shorter than this is looked for elsewhere too.
constexpr std::size_t DATASETS_SUPPLEMENT_BELOW = 200;
constexpr std::string_view BOM_UTF8 = "\xEF\xBB\xBF";

// The view borrows the vector's storage, so the vector must outlive it and stay unchanged.
std::string_view view(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Folds ASCII letters only and ignores the locale, which suits encoding names: "utf-8" equals
// "UTF-8".
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Image data is never an XFA packet; decoding it would only cost time.
bool has_image_filter(const Stream& stream) {
    // One image filter anywhere in the chain is enough, even behind a general-purpose one.
    for (const auto& filter : stream.filters()) {
        switch (filter.kind()) {
            case FilterKind::CcittFaxDecode:
            case FilterKind::Jbig2Decode:
            case FilterKind::DctDecode:
            case FilterKind::JpxDecode:
                return true;
            default:
                break;
        }
    }
    return false;
}

// The encoding named by an XML declaration at the very start of the bytes.
std::optional<std::string> declared_encoding(std::string_view bytes) {
    // The match must be at byte 0, so text that starts with a byte-order mark or white space
    // counts as declaring nothing.
    if (!bytes.starts_with("<?xml")) return std::nullopt;
    const std::size_t end = bytes.find("?>");
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view decl = bytes.substr(0, end);
    const std::size_t key = decl.find("encoding");
    if (key == std::string_view::npos) return std::nullopt;
    // Steps over the 8 letters of "encoding". What follows may be spaced and quoted either way:
    // encoding = 'ISO-8859-1' yields ISO-8859-1, in the spelling of the document.
    decl.remove_prefix(key + 8);
    auto skip_space = [&] {
        while (!decl.empty() && (decl[0] == ' ' || decl[0] == '\t' || decl[0] == '\r' || decl[0] == '\n'))
            decl.remove_prefix(1);
    };
    skip_space();
    if (decl.empty() || decl[0] != '=') return std::nullopt;
    decl.remove_prefix(1);
    skip_space();
    if (decl.empty() || (decl[0] != '"' && decl[0] != '\'')) return std::nullopt;
    const char quote = decl[0];
    decl.remove_prefix(1);
    const std::size_t close = decl.find(quote);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(decl.substr(0, close));
}

// glibc's iconv from `from` to UTF-8; none at the first byte that is not
// valid in `from`.
std::optional<std::string> transcode(std::string_view bytes, const char* from) {
    iconv_t cd = ::iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Twice the input is enough for the encodings used here: an ISO-8859-1 byte becomes at most 2
    // bytes of UTF-8, and a 2-byte UTF-16 unit at most 3. The loop below can still grow the buffer
    // if needed.
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::size_t done = 0;
    bool ok = true;
    while (in_left > 0) {
        // Recomputed on each round, because the resize below may move the buffer and leave an old
        // pointer dangling.
        char* dst = out.data() + done;
        std::size_t out_left = out.size() - done;
        const std::size_t r = ::iconv(cd, &in, &in_left, &dst, &out_left);
        done = out.size() - out_left;
        if (r != static_cast<std::size_t>(-1)) break;
        // iconv has already advanced the input pointer past what it converted, so the next round
        // continues from there with more room and repeats nothing.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ or EINVAL: an invalid or cut-short sequence
        break;
    }
    ::iconv_close(cd);
    // Checked after the descriptor is closed, so the failing path releases it too. Text converted
    // before the bad byte is thrown away.
    if (!ok) return std::nullopt;
    out.resize(done);
    return out;
}

// Bytes as packet text: UTF-8 as it is; UTF-16 with a byte-order mark, and
// ISO-8859-1 or US-ASCII as the declaration (or `inherited`, the encoding of
// the document a fragment belongs to) names it, transcoded and marked.
std::optional<DecodedText> decode_text(std::string_view raw, const std::optional<std::string>& inherited) {
    // Drops the 2 mark bytes first, because the converter is opened with an explicit byte order
    // and would otherwise carry the mark into the text. An odd byte at the end makes the
    // conversion fail.
    auto utf16 = [&](const char* name) -> std::optional<DecodedText> {
        auto text = transcode(raw.substr(2), name);
        if (!text) return std::nullopt;
        return DecodedText{std::move(*text), std::string(name)};
    };
    if (raw.starts_with("\xFE\xFF")) return utf16("UTF-16BE");
    if (raw.starts_with("\xFF\xFE")) return utf16("UTF-16LE");
    const bool bom = raw.starts_with(BOM_UTF8);
    // A UTF-8 byte-order mark outranks both the declaration and the inherited encoding. The
    // inherited one applies only when the bytes have neither a mark nor a declaration of their
    // own.
    std::optional<std::string> declared = bom ? std::nullopt : declared_encoding(raw);
    if (!declared && !bom) declared = inherited;
    // An empty stored encoding means the stored bytes are UTF-8 already. A leading byte-order mark
    // stays in the text, which is why the later prolog scans skip it.
    if (!declared || iequals(*declared, "UTF-8") || iequals(*declared, "UTF8")) {
        if (!folivane_support::text::is_valid_utf8(raw)) return std::nullopt;
        return DecodedText{std::string(raw), std::nullopt};
    }
    // Records the spelling from this list, not the document's. In ISO-8859-1 the byte E9 becomes
    // C3 A9, while under US-ASCII the same byte makes the whole decode fail.
    for (const char* known : {"ISO-8859-1", "US-ASCII"}) {
        if (!iequals(*declared, known)) continue;
        auto text = transcode(raw, known);
        if (!text) return std::nullopt;
        return DecodedText{std::move(*text), std::string(known)};
    }
    // Another declared encoding: usable only when the bytes happen to be
    // UTF-8 (plain ASCII, say), and never written back.
    if (!folivane_support::text::is_valid_utf8(raw)) return std::nullopt;
    return DecodedText{std::string(raw), std::move(declared)};
}

// A stream's bytes with its filters undone. An unfiltered stream's bytes are
// viewed where they stand (decrypted when they need it) rather than copied
// into a vector first: a large packet is then held once more, not twice,
// while its text is made.
class StreamBytes {
public:
    static std::optional<StreamBytes> of(const Stream& stream) {
        StreamBytes out;
        if (stream.filters().empty() && !stream.unusable_filter()) {
            const auto limit = stream.max_decoded_size();
            // No decoder runs on this path, so the size limit a decoder would apply has to be
            // checked here.
            if (auto raw = stream.raw_data(); raw && (!limit || raw->size() <= *limit)) {
                out.raw_ = std::move(*raw);
                return out;
            }
            // Undecryptable or over the limit: the decoder says so.
        }
        auto data = stream.decoded();
        if (!data) return std::nullopt;
        out.decoded_ = std::move(*data);
        return out;
    }
    // The view is built on each call from whichever member holds the data, and is valid only while
    // this object lives.
    std::string_view text() const {
        if (raw_) return {reinterpret_cast<const char*>(raw_->data()), raw_->size()};
        return view(decoded_);
    }

private:
    std::optional<pdf_syntax::SharedBytes> raw_;
    std::vector<std::uint8_t> decoded_;
};

std::optional<DecodedText> decode_stream_with(const Stream& stream, const std::optional<std::string>& inherited) {
    const auto data = StreamBytes::of(stream);
    if (!data) return std::nullopt;
    // The result owns a copy of the text, so it can outlive the stream bytes held in this
    // function.
    return decode_text(data->text(), inherited);
}

// Packets cut from one document share its stored encoding, but the splitter sees only converted
// text and leaves the field empty, so it is filled in afterwards.
void mark(XfaPackets& packets, const std::optional<std::string>& encoding) {
    for (auto& p : packets.packets) p.stored_encoding = encoding;
}

// Repeated forward searches for one needle over one text, from positions
// that only grow: each part of the text is searched once, so scanning a
// hostile text full of unterminated starts stays linear.
class ForwardFind {
public:
    ForwardFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
    std::size_t from(std::size_t pos) {
        // The cached hit answers any position from from_ up to at_. With a hit at 50 found from
        // 10, asking from 30 returns 50 at once, and asking from 51 searches again. A cached miss
        // also holds for every later position. Going backwards gives a right answer too, but costs
        // a new search.
        if (!valid_ || pos < from_ || (at_ != std::string_view::npos && pos > at_)) {
            at_ = text_.find(needle_, pos);
            from_ = pos;
            valid_ = true;
        }
        return at_;
    }

private:
    std::string_view text_, needle_;
    std::size_t from_ = 0, at_ = std::string_view::npos;
    bool valid_ = false;
};

// Every closing tag "</...>" of a text by its exact text, with its positions
// in order: answers "the first '</name>' after p" without rescanning.
class ClosingTags {
public:
    explicit ClosingTags(std::string_view text) : text_(text) {
        std::size_t gt = std::string_view::npos;
        for (std::size_t p = text.find("</"); p != std::string_view::npos; p = text.find("</", p + 1)) {
            // The last '>' found is reused while it still lies beyond p, so a run of "</" before
            // one distant '>' does not search for it again each time.
            if (gt == std::string_view::npos || gt < p) gt = text.find('>', p + 2);
            // With no '>' left, no later closing tag can be complete either.
            if (gt == std::string_view::npos) break;
            // The keys are views into the text, which must outlive this index. Positions are added
            // in ascending order, and the binary search in first_after relies on that.
            index_[text.substr(p, gt + 1 - p)].push_back(p);
        }
    }
    std::size_t first_after(std::string_view closing, std::size_t pos) const {
        const auto it = index_.find(closing);
        if (it == index_.end()) return std::string_view::npos;
        const auto& at = it->second;
        // Strictly after pos, so a tag that starts exactly at pos does not count.
        const auto found = std::upper_bound(at.begin(), at.end(), pos);
        return found == at.end() ? std::string_view::npos : *found;
    }

private:
    std::string_view text_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> index_;
};

// Cuts at the last colon: "xfa:datasets" gives "datasets", and a tag without a prefix comes back
// whole.
std::string_view local_part(std::string_view tag) {
    const std::size_t colon = tag.rfind(':');
    return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

// Leading byte-order marks, white space, the XML declaration, processing
// instructions and comments before the root element.
std::string_view skip_prolog(std::string_view s) {
    // Loops because these pieces can come in any order and number. An unterminated instruction or
    // comment ends the skipping and is left at the front of the result.
    for (;;) {
        s = text::trim_start_unicode_ws(s);
        if (s.starts_with(BOM_UTF8)) {
            s.remove_prefix(BOM_UTF8.size());
            continue;
        }
        if (s.starts_with("<?")) {
            const std::size_t end = s.find("?>", 2);
            if (end == std::string_view::npos) return s;
            s.remove_prefix(end + 2);
            continue;
        }
        if (s.starts_with("<!--")) {
            const std::size_t end = s.find("-->", 4);
            if (end == std::string_view::npos) return s;
            s.remove_prefix(end + 3);
            continue;
        }
        return s;
    }
}

// The slash belongs here so that "<a/>" gives the name "a" and not "a/".
bool is_tag_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

// Whether a stand-alone stream's text is a datasets document.
bool is_datasets_document(std::string_view s) {
    while (s.starts_with(BOM_UTF8)) s.remove_prefix(BOM_UTF8.size());
    // Unlike skip_prolog, an unterminated instruction or comment rejects the text outright, since
    // no root element can be found behind it.
    for (;;) {
        s = text::trim_start_unicode_ws(s);
        if (s.starts_with("<?")) {
            const std::size_t end = s.find("?>", 2);
            if (end == std::string_view::npos) return false;
            s.remove_prefix(end + 2);
        } else if (s.starts_with("<!--")) {
            const std::size_t end = s.find("-->", 4);
            if (end == std::string_view::npos) return false;
            s.remove_prefix(end + 3);
        } else {
            break;
        }
    }
    if (!s.starts_with("<")) return false;
    std::string_view rest = s.substr(1);
    std::size_t name_end = 0;
    // Walks one code point at a time so that Unicode white space also ends the name. For
    // "<xfa:datasets xmlns=..." it stops after "xfa:datasets", whose local part matches.
    while (name_end < rest.size()) {
        if (rest[name_end] == '/' || rest[name_end] == '>') break;
        std::string_view at = rest.substr(name_end);
        const auto c = folivane_support::text::next_utf8(at);
        if (c && folivane_support::text::is_white_space(*c)) break;
        name_end = rest.size() - at.size();
    }
    return local_part(rest.substr(0, name_end)) == "datasets";
}

// NoXfa is a firm answer: the catalog was read and names no XFA, so no scan follows. Scan means
// the catalog was missing or its XFA stream could not be decoded, so the content may still be
// found elsewhere.
enum class FirstStage { Found, NoXfa, Scan };

struct StageResult {
    FirstStage stage;
    XfaPackets packets;
};

StageResult first_stage(const Pdf& pdf, ExtractOptions options) {
    const auto& xref = pdf.xref();
    const auto root = xref.root_ref();
    std::optional<Dict> catalog;
    if (root) catalog = xref.get<Dict>(*root);
    if (!catalog) return {FirstStage::Scan, {}};
    const auto acroform = catalog->get<Dict>("AcroForm");
    if (!acroform) return {FirstStage::NoXfa, {}};
    // The entry may be one stream holding the whole XDP document or an array of names and pieces,
    // so both types are tried.
    if (const auto stream = acroform->get<Stream>("XFA")) {
        auto decoded = decode_stream_with(*stream, std::nullopt);
        if (!decoded) return {FirstStage::Scan, {}};
        XfaPackets packets = split_xfa_xml(std::move(decoded->text), options);
        mark(packets, decoded->stored_encoding);
        return {FirstStage::Found, std::move(packets)};
    }
    // Counts as Found even if no pair yields a packet. The options play no part here, because an
    // array has no whole text to keep.
    if (const auto array = acroform->get<Array>("XFA")) return {FirstStage::Found, extract_from_array(*array)};
    return {FirstStage::NoXfa, {}};
}

// Shared by the firm NoXfa answer and by both ways the scan can fail, so callers see the same
// error for each.
XfaError no_xfa() { return error::PacketNotFound{"no XFA content found"}; }

std::expected<XfaPackets, XfaError> scan_for_xdp(const Pdf& pdf, ExtractOptions options) {
    auto walk = pdf.xref().objects();
    std::size_t counted = 0;
    while (auto object = walk.next()) {
        const Stream* stream = object->as_stream();
        if (!stream || has_image_filter(*stream)) continue;
        // Image streams are passed over before counting, and the limit is tested before decoding,
        // so stream 2001 is not decoded.
        if (++counted > MAX_SCANNED_STREAMS) {
            folivane_support::log::debug(LOG_TARGET, "XDP scan stopped after {} streams", MAX_SCANNED_STREAMS);
            return std::unexpected(no_xfa());
        }
        auto decoded = decode_stream_with(*stream, std::nullopt);
        // The search runs on decoded text, so a UTF-16 document is found as well. The first stream
        // that matches wins.
        if (!decoded || decoded->text.find("<xdp:xdp") == std::string::npos) continue;
        XfaPackets packets = split_xfa_xml(std::move(decoded->text), options);
        mark(packets, decoded->stored_encoding);
        return packets;
    }
    return std::unexpected(no_xfa());
}

void supplement_datasets(const Pdf& pdf, XfaPackets& packets) {
    // Stays 0 when there is no datasets packet, so a stand-alone datasets document of any length
    // then qualifies.
    std::size_t longest = 0;
    for (const auto& p : packets.packets)
        if (p.name == "datasets") longest = std::max(longest, p.content.size());
    if (longest >= DATASETS_SUPPLEMENT_BELOW) return;
    std::optional<DecodedText> best;
    auto walk = pdf.xref().objects();
    while (auto object = walk.next()) {
        const Stream* stream = object->as_stream();
        if (!stream || has_image_filter(*stream)) continue;
        auto decoded = decode_stream_with(*stream, std::nullopt);
        // The length tests come before the look at the root element. With an embedded packet of
        // 120 bytes and candidates of 90, 500 and 500, the first of 500 is taken.
        if (!decoded || decoded->text.size() <= longest) continue;
        if (best && decoded->text.size() <= best->text.size()) continue;
        if (is_datasets_document(decoded->text)) best = std::move(decoded);
    }
    if (!best) return;
    folivane_support::log::debug(LOG_TARGET, "datasets packet of {} bytes taken from a stand-alone stream",
                                 best->text.size());
    // Appended, not swapped in: datasets_packet() picks it as the longest, while first("datasets")
    // still returns the short embedded packet if there is one.
    packets.packets.push_back(XfaPacket{"datasets", std::move(best->text), std::move(best->stored_encoding)});
}

}  // namespace

// The pointer leads into the packets vector, so adding or removing packets can invalidate it. Null
// when no name matches exactly.
const XfaPacket* XfaPackets::first(std::string_view name) const {
    for (const auto& p : packets)
        if (p.name == name) return &p;
    return nullptr;
}

// The longest packet wins, and among equals the later one, because of the >= comparison.
const XfaPacket* XfaPackets::datasets_packet() const {
    const XfaPacket* best = nullptr;
    for (const auto& p : packets)
        if (p.name == "datasets" && (!best || p.content.size() >= best->content.size())) best = &p;
    return best;
}

std::optional<DecodedText> decode_stream(const Stream& stream) { return decode_stream_with(stream, std::nullopt); }

XfaPackets parse_xfa_xml(std::string_view text) { return split_xfa_xml(std::string(text)); }

// Treats the direct children of the root element as packets. It works by searching for tags rather
// than by parsing the XML, and records offsets first so that the text can be reused as storage
// afterwards.
XfaPackets split_xfa_xml(std::string whole, ExtractOptions options) {
    XfaPackets out;
    out.full_xml = std::move(whole);
    // Views the string now held in out.full_xml, so that string must not be changed or moved until
    // the last read through this view.
    const std::string_view text = *out.full_xml;
    // Each packet as its place in the text, copied out at the end.
    struct PacketSpan {
        std::string name;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<PacketSpan> spans;
    std::string_view s = text::trim_unicode_ws(skip_prolog(text::trim_unicode_ws(text)));
    // The first '>' after the prolog ends the root's opening tag. Without one there is no body and
    // the packet list stays empty.
    const std::size_t root_end = s.find('>');
    if (root_end == std::string_view::npos) {
        if (!options.keep_full_xml) out.full_xml.reset();
        return out;
    }
    std::string_view body = s.substr(root_end + 1);
    // Searched from the end, so an earlier occurrence of the closing tag does not cut the body
    // short. If neither spelling occurs, the body runs to the end of the text.
    std::size_t body_end = body.rfind("</xdp:xdp>");
    if (body_end == std::string_view::npos) body_end = body.rfind("</xdp>");
    if (body_end != std::string_view::npos) body = body.substr(0, body_end);

    ForwardFind comment_end(body, "-->");
    ForwardFind pi_end(body, "?>");
    ForwardFind next_gt(body, ">");
    const ClosingTags closing(body);
    std::size_t i = 0;
    while (i < body.size()) {
        i = body.find('<', i);
        if (i == std::string_view::npos) break;
        // An unterminated comment or instruction is not skipped here; it falls through and is
        // treated like a tag that has no closing tag.
        if (body.substr(i).starts_with("<!--")) {
            if (const std::size_t e = comment_end.from(i + 4); e != std::string_view::npos) {
                i = e + 3;
                continue;
            }
        } else if (body.substr(i).starts_with("<?")) {
            if (const std::size_t e = pi_end.from(i + 2); e != std::string_view::npos) {
                i = e + 2;
                continue;
            }
        }
        std::size_t name_end = i + 1;
        while (name_end < body.size() && !is_tag_end(body[name_end])) ++name_end;
        const std::string_view tag = body.substr(i + 1, name_end - i - 1);
        const std::string_view local = local_part(tag);
        std::string close = "</" + std::string(tag) + ">";
        std::size_t at = closing.first_after(close, i);
        if (at == std::string_view::npos) {
            // Accepts an element opened as "<template>" but closed as "</xfa:template>".
            close = "</xfa:" + std::string(local) + ">";
            at = closing.first_after(close, i);
        }
        if (at != std::string_view::npos) {
            const std::size_t end = at + close.size();
            const auto offset = static_cast<std::size_t>(body.data() - text.data());
            // Spans count from the start of the whole text, not of the body. In "<r><a>1</a>" the
            // body starts at 3, so packet "a" gets 3 to 11, with both of its tags included.
            spans.push_back(PacketSpan{std::string(local), offset + i, offset + end});
            // Jumping past the closing tag keeps nested elements from becoming packets of their
            // own.
            i = end;
            continue;
        }
        // An empty-element tag or a cut-short element: no packet.
        const std::size_t gt = next_gt.from(name_end);
        // Resumes just after the tag, so the children of an element that is never closed can still
        // be found as packets.
        i = gt == std::string_view::npos ? body.size() : gt + 1;
    }
    // Without the whole text kept, the largest packet takes over its storage,
    // trimmed in place, and only the others are copied.
    std::size_t largest = spans.size();
    // A value of spans.size() means no packet takes over the storage, which holds when the full
    // text is kept or no packet was found. The loop below then copies every packet.
    if (!options.keep_full_xml)
        for (std::size_t k = 0; k < spans.size(); ++k)
            if (largest == spans.size() || spans[k].end - spans[k].begin > spans[largest].end - spans[largest].begin)
                largest = k;
    out.packets.reserve(spans.size());
    for (std::size_t k = 0; k < spans.size(); ++k) {
        std::string content;
        // These copies read from the full text, so they must all be made before its storage is
        // moved away below. The largest packet gets an empty placeholder to keep document order.
        if (k != largest) content.assign(text.substr(spans[k].begin, spans[k].end - spans[k].begin));
        out.packets.push_back(XfaPacket{std::move(spans[k].name), std::move(content), std::nullopt});
    }
    if (largest < spans.size()) {
        std::string& content = out.packets[largest].content;
        content = std::move(*out.full_xml);
        // The tail goes first, because removing the head would shift the end offset. For a span of
        // 3 to 11, cutting at 11 and then dropping 3 bytes leaves the 8 bytes of the packet.
        content.erase(spans[largest].end);
        content.erase(0, spans[largest].begin);
    }
    if (!options.keep_full_xml) out.full_xml.reset();
    return out;
}

XfaPackets extract_from_array(const Array& array) {
    std::vector<Object> items;
    auto raw = array.raw_iter();
    while (auto item = raw.next()) {
        // A reference that leads nowhere keeps its place as a null, so the
        // pairs after it stay paired.
        if (item->is_ref())
            items.push_back(std::move(*item).resolve(array.ctx()).value_or(Object{}));
        else
            items.push_back(*item->as_direct());
    }
    XfaPackets out;
    // The encoding of the XDP document the pairs were cut from, as its first
    // piece (the preamble) declares it, for the pieces that declare none.
    std::optional<std::string> document_encoding;
    std::size_t i = 0;
    // A last item without a partner is ignored.
    while (i + 1 < items.size()) {
        std::string name;
        if (const auto* s = items[i].as_string())
            name = folivane_support::text::lossy_utf8(s->view());
        else if (const auto* n = items[i].as_name())
            name = folivane_support::text::lossy_utf8(n->view());
        else {
            // Moves on by one item, not two, so that a stray item before a name does not shift the
            // pairs after it.
            ++i;
            continue;
        }
        const Object& value = items[i + 1];
        // Advanced before the value is examined, so a pair that gives no packet is still consumed.
        // A name followed by null is dropped and the next pair reads normally.
        i += 2;
        if (const auto* s = value.as_string()) {
            out.packets.push_back(
                XfaPacket{std::move(name), folivane_support::text::lossy_utf8(s->view()), std::nullopt});
        } else if (const auto* stream = value.as_stream()) {
            const auto data = StreamBytes::of(*stream);
            if (!data) continue;
            // Tried only until the first packet is stored. If the preamble declares ISO-8859-1, a
            // later piece without a declaration is read as that too, instead of failing the UTF-8
            // check.
            if (out.packets.empty() && !document_encoding) document_encoding = declared_encoding(data->text());
            auto decoded = decode_text(data->text(), document_encoding);
            if (!decoded) continue;
            out.packets.push_back(
                XfaPacket{std::move(name), std::move(decoded->text), std::move(decoded->stored_encoding)});
        }
    }
    return out;
}

// Looks only at the AcroForm entry: there is no scan and no search for extra datasets, and both
// other outcomes give an empty result.
std::optional<XfaPackets> extract_xfa_from_acroform(const Pdf& pdf) {
    auto result = first_stage(pdf, {});
    if (result.stage != FirstStage::Found) return std::nullopt;
    return std::move(result.packets);
}

std::expected<XfaPackets, XfaError> extract_xfa(const Pdf& pdf, ExtractOptions options) {
    auto result = first_stage(pdf, options);
    if (result.stage == FirstStage::NoXfa) return std::unexpected(no_xfa());
    XfaPackets packets;
    if (result.stage == FirstStage::Scan) {
        auto scanned = scan_for_xdp(pdf, options);
        if (!scanned) return scanned;
        packets = std::move(*scanned);
    } else {
        packets = std::move(result.packets);
    }
    // Runs after both routes, since a scanned document can also have a missing or very short
    // datasets packet.
    supplement_datasets(pdf, packets);
    return packets;
}

std::expected<Pdf, XfaError> open_pdf(pdf_syntax::SharedBytes bytes, std::optional<std::string_view> password) {
    // No password is passed on as an empty one. Any failure to open, whatever its cause, becomes
    // LoadFailed with the parser's debug text.
    auto pdf = Pdf::new_with_password(std::move(bytes), pdf_syntax::as_bytes(password.value_or(std::string_view{})));
    if (!pdf) return std::unexpected(XfaError(error::LoadFailed{pdf.error().debug_string()}));
    return std::move(*pdf);
}

std::expected<XfaPackets, XfaError> extract_xfa_from_bytes(pdf_syntax::SharedBytes bytes,
                                                           std::optional<std::string_view> password,
                                                           ExtractOptions options) {
    auto pdf = open_pdf(std::move(bytes), password);
    if (!pdf) return std::unexpected(std::move(pdf.error()));
    // The document is local to this call; the packets own their strings and so remain valid after
    // it is destroyed.
    return extract_xfa(*pdf, options);
}

std::expected<XfaPackets, XfaError> extract_xfa_from_bytes(std::vector<std::uint8_t> bytes,
                                                           std::optional<std::string_view> password,
                                                           ExtractOptions options) {
    return extract_xfa_from_bytes(pdf_syntax::SharedBytes::from_vector(std::move(bytes)), password, options);
}

// A marked packet holds UTF-8 text while the file holds other bytes, so writing the text back
// would contradict the encoding declared there. This also refuses packets whose bytes were valid
// UTF-8 under some other declared encoding.
std::expected<void, XfaError> check_utf8_storage(const XfaPacket& packet) {
    if (packet.stored_encoding) return std::unexpected(XfaError(error::WritebackFailed{"XFA packet is not UTF-8"}));
    return {};
}

}  // namespace pdf_xfa::extract
