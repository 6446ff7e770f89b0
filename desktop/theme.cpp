/*
 * Supplies colours, fonts and wheel steps for the widgets from plain keys and numbers. Colours
 * come from one fixed table. Fonts go through ui_font into one shared FontCache, which reorders
 * its entries on a hit, so even a repeated request changes shared state.
 */
#include "desktop/theme.h"

#include <stdexcept>

namespace korvane {

const std::map<std::string, QColor>& theme_colours() {
    static const std::map<std::string, QColor> colours = {
        {"bg", QColor("#F5F7FB")},          {"panel", QColor("#FFFFFF")},        {"panel_dark", QColor("#4C47EB")},
        {"panel_dark_2", QColor("#3730C8")}, {"card", QColor("#FFFFFF")},         {"card_soft", QColor("#F8FAFC")},
        {"surface_alt", QColor("#F1F5F9")},  {"surface_selected", QColor("#EEF2FF")}, {"muted", QColor("#344054")},
        {"muted_light", QColor("#667085")},  {"accent", QColor("#5B5CF0")},       {"accent_dark", QColor("#3E3FCE")},
        {"accent_lavender", QColor("#E9E7FF")},  {"accent_pale_indigo", QColor("#EEF2FF")},  {"text", QColor("#101828")},
        {"text_light", QColor("#FFFFFF")},   {"warning", QColor("#F59E0B")},      {"critical", QColor("#EF4444")},
        {"ok", QColor("#12B76A")},           {"border", QColor("#D0D5DD")},       {"shadow", QColor("#E5E7EB")},
        {"track", QColor("#E4E7EC")},
    };
    return colours;
}

// An unknown key makes at() throw std::out_of_range. QColor writes hex digits in lower case, so
// toUpper brings back the table's spelling: "bg" gives "#F5F7FB".
QString theme_hex(const std::string& key) { return theme_colours().at(key).name(QColor::HexRgb).toUpper(); }

QString preferred_ui_family() {
#if defined(_WIN32)
    return QStringLiteral("Malgun Gothic");
#elif defined(__APPLE__)
    return QStringLiteral("Apple SD Gothic Neo");
#else
    return QStringLiteral("DejaVu Sans");
#endif
}

std::shared_ptr<const QFont> FontCache::get(int size, const QString& weight, const QString& family,
                                            const QString& slant, int underline, int overstrike) {
    // The default family is filled in before the lookup, so an empty name and the platform's own
    // family name share one entry.
    const Key key{size, weight, family.isEmpty() ? preferred_ui_family() : family, slant, underline, overstrike};
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            // Moving a hit to the front keeps the list in order of use, so the entry dropped from
            // the back is the one unused for longest. Fonts already handed out outlive that
            // through their shared_ptr.
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().second;
        }
    }
    auto font = std::make_shared<QFont>(std::get<2>(key));
    font->setPointSize(size);
    font->setBold(weight == "bold");
    font->setItalic(slant == "italic");
    font->setUnderline(underline != 0);
    font->setStrikeOut(overstrike != 0);
    entries_.emplace_front(key, font);
    if (entries_.size() > kCapacity)
        entries_.pop_back();
    return font;
}

std::shared_ptr<const QFont> ui_font(int size, const QString& weight, const QString& family, const QString& slant,
                                     int underline, int overstrike) {
    static FontCache cache;
    return cache.get(size, weight, family, slant, underline, overstrike);
}

int wheel_step(int delta, int button) {
    // A delta of 120 gives -1 and -240 gives 2. A delta of 60 gives 0, and the button is then not
    // looked at.
    if (delta != 0)
        return -delta / 120; // integer division truncates toward zero
    if (button == 4)
        return -1;
    if (button == 5)
        return 1;
    return 0;
}

} // namespace korvane
