// The per-drive notification-area icons and hiding the window into them.
#include "app/tray.h"

#include "app/main_window.h"
#include "app/theme.h"
#include "dashboard/presentation.h"
#include "engine/error.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cmath>
#include <map>
#include <set>

namespace korvane {
namespace {

// Shows one notification-area icon per drive while the window is hidden, each with a temperature
// picture, a tooltip and a menu. `minimize_to_tray` sets `hidden_to_tray` and calls
// `sync_tray_icons`, which matches the `tray_icons` map to `latest_results` by drive key;
// `restore_from_tray` clears the flag and destroys the icons. `DeviceTrayIcon` draws its picture
// through `create_tray_image` and `load_tray_font`. Menu choices and clicks go back to the window
// through `post_to_window`, because restoring the window deletes the very icon and menu that sent
// them. All of this works on widgets and unlocked static caches, so it belongs to the main thread.
QString qstr(const std::string& text) { return QString::fromStdString(text); }

std::string severity_or_ok(const DeviceResult& item) { return item.severity.empty() ? "ok" : item.severity; }

QString severity_caption(const DeviceResult& item) { return qstr(severity_or_ok(item)).toUpper(); }

/// Runs `command` on the main thread once the current event is done.
template <typename Command> void post_to_window(KorvaneGUI* app, Command command) {
    // The zero timer waits for the event loop, so a command may delete the icon or menu whose
    // signal started it. With `app` as its context, the command is dropped if the window is gone
    // by then.
    QTimer::singleShot(0, app, std::move(command));
}

/// Where a font file named without a folder is found: the user's and the system's font folders, searched once.
QString find_font_file(const QString& file_name) {
    // Built on the first call and kept, so fonts installed later are not noticed until the next
    // start.
    static const std::map<QString, QString> found = [] {
        QStringList roots = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
#ifndef _WIN32
        roots << QStringLiteral("/usr/share/fonts") << QStringLiteral("/usr/local/share/fonts");
#endif
        std::map<QString, QString> paths;
        for (const QString& root : roots) {
            QDirIterator it(root, {"*.ttf", "*.otf", "*.ttc"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                // Names are stored in lower case, so the lookup ignores case. `emplace` keeps the
                // first entry: when two folders hold the same file name, the folder listed earlier
                // wins.
                paths.emplace(it.fileName().toLower(), it.filePath());
            }
        }
        return paths;
    }();
    const auto it = found.find(file_name.toLower());
    return it == found.end() ? QString() : it->second;
}

/// The family a font file adds to the toolkit, or nothing when it does not load. Each file is added once.
std::optional<QString> family_of_font_file(const QString& path) {
    // Failures are remembered too, as an empty value, so a file that does not load is not tried
    // again. An empty path, which `find_font_file` returns for an unknown name, takes the same way
    // and yields nothing.
    static std::map<QString, std::optional<QString>> families;
    if (const auto it = families.find(path); it != families.end())
        return it->second;
    std::optional<QString> family;
    if (!path.isEmpty()) {
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList added = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (!added.isEmpty())
            family = added.front();
    }
    families.emplace(path, family);
    return family;
}

} // namespace

// Fits a temperature into two characters. 42.5 gives "42" and 43.5 gives "44"; -12 is held at "-9"
// and 104 at "99". A missing or non-finite value gives "--", and it must be caught first, because
// converting it to int would be undefined.
QString short_temp_for_tray(std::optional<double> temperature_c) {
    if (!temperature_c || !std::isfinite(*temperature_c))
        return QStringLiteral("--");
    const double whole = std::nearbyint(*temperature_c); // the default rounding mode sends halves to even
    if (whole < -9)
        return QStringLiteral("-9");
    if (whole > 99)
        return QStringLiteral("99");
    return QString::number(static_cast<int>(whole));
}

QString build_tray_title(const DeviceResult& item, std::size_t index) {
    return qstr(device_title(item, index) + " | " + format_temp_text(item) + " | ") + severity_caption(item);
}

// Tries the candidates in order and takes the first that loads, then caches the finished font by
// pixel size. Without any font families it throws before caching, so a later call checks again.
QFont load_tray_font(int size) {
    static std::map<int, QFont> cache;
    if (const auto it = cache.find(size); it != cache.end())
        return it->second;
    if (QFontDatabase::families().isEmpty())
        throw KorvaneError("트레이 아이콘 글꼴을 만들 수 없습니다: 이 시스템에서 글꼴 기능을 쓸 수 없습니다.");
    QStringList candidates;
#ifdef _WIN32
    candidates << R"(C:\Windows\Fonts\segoeuib.ttf)" << R"(C:\Windows\Fonts\arialbd.ttf)"
               << R"(C:\Windows\Fonts\bahnschrift.ttf)";
#endif
    for (const char* name : {"segoeuib.ttf", "arialbd.ttf", "DejaVuSans-Bold.ttf"})
        candidates << find_font_file(QString::fromLatin1(name));
    candidates << QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");

    QFont font; // the toolkit's default when no file loads
    for (const QString& path : candidates) {
        if (const auto family = family_of_font_file(path)) {
            font = QFont(*family);
            break;
        }
    }
    font.setBold(true);
    font.setPixelSize(size);
    // Keeps the cache to 16 sizes. The map is ordered by size, so the entry dropped is the
    // smallest size, not the oldest.
    if (cache.size() >= 16)
        cache.erase(cache.begin());
    cache.emplace(size, font);
    return font;
}

// Draws a shadow, the face, a severity-coloured outline and the temperature, in that order, each
// over the last. Throws when there is no image to paint on or no font.
QImage create_tray_image(const DeviceResult& item) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter;
    if (image.isNull() || !painter.begin(&image))
        throw KorvaneError("트레이 이미지 모듈을 사용할 수 없습니다.");
    painter.setRenderHint(QPainter::Antialiasing);
    const std::string severity = severity_or_ok(item);
    const QColor severity_colour(qstr(severity_color(severity)));

