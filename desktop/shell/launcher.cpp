#include "desktop/shell/launcher.h"

#include "desktop/jobs/sign_in_start.h"
#include "desktop/kit/native_error_box.h"
#include "desktop/kit/prompts.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/single_instance.h"

#include "engine/base/error.h"
#include "engine/platform/platform.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <fstream>

namespace korvane {

std::filesystem::path get_runtime_base_dir() { return program_dir(); }

StartupValues make_startup_values(const std::filesystem::path& base_dir) {
    StartupValues values;
    values.base_dir = base_dir;
    values.error_log_path = base_dir / "korvane_startup_error.log";
    values.default_config_path = base_dir / "config.json";
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        values.tray_unavailable_reason = QStringLiteral("시스템 트레이(알림 영역)를 찾을 수 없습니다.");
        return values;
    }
    // The tray icons are drawn: check that images, painting and fonts work here.
    QImage probe(16, 16, QImage::Format_ARGB32);
    probe.fill(Qt::transparent);
    QPainter painter;
    if (probe.isNull() || !painter.begin(&probe)) {
        values.tray_unavailable_reason = QStringLiteral("아이콘 이미지를 그릴 수 없습니다.");
        return values;
    }
    painter.drawText(probe.rect(), Qt::AlignCenter, "42");
    painter.end();
    values.tray_available = true;
    return values;
}

QString build_startup_error_text(const std::exception& error, const std::filesystem::path& error_log_path) {
    return QStringLiteral("프로그램 시작 중 오류가 발생했습니다.\n\n오류: %1\n\n로그 파일: %2\n\n"
                          "로그 내용을 보내주시면 바로 수정해드릴 수 있습니다.\n\n상세 정보:\n%3")
        .arg(QString::fromUtf8(error.what()), QString::fromStdString(utf8_text(error_log_path)),
             QString::fromUtf8(describe_error(error)));
}

void write_error_log(const std::filesystem::path& path, const QString& message) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const QByteArray bytes = message.toUtf8();
    out.write(bytes.constData(), bytes.size());
}

void show_error_dialog(const QString& message) {
    if (show_native_error_box(u"Korvane 시작 오류", message.toStdU16String()))
        return;
    try {
        if (!QApplication::instance())
            return;
        QWidget owner;
        owner.hide();
        QMessageBox::critical(&owner, QStringLiteral("Korvane 시작 오류"), message);
    } catch (...) {
        // Nothing else can be shown; the start-up error log is the trace.
    }
}

int run_window(const StartupValues& startup, const std::function<void(const QString&)>& show_error, SingleInstance* instance) {
    try {
        // The window deletes itself at the end of the exit sequence; one still here is deleted now.
        QPointer<MainWindow> window = new MainWindow(startup);
        if (instance)
            QObject::connect(instance, &SingleInstance::activation_requested, window, &MainWindow::bring_forward);
        if (startup.start_in_tray)
            window->start_in_tray();
        else
            window->show();
        QApplication::exec();
        delete window.data();
        return 0;
    } catch (const std::exception& error) {
        const QString text = build_startup_error_text(error, startup.error_log_path);
        write_error_log(startup.error_log_path, text);
        show_error(text);
        return 1;
    }
}

bool install_korean_translations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                  QCoreApplication::applicationDirPath() + QStringLiteral("/translations")})
        if (translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"),
                             folder))
            return QCoreApplication::installTranslator(translator);
    delete translator;
    return false;
}

int run_application(int argc, char** argv) {
    QApplication app(argc, argv);
    install_korean_translations(app);
    // Hiding into the tray or closing a box must never end the program; only the exit sequence does.
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QCoreApplication::arguments();
    // The installer's and the user's switches for the tasks: the result is said where the person who ran it reads
    // it (a box when there is no console, but for `--quiet`, as the installer runs them: it reads the exit status),
    // and by the exit status.
    for (const QString& task : {QStringLiteral("--sign-in-start"), QStringLiteral("--system-check")}) {
        const auto at = arguments.indexOf(task);
        if (at < 0)
            continue;
        const QString value = arguments.value(at + 1);
        const bool quiet = arguments.contains(QStringLiteral("--quiet"));
        const bool sign_in = task == QStringLiteral("--sign-in-start");
        // The installer names a file for the result, to say on its last page what could not be done and why;
        // UTF-16 is what it reads natively.
        const auto result_at = arguments.indexOf(QStringLiteral("--result-file"));
        const auto tell = [&](const std::string& text, bool failed) {
            if (result_at > 0) {
                QFile file(arguments.value(result_at + 1));
                const QString line = QString::fromStdString(text);
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
            }
            if (!print_to_starter(text) && !quiet)
                show_native_error_box(u"Korvane", QString::fromStdString(text).toStdU16String(), !failed);
        };
        try {
            if (value != QStringLiteral("on") && value != QStringLiteral("off"))
                throw KorvaneError(task.toStdString() + "에는 on 또는 off가 필요합니다.");
            const bool on = value == QStringLiteral("on");
            (sign_in ? sign_in_start::set : sign_in_start::set_system_check)(on);
            tell(sign_in
                     ? (on ? "로그인할 때 Korvane이 트레이에서 시작하도록 등록했습니다." : "로그인 시 시작을 지웠습니다.")
                     : (on ? "5분마다 점검하는 시스템 작업(korvane-check)을 등록했습니다." : "시스템 점검 작업을 지웠습니다."),
                 false);
            return 0;
        } catch (const std::exception& error) {
            tell(error.what(), true);
            return 1;
        }
    }
    SingleInstance instance;
    if (!instance.claim())
        return 0;
    StartupValues startup = make_startup_values(get_runtime_base_dir());
    startup.start_in_tray = arguments.contains(QStringLiteral("--tray"));
    return run_window(startup, show_error_dialog, &instance);
}

} // namespace korvane
