#include "pdf_interpret/font/standard_font.hpp"

#include <array>

#include "cff_parser/std_strings.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_interpret/util.hpp"

namespace pdf_interpret::font::standard_font {

namespace {

constexpr std::array<std::string_view, STANDARD_FONT_COUNT> NAMES = {
    "Helvetica",    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",      "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Times-Roman",  "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "ZapfDingbats", "Symbol",
};

// Builds a path in glyph-space thousandths from charstring coordinates.
class PathSink final : public pdf_font::font::OutlineBuilder {
public:
    PathSink(BezPath& path, const pdf_font::font::cff::Matrix& m) : path_(path), m_(m) {}
    void move_to(float x, float y) override { path_.move_to(map(x, y)); }
    void line_to(float x, float y) override { path_.line_to(map(x, y)); }
    void quad_to(float x1, float y1, float x, float y) override { path_.quad_to(map(x1, y1), map(x, y)); }
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
        path_.curve_to(map(x1, y1), map(x2, y2), map(x, y));
    }
    void close() override { path_.close_path(); }

private:
    Point map(float x, float y) const {
        const double px = static_cast<double>(m_[0]) * x + static_cast<double>(m_[2]) * y + m_[4];
        const double py = static_cast<double>(m_[1]) * x + static_cast<double>(m_[3]) * y + m_[5];
        return Point{px * 1000.0, py * 1000.0};
    }
    BezPath& path_;
    const pdf_font::font::cff::Matrix& m_;
};

bool is_symbolic(StandardFont font) { return font == StandardFont::ZapfDingbats || font == StandardFont::Symbol; }

}  // namespace

std::string_view postscript_name(StandardFont font) { return NAMES[static_cast<std::size_t>(font)]; }

std::optional<StandardFont> from_postscript_name(std::string_view name) {
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        if (NAMES[i] == name) return static_cast<StandardFont>(i);
    }
    return std::nullopt;
}

StandardFont latin_font(std::uint8_t family, bool italic, bool bold) {
    const unsigned value = (family > 2 ? 0u : family) * 4u + (italic ? 2u : 0u) + (bold ? 1u : 0u);
    return static_cast<StandardFont>(value);
}

std::shared_ptr<const CffProgram> CffProgram::parse(std::shared_ptr<const std::vector<std::uint8_t>> data) {
    if (!data) return nullptr;
    auto table = pdf_font::font::cff::Table::parse(std::span<const std::uint8_t>(*data));
    // Glyphs are found by name: a CID-keyed program has no names to find them by.
    if (!table || table->is_cid()) return nullptr;
    std::shared_ptr<CffProgram> program(new CffProgram());
    program->data_ = std::move(data);
    program->table_ = std::make_unique<pdf_font::font::cff::Table>(std::move(*table));
    return program;
}

CffProgram::~CffProgram() = default;

std::shared_ptr<const StandardKind> StandardKind::create(StandardFont font, const interpret::FontResolver& resolver,
                                                         const cache::Cache& cache) {
    if (!resolver) return nullptr;
    auto answer = resolver(FontQuery{font});
    if (!answer || !answer->data) return nullptr;
    const cache::Key key = util::hash128("standard", answer->face_index, pdf_syntax::Bytes(*answer->data));
    auto program = cache.get_or_insert_some<std::shared_ptr<const CffProgram>>(
        key, [&]() -> std::optional<std::shared_ptr<const CffProgram>> {
            auto parsed = CffProgram::parse(answer->data);
            if (!parsed) return std::nullopt;
            return parsed;
        });
    if (!program) return nullptr;
    return std::shared_ptr<const StandardKind>(new StandardKind(font, std::move(*program)));
}

std::shared_ptr<const StandardKind> StandardKind::with_encoding(Encoding encoding, bool high_codes_only) const {
    std::shared_ptr<StandardKind> copy(new StandardKind(font_, program_));
    // The symbol fonts keep their own encoding whatever a dictionary names.
    if (!is_symbolic(font_)) {
        copy->encoding_ = encoding;
        copy->high_codes_only_ = high_codes_only;
    }
    return copy;
}

std::optional<Encoding> StandardKind::encoding_for(std::uint8_t code) const {
    if (!encoding_ || *encoding_ == Encoding::BuiltIn) return std::nullopt;
    if (high_codes_only_ && code < 0x80) return std::nullopt;
    return encoding_;
}

const StandardKind::CodeEntry& StandardKind::entry(std::uint8_t code) const {
    CodeEntry& e = codes_[code];
    if (e.known) return e;
    e.known = true;
    const pdf_font::font::cff::Table& table = program_->table();
    std::optional<std::uint16_t> gid;
    if (auto encoding = encoding_for(code)) {
        if (auto name = font::map_code(*encoding, code)) gid = table.glyph_index_by_name(*name);
    } else if (font_ == StandardFont::Symbol) {
        // Programs carry the symbol characters under the standard encoding
        // at best: the font's own encoding is applied by name.
        if (auto name = symbol_code_to_name(code)) gid = table.glyph_index_by_name(*name);
    } else if (const auto* sid = table.sid_keyed()) {
        gid = sid->encoding.code_to_gid(table.charset, code);
    }
    e.glyph_id = gid.value_or(0);
    if (auto w = table.glyph_width(e.glyph_id)) {
        e.width = static_cast<float>(*w) * table.glyph_matrix(e.glyph_id)[0] * 1000.0f;
    }
    return e;
}

std::uint32_t StandardKind::map_code(std::uint32_t code) const {
    return entry(static_cast<std::uint8_t>(code)).glyph_id;
}

Advance StandardKind::code_advance(std::uint32_t code) const {
    return Advance{entry(static_cast<std::uint8_t>(code)).width, 0};
}

BezPath StandardKind::outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const {
    (void)code;
    BezPath path;
    if (glyph_id == 0 || glyph_id > 0xFFFF) return path;
    const pdf_font::font::cff::Table& table = program_->table();
    const auto gid = static_cast<std::uint16_t>(glyph_id);
    const pdf_font::font::cff::Matrix m = table.glyph_matrix(gid);
    PathSink sink(path, m);
    // A charstring that fails part way leaves what it drew: better a glyph
    // with a missing stroke than none.
    (void)table.outline(gid, sink);
    return path;
}

std::optional<std::string_view> StandardKind::code_to_ps_name(std::uint8_t code) const {
    if (auto encoding = encoding_for(code)) return font::map_code(*encoding, code);
    if (font_ == StandardFont::Symbol) return symbol_code_to_name(code);
    const pdf_font::font::cff::Table& table = program_->table();
    const std::uint16_t gid = entry(code).glyph_id;
    if (gid == 0) return std::nullopt;
    auto sid = table.charset.gid_to_sid(gid);
    if (!sid) return std::nullopt;
    if (auto standard = cff_parser::std_strings::standard_string(*sid)) return standard;
    auto entry = table.string_index.get(*sid - cff_parser::std_strings::COUNT);
    if (!entry) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(entry->data()), entry->size());
}

}  // namespace pdf_interpret::font::standard_font
