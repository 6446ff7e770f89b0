// Saves each page of the window, with a fixed sample state, as a PNG, without a display:
//   korvane_screenshots OUT_DIR
#include "app/launcher.h"
#include "app/main_window.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QPixmap>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    korvane::test::TempDir dir;
    korvane::StartupValues startup = korvane::make_startup_values(dir.path());
    korvane::KorvaneGUI window(startup, std::make_unique<korvane::test::RecordingPrompts>());
    window.host_var->set("OFFICE-PC");
    window.busy_var->set("Ready");
    window.append_log("장치 읽는 중: /dev/nvme0");
    window.append_log("점검 완료: 전체 2개 / 문제 1개 / 상태 WARNING");
    window.alert_summary_var->set("마지막 상태: 문제 감지 알림 발송 완료 (발송: email)\n마지막 점검: 2026-12-15 09:00:00");
    window.set_log_detail_text("장치명: /dev/nvme0\n모델: Sabrent Rocket 4.0 1TB\n상태: WARNING\n온도: 48°C");
    window.show();
    for (const char* page : {"dashboard", "settings", "kakao", "logs"}) {
        window.show_page(page);
        QApplication::processEvents();
        window.grab().save(out_dir + "/page-" + page + ".png");
    }
    return 0;
}
