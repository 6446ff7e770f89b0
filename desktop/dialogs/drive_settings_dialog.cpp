/*
 * Builds the settings dialog of one drive and reads it back as a form. The constructor first turns
 * the stored entry into `shown_` and fills the widgets from that, so `shown()` stays the state
 * before editing while `form()` gives the state now. `limits_` and `ignored_` pair a key with its
 * widget; both reading back and placing the focus go through these pairs. Save leads to
 * `accept()`, which closes the dialog only when `drive_entry_refusal` has no objection. Writing
 * the result to a file is left to the caller.
 */
#include "desktop/dialogs/drive_settings_dialog.h"

#include "desktop/kit/widget_helpers.h"
#include "engine/life/life_record.h"
#include "notify/drive_report.h"
#include "view/presentation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

DriveSettingsDialog::DriveSettingsDialog(const DeviceResult& drive, const Json& stored, const Thresholds& general,
                                         QWidget* parent)
    : QDialog(parent), shown_(drive_entry_form(stored, drive.mute_ended)) {
    setObjectName("drive_settings_dialog");
    setWindowTitle(QStringLiteral("이 장치 설정"));
    auto* column = new QVBoxLayout(this);
    // Masked as everywhere else in the window: the dialog may be on a shared screen too.
    auto* heading = new QLabel(
        QStringLiteral("%1 (%2, 시리얼 %3)")
            .arg(qstr(model_name_of(drive.identity.model)), qstr(drive.identity.name), qstr(mask_serial(drive.identity.serial))),
        this);
    heading->setObjectName("drive_settings_title");
    column->addWidget(heading);
    auto* form = new QFormLayout();
    column->addLayout(form);
    label_ = new QLineEdit(qstr(shown_.label), this);
    label_->setObjectName("drive_label");
    label_->setPlaceholderText(QStringLiteral("예: 게임 SSD"));
    form->addRow(QStringLiteral("이름"), label_);
    // The braced list needs one tuple type, so the three general limits have to share a type. An
    // empty limit means the general settings do not judge that value.
    for (const auto& [key, title, value] :
         {std::tuple{"warn_temp_c", "온도 경고(°C)", general.warn_temp_c},
          std::tuple{"crit_temp_c", "온도 임계(°C)", general.crit_temp_c},
          std::tuple{"min_life_left_percent", "최소 수명 잔여(%)", general.min_life_left_percent}}) {
        auto* field = new QLineEdit(qstr(shown_.limits[key]), this);
        // The key serves as form key, object name and refusal key at once: "warn_temp_c" names the
        // field "drive_warn_temp_c".
        field->setObjectName(QStringLiteral("drive_%1").arg(key));
        // Blank is the general limit, which the hint shows.
        field->setPlaceholderText(value ? QStringLiteral("일반 설정: %1").arg(*value) : QStringLiteral("일반 설정: 판정 안 함"));
        form->addRow(QString::fromUtf8(title), field);
        limits_.emplace_back(key, field);
    }
    // The counters this drive reports that a check judges, by their limit or by their growth, and any the file
    // already ticks off.
    std::vector<std::string> counters;
    // These three metrics add no box by being reported, but one that the stored entry already
    // ignores still gets its box from the last loop.
    for (const auto& [name, value] : drive.metrics)
        if (name != "available_spare" && name != "available_spare_threshold" && name != "critical_warning")
            counters.push_back(name);
    // The error log counts are looked up among the life values, apart from the metrics. The search
    // in `counters` keeps a count present in both from getting two boxes.
    const auto reported = life_values(drive);
    for (const auto& [value, counter] :
         {std::pair{"num_err_log_entries", "num_err_log_entries"}, std::pair{"ata_error_log_count", "ata_error_log_count"}})
        if (reported.contains(value) && std::find(counters.begin(), counters.end(), counter) == counters.end())
            counters.emplace_back(counter);
    // `form()` collects ignored names from the boxes alone, so a stored name the drive does not
    // report now would drop out of the form without a box here. A name stored twice gets one box.
    for (const std::string& name : shown_.ignore)
        if (std::find(counters.begin(), counters.end(), name) == counters.end())
            counters.push_back(name);
    auto* ignored = new QVBoxLayout();
    for (const std::string& counter : counters) {
        // The error log's count is judged only by its growth, so it has no words among the limits' counters.
        const bool error_log = counter == "num_err_log_entries" || counter == "ata_error_log_count";
        auto* box = new QCheckBox(
            QStringLiteral("%1 무시").arg(error_log ? QStringLiteral("오류 로그 항목 증가") : qstr(counter_label(counter))),
            this);
        box->setObjectName(QStringLiteral("ignore_%1").arg(qstr(counter)));
        box->setChecked(std::find(shown_.ignore.begin(), shown_.ignore.end(), counter) != shown_.ignore.end());
        ignored->addWidget(box);
        ignored_.emplace_back(counter, box);
    }
    if (counters.empty())
        ignored->addWidget(new QLabel(QStringLiteral("이 장치가 보고하는 오류 카운터가 없습니다."), this));
    form->addRow(QStringLiteral("판정하지 않을 카운터"), ignored);
    removable_ = new QCheckBox(QStringLiteral("연결했다 뺐다 하는 장치 (없으면 '연결 안 됨', 문제로 보지 않음)"), this);
    removable_->setObjectName("drive_removable");
    removable_->setChecked(shown_.removable);
    form->addRow(QString(), removable_);
    muted_ = new QCheckBox(QStringLiteral("교체 전까지 지금의 문제는 알리지 않음 (새롭거나 나빠지면 알림)"), this);
    muted_->setObjectName("drive_muted_until_worse");
    muted_->setChecked(shown_.muted_until_worse);
    form->addRow(QString(), muted_);
    if (drive.mute_ended)
        form->addRow(QString(), new QLabel(QStringLiteral("지난 보류는 새롭거나 나빠진 문제로 끝났습니다. 다시 체크하면 지금의 "
                                                          "문제부터 다시 보류합니다."),
                                           this));
    error_ = new QLabel(this);
    error_->setObjectName("drive_settings_error");
    error_->setWordWrap(true);
    // Hidden until `accept()` has a refusal to show. It stays visible after that, and a later
    // refusal replaces the text.
    error_->hide();
    column->addWidget(error_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("저장"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("취소"));
    connect(buttons, &QDialogButtonBox::accepted, this, &DriveSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DriveSettingsDialog::reject);
    column->addWidget(buttons);
}

// Reads the widgets anew on every call and leaves `shown_` alone. Texts go in as typed, untrimmed,
// so a blank limit is an empty string and judging it falls to `drive_entry_refusal`.
DriveEntryForm DriveSettingsDialog::form() const {
    DriveEntryForm form;
    form.label = label_->text().toStdString();
    for (const auto& [key, field] : limits_)
        form.limits[key] = field->text().toStdString();
    // The names follow the order of the boxes, which may differ from the order in the stored
    // entry.
    for (const auto& [counter, box] : ignored_)
        if (box->isChecked())
            form.ignore.push_back(counter);
    form.removable = removable_->isChecked();
    form.muted_until_worse = muted_->isChecked();
    return form;
}

void DriveSettingsDialog::accept() {
    // A limit the check would refuse is said, and nothing is saved.
    if (const auto refusal = drive_entry_refusal(shown_, form())) {
        error_->setText(qstr(refusal->text));
        error_->show();
        if (refusal->key == "label")
            label_->setFocus();
        // The keys are distinct, so at most one field takes the focus. A refusal about "label"
        // matches none of them and leaves the focus on the name.
        for (const auto& [key, field] : limits_)
            if (key == refusal->key)
                field->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace korvane
