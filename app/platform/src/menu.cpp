/*
 * Translates accelerators to GTK's notation and updates a menu model in place. `check_menu` runs
 * the accelerators through the same conversion that yields the GTK text, so a notation it accepts
 * also converts later. Check marks and labels change in the given `MenuBar`, and labels are worked
 * out from a separate built menu that is only read.
 */
#include "folivane_platform/menu.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace folivane_platform {

namespace {

std::optional<std::string> key_name(std::string_view key) {
    if (key.size() == 1) {
        char c = key[0];
        if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
        if (c == '=') return std::string("equal");
        if (c == '-') return std::string("minus");
        if (c == ',') return std::string("comma");
        return std::nullopt;
    }
    if (key.size() >= 2 && (key[0] == 'F' || key[0] == 'f')) {
        int n = 0;
        // F1 to F12 are accepted. The limit is tested at each digit, so a long number is refused
        // before `n` can overflow; "F05" gives 5 and so "F5".
        for (char c : key.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
            if (n > 12) return std::nullopt;
        }
        if (n >= 1) return fmt::format("F{}", n);
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> gtk_accelerator(std::string_view notation) {
    auto bad = [&] { return std::unexpected(fmt::format("invalid accelerator \"{}\"", notation)); };
    // "CmdOrCtrl+Shift+S" gives "<Control><Shift>s": each turn cuts one modifier off the front,
    // and what remains is the key.
    std::string modifiers;
    std::string_view rest = notation;
    for (;;) {
        // The key itself may be "-", "=" or even "+" after the last joiner.
        const auto plus = rest.find('+', 1);
        if (plus == std::string_view::npos) break;
        std::string_view part = rest.substr(0, plus);
        rest.remove_prefix(plus + 1);
        if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control") {
            // Compared by the GTK name, so two spellings of one modifier, as in "Ctrl+Control+S",
            // count as a duplicate.
            if (modifiers.find("<Control>") != std::string::npos) return bad();
            modifiers += "<Control>";
        } else if (part == "Shift") {
            if (modifiers.find("<Shift>") != std::string::npos) return bad();
            modifiers += "<Shift>";
        } else if (part == "Alt") {
            if (modifiers.find("<Alt>") != std::string::npos) return bad();
            modifiers += "<Alt>";
        } else {
            return bad();
        }
    }
    auto key = key_name(rest);
    if (!key) return bad();
    return modifiers + *key;
}

std::expected<void, std::string> check_menu(const MenuBar& menu) {
    for (const auto& sub : menu.submenus) {
        for (const auto& item : sub.items) {
            if (!item.accelerator) continue;
            if (auto gtk = gtk_accelerator(*item.accelerator); !gtk) return std::unexpected(gtk.error());
        }
    }
    return {};
}

bool set_item_checked(MenuBar& menu, std::string_view id, bool checked) {
    for (auto& sub : menu.submenus) {
        auto& items = sub.items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            MenuItem& item = items[i];
            if (item.id != id) continue;
            if (item.kind == MenuItemKind::Check) {
                item.checked = checked;
                return true;
            }
            // An item of another kind cannot be checked; the search goes on after it.
            if (item.kind != MenuItemKind::Radio) continue;
            // A group keeps its selection: unchecking a radio item changes nothing, yet the item
            // counts as found.
            if (!checked) return true;
            // The group is the run of radio items around this one.
            std::size_t first = i;
            while (first > 0 && items[first - 1].kind == MenuItemKind::Radio) --first;
            // With radio items at 1 to 3 and the id at 2, `first` goes back to 1, and the loop
            // sets 1 and 3 to false and 2 to true.
            for (std::size_t k = first; k < items.size() && items[k].kind == MenuItemKind::Radio; ++k)
                items[k].checked = k == i;
            return true;
        }
    }
    return false;
}

namespace {

const std::string& text_for(const std::string& key, const std::string& built, const MenuTexts& texts) {
    if (key.empty()) return built;
    auto found = texts.texts.find(key);
    // An empty translation counts as missing and falls back to the built text. The result refers
    // into `built` or `texts`; the callers copy it at once.
    return found == texts.texts.end() || found->second.empty() ? built : found->second;
}

}  // namespace

void relabel_menu(MenuBar& shown, const MenuBar& built, const MenuTexts& texts) {
    // Items are matched by position, so both menus need the same order; the shorter length bounds
    // each loop. Texts come from `built`, not `shown`, so a key missing from the new texts returns
    // to the built wording and not to the last translation.
    const std::size_t subs = std::min(shown.submenus.size(), built.submenus.size());
    for (std::size_t s = 0; s < subs; ++s) {
        Submenu& to = shown.submenus[s];
        const Submenu& from = built.submenus[s];
        to.text = text_for(from.text_key, from.text, texts);
        const std::size_t items = std::min(to.items.size(), from.items.size());
        for (std::size_t i = 0; i < items; ++i)
            to.items[i].text = text_for(from.items[i].text_key, from.items[i].text, texts);
    }
    const AboutData& about = built.about;
    shown.about.title = text_for(about.keys.title, about.title, texts);
    shown.about.license = text_for(about.keys.license, about.license, texts);
    shown.about.comments = text_for(about.keys.comments, about.comments, texts);
    shown.about.close_label = text_for(about.keys.close_label, about.close_label, texts);
    shown.about.license_label = text_for(about.keys.license_label, about.license_label, texts);
    shown.about.about_label = text_for(about.keys.about_label, about.about_label, texts);
}

}  // namespace folivane_platform
