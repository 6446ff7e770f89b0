// The per-drive notification-area icons and hiding the window into them.
#include "desktop/tray/tray.h"

#include "desktop/kit/prompts.h"
#include "desktop/kit/theme.h"
#include "desktop/kit/widget_helpers.h"
#include "engine/base/error.h"
#include "notify/report.h"
#include "view/presentation.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace korvane {
namespace {

// An unreadable drive gets its own caption, whatever severity its result carries.
QString severity_caption(const DeviceResult& item) {
    return item.readable() ? qstr(severity_upper(item.severity)) : QStringLiteral("읽을 수 없음");
}

/// Emits one of the tray's signals on the main thread once the current event is done.
void post(TrayController* tray, void (TrayController::*signal)()) {
    // The delay lets a menu or icon finish its own signal before a receiver removes it, since
    // stop() deletes the icon at once. With `tray` as the context, the call is dropped if the
    // controller is gone by then.
    QTimer::singleShot(0, tray, [tray, signal] { emit(tray->*signal)(); });
}

/// Where a font file named without a folder is found: the user's and the system's font folders, searched once.
QString find_font_file(const QString& file_name) {
    // The walk through the folders can be long, so it runs on the first call only; a font
    // installed later is not found until the program restarts.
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
                // Names are stored in lower case because the lookup lowers its argument too.
                // emplace keeps the first path for a name, so a folder earlier in `roots` wins
                // over a later one.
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
    // Failures are kept as well as families, so a file that does not load is not tried again for
    // the next size.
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

// The result has at most two characters, to fit the icon: 42.5 gives "42", 43.5 gives "44", 107
// gives "99" and -15 gives "-9". A missing, infinite or NaN temperature gives "--".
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
    // Beside several icons, a Windows drive is told apart by its letters first.
    const std::string letters = drive_letters_text(item);
    return qstr((letters.empty() ? "" : letters + " ") + device_title(item, index) + " | " + format_temp_text(item) + " | ") +
           severity_caption(item);
}

QFont load_tray_font(int size) {
    static std::map<int, QFont> cache;
    if (const auto it = cache.find(size); it != cache.end())
        return it->second;
    // Without any font family no number could be drawn. The exception passes up through
    // create_tray_image to the drive icon's update or to sync, which turn it into a log line.
    if (QFontDatabase::families().isEmpty())
        throw KorvaneError("트레이 아이콘 글꼴을 만들 수 없습니다: 이 시스템에서 글꼴 기능을 쓸 수 없습니다.");
    QStringList candidates;
#ifdef _WIN32
    candidates << R"(C:\Windows\Fonts\segoeuib.ttf)"
               << R"(C:\Windows\Fonts\arialbd.ttf)"
               << R"(C:\Windows\Fonts\bahnschrift.ttf)";
#endif
    // A file that is not found adds an empty path here, which family_of_font_file answers with
    // nothing, so the search goes on to the next candidate.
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
    // A family name does not carry the weight of the file it came from, so bold is asked for here.
    // The size is in pixels because the picture is a fixed 64 by 64, whatever the screen's
    // resolution.
    font.setBold(true);
    font.setPixelSize(size);
    // The map is ordered by size, so a full cache drops its smallest size, not its oldest one.
    if (cache.size() >= 16)
        cache.erase(cache.begin());
    cache.emplace(size, font);
    return font;
}

QImage create_tray_image(const DeviceResult& item, bool stale) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter;
    if (image.isNull() || !painter.begin(&image))
        throw KorvaneError("트레이 이미지 모듈을 사용할 수 없습니다.");
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor severity_colour(item.readable() ? qstr(severity_color(item.severity)) : QString(palette::kGreySlate));

    // Corner points are inclusive pixels, so a rectangle from (6, 8) to (61, 63) is 56 pixels wide.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(15, 23, 42, 48));
    painter.drawRoundedRect(QRectF(6, 8, 56, 56), 16, 16);
    painter.setBrush(QColor(palette::kWhite));
    painter.drawRoundedRect(QRectF(2, 2, 56, 56), 16, 16);
    // The outline lies inside the face: a 2-pixel pen centred 1 pixel in from its edge.
    painter.setBrush(Qt::NoBrush);
    // The outline's colour carries the drive's state: its severity, or grey when the drive could
    // not be read.
    painter.setPen(QPen(severity_colour, 2));
    painter.drawRoundedRect(QRectF(3, 3, 54, 54), 15, 15);

