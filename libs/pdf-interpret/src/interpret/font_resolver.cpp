#include "pdf_interpret/interpret/font_resolver.hpp"
#include "log_targets.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <mutex>

#include "folivane_support/log.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_interpret::interpret {

namespace {

using font::standard_font::StandardFont;

FontData read_file(const std::string& path) {
    // Read in blocks: a CJK font is tens of megabytes, and reading it a
    // character at a time took longer than the text of a short document.
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t BLOCK = std::size_t{1} << 20;
    for (;;) {
        const std::size_t have = bytes.size();
        bytes.resize(have + BLOCK);
        in.read(reinterpret_cast<char*>(bytes.data() + have), static_cast<std::streamsize>(BLOCK));
        bytes.resize(have + static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    if (in.bad()) return nullptr;
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// The face fontconfig lists for the first of these languages that any face
// supports; among several, the one whose file name sorts first, so that the
// choice does not depend on listing order.
// A preferred language is asked first, then the others in their order.
std::optional<CjkFont> fontconfig_cjk_font(std::string_view preferred = {}) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<CjkFont> found;
    std::vector<std::string> order;
    if (!preferred.empty()) order.emplace_back(preferred);
    for (const char* lang : {"zh-cn", "ja", "ko", "zh-tw"})
        if (lang != preferred) order.emplace_back(lang);
    for (const std::string& lang : order) {
        FcPattern* pattern = FcPatternCreate();
        FcLangSet* langs = FcLangSetCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
        if (!pattern || !langs || !objects) {
            if (pattern) FcPatternDestroy(pattern);
            if (langs) FcLangSetDestroy(langs);
            if (objects) FcObjectSetDestroy(objects);
            break;
        }
        FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(lang.c_str()));
        FcPatternAddLangSet(pattern, FC_LANG, langs);
        FcFontSet* set = FcFontList(config, pattern, objects);
        std::optional<std::pair<std::string, int>> best;
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            int index = 0;
            if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            std::pair<std::string, int> candidate{reinterpret_cast<const char*>(file), index};
            if (!best || candidate < *best) best = std::move(candidate);
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcLangSetDestroy(langs);
        FcPatternDestroy(pattern);
        if (best) {
            if (auto data = read_file(best->first)) {
                found = CjkFont{std::move(data), static_cast<std::uint32_t>(std::max(best->second, 0)), best->first};
                break;
            }
        }
    }
    FcConfigDestroy(config);
    return found;
}

bool is_cjk(const pdf_font::cmap::CidFamily& family) {
    using Kind = pdf_font::cmap::CidFamily::Kind;
    return family.kind == Kind::AdobeJapan1 || family.kind == Kind::AdobeGB1 || family.kind == Kind::AdobeCNS1 ||
           family.kind == Kind::AdobeKorea1;
}

}  // namespace

const std::optional<CjkFont>& SystemCjkFontSource::get() const {
    std::call_once(once_, [this] {
        for (const std::string& path : paths_) {
            if (auto data = read_file(path)) {
                font_ = CjkFont{std::move(data), 0, path};
                break;
            }
        }
        if (!font_ && ask_fontconfig_) font_ = fontconfig_cjk_font();
        if (font_) {
            folivane_support::log::debug(TARGET, "CJK fallback font loaded from {}", font_->path);
        } else {
            folivane_support::log::warn(
                TARGET, "no system CJK font found; non-embedded CJK fonts will render with a Latin fallback");
        }
    });
    return font_;
}

std::optional<CjkFont> SystemCjkFontSource::for_language(std::string_view language) const {
    if (!ask_fontconfig_) return std::nullopt;
    const std::lock_guard lock(by_language_mutex_);
    const auto it = by_language_.find(std::string(language));
    if (it != by_language_.end()) return it->second;
    auto font = fontconfig_cjk_font(language);
    by_language_.emplace(std::string(language), font);
    return font;
}

// The process-wide font statics below are never destroyed: a page may still
// be drawn on another thread (a render worker, a document closing in the
// background) while the process exits, and its resolver would then copy a
// destroyed handle or use a font program already freed.
const std::shared_ptr<SystemCjkFontSource>& system_cjk_font_source() {
    static const auto* source = new std::shared_ptr<SystemCjkFontSource>(std::make_shared<SystemCjkFontSource>(
        std::vector<std::string>(CJK_FONT_PATHS.begin(), CJK_FONT_PATHS.end()), true));
    return *source;
}

std::optional<FontData> system_cjk_font() {
    const auto& found = system_cjk_font_source()->get();
    if (!found) return std::nullopt;
    return found->data;
}

FontData builtin_standard_program(StandardFont font) {
    // Each program is copied out when a document first needs it: copying all
    // fourteen at the first font took longer than reading a short document.
    struct Slot {
        std::once_flag once;
        FontData data;
    };
    static std::array<Slot, font::standard_font::STANDARD_FONT_COUNT>* const slots =
        new std::array<Slot, font::standard_font::STANDARD_FONT_COUNT>();
    Slot& slot = (*slots)[static_cast<std::size_t>(font)];
    std::call_once(slot.once, [&] {
        const auto name = font::standard_font::postscript_name(font);
        std::span<const std::uint8_t> bytes;
        if (auto known = pdf_standard_fonts::StandardFont::from_base_font(name)) {
            bytes = pdf_standard_fonts::cff_program(*known);
        }
        slot.data = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    });
    return slot.data;
}

StandardFont substitute_for(const font::FallbackFontQuery& query) {
    const std::uint8_t family = query.is_fixed_pitch ? 1 : query.is_serif ? 2 : 0;
    return font::standard_font::latin_font(family, query.is_italic, query.is_bold);
}

FontResolver font_resolver_with(std::shared_ptr<SystemCjkFontSource> cjk) {
    return [cjk = std::move(cjk)](const font::FontQuery& query) -> std::optional<FontProgram> {
        if (const auto* standard = std::get_if<StandardFont>(&query.value)) {
            return FontProgram{builtin_standard_program(*standard), 0};
        }
        const auto& fallback = std::get<font::FallbackFontQuery>(query.value);
        if (cjk && fallback.character_collection && is_cjk(*fallback.character_collection)) {
            if (const auto& found = cjk->get()) return FontProgram{found->data, found->face_index};
        }
        return FontProgram{builtin_standard_program(substitute_for(fallback)), 0};
    };
}

FontResolver default_font_resolver() { return font_resolver_with(system_cjk_font_source()); }

}  // namespace pdf_interpret::interpret
