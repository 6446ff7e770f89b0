/*
 * Edits one drive's settings directly on JSON: the constructor fills the widgets from the stored
 * entry, and `entry()` builds a new entry from them. Only what is set gets a key, so a dialog with
 * blank fields and no ticks yields an empty object. `accept()` checks the limits before the dialog
 * closes. `entry()` skips text that does not parse without a word, so it is meant to be read after
 * the dialog was accepted.
 */
#include "desktop/drive_settings_dialog.h"

#include "desktop/widget_helpers.h"
#include "engine/base/readers.h"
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
    : QDialog(parent) {
    setObjectName("drive_settings_dialog");
    setWindowTitle(QStringLiteral("이 장치 설정"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(
        new QLabel(QStringLiteral("%1 (%2, 시리얼 %3)")
                       .arg(qstr(model_name_of(drive.identity.model)), qstr(drive.identity.name), qstr(drive.identity.serial)),
                   this));
    auto* form = new QFormLayout();
    column->addLayout(form);
    // A missing label gives an empty name. `value()` works on JSON objects only, so `stored` has
    // to be one.
    label_ = new QLineEdit(qstr(stored.value("label", std::string())), this);
    label_->setObjectName("drive_label");
    label_->setPlaceholderText(QStringLiteral("예: 게임 SSD"));
    form->addRow(QStringLiteral("이름"), label_);
    for (const auto& [key, title, value] :
         {std::tuple{"warn_temp_c", "온도 경고(°C)", general.warn_temp_c},
          std::tuple{"crit_temp_c", "온도 임계(°C)", general.crit_temp_c},
          std::tuple{"min_life_left_percent", "최소 수명 잔여(%)", general.min_life_left_percent}}) {
        const Json& own = json_at(stored, {key});
        // Only an integer is shown: 70 appears as "70", while 70.5 or the string "70" leaves the
        // field blank, which then stands for the general limit.
        auto* field = new QLineEdit(own.is_number_integer() ? QString::number(own.get<long long>()) : QString(), this);
        field->setObjectName(QStringLiteral("drive_%1").arg(key));
        // Blank is the general limit, which the hint shows.
        field->setPlaceholderText(value ? QStringLiteral("일반 설정: %1").arg(*value) : QStringLiteral("일반 설정: 판정 안 함"));
        form->addRow(QString::fromUtf8(title), field);
        limits_.emplace_back(key, field);
    }
    // The counters this drive reports, and any the file already ticks off.
    std::vector<std::string> counters;
    for (const auto& [name, value] : drive.metrics)
        if (name != "available_spare" && name != "available_spare_threshold" && name != "critical_warning")
            counters.push_back(name);
    // Items that are not strings get no box. The search keeps a reported counter, or a name listed
    // twice, from getting a second one.
    for (const Json& name : json_at(stored, {"ignore"}))
        if (name.is_string() && std::find(counters.begin(), counters.end(), name.get<std::string>()) == counters.end())
            counters.push_back(name.get<std::string>());
    auto* ignored = new QVBoxLayout();
    for (const std::string& counter : counters) {
        auto* box = new QCheckBox(QStringLiteral("%1 무시").arg(qstr(counter_label(counter))), this);
        box->setObjectName(QStringLiteral("ignore_%1").arg(qstr(counter)));
        // The box keeps a tick it already has, because each pass compares with one name only. With
        // the list ["a", "b"], the box for "a" is ticked in the first pass and must survive the
        // comparison with "b".
        for (const Json& name : json_at(stored, {"ignore"}))
            box->setChecked(box->isChecked() || name == counter);
        ignored->addWidget(box);
        ignored_.emplace_back(counter, box);
    }
    if (counters.empty())
        ignored->addWidget(new QLabel(QStringLiteral("이 장치가 보고하는 오류 카운터가 없습니다."), this));
    form->addRow(QStringLiteral("판정하지 않을 카운터"), ignored);
    removable_ = new QCheckBox(QStringLiteral("연결했다 뺐다 하는 장치 (없으면 '연결 안 됨', 문제로 보지 않음)"), this);
    removable_->setObjectName("drive_removable");
    // Equal only to the JSON boolean true: a 1 or the string "true" leaves the box clear.
    removable_->setChecked(json_at(stored, {"removable"}) == true);
    form->addRow(QString(), removable_);
    muted_ = new QCheckBox(QStringLiteral("교체 전까지 지금의 문제는 알리지 않음 (새롭거나 나빠지면 알림)"), this);
    muted_->setObjectName("drive_muted_until_worse");
    muted_->setChecked(json_at(stored, {"muted_until_worse"}) == true);
    form->addRow(QString(), muted_);
    error_ = new QLabel(this);
    error_->setObjectName("drive_settings_error");
    error_->setWordWrap(true);
    // Takes no room until `accept()` finds a bad limit.
    error_->hide();
    column->addWidget(error_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("저장"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("취소"));
    connect(buttons, &QDialogButtonBox::accepted, this, &DriveSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DriveSettingsDialog::reject);
    column->addWidget(buttons);
}

// Builds the entry from nothing but the widgets. Members of the stored entry that have no widget
// here are not in it, so a caller that wants them kept has to merge them in.
Json DriveSettingsDialog::entry() const {
    Json entry = Json::object();
    // A name of spaces alone counts as blank and gets no key; "  SSD " is stored as "SSD".
    if (const QString label = label_->text().trimmed(); !label.isEmpty())
        entry["label"] = label.toStdString();
    for (const auto& [key, field] : limits_)
        if (const auto number = parse_whole_number(field->text().toStdString()))
            entry[key] = *number;
    Json ignore = Json::array();
    for (const auto& [counter, box] : ignored_)
        if (box->isChecked())
            ignore.push_back(counter);
    // An empty list is left out, so an entry without ignored counters has no "ignore" key.
    if (!ignore.empty())
        entry["ignore"] = ignore;
    // The two flags are written only as true; a clear box means an absent key, not false.
    if (removable_->isChecked())
        entry["removable"] = true;
    if (muted_->isChecked())
        entry["muted_until_worse"] = true;
    return entry;
}

void DriveSettingsDialog::accept() {
    // A limit that is no whole number from 0 to 200 is said, and nothing is saved.
    for (const auto& [key, field] : limits_) {
        // Trimmed first, so spaces alone pass as blank.
        const QString text = field->text().trimmed();
        const auto number = parse_whole_number(text.toStdString());
        // Both ends are allowed: "0" and "200" pass, "201" and "abc" are refused. The loop stops
        // at the first bad field, so one message shows at a time, in the order of the rows.
        if (!text.isEmpty() && (!number || *number < 0 || *number > 200)) {
            error_->setText(QStringLiteral("'%1'은(는) 0에서 200 사이의 정수여야 합니다 (비우면 일반 설정).").arg(text));
            error_->show();
            field->setFocus();
            return;
        }
    }
    QDialog::accept();
}

} // namespace korvane