    const QString text = short_temp_for_tray(item.temperature_c);
    const QFont font = load_tray_font(38);
    QPainterPath glyphs;
    glyphs.addText(QPointF(0, QFontMetricsF(font).ascent()), font, text);
    // Centring uses the box of the drawn shapes rather than the font's metrics, so digits sit in
    // the middle whatever space the font leaves around them.
    const QRectF ink = glyphs.boundingRect();
    QPointF origin;
    if (ink.isEmpty()) {
        const double width = text.size() * 19.0;
        origin = {(64 - width) / 2, (64 - 38.0) / 2 - 2};
    } else {
        // The extra -2 centres the number on the white face, which runs from 2 to 58, and not on
        // the whole picture with its shadow. Ink 40 wide starts at (64 - 40) / 2 - 2 = 10 and ends
        // at 50, so its middle is 30, as is the face's.
        origin = {(64 - ink.width()) / 2 - ink.left() - 2, (64 - ink.height()) / 2 - ink.top() - 2};
    }
    painter.setPen(Qt::NoPen);
    // The number is dark when the severity is Ok and takes the outline's colour otherwise.
    painter.setBrush(item.severity == Severity::Ok ? QColor(palette::kInk) : severity_colour);
    painter.drawPath(glyphs.translated(origin));
    // Painting has to be finished before the loop below changes the pixels directly.
    painter.end();
    if (stale) {
        // Grey and faded: the colour of a reading nobody has confirmed for a while says nothing.
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(line[x]) * 3 / 5;
                // The format is premultiplied, so a colour must shrink along with its alpha:
                // opaque white (255, alpha 255) becomes 153 with alpha 153. max(1, ...) avoids
                // dividing by zero on fully transparent pixels.
                const int grey = qGray(line[x]) * alpha / std::max(1, qAlpha(line[x]));
                line[x] = qRgba(grey, grey, grey, alpha);
            }
        }
    }
    return image;
}

// The key is computed from `item` after the drive has been moved into it, so `item` must stay
// declared before `key` in the class. No icon appears yet; that is left to start().
DeviceTrayIcon::DeviceTrayIcon(TrayController* controller, DeviceResult drive, std::size_t position)
    : tray(controller), item(std::move(drive)), index(position), key(device_key(item, position)) {
    if (!tray->startup().tray_available)
        throw KorvaneError("트레이 아이콘 구성 요소가 준비되지 않았습니다: " +
                           tray->startup().tray_unavailable_reason.toStdString());
}

DeviceTrayIcon::~DeviceTrayIcon() { stop(); }

// The actions capture the controller and not this object, because take_over can hand the menu to
// another DeviceTrayIcon while this one is destroyed.
std::unique_ptr<QMenu> DeviceTrayIcon::build_menu() {
    auto menu = std::make_unique<QMenu>();
    TrayController* controller = tray;
    QAction* open = menu->addAction(QStringLiteral("대시보드 열기"), controller,
                                    [controller] { post(controller, &TrayController::restore_requested); });
    menu->setDefaultAction(open);
    menu->addSeparator();
    for (const QString& line : {qstr("장치: " + device_title(item, index)), qstr("연결: " + device_subtitle(item)),
                                qstr("온도: " + format_temp_text(item)), qstr("수명: " + format_life_text(item)),
                                qstr("SMART: " + format_smart_text(item)), QStringLiteral("상태: ") + severity_caption(item),
                                qstr("이슈: " + format_issue_summary(item))})
        menu->addAction(line)->setEnabled(false);
    menu->addSeparator();
    menu->addAction(QStringLiteral("지금 점검"), controller,
                    [controller] { post(controller, &TrayController::check_requested); });
    // The pointer refers into the menu being built, so each rebuild redirects it to the new menu's
    // action. The check mark is read from the controller, which keeps the state between rebuilds.
    monitoring_action_ = menu->addAction(QStringLiteral("모니터링"), controller,
                                         [controller] { post(controller, &TrayController::monitoring_toggle_requested); });
    monitoring_action_->setCheckable(true);
    monitoring_action_->setChecked(controller->monitoring());
    menu->addAction(QStringLiteral("프로그램 종료"), controller,
                    [controller] { post(controller, &TrayController::exit_requested); });
    return menu;
}

void DeviceTrayIcon::start() {
    if (!icon) {
        // Built completely before it is kept, so a failure leaves no half-made icon behind.
        auto created = std::make_unique<QSystemTrayIcon>();
        created->setObjectName(qstr("korvane_" + key));
        // A sleeping drive gets the same grey picture as an old reading, even when the last check
        // is recent.
        created->setIcon(QIcon(QPixmap::fromImage(create_tray_image(item, tray->stale() || item.asleep))));
        created->setToolTip(hover_text());
        auto created_menu = build_menu();
        created->setContextMenu(created_menu.get());
        TrayController* controller = tray;
        QObject::connect(created.get(), &QSystemTrayIcon::activated, controller,
                         [controller](QSystemTrayIcon::ActivationReason reason) {
                             // Other reasons are passed over; a context click is left to the menu.
                             if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                                 post(controller, &TrayController::restore_requested);
                         });
        icon = std::move(created);
        menu_ = std::move(created_menu);
    }
    // An icon already on show is left alone, so start() can be called again.
    if (icon->isVisible())
        return;
    icon->show();
    // A missing notification area is only logged. The icon stays set to visible, so Qt can add it
    // if a tray turns up later.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayController* controller = tray;
        QTimer::singleShot(0, controller, [controller] {
            emit controller->log_message(QStringLiteral("트레이 아이콘 오류: 알림 영역(시스템 트레이)을 찾을 수 없습니다."));
        });
    }
}