    // Corner points are inclusive pixels, so a rectangle from (6, 8) to (61, 63) is 56 pixels wide.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(15, 23, 42, 48));
    painter.drawRoundedRect(QRectF(6, 8, 56, 56), 16, 16);
    painter.setBrush(THEME().at("panel"));
    painter.drawRoundedRect(QRectF(2, 2, 56, 56), 16, 16);
    // The outline lies inside the face: a 2-pixel pen centred 1 pixel in from its edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(severity_colour, 2));
    painter.drawRoundedRect(QRectF(3, 3, 54, 54), 15, 15);

    const QString text = short_temp_for_tray(item.temperature_c);
    const QFont font = load_tray_font(38);
    QPainterPath glyphs;
    // The text is turned into an outline so it can be centred by its visible ink rather than by
    // font metrics, which include empty space around the digits. The starting position does not
    // matter, since it is corrected below.
    glyphs.addText(QPointF(0, QFontMetricsF(font).ascent()), font, text);
    const QRectF ink = glyphs.boundingRect();
    QPointF origin;
    if (ink.isEmpty()) {
        const double width = text.size() * 19.0;
        origin = {(64 - width) / 2, (64 - 38.0) / 2 - 2};
    } else {
        // The face spans 2 to 58, so its centre is 30, not the image's 32; that is the final -2.
        // For ink 40 wide starting at 3, x is 12 - 3 - 2 = 7, and the ink covers 10 to 50, centred
        // on 30.
        origin = {(64 - ink.width()) / 2 - ink.left() - 2, (64 - ink.height()) / 2 - ink.top() - 2};
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(severity == "ok" ? THEME().at("text") : severity_colour);
    painter.drawPath(glyphs.translated(origin));
    painter.end();
    return image;
}

// `key` is computed from the member `item`, since `drive` has been moved from by then, so `item`
// must stay declared before `key` in the class. The key is fixed here; `update` changes item and
// position but not the key.
DeviceTrayIcon::DeviceTrayIcon(KorvaneGUI* window, DeviceResult drive, std::size_t position)
    : app(window), item(std::move(drive)), index(position), key(device_key(item, position)) {
    if (!app->startup.tray_available)
        throw KorvaneError("트레이 아이콘 구성 요소가 준비되지 않았습니다: " +
                           app->startup.tray_import_error.toStdString());
}

DeviceTrayIcon::~DeviceTrayIcon() { stop(); }

// The texts are a snapshot of `item`, which is why `update` builds a new menu instead of editing
// the old one.
std::unique_ptr<QMenu> DeviceTrayIcon::build_menu() {
    auto menu = std::make_unique<QMenu>();
    // The actions capture the window rather than `this`, so a posted command still works after
    // this icon object is destroyed.
    KorvaneGUI* window = app;
    QAction* open = menu->addAction(QStringLiteral("대시보드 열기"), window,
                                    [window] { post_to_window(window, [window] { window->restore_from_tray(); }); });
    menu->setDefaultAction(open);
    menu->addSeparator();
    // These lines only inform; being disabled, they cannot be chosen.
    for (const QString& line :
         {qstr("장치: " + device_title(item, index)), qstr("연결: " + device_subtitle(item)),
          qstr("온도: " + format_temp_text(item)), qstr("수명: " + format_life_text(item)),
          qstr("SMART: " + format_smart_text(item)), QStringLiteral("상태: ") + severity_caption(item),
          qstr("이슈: " + format_issue_summary(item))})
        menu->addAction(line)->setEnabled(false);
    menu->addSeparator();
    menu->addAction(QStringLiteral("지금 점검"), window,
                    [window] { post_to_window(window, [window] { window->request_tray_refresh(); }); });
    menu->addAction(QStringLiteral("모니터링"), window,
                    [window] { post_to_window(window, [window] { window->toggle_monitoring(); }); });
    menu->addAction(QStringLiteral("프로그램 종료"), window,
                    [window] { post_to_window(window, [window] { window->exit_application(); }); });
    return menu;
}

// Creates the icon on the first call; later calls only show it again if it is hidden. Drawing may
// throw, and then `icon` stays null, so another call starts afresh.
void DeviceTrayIcon::start() {
    if (!icon) {
        // Built completely before it is kept, so a failure leaves no half-made icon behind.
        auto created = std::make_unique<QSystemTrayIcon>();
        created->setObjectName(qstr("korvane_" + key));
        created->setIcon(QIcon(QPixmap::fromImage(create_tray_image(item))));
        created->setToolTip(build_tray_title(item, index));
        auto created_menu = build_menu();
        // The icon does not own its context menu, so `menu_` must keep the menu alive for as long
        // as the icon uses it.
        created->setContextMenu(created_menu.get());
        KorvaneGUI* window = app;
        QObject::connect(created.get(), &QSystemTrayIcon::activated, window,
                         [window](QSystemTrayIcon::ActivationReason reason) {
                             // Single and double clicks restore the window. Other reasons, such as
                             // the right click that opens the menu, are ignored here.
                             if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                                 post_to_window(window, [window] { window->restore_from_tray(); });
                         });
        icon = std::move(created);
        menu_ = std::move(created_menu);
    }
    if (icon->isVisible())
        return;
    icon->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        KorvaneGUI* window = app;
        post_to_window(window, [window] {
            window->append_log(QStringLiteral("트레이 아이콘 오류: 알림 영역(시스템 트레이)을 찾을 수 없습니다."));
        });
    }
}

void DeviceTrayIcon::update(const DeviceResult& new_item, std::size_t new_index) {
    item = new_item;
    index = new_index;
    // No icon exists before the first start or after `stop`; `start` then builds one from the item
    // stored just above.
    if (!icon) {
        start();
        return;
    }
    try {
        // Picture and menu are both built before the icon is touched, so if either throws, the
        // icon keeps its previous picture and menu and the error goes to the log.
        const QIcon picture(QPixmap::fromImage(create_tray_image(item)));
        auto new_menu = build_menu();
        icon->setIcon(picture);
        icon->setToolTip(build_tray_title(item, index));
        icon->setContextMenu(new_menu.get());
        // The old menu may be on screen right now; it goes once the event that shows it is done.
        menu_.release()->deleteLater();
        menu_ = std::move(new_menu);
    } catch (const std::exception& error) {
        app->append_log(QStringLiteral("트레이 아이콘 갱신 오류: ") + QString::fromUtf8(error.what()));
    }
}

// Does nothing when there is no icon, so the destructor can call it again after
// `destroy_tray_icons` has done so.
void DeviceTrayIcon::stop() {
    if (!icon)
        return;
    icon->hide();
    // The icon goes before the menu, because it still points to it. The menu's deletion waits for
    // the event loop, as it may be open at this moment.
    icon.reset();
    if (menu_)
        menu_.release()->deleteLater();
}

bool KorvaneGUI::ensure_tray_supported(bool show_error) {
    if (startup.tray_available)
        return true;
    if (show_error)
        prompts().show_error(QStringLiteral("트레이 기능 필요"),
                             QStringLiteral("드라이브별 트레이 아이콘에는 시스템 트레이(알림 영역)와 아이콘 이미지 기능이 "
                                            "필요합니다.\n현재 상태: ") +
                                 startup.tray_import_error);
    return false;
}

// Stands in for a drive while there are no results, so a hidden window still has an icon to be
// restored from.
DeviceResult KorvaneGUI::build_fallback_tray_item() {
    DeviceResult item;
    item.identity.name = "Korvane";
    item.identity.serial = "APP-TRAY-MAIN";
    item.identity.model = "Korvane";
    item.identity.firmware = "tray";
    item.identity.protocol = "app";
    item.severity = "ok";
    item.issues.push_back(Issue{"ok", "트레이 대기 중"});
    return item;
}

void KorvaneGUI::minimize_to_tray() {
    if (!ensure_tray_supported(true))
        return;
    // The flag has to be set first, since `sync_tray_icons` returns at once without it. If no icon
    // results, it is taken back and the window stays visible, as nothing would be left to reopen
    // it.
    hidden_to_tray = true;
    sync_tray_icons();
    if (tray_icons.empty()) {
        hidden_to_tray = false;
        prompts().show_error(QStringLiteral("트레이 아이콘 오류"),
                             QStringLiteral("트레이 아이콘을 만들지 못했습니다.\n"
                                            "시스템 트레이(알림 영역)와 Qt 이미지 구성 요소의 설치 상태를 확인해 주세요."));
        return;
    }
    hide();
    append_log(QStringLiteral("창을 닫기 대신 시스템 트레이로 이동했습니다."));
    // Being hidden implies monitoring, so it is started if it was off. If it was already on but
    // has no results yet, a check starts now; the two false arguments keep busy warnings and
    // validation errors from popping up.
    if (!monitoring_enabled) {
        if (!start_monitoring(false))
            sync_tray_icons();
    } else if (latest_results.empty()) {
        start_worker("monitor", false, false);
    } else {
        sync_tray_icons();
    }
}

void KorvaneGUI::restore_from_tray() {
    if (exiting)
        return;
    // Cleared before the icons are destroyed, so a later `sync_tray_icons` does not bring them
    // back while the window is shown.
    hidden_to_tray = false;
    destroy_tray_icons();
    showNormal();
    raise();
    activateWindow();
    append_log(QStringLiteral("시스템 트레이에서 창을 복원했습니다."));
}

void KorvaneGUI::sync_tray_icons() {
    if (!hidden_to_tray || !ensure_tray_supported(false))
        return;
    // `source` refers either to this vector or to `latest_results`, so the vector must live until
    // the end of the function.
    const std::vector<DeviceResult> fallback =
        latest_results.empty() ? std::vector<DeviceResult>{build_fallback_tray_item()} : std::vector<DeviceResult>{};
    const std::vector<DeviceResult>& source = latest_results.empty() ? fallback : latest_results;
    std::set<std::string> active;
    for (std::size_t position = 0; position < source.size(); ++position) {
        const std::string key = device_key(source[position], position);
        active.insert(key);
        if (const auto it = tray_icons.find(key); it != tray_icons.end()) {
            it->second->update(source[position], position);
            continue;
        }
        try {
            auto created = std::make_unique<DeviceTrayIcon>(this, source[position], position);
            DeviceTrayIcon& entered = *tray_icons.emplace(key, std::move(created)).first->second;
            entered.start();
        } catch (const std::exception& error) {
            append_log(QStringLiteral("트레이 아이콘 생성 실패: ") + QString::fromUtf8(error.what()));
        }
    }
    std::erase_if(tray_icons, [&active](const auto& entry) { return !active.contains(entry.first); });
}

void KorvaneGUI::destroy_tray_icons() {
    for (auto& [key, icon] : tray_icons) {
        try {
            icon->stop();
        } catch (...) {
            // An icon that does not stop is forgotten all the same.
        }
    }
    tray_icons.clear();
}

void KorvaneGUI::request_tray_refresh() { start_worker("monitor", false, false); }

} // namespace korvane
