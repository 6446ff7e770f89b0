#include "desktop/dashboard/dashboard_page.h"
#include "desktop/dashboard/summary_panel.h"
#include "desktop/dashboard/temperature_chart_view.h"
#include "desktop/tray/tray.h"
#include "engine/base/local_time.h"
#include "engine/judgement/assessment.h"
#include "engine/life/life_record.h"
#include "engine/platform/json_file.h"
#include "engine/state/seen_drives.h"
#include "pipeline/drive_check.h"
#include "tests/desktop/test_window.h"
#include "view/history_file.h"
#include "view/monitor_job.h"
#include "view/presentation.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>

using namespace korvane;

namespace {

// Only name, severity and temperature vary; the rest is a healthy drive. The protocol follows from
// the name, so "/dev/nvme0" is NVMe and "/dev/sda" is ATA, and a severity word without a match
// falls back to Ok.
DeviceResult drive(const std::string& name, const std::string& severity, std::int64_t temp) {
    DeviceResult result;
    result.identity.name = name;
    result.identity.model = "Model " + name;
    result.identity.protocol = name.find("nvme") != std::string::npos ? "NVMe" : "ATA";
    result.severity = severity_from_word(severity).value_or(Severity::Ok);
    result.temperature_c = temp;
    result.life_left_percent = 90;
    result.smart_passed = true;
    return result;
}

} // namespace

class DashboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestWindow> window_;

    // The window is owned by window_, so the returned reference holds until cleanup or the next
    // call.
    test::TestWindow& make_window() {
        window_ = std::make_unique<test::TestWindow>();
        (*window_)->show();
        return *window_;
    }

    /// Shows `results` as a check's would be.
    static void show_results(test::TestWindow& window, std::vector<DeviceResult> results, const std::string& status = {}) {
        // `results` is moved from here, so the overall summary below has to be built from
        // check.results.
        JobResult check{.kind = JobKind::Check, .hostname = "PC", .results = std::move(results), .status_message = status};
        check.overall = build_overall_summary(check.results);
        window->dashboard().show_check(check, get_history_store_path({}, window.config()));
    }

    // Searches the widget tree afresh on each call and returns the cards in the order of the
    // results, less those the search hides.
    static QList<QFrame*> cards(const test::TestWindow& window) {
        return window.find("device_list_inner")->findChildren<QFrame*>("device_card");
    }

    /// A summary tile's labels: title, status, reading, hours, note.
    static QList<QLabel*> tile(const test::TestWindow& window, int slot) {
        // `slot` counts from 0, and at() requires that the tile exists. The labels come back in
        // child order, so the tests' indexes depend on the order in which a tile creates them.
        return window.find("dashboard_canvas")->findChildren<QFrame*>("summary_tile").at(slot)->findChildren<QLabel*>();
    }

    // Types into the entry key by key, so the filter is reached through the widget's own signals
    // as it would be for a user.
    static void search(const test::TestWindow& window, const QString& text) {
        auto* entry = window.find<QLineEdit>("entry_search");
        entry->clear();
        QTest::keyClicks(entry, text);
    }

    static QString selected_title(const test::TestWindow& window) { return window.find<QLabel>("selected_title")->text(); }
    static QString detail(const test::TestWindow& window) { return window.find<QTextEdit>("detail_text")->toPlainText(); }

