#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace korvane {

/// On Windows the first Korean family installed ("Malgun Gothic"; under Wine NanumGothic), "Apple SD Gothic Neo" on
/// macOS, "DejaVu Sans" elsewhere. Asked for once a QGuiApplication exists.
QString preferred_ui_family();

/// The family every widget gets when it has no font of its own.
inline const QString kDefaultFontFamily = QStringLiteral("Malgun Gothic");
inline constexpr int kDefaultFontPoints = 10;

/// Font objects, one per combination, the 64 most recently used kept.
class FontCache {
public:
    static constexpr std::size_t kCapacity = 64;
    std::shared_ptr<const QFont> get(int size, const QString& weight = "normal", const QString& family = {},
                                     const QString& slant = "roman", int underline = 0, int overstrike = 0);
    std::size_t size() const { return entries_.size(); }

private:
    using Key = std::tuple<int, QString, QString, QString, int, int>;
    std::list<std::pair<Key, std::shared_ptr<const QFont>>> entries_; // most recent first
};

/// The window's shared cache.
std::shared_ptr<const QFont> ui_font(int size, const QString& weight = "normal", const QString& family = {},
                                     const QString& slant = "roman", int underline = 0, int overstrike = 0);

/// Units a wheel turn scrolls: -delta/120 toward zero; without a delta, X11 button 4 is -1 and 5 is +1.
int wheel_step(int delta, int button = 0);

} // namespace korvane
