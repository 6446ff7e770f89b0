#include "desktop/kit/theme.h"

#include <QFontDatabase>

#include <stdexcept>

namespace korvane {

QString preferred_ui_family() {
#if defined(_WIN32)
    // A family asked for by a name the system lacks is whatever the font mapper makes of it: under Wine a math font
    // whose GDI line metrics differ from Qt's, which draws every text field's text above the field. So the first
    // Korean family the system has, by its own name; Malgun Gothic on every Windows since Vista.
    static const QString chosen = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& family :
             {QStringLiteral("Malgun Gothic"), QStringLiteral("맑은 고딕"), QStringLiteral("NanumGothic"),
              QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans KR"), QStringLiteral("Gulim")})
            if (installed.contains(family, Qt::CaseInsensitive))
                return family;
        return QStringLiteral("Malgun Gothic");
    }();
    return chosen;
#elif defined(__APPLE__)
    return QStringLiteral("Apple SD Gothic Neo");
#else
    return QStringLiteral("DejaVu Sans");
#endif
}

std::shared_ptr<const QFont> FontCache::get(int size, const QString& weight, const QString& family, const QString& slant,
                                            int underline, int overstrike) {
    const Key key{size, weight, family.isEmpty() ? preferred_ui_family() : family, slant, underline, overstrike};
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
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

std::shared_ptr<const QFont> ui_font(int size, const QString& weight, const QString& family, const QString& slant, int underline,
                                     int overstrike) {
    static FontCache cache;
    return cache.get(size, weight, family, slant, underline, overstrike);
}

int wheel_step(int delta, int button) {
    if (delta != 0)
        return -delta / 120; // integer division truncates toward zero
    if (button == 4)
        return -1;
    if (button == 5)
        return 1;
    return 0;
}

} // namespace korvane
