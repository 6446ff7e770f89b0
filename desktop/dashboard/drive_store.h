#pragma once

#include "engine/drive/device_result.h"
#include "view/history_file.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

struct JobResult;

/// A drive as the list shows it: its position among the results and its result.
using DriveItem = std::pair<std::size_t, const DeviceResult*>;

/// What the dashboard shows: the latest results, the month of history, the search and the selected drive.
/// Saves the history and the last check after each check, off the main thread.
class DriveStore : public QObject {
    Q_OBJECT
public:
    explicit DriveStore(QObject* parent);

    /// Reads, unless this session has checked already, the last check stored beside `history_path`, whose
    /// results it then holds and which it returns. The month of history is read off the main thread, so the
    /// window shows the drives without waiting on it; `history_loaded` says when it is there.
    std::optional<LastCheck> load(const std::filesystem::path& history_path);
    /// Holds a check's results, told from the history, adds them to it and saves both files. A selected drive
    /// that is gone gives way to the first one.
    void take_check(const JobResult& result, const std::filesystem::path& history_path);

    /// One drive read again (a self-test's progress) takes its place among the results; the history and the
    /// last check stay as the last whole check left them. False when the drive is not among them.
    bool take_drive(const DeviceResult& drive);

    /// Takes the drive at `position` off the results; false when there is none.
    bool drop_drive(std::size_t position);

    const std::vector<DeviceResult>& results() const { return results_; }
    std::optional<LocalTime> checked_at() const { return checked_at_; }
    /// Waits for a history still being read.
    const DeviceHistory& history();

    /// Only drives whose name, model or serial contain `text` are visible. A search that hides the selected
    /// drive selects the first one left, or none. False when the search is the same.
    bool set_filter(const QString& text);
    std::vector<DriveItem> visible() const;

    const std::optional<std::string>& selected_key() const { return selected_key_; }
    /// False when there is no drive at `index`.
    bool select(std::size_t index);
    /// The selected drive among the visible ones; the first of them when the key matches none; nothing when
    /// none is visible.
    std::optional<DriveItem> selected_item() const;
    /// The selected drive's history, or its current reading alone, or nothing.
    const HistoryEntries& selected_history();

signals:
    void log_message(const QString& text);
    void history_loaded();

private:
    /// Takes the history being read, waiting for it if need be; nothing when none is being read.
    void take_loaded_history();

    std::vector<DeviceResult> results_;
    std::optional<LocalTime> checked_at_;
    DeviceHistory history_;
    std::future<HistoryLoad> history_loading_;
    HistoryEntries selected_reading_; ///< the one reading shown for a drive without history
    QString filter_;
    std::optional<std::string> selected_key_;
    /// Reads the history and writes it and the last check off the main thread, one after another in the
    /// order asked. Declared last, so it is destroyed first: closing waits for a save under way.
    QThreadPool saving_pool_;
};

} // namespace korvane