private slots:
    void cleanup() { window_.reset(); } // each test starts with no window left over

    // The chart draws any value the life record holds, over the span asked, read off the main thread; the menu lists
    // what the record holds though the result shown carries no report.
    void the_chart_draws_a_recorded_value_over_the_span_asked() {
        auto& window = make_window();
        DeviceResult sda = drive("/dev/sda", "ok", 41);
        sda.identity.serial = "S-A";
        const auto path = StatePaths::of(read_settings(window.form().stored()), window.form().file_path()).life_record;
        const LocalTime now = local_now();
        {
            const auto record = LifeRecord::open(path, true);
            for (int day = 300; day >= 0; day -= 10) { // a reading every ten days; four sectors reallocated 100 days ago
                DeviceResult reading = sda;
                reading.smartctl_report = std::make_shared<const Json>(
                    Json::parse(fmt::format(R"({{"ata_smart_attributes": {{"table": [{{"id": 5, "name": "Reallocated_Sector_Ct",
                                   "value": 100, "raw": {{"value": {}}}}}]}}}})",
                                            day > 100 ? 0 : 4)));
                record->add({reading}, now - std::chrono::days(day) - std::chrono::minutes(1));
            }
        }
        show_results(window, {sda});
        auto* values = window.find<QComboBox>("chart_value");
        QTRY_VERIFY(values->findData("Reallocated_Sector_Ct") >= 0);
        QCOMPARE(values->itemText(0), QString("온도"));
        values->setCurrentIndex(values->findData("Reallocated_Sector_Ct"));
        emit values->activated(values->currentIndex());
        window.click("chart_range_3");
        auto* chart = window.find<TemperatureChartView>("temperature_canvas");
        const auto drawn = [chart] {
            chart->grab(); // painted though scrolled out of view
            return chart->drawn();
        };
        QTRY_COMPARE(QString::fromStdString(drawn().current), QString("현재 4"));
        QCOMPARE(drawn().points.size(), 31u);
        QVERIFY2(drawn().title.find("재할당 섹터 최근 1년") != std::string::npos, drawn().title.c_str());
        QCOMPARE(drawn().points.front().y, drawn().points[19].y); // flat at 0 until the day it rose
        QVERIFY(drawn().points[20].y < drawn().points[19].y);
        window.click("chart_range_0");
        QTRY_COMPARE(drawn().points.size(), 1u);
    }
    void a_vanished_drive_has_a_card_of_its_own_and_can_be_taken_off_the_list() {
        auto& window = make_window();
        const std::filesystem::path seen_file = window.dir->path() / "korvane_drives.json";
        SeenDrives seen(seen_file);
        // Two drives share a serial (redacted reports do): taking one off the list leaves the other.
        std::vector<DeviceResult> first = {drive("/dev/sda", "ok", 40), drive("/dev/nvme0", "ok", 45),
                                           drive("/dev/nvme1", "ok", 41)};
        first[0].identity.serial = "S-A";
        first[1].identity.serial = first[2].identity.serial = "S-B";
        seen.account_for(first);
        std::vector<DeviceResult> second = {first[0]};
        seen.account_for(second);
        show_results(window, second);
        QCOMPARE(cards(window).size(), 3);
        // A card's name says which is selected, and its writes and forecast too.
        QVERIFY2(cards(window)[0]->accessibleName().startsWith("Model /dev/sda (선택됨), 정상, 온도 40°C") &&
                     cards(window)[0]->accessibleName().contains(", 총 쓰기 ") &&
                     cards(window)[0]->accessibleName().contains(", 예상 수명 "),
                 qPrintable(cards(window)[0]->accessibleName()));
        QFrame* gone = cards(window)[1];
        QVERIFY2(gone->accessibleName().contains("보이지 않음") &&
                     gone->accessibleName().contains("이전에 있던 Model /dev/nvme0 (S-B)이(가) 보이지 않습니다"),
                 qPrintable(gone->accessibleName()));
        QCOMPARE(tile(window, 0)[1]->text(), QString("WARNING"));
        auto* forget = gone->findChild<QPushButton*>("btn_forget_drive");
        QVERIFY(forget && !cards(window)[0]->findChild<QPushButton*>("btn_forget_drive"));

        window.prompts->yes_no.push_back(true);
        forget->click();
        QTRY_COMPARE(cards(window).size(), 2);
        QVERIFY(window.log().contains("목록에서 제거했습니다: /dev/nvme0 (Model /dev/nvme0, 시리얼 S-B)"));
        std::vector<std::string> remembered;
        const SeenDrives after(seen_file);
        for (const auto& [key, seen_drive] : after.drives())
            remembered.push_back(seen_drive.name);
        QCOMPARE(remembered, (std::vector<std::string>{"/dev/sda", "/dev/nvme1"}));
    }

    // A disk left asleep is shown as it was last read, and when; an unplugged USB drive is only "연결 안 됨".
    void a_sleeping_disk_shows_when_it_was_read_and_an_unplugged_one_is_not_connected() {
        auto& window = make_window();
        std::vector<DeviceResult> drives = {drive("/dev/sda", "ok", 38), drive("/dev/sdb", "ok", 0)};
        drives[0].asleep = true;
        drives[0].last_read_at = format_iso_local(local_now()).substr(0, 11) + "14:05:00";
        drives[1].present = false;
        drives[1].temperature_c.reset();
        show_results(window, drives);
        QLabel* note = cards(window)[0]->findChild<QLabel*>("asleep_label");
        QVERIFY(note);
        QCOMPARE(note->text(), QString("절전 중 · 마지막 값 14:05"));
        QVERIFY2(cards(window)[0]->accessibleName().contains("온도 38°C") &&
                     cards(window)[0]->accessibleName().endsWith(", 절전 중 · 마지막 값 14:05"),
                 qPrintable(cards(window)[0]->accessibleName()));
        QCOMPARE(tile(window, 0)[1]->text(), QString("절전 중"));
        QVERIFY2(cards(window)[1]->accessibleName().contains(", 연결 안 됨, "), qPrintable(cards(window)[1]->accessibleName()));
        QCOMPARE(tile(window, 1)[1]->text(), QString("연결 안 됨"));
    }

    void empty_dashboard() {
        auto& window = make_window();
        show_results(window, {});
        // Nothing read is no evidence of health.
        QCOMPARE(window.find<QLabel>("health_score")->text(), QString("--"));
        QCOMPARE(window.find<QLabel>("health_label")->text(), QString("No Data"));
        QCOMPARE(tile(window, 0)[0]->text(), QString("SSD 1"));
        QCOMPARE(tile(window, 4)[4]->text(), QString("점검 전"));
        QVERIFY(cards(window).isEmpty());
        // A first start says what to press.
        QCOMPARE(window.find<QLabel>("empty_list_note")->text(),
                 QString("아직 점검한 장치가 없습니다.\n왼쪽 아래의 '점검' 버튼을 누르면 이 PC의 SSD를 찾아 읽습니다."));
        QCOMPARE(selected_title(window), QString("선택된 장치 없음"));
        QCOMPARE(detail(window), QString("아직 점검 결과가 없습니다."));
        QCOMPARE(window.find<QLabel>("alert_summary_label")->text(), QString("아직 점검 결과가 없습니다."));

        // A run that could not read (no smartctl) says why where the drives would be, and scores nothing.
        window->dashboard().show_run_failure("smartctl을 찾을 수 없습니다.");
        QCOMPARE(window.find("device_list_inner")->findChildren<QLabel*>().first()->text(),
                 QString("읽은 장치가 없습니다.\nsmartctl을 찾을 수 없습니다."));
        QCOMPARE(window.find<QLabel>("alert_summary_label")->text(), QString("마지막 상태: 실패: smartctl을 찾을 수 없습니다."));
        QCOMPARE(window.find<QLabel>("health_score")->text(), QString("--"));
    }

    void tiles_cards_and_selection_under_a_search() {
        auto& window = make_window();
        show_results(window, {drive("/dev/nvme0", "critical", 82), drive("/dev/sda", "ok", 40), drive("/dev/nvme1", "ok", 45)},
                     "디스크 점검 완료");
        // The critical drive comes first, and the summary's word is its, whatever the mean.
        QCOMPARE(tile(window, 0)[1]->text(), QString("CRITICAL"));
        QCOMPARE(tile(window, 1)[0]->toolTip(), QString("Model /dev/sda")); // the whole name; its middle gives way to fit
        QCOMPARE(window.find<QLabel>("health_label")->text(), QString("Critical"));
        QCOMPARE(tile(window, 3)[0]->text(), QString("SSD 4"));
        QVERIFY(window.find<QLabel>("alert_summary_label")->text().contains("최고 온도: 82°C"));
        QCOMPARE(cards(window).size(), 3);

        search(window, "nvme");
        QCOMPARE(cards(window).size(), 2);
        QVERIFY(window.find<QLabel>("alert_summary_label")->text().contains("전체 장치: 3개\n문제 장치: 1개"));
        QCOMPARE(tile(window, 1)[0]->toolTip(), QString("Model /dev/sda")); // the search filters only the cards

        // A click on a label inside the second visible card selects the third result.
        QLabel* inside = cards(window)[1]->findChildren<QLabel*>().first();
        QTest::mouseClick(inside, Qt::LeftButton);
        QTRY_COMPARE(selected_title(window), QString("Model /dev/nvme1"));
        QCOMPARE(*window->dashboard().selected_key(), device_key(window->dashboard().results()[2], 2));
        QVERIFY(detail(window).startsWith("장치명: /dev/nvme1\n"));

        // A search that hides the selected drive moves the selection to the first drive left, or clears it:
        // the detail never speaks of a drive the list does not show.
        search(window, "sda");
        QCOMPARE(cards(window).size(), 1);
        QCOMPARE(selected_title(window), QString("Model /dev/sda"));
        QVERIFY(detail(window).startsWith("장치명: /dev/sda\n"));
        search(window, "nothing like it");
        QCOMPARE(selected_title(window), QString("선택된 장치 없음"));
        QVERIFY(!window->dashboard().selected_result());
        window->dashboard().set_filter("");
        QCOMPARE(cards(window).size(), 3);
    }

    // The SMART view shows the drive's own report: every attribute, sortable by its raw value as a number; the
    // report it copies and saves is the text of that report, its serial masked until asked.
    void the_smart_view_shows_every_attribute_and_its_report_goes_out_whole() {
        if (test::fixture_path("hdd-wd-red-pro-4tb-xall.json").empty())
            QSKIP("no fixture");
        const DeviceResult disk = test::judged_fixture("hdd-wd-red-pro-4tb-xall.json");
        const Json& document = *disk.smartctl_report;
        auto& window = make_window();
        show_results(window, {disk}, "디스크 점검 완료");
        auto* table = window.find<QTableView>("smart_table");
        QCOMPARE(table->model()->rowCount(), static_cast<int>(document["ata_smart_attributes"]["table"].size()));
        QCOMPARE(table->model()->index(0, 1).data().toString(), QString("Raw_Read_Error_Rate"));
        QCOMPARE(table->model()->index(0, 2).data().toString(),
                 QString::number(document["ata_smart_attributes"]["table"][0]["value"].get<int>()));
        // Raw values, largest first (7,598 power-on hours over 386), by the keyboard: to the column, then the menu key.
        window.find<QTabWidget>("detail_tabs")->setCurrentIndex(1);
        table->setFocus();
        table->setCurrentIndex(table->model()->index(0, 5));
        const QPoint at = table->visualRect(table->currentIndex()).center();
        QContextMenuEvent menu_key(QContextMenuEvent::Keyboard, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &menu_key);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().value(1)->text(), QString("원시값 내림차순 정렬"));
        menu->actions()[1]->trigger();
        QCOMPARE(table->model()->index(0, 5).data().toString(), QString("7,598"));
        QCOMPARE(table->model()->index(1, 5).data().toString(), QString("386 (평균 220)"));
        menu->close();
        // Each row is as tall as its wrapped texts in their new places.
        for (int row = 0; row < table->model()->rowCount(); ++row)
            QVERIFY2(table->rowHeight(row) >= static_cast<QAbstractItemView*>(table)->sizeHintForRow(row),
                     qPrintable(table->model()->index(row, 1).data().toString()));

        QTest::mouseClick(window.find<QPushButton>("btn_copy_report"), Qt::LeftButton);
        const QString serial = QString::fromStdString(document["serial_number"]);
        QVERIFY(window.prompts->clipboard.contains("194 | Temperature_Celsius | 162 | 162 | 0 | 37 (최소 16 / 최대 45)"));
        QVERIFY(!window.prompts->clipboard.contains(serial));
        window.find<QCheckBox>("show_serials")->setChecked(true);
        const QString saved = window.config().parent_path().string().c_str() + QString("/report.txt");
        window.prompts->answers.push_back(saved);
        QTest::mouseClick(window.find<QPushButton>("btn_save_report"), Qt::LeftButton);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(serial));
        QVERIFY(text.contains("[SMART 속성]"));
    }

    // At every window size the SMART table is in view without scrolling the page, with at least 8 rows at the
    // default size and a typical SSD's whole table at 1400 x 900; its columns stay inside it and no word is cut or
    // broken: a column with nothing in it gives way, then the attribute's kind, which every cell's tool tip still
    // names. The current, worst and threshold values are three columns, each sorting on its own.
    void the_smart_table_fits_the_window_without_cutting_a_word_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("fixture");
        for (const QSize size : {QSize(980, 640), QSize(1140, 710), QSize(1400, 900)})
            for (const char* fixture :
                 {"sata-ssd-micron-5300-960gb.json", "sata-ssd-samsung-860-evo-500gb-xall.json", "hdd-wd-red-pro-4tb-xall.json",
                  "hdd-hgst-ultrastar-he6-6tb-pending-uncorrectable.json", "nvme-samsung-970-evo-500gb-media-errors.json"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(size.width()).arg(fixture))) << size << QString(fixture);
    }

    void the_smart_table_fits_the_window_without_cutting_a_word() {
        QFETCH(QSize, size);
        QFETCH(QString, fixture);
        if (test::fixture_path(fixture.toStdString()).empty())
            QSKIP("no fixture");
        Thresholds strict; // findings on the table's lines, whose words narrow the other columns
        strict.warn_temp_c = 20;
        strict.max_media_errors = 0;
        const DeviceResult disk = test::judged_fixture(fixture.toStdString(), strict);
        const Json& document = *disk.smartctl_report;
        auto& window = make_window();
        window->resize(size);
        show_results(window, {disk});
        QApplication::processEvents();
        auto* table = window.find<QTableView>("smart_table");
        window.find<QTabWidget>("detail_tabs")->setCurrentIndex(1);
        QApplication::processEvents();
        QApplication::processEvents();
        const QHeaderView* header = table->horizontalHeader();
        int right = 0, hidden = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) {
                ++hidden;
                continue;
            }
            right = header->sectionViewportPosition(column) + header->sectionSize(column);
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column), qPrintable(QString::number(column)));
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                const QString text = table->model()->index(row, column).data().toString();
                for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    QVERIFY2(table->fontMetrics().horizontalAdvance(word) < header->sectionSize(column), qPrintable(word));
            }
        }
        QVERIFY2(right <= table->viewport()->width(), qPrintable(QString("%1 > %2").arg(right).arg(table->viewport()->width())));
        const QString tip = table->model()->index(0, 0).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(table->model()->headerData(0, Qt::Horizontal).toString() + ": "), qPrintable(tip));
        const int rows = table->model()->rowCount();
        if (document.contains("ata_smart_attributes")) {
            QVERIFY2(tip.contains("\n종류: 사전 실패"), qPrintable(tip)); // Raw_Read_Error_Rate
            QCOMPARE(header->count(), 8);
            // A name is one line: its row is no taller than a line of the table's font and its margins.
            for (int row = 0; row < rows; ++row)
                QVERIFY2(table->fontMetrics().horizontalAdvance(table->model()->index(row, 1).data().toString()) <
                             header->sectionSize(1),
                         qPrintable(table->model()->index(row, 1).data().toString()));
        }
        if (size.width() >= 1400)
            QCOMPARE(hidden, 0);
        // In view without scrolling the page: the page cannot scroll, and the table lies inside the window.
        auto* page = window.find<QScrollArea>("dashboard_canvas");
        if (size.width() >= 1140) {
            QCOMPARE(page->verticalScrollBar()->maximum(), 0);
            const QRect shown(table->mapTo(window.window.get(), QPoint(0, 0)), table->size());
            QVERIFY2(window->rect().contains(shown),
                     qPrintable(QString("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        }
        int whole_rows = 0;
        for (int row = 0; row < rows; ++row)
            whole_rows += table->rowViewportPosition(row) + table->rowHeight(row) <= table->viewport()->height() ? 1 : 0;
        // A drive with findings on its lines (the hard disk here) has taller rows: its words wrap, its names never.
        const bool ssd = !fixture.startsWith("hdd");
        if (ssd && size == QSize(1140, 710))
            QVERIFY2(whole_rows >= std::min(rows, 8), qPrintable(QString::number(whole_rows)));
        if (ssd && size.width() >= 1400 && rows <= 20)
            QCOMPARE(whole_rows, rows);
    }

    // A single drive read again (a self-test's progress) keeps what the window worked out from the month of history:
    // its changes and its wear forecast, which that one reading did not join.
    void a_drive_read_again_keeps_its_forecast_and_changes() {
        auto& window = make_window();
        DeviceResult drive_with_forecast = drive("/dev/sda", "ok", 40);
        drive_with_forecast.identity.serial = "S1";
        show_results(window, {drive_with_forecast});
        // As a month of history would have set them (the store keeps the results it shows).
        DeviceResult& shown = const_cast<DeviceResult&>(window->dashboard().results()[0]);
        shown.forecast_days = 400;
        shown.forecast_basis = "최근 30일 기준";
        shown.temperature_delta_c = 2.0;
        DeviceResult again = drive("/dev/sda", "ok", 41);
        again.identity.serial = "S1";
        again.forecast_days = 9000;
        again.forecast_basis = "사용시간 기준";
        window->dashboard().show_drive_update(again);
        const DeviceResult& after = window->dashboard().results()[0];
        QCOMPARE(after.temperature_c.value_or(0), 41);
        QCOMPARE(after.forecast_days.value_or(0), 400);
        QCOMPARE(QString::fromStdString(after.forecast_basis.value_or("")), QString("최근 30일 기준"));
        QCOMPARE(after.temperature_delta_c.value_or(0), 2.0);
    }

    // A muted drive's card says that no alert comes until it gets worse; a drive alerted about says nothing of it.
    // A Windows drive's volume letters (which the check asks of the volume manager) lead where a user looks for
    // it: its card, its tile, the detail and the tray's hover text; a drive without letters shows none.
    void drive_letters_show_where_a_windows_user_looks() {
        auto& window = make_window();
        DeviceResult system = drive("/dev/sda", "ok", 40);
        system.volume_letters = "C:, D:";
        show_results(window, {system, drive("/dev/sdb", "ok", 41)});
        window->dashboard().select(0);
        QApplication::processEvents();
        QStringList card_texts;
        for (QLabel* label : cards(window)[0]->findChildren<QLabel*>())
            card_texts << label->toolTip() + "|" + label->text();
        QVERIFY2(card_texts.join("\n").contains("C: D: · ATA · /dev/sda"), qPrintable(card_texts.join("\n")));
        QVERIFY(!cards(window)[1]->accessibleName().contains("C:"));
        QVERIFY2(tile(window, 0)[0]->toolTip().startsWith("C: D: Model /dev/sda"), qPrintable(tile(window, 0)[0]->toolTip()));
        QCOMPARE(QString::fromStdString(device_subtitle(system)), QString("C: D: · ATA · /dev/sda"));
        QCOMPARE(build_tray_title(system, 0), QString("C: D: Model /dev/sda | 40°C | OK"));
    }

    void a_muted_drive_says_so_on_its_card() {
        auto& window = make_window();
        DeviceResult muted = drive("/dev/sda", "warning", 61);
        muted.issues = {{Severity::Warning, "온도가 경고치 초과입니다. 현재 61°C / 기준 60°C"}};
        muted.muted = true;
        DeviceResult alerted = muted;
        alerted.identity.name = "/dev/sdb";
        alerted.muted = false;
        show_results(window, {muted, alerted});
        const QList<QFrame*> shown = cards(window);
        QCOMPARE(shown.size(), 2);
        auto* mark = shown[0]->findChild<QLabel*>("muted_label");
        QVERIFY(mark);
        QCOMPARE(mark->text(), QString("알림 멈춤 · 더 나빠지면 알림"));
        QVERIFY(shown[0]->accessibleName().endsWith(", 알림 멈춤 · 더 나빠지면 알림"));
        QVERIFY(!shown[1]->findChild<QLabel*>("muted_label"));
    }

    // A check that left hard disks out says how many, with and without SSDs to show, and leads to the switch.
    void hard_disks_left_out_are_named_with_the_way_to_include_them() {
        auto& window = make_window();
        JobResult check{.kind = JobKind::Check, .hostname = "PC", .results = {}, .hard_disks_left_out = 2};
        window->dashboard().show_check(check, get_history_store_path({}, window.config()));
        QCOMPARE(window.find<QLabel>("empty_list_note")->text(), QString("점검한 SSD가 없습니다."));
        QCOMPARE(window.find<QLabel>("left_out_note")->text(),
                 QString("하드디스크 2개는 'SSD / NVMe만 점검' 설정 때문에 점검하지 않았습니다."));
        check.results = {drive("/dev/nvme0", "ok", 40)};
        check.hard_disks_left_out = 1;
        window->dashboard().show_check(check, get_history_store_path({}, window.config()));
        QCOMPARE(cards(window).size(), 1);
        QVERIFY(window.find<QLabel>("left_out_note")->text().startsWith("하드디스크 1개는"));
        QSignalSpy opened(&window->dashboard(), &DashboardPage::settings_requested);
        QTest::mouseClick(window.find<QPushButton>("btn_include_hard_disks"), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        check.hard_disks_left_out = 0;
        window->dashboard().show_check(check, get_history_store_path({}, window.config()));
        QVERIFY(!window->findChild<QLabel*>("left_out_note"));
    }

    void cards_answer_the_keyboard() {
        test::TestWindow window;
        show_results(window, {drive("/dev/nvme0", "critical", 82), drive("/dev/sda", "ok", 40), drive("/dev/nvme1", "ok", 45)});
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.window.get()));
        QFrame* first = cards(window)[0];
        QCOMPARE(first->focusPolicy(), Qt::StrongFocus);
        QVERIFY2(first->accessibleName().startsWith("Model /dev/nvme0 (선택됨), CRITICAL, 온도 82°C"),
                 qPrintable(first->accessibleName()));
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Down);
        QVERIFY(cards(window)[1]->hasFocus());
        QTest::keyClick(cards(window)[1], Qt::Key_End);
        QVERIFY(cards(window)[2]->hasFocus());
        QTest::keyClick(cards(window)[2], Qt::Key_Down); // the last stays the last
        QVERIFY(cards(window)[2]->hasFocus());
        QTest::keyClick(cards(window)[2], Qt::Key_Return);
        QTRY_COMPARE(selected_title(window), QString("Model /dev/nvme1"));
        QTRY_VERIFY(cards(window)[2]->hasFocus()); // the rebuilt card keeps the keyboard
        QTest::keyClick(cards(window)[2], Qt::Key_Home);
        QTest::keyClick(cards(window)[0], Qt::Key_Space);
        QTRY_COMPARE(selected_title(window), QString("Model /dev/nvme0"));
        QTRY_VERIFY(cards(window)[0]->hasFocus());
    }

    // QtTest calls this before the test of the same name and runs that test once per row, named
    // after its size, such as "980x640".
    void the_page_fits_every_window_size_data() {
        QTest::addColumn<QSize>("size");
        for (const QSize size : {QSize(980, 640), QSize(1024, 700), QSize(1140, 710), QSize(1400, 900)})
            QTest::newRow(qPrintable(QString("%1x%2").arg(size.width()).arg(size.height()))) << size;
    }

    void the_page_fits_every_window_size() {
        QFETCH(QSize, size);
        auto& window = make_window();
        DeviceResult failed = drive("/dev/sdc", "critical", 0);
        failed.identity.model = "UNKNOWN";
        failed.temperature_c.reset();
        failed.issues = {{Severity::Critical,
                          "smartctl 상세 읽기 실패: smartctl이 장치를 읽지 못했습니다. rc=2, cmd=['smartctl', "
                          "'--json', '--all', '/dev/sdc'], 메시지: Permission denied"}};
        std::vector<DeviceResult> results = {drive("/dev/nvme0", "critical", 82), drive("/dev/sda", "warning", 61),
                                             drive("/dev/nvme1", "ok", 45), drive("/dev/sdb", "ok", 38), failed};
        results[0].identity.model = "Samsung based SSDs / Samsung SSD 860 EVO 500GB with a long name";
        for (DeviceResult& result : results)
            result.power_on_hours = 26409;
        show_results(window, results);
        window->dashboard().set_monitoring(true);
        window->dashboard().set_next_run("모니터링 중지");
        window->resize(size);
        QApplication::processEvents();
        auto* canvas = window.find<QScrollArea>("dashboard_canvas");
        QWidget* viewport = window.find("dashboard_viewport");
        QTRY_VERIFY(viewport->width() <= canvas->viewport()->width());
        QVERIFY(!canvas->horizontalScrollBar()->isVisible());
        // The drive list grows with the window, under the summary, to the page's bottom edge; the detail beside it
        // takes the page's height.
        QWidget* list = window.find("device_list_canvas");
        QTRY_VERIFY(list->height() >= 150);
        if (size.width() >= 1140) {
            const int bottom = list->mapTo(canvas->viewport(), QPoint(0, list->height())).y();
            QVERIFY2(bottom <= canvas->viewport()->height() && bottom >= canvas->viewport()->height() - 40,
                     qPrintable(QString("%1 of %2").arg(bottom).arg(canvas->viewport()->height())));
            QCOMPARE(canvas->verticalScrollBar()->maximum(), 0);
        }
        // From the default size up, the selected drive's name and readings are in view without scrolling.
        if (size.height() >= 710) {
            const QRect readings(window.find("selected_title")->mapTo(canvas->viewport(), QPoint(0, 0)),
                                 window.find("inline_stat")->parentWidget()->mapTo(canvas->viewport(), QPoint(0, 0)) +
                                     QPoint(0, window.find("inline_stat")->parentWidget()->height()));
            QVERIFY2(canvas->viewport()->rect().contains(readings), qPrintable(QString::number(readings.bottom())));
        }
        // Once the nested layouts have settled, the summary has the height its tiles need: no line of a tile
        // drawn over the next.
        auto* summary = window->findChild<SummaryPanel*>();
        QTRY_VERIFY2(summary->height() >= summary->minimumSizeHint().height(),
                     qPrintable(QString("%1 < %2").arg(summary->height()).arg(summary->minimumSizeHint().height())));
        // Every caption of the summary's buttons in full, "모니터링 중지" too.
        for (QPushButton* button : summary->findChildren<QPushButton*>())
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 16 <= button->width(),
                     qPrintable(QString("%1: %2 px").arg(button->text()).arg(button->width())));
        for (QFrame* frame : canvas->findChildren<QFrame*>("summary_tile")) {
            const QList<QLabel*> labels = frame->findChildren<QLabel*>();
            QVERIFY2(frame->geometry().right() <= viewport->width(), qPrintable(labels[0]->text()));
            for (qsizetype line = 1; line < labels.size(); ++line)
                QVERIFY2(labels[line - 1]->geometry().bottom() < labels[line]->geometry().top() &&
                             labels[line]->geometry().bottom() < frame->height(),
                         qPrintable(labels[line]->text()));
            // The verdict, the reading and the hours are never clipped, however narrow the tile.
            for (QLabel* label : {labels[1], labels[2], labels[3]})
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                         qPrintable(label->text()));
        }
    }

    void a_failed_read_is_named_by_its_device_with_a_plain_reason() {
        auto& window = make_window();
        show_results(window, {build_failed_result(ScanDevice{.name = "/dev/sdc"},
                                                  DriveReadError({ReadFailureKind::CannotOpen, 2},
                                                                 "smartctl이 장치를 읽지 못했습니다. rc=2, cmd=['smartctl', "
                                                                 "'--json', '--all', '/dev/sdc'], 메시지: Permission denied"))});
        QStringList texts;
        for (QLabel* label : cards(window).first()->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY2(texts.contains("/dev/sdc"), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains("읽기 실패: 장치를 열 수 없습니다 (관리자 권한과 연결을 확인하세요)"),
                 qPrintable(texts.join(" | ")));
        QVERIFY2(!texts.join(" ").contains("cmd="), "the command line belongs in the detail");
        QVERIFY(detail(window).contains("cmd=['smartctl', '--json', '--all', '/dev/sdc']"));
        QCOMPARE(tile(window, 0)[1]->text(), QString("읽기 실패"));
        QCOMPARE(tile(window, 0)[2]->text(), QString("-- / --"));
    }
};

// Supplies main() with the application object the widgets need. The class is declared in a source
// file, so its generated moc code has to be included after it.
QTEST_MAIN(DashboardTest)
#include "dashboard_test.moc"
