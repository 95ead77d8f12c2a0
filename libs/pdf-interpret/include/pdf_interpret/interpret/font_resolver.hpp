// The font resolver the default settings install: the 14 standard fonts from
// built-in CFF programs, other non-embedded fonts from the same programs
// chosen by pitch, serif, weight and slant, and fonts of the Chinese, Japanese
// and Korean character collections from one CJK font found on the system.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "pdf_interpret/interpret/settings.hpp"

namespace pdf_interpret::interpret {

using FontData = std::shared_ptr<const std::vector<std::uint8_t>>;

// Where CJK fonts are looked for, in this order.
inline constexpr std::array<std::string_view, 8> CJK_FONT_PATHS = {
    "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",   "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJKsc-Regular.otf",    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",           "/usr/share/fonts/truetype/arphic/uming.ttc",
};

struct CjkFont {
    FontData data;
    std::uint32_t face_index = 0;
    std::string path;
};

// One search for a CJK font, run on the first call of `get` and remembered,
// found or not: the first of `paths` that can be read, else, when asked,
// the first face fontconfig lists for Chinese, Japanese or Korean (distros
// put CJK fonts in many other places). Logs where the font came from, or
// one warning when there is none.
class SystemCjkFontSource {
public:
    SystemCjkFontSource(std::vector<std::string> paths, bool ask_fontconfig)
        : paths_(std::move(paths)), ask_fontconfig_(ask_fontconfig) {}

    const std::optional<CjkFont>& get() const;
    // When fontconfig may be asked: the face it lists for this language
    // first ("ja", "ko", "zh-cn", "zh-tw"), then for the others in the order
    // above; asked once per language. None without fontconfig.
    std::optional<CjkFont> for_language(std::string_view language) const;

private:
    std::vector<std::string> paths_;
    bool ask_fontconfig_;
    mutable std::once_flag once_;
    mutable std::optional<CjkFont> font_;
    mutable std::mutex by_language_mutex_;
    mutable std::map<std::string, std::optional<CjkFont>> by_language_;
};

// The process-wide source over CJK_FONT_PATHS and fontconfig.
const std::shared_ptr<SystemCjkFontSource>& system_cjk_font_source();
// The system CJK font; looked up on the first call of the process.
std::optional<FontData> system_cjk_font();

// The built-in program of a standard font (copied once per process).
FontData builtin_standard_program(font::standard_font::StandardFont font);
// The standard font chosen for a query: Courier when fixed pitch, else Times
// when serif, else Helvetica, in the query's weight and slant.
font::standard_font::StandardFont substitute_for(const font::FallbackFontQuery& query);

// The resolver of the default settings.
FontResolver default_font_resolver();
// The same resolver over another CJK source.
FontResolver font_resolver_with(std::shared_ptr<SystemCjkFontSource> cjk);

}  // namespace pdf_interpret::interpret
