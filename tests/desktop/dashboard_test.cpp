#include "desktop/launcher.h"
#include "desktop/main_window.h"
#include "view/presentation.h"
#include "engine/assessment.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_support.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

using namespace korvane;

namespace {

DeviceResult drive(const std::string& name, const std::string& severity, std::int64_t temp) {
    DeviceResult result;
    result.identity.name = name;
    result.identity.model = "Model " + name;
    result.identity.protocol = name.find("nvme") != std::string::npos ? "NVMe" : "ATA";
    result.severity = severity;
    result.temperature_c = temp;
    result.life_left_percent = 90;
    result.smart_passed = true;
    return result;
}

} // namespace

class DashboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDir> dir_;

    std::unique_ptr<KorvaneGUI> make_window() {
        dir_ = std::make_unique<test::TempDir>();
        auto window = std::make_unique<KorvaneGUI>(make_startup_values(dir_->path()), std::make_unique<test::RecordingPrompts>());
        window->show();
        return window;
    }

    static QList<QFrame*> cards(KorvaneGUI& window) {
        QList<QFrame*> found;
        for (QFrame* frame : window.device_list_inner->findChildren<QFrame*>("device_card"))
            found << frame;
        return found;
    }

private slots:
    void empty_dashboard() {
        auto window = make_window();
        window->refresh_dashboard();
        QCOMPARE(window->health_score_var->get(), QString("100"));
        QCOMPARE(window->health_label_var->get(), QString("Stable"));
        QCOMPARE(window->summary_drive_tiles[0].title_label->text(), QString("SSD 1"));
        QCOMPARE(window->summary_drive_tiles[4].note_label->text(), QString("점검 전"));
        QVERIFY(cards(*window).isEmpty());
        QVERIFY(window->device_list_inner->findChildren<QLabel*>().first()->text().startsWith("표시할 장치가 없습니다."));
        QCOMPARE(window->selected_device_title_var->get(), QString("선택된 장치 없음"));
        QCOMPARE(window->detail_text->toPlainText(), QString("아직 점검 결과가 없습니다."));
        QCOMPARE(window->alert_summary_var->get(), QString("아직 점검 결과가 없습니다."));
    }

    void tiles_cards_and_selection_under_a_search() {
        auto window = make_window();
        window->latest_results = {drive("/dev/nvme0", "critical", 82), drive("/dev/sda", "ok", 40),
                                  drive("/dev/nvme1", "ok", 45)};
        window->latest_status_message = "디스크 점검 완료";
        window->refresh_dashboard();
        QCOMPARE(window->summary_drive_tiles[0].title_label->text(), QString("Model /dev/sda"));
        QCOMPARE(window->summary_drive_tiles[2].status_label->text(), QString("CRITICAL"));
        QCOMPARE(window->summary_drive_tiles[3].title_label->text(), QString("SSD 4"));
        QCOMPARE(window->hottest_temp_var->get(), QString("82°C"));
        QCOMPARE(cards(*window).size(), 3);

        window->search_var->set("nvme");
        QCOMPARE(cards(*window).size(), 2);
        QVERIFY(window->alert_summary_var->get().contains("전체 장치: 3개\n문제 장치: 1개"));
        QCOMPARE(window->summary_drive_tiles[1].title_label->text(), QString("Model /dev/nv…")); // the search filters only the cards

        // A click on a label inside the second visible card selects the third result.
        QLabel* inside = cards(*window)[1]->findChildren<QLabel*>().first();
        QTest::mouseClick(inside, Qt::LeftButton);
        QTRY_COMPARE(window->selected_device_title_var->get(), QString("Model /dev/nvme1"));
        QCOMPARE(*window->selected_device_key, device_key(window->latest_results[2], 2));
        QVERIFY(window->detail_text->toPlainText().startsWith("장치명: /dev/nvme1\n"));

        window->search_var->set("sda");
        QCOMPARE(window->selected_device_title_var->get(), QString("Model /dev/nvme1")); // a hidden card keeps its selection
    }

    void the_page_fits_every_window_size_data() {
        QTest::addColumn<QSize>("size");
        for (const QSize size : {QSize(980, 640), QSize(1024, 700), QSize(1140, 710), QSize(1400, 900)})
            QTest::newRow(qPrintable(QString("%1x%2").arg(size.width()).arg(size.height()))) << size;
    }

    void the_page_fits_every_window_size() {
        QFETCH(QSize, size);
        auto window = make_window();
        DeviceResult failed = drive("/dev/sdc", "critical", 0);
        failed.identity.model = "UNKNOWN";
        failed.temperature_c.reset();
        failed.issues = {{"critical", "smartctl 상세 읽기 실패: smartctl이 장치를 읽지 못했습니다. rc=2, cmd=['smartctl', "
                                      "'--json', '--all', '/dev/sdc'], 메시지: Permission denied"}};
        window->latest_results = {drive("/dev/nvme0", "critical", 82), drive("/dev/sda", "warning", 61),
                                  drive("/dev/nvme1", "ok", 45), drive("/dev/sdb", "ok", 38), failed};
        window->latest_results[0].identity.model = "Samsung based SSDs / Samsung SSD 860 EVO 500GB with a long name";
        window->monitoring_enabled = true;
        window->next_run_var->set("모니터링 중지");
        window->refresh_dashboard();
        window->resize(size);
        QApplication::processEvents();
        QTRY_VERIFY(window->dashboard_viewport->width() <= window->dashboard_canvas->viewport()->width());
        QVERIFY(!window->dashboard_canvas->horizontalScrollBar()->isVisible());
        // The drive list grows with the window.
        QTRY_COMPARE(window->device_list_canvas->height(), std::max(300, window->dashboard_canvas->viewport()->height() - 64));
        for (const auto& tile : window->summary_drive_tiles) {
            QVERIFY2(tile.frame->geometry().right() <= window->dashboard_viewport->width(), qPrintable(tile.title_label->text()));
            // The verdict and the reading are never clipped, however narrow the tile.
            for (QLabel* label : {tile.status_label, tile.meta_label})
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                         qPrintable(label->text()));
        }
    }

    void a_failed_read_is_named_by_its_device_with_a_plain_reason() {
        auto window = make_window();
        window->latest_results = {build_failed_result(
            Json{{"name", "/dev/sdc"}}, std::runtime_error("smartctl이 장치를 읽지 못했습니다. rc=2, cmd=['smartctl', "
                                                          "'--json', '--all', '/dev/sdc'], 메시지: Permission denied"))};
        window->refresh_dashboard();
        QStringList texts;
        for (QLabel* label : cards(*window).first()->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY2(texts.contains("/dev/sdc"), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains("읽기 실패: 장치를 열 수 없습니다 (관리자 권한과 연결을 확인하세요)"), qPrintable(texts.join(" | ")));
        QVERIFY2(!texts.join(" ").contains("cmd="), "the command line belongs in the detail");
        QVERIFY(window->detail_text->toPlainText().contains("cmd=['smartctl', '--json', '--all', '/dev/sdc']"));
        QCOMPARE(window->summary_drive_tiles[0].status_label->text(), QString("읽기 실패"));
        QCOMPARE(window->summary_drive_tiles[0].meta_label->text(), QString("-- / --"));
    }
};

QTEST_MAIN(DashboardTest)
#include "dashboard_test.moc"
