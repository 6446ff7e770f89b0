#pragma once

#include "engine/base/json.h"
#include "engine/config/settings.h"
#include "engine/drive/device_result.h"
#include "view/drive_entry.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace korvane {

/// "이 장치 설정": the selected drive's own name, its own limits (blank: the general ones, shown as hints), the
/// counters it reports to tick off, and whether it comes and goes.
class DriveSettingsDialog : public QDialog {
    Q_OBJECT
public:
    DriveSettingsDialog(const DeviceResult& drive, const Json& stored, const Thresholds& general, QWidget* parent);

    /// The entry as the dialog showed it, and what its fields say now (see edit_drive_entry).
    const DriveEntryForm& shown() const { return shown_; }
    DriveEntryForm form() const;

    void accept() override;

private:
    DriveEntryForm shown_;
    QLineEdit* label_;
    std::vector<std::pair<std::string, QLineEdit*>> limits_;
    std::vector<std::pair<std::string, QCheckBox*>> ignored_;
    QCheckBox* removable_;
    QCheckBox* muted_;
    QLabel* error_;
};

} // namespace korvane