void DeviceTrayIcon::update(const DeviceResult& new_item, std::size_t new_index) {
    // Both sync and refresh_freshness may pass this object's own `item`, so the assignment has to
    // cope with being given itself.
    item = new_item;
    index = new_index;
    // On this path an exception from start() reaches the caller. Once an icon exists, failures are
    // logged below instead and the icon stays in the tray.
    if (!icon) {
        start();
        return;
    }
    try {
        // The picture and the menu are both built before the shown icon is touched, so a failure
        // in either leaves its old picture and menu in place.
        const QIcon picture(QPixmap::fromImage(create_tray_image(item, tray->stale() || item.asleep)));
        auto new_menu = build_menu();
        icon->setIcon(picture);
        icon->setToolTip(hover_text());
        // setContextMenu does not take ownership; menu_ has to keep the menu alive for as long as
        // the icon uses it.
        icon->setContextMenu(new_menu.get());
        // The old menu may be on screen right now; it goes once the event that shows it is done.
        menu_.release()->deleteLater();
        menu_ = std::move(new_menu);
    } catch (const std::exception& error) {
        emit tray->log_message(QStringLiteral("트레이 아이콘 갱신 오류: ") + QString::fromUtf8(error.what()));
    }
}

QString DeviceTrayIcon::hover_text() const {
    QString text = build_tray_title(item, index);
    const auto checked_at = tray->checked_at();
    if (!checked_at || item.identity.protocol == "app")
        return text; // the stand-in icon holds no reading
    if (item.asleep)
        return text + QStringLiteral(" | ") + qstr(absence_text(item, tray->clock()));
    const std::string when = format_display_local(*checked_at);
    // The slices rely on a text laid out like "2030-03-07 09:15". The first ten characters are
    // compared as the date: a check from today shows "09:15", one from another day "03-07 09:15".
    const bool today = when.compare(0, 10, format_display_local(tray->clock()), 0, 10) == 0;
    return text + QStringLiteral(" | ") + (tray->stale() ? QStringLiteral("오래된 값 · ") : QString()) +
           qstr(today ? when.substr(11, 5) : when.substr(5, 11)) + QStringLiteral(" 점검");
}

// Afterwards `other` holds no icon, so its destructor hides nothing and the tray entry stays.
// Picture, tooltip and menu still describe the former drive until update() is called.
void DeviceTrayIcon::take_over(DeviceTrayIcon& other) {
    icon = std::move(other.icon);
    menu_ = std::move(other.menu_);
    monitoring_action_ = std::exchange(other.monitoring_action_, nullptr);
    if (icon)
        icon->setObjectName(qstr("korvane_" + key));
}

void DeviceTrayIcon::set_monitoring_checked(bool on) {
    if (monitoring_action_)
        monitoring_action_->setChecked(on);
}

void DeviceTrayIcon::stop() {
    if (!icon)
        return;
    // Hiding comes first so the entry leaves the tray before its object is deleted. The menu is
    // deleted later, since it may be open at this moment. A second call finds no icon and returns.
    icon->hide();
    icon.reset();
    if (menu_)
        menu_.release()->deleteLater();
}

TrayController::TrayController(const StartupValues& startup, UserPrompts& prompts, QObject* parent)
    : QObject(parent), startup_(startup), prompts_(prompts) {}

// The icons hold a plain pointer to this controller, so they are removed while it is still whole.
TrayController::~TrayController() { remove_all(); }

// sync passes false, so repeated results never raise a box about the missing tray.
bool TrayController::ensure_supported(bool show_error) {
    if (startup_.tray_available)
        return true;
    if (show_error)
        prompts_.show_error(QStringLiteral("트레이 기능 필요"),
                            QStringLiteral("드라이브별 트레이 아이콘에는 시스템 트레이(알림 영역)와 아이콘 이미지 기능이 "
                                           "필요합니다.\n현재 상태: ") +
                                startup_.tray_unavailable_reason);
    return false;
}

// Stands in when there are no results, so that a hidden window still has an icon to bring it back.
// hover_text recognises it by the protocol "app" and leaves out the time of the check.
DeviceResult build_fallback_tray_item() {
    DeviceResult item;
    item.identity.name = "Korvane";
    item.identity.serial = "APP-TRAY-MAIN";
    item.identity.model = "Korvane";
    item.identity.firmware = "tray";
    item.identity.protocol = "app";
    item.issues.push_back(Issue{Severity::Ok, "트레이 대기 중"});
    return item;
}

// Without a reading nothing counts as old. The limit itself is still fresh: with 30 minutes
// allowed, a reading from 10:00 turns old just after 10:30.
bool TrayController::stale() const { return checked_at_ && clock() - *checked_at_ > stale_after_; }

void TrayController::refresh_freshness() {
    // drawn_stale_ is the state the icons were last drawn for, so they are redrawn only when it
    // flips.
    if (stale() == drawn_stale_)
        return;
    drawn_stale_ = stale();
    for (auto& [key, icon] : icons_)
        icon->update(icon->item, icon->index);
}

void TrayController::set_monitoring(bool on) {
    // The value is stored as well as shown, because menus built later read it from here.
    monitoring_ = on;
    for (auto& [key, icon] : icons_)
        icon->set_monitoring_checked(on);
}

void TrayController::sync(const std::vector<DeviceResult>& results, std::optional<LocalTime> checked_at) {
    // The time is recorded even when the icons are not in use, so the freshness is right once they
    // are.
    checked_at_ = checked_at;
    drawn_stale_ = stale();
    if (!active_ || !ensure_supported(false))
        return;
    if (!freshness_timer_) {
        freshness_timer_ = new QTimer(this);
        freshness_timer_->setObjectName("tray_freshness_timer");
        freshness_timer_->setSingleShot(true);
        connect(freshness_timer_, &QTimer::timeout, this, &TrayController::refresh_freshness);
    }
    // One wake-up, when the reading turns old; none while it is fresh, and none once it is old.
    freshness_timer_->stop();
    // The extra second carries the wake-up past the limit, since stale() is still false exactly on
    // it. A reading 10 minutes old with 30 allowed waits 1,200,000 + 1,000 ms. The clamp keeps the
    // value within the timer's int.
    if (checked_at_ && !drawn_stale_)
        freshness_timer_->start(static_cast<int>(std::clamp<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*checked_at_ + stale_after_ - clock()).count() + 1000, 1000,
            std::numeric_limits<int>::max())));
    const std::vector<DeviceResult> fallback =
        results.empty() ? std::vector<DeviceResult>{build_fallback_tray_item()} : std::vector<DeviceResult>{};
    const std::vector<DeviceResult>& source = results.empty() ? fallback : results;
    // All current keys are gathered before any icon changes hands. Otherwise a new drive could
    // take the icon of one that comes later in the list.
    std::set<std::string> shown;
    for (std::size_t position = 0; position < source.size(); ++position)
        shown.insert(device_key(source[position], position));
    for (std::size_t position = 0; position < source.size(); ++position) {
        const std::string key = device_key(source[position], position);
        if (const auto it = icons_.find(key); it != icons_.end()) {
            it->second->update(source[position], position);
            continue;
        }
        // The try block covers one drive, so a failure is logged and the remaining drives still
        // get their icons.
        try {
            auto created = std::make_unique<DeviceTrayIcon>(this, source[position], position);
            // The icon of a drive now gone serves the new one: it keeps its place in the tray, and a
            // notification balloon it shows stays up.
            const auto gone =
                std::find_if(icons_.begin(), icons_.end(), [&shown](const auto& entry) { return !shown.contains(entry.first); });
            if (gone != icons_.end()) {
                // This must come before the erase, whose destructor would otherwise hide the icon
                // being passed on.
                created->take_over(*gone->second);
                icons_.erase(gone);
            }
            DeviceTrayIcon& entered = *icons_.emplace(key, std::move(created)).first->second;
            // If starting fails, the entry stays in the map without an icon, and the next sync
            // tries again through update().
            entered.update(entered.item, entered.index); // starts an icon of its own when none was taken over
        } catch (const std::exception& error) {
            emit log_message(QStringLiteral("트레이 아이콘 생성 실패: ") + QString::fromUtf8(error.what()));
        }
    }
    // Entries still left over, when more drives went than came, are destroyed here, which takes
    // their icons out of the tray.
    std::erase_if(icons_, [&shown](const auto& entry) { return !shown.contains(entry.first); });
}

void TrayController::remove_all() {
    for (auto& [key, icon] : icons_) {
        try {
            icon->stop();
        } catch (...) {
            // An icon that does not stop is forgotten all the same.
        }
    }
    icons_.clear();
}

} // namespace korvane
