/*
 * Holds the last known drive results, their temperature history and the current selection, and
 * keeps the disk work for the history off the calling thread. Loading queues the history read and
 * at once returns the stored last check; a finished check is merged with the history and previous
 * results, then queued for saving. Selection is kept as a device key, not an index, so it survives
 * results being replaced or reordered. The filter decides which drives can be the selected one.
 */
#include "desktop/dashboard/drive_store.h"

#include "view/history_enrichment.h"

#include "engine/base/json.h"
#include "view/monitor_job.h"
#include "view/presentation.h"
#include "view/summary.h"

#include <algorithm>

namespace korvane {

DriveStore::DriveStore(QObject* parent) : QObject(parent) {
    // One thread makes the pool a queue: tasks run in the order they were started, so the history
    // read precedes every later save and two saves never write the same files at once.
    saving_pool_.setMaxThreadCount(1);
    saving_pool_.setExpiryTimeout(-1);
}

std::optional<LastCheck> DriveStore::load(const std::filesystem::path& history_path) {
    // A month of readings for several drives is megabytes: read on the saving thread, queued before any
    // save, while the window is built and shown.
    auto reading =
        std::make_shared<std::packaged_task<HistoryLoad()>>([history_path] { return load_history_store(history_path); });
    // The future is what `take_loaded_history` waits on. The task sits in a shared pointer because
    // a `packaged_task` can only be moved, while the pool needs a copyable callable.
    history_loading_ = reading->get_future();
    saving_pool_.start([this, reading] {
        (*reading)();
        QMetaObject::invokeMethod(this, [this] { take_loaded_history(); });
    });
    if (!results_.empty())
        return std::nullopt; // a check of this session is newer than anything stored
    try {
        auto last = load_last_check(get_last_check_path(history_path));
        if (!last)
            return std::nullopt;
        results_ = last->results;
        checked_at_ = last->checked_at;
        selected_key_ = results_.empty() ? std::nullopt : std::optional(device_key(results_[0], 0));
        return last;
    } catch (const std::exception& error) {
        emit log_message(QStringLiteral("마지막 점검 결과 로드 실패: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// Runs either from the call queued after the read or earlier, when `history` or `take_check` needs
// the data; then `get` blocks until the read ends. `get` also leaves the future invalid, so the
// later call returns at once and `history_loaded` is emitted once per load, even after a failure.
void DriveStore::take_loaded_history() {
    if (!history_loading_.valid())
        return;
    HistoryLoad load = history_loading_.get();
    history_ = std::move(load.history);
    if (load.failure)
        emit log_message(QStringLiteral("온도 이력 로드 실패: ") + QString::fromStdString(*load.failure));
    emit history_loaded();
}

const DeviceHistory& DriveStore::history() {
    take_loaded_history();
    return history_;
}

void DriveStore::take_check(const JobResult& result, const std::filesystem::path& history_path) {
    take_loaded_history(); // this check joins the month read, not an empty one
    // The old `results_` are an input here, so they must not be cleared or replaced beforehand.
    results_ = enrich_results_with_history(result.results, results_, history_, local_now(), result.life_floor_percent);
    checked_at_ = local_now();
    // Two synced files: written on the saving thread, so the window never waits on the disk.
    saving_pool_.start(
        [this, history_path, history = history_, check = LastCheck{local_now(), result.hostname, results_, result.outcome}] {
            try {
                save_history_store(history_path, history);
                save_last_check(get_last_check_path(history_path), check);
            } catch (const std::exception& error) {
                // Queued to the store; dropped if the store is gone by then.
                QMetaObject::invokeMethod(this, [this, text = QString::fromUtf8(error.what())] {
                    emit log_message(QStringLiteral("온도 이력 저장 실패: ") + text);
                });
            }
        });
    bool still_there = false;
    for (std::size_t i = 0; i < results_.size(); ++i)
        still_there = still_there || (selected_key_ && device_key(results_[i], i) == *selected_key_);
    if (!still_there)
        selected_key_ = results_.empty() ? std::nullopt : std::optional(device_key(results_[0], 0));
}

bool DriveStore::drop_drive(std::size_t position) {
    if (position >= results_.size())
        return false;
    // Must be worked out before the erase, which shifts every later drive down one position.
    const bool was_selected = selected_key_ && device_key(results_[position], position) == *selected_key_;
    results_.erase(results_.begin() + static_cast<std::ptrdiff_t>(position));
    if (was_selected)
        selected_key_ = results_.empty() ? std::nullopt : std::optional(device_key(results_[0], 0));
    return true;
}

// Replaces one drive's reading in place, keeping its position and the deltas and forecast of the
// last full check. False means no listed drive has its key, and nothing changed.
bool DriveStore::take_drive(const DeviceResult& drive) {
    for (std::size_t i = 0; i < results_.size(); ++i) {
        if (device_key(results_[i], i) != device_key(drive, i))
            continue;
        DeviceResult updated = drive;
        updated.temperature_delta_c = results_[i].temperature_delta_c;
        updated.life_delta_percent = results_[i].life_delta_percent;
        // The window's forecast comes from the month of history, which this reading did not join.
        updated.forecast_days = results_[i].forecast_days;
        updated.forecast_basis = results_[i].forecast_basis;
        results_[i] = std::move(updated);
        return true;
    }
    return false;
}

bool DriveStore::set_filter(const QString& text) {
    if (text == filter_)
        return false;
    filter_ = text;
    // The detail, the chart and the buttons never act on a drive the list does not show.
    const auto shown = visible();
    const bool selected_shown = std::any_of(shown.begin(), shown.end(), [this](const DriveItem& item) {
        return selected_key_ && device_key(*item.second, item.first) == *selected_key_;
    });
    // With no match the key is cleared; the next filter that shows drives then selects the first
    // of them.
    if (!selected_shown)
        selected_key_ = shown.empty() ? std::nullopt : std::optional(device_key(*shown[0].second, shown[0].first));
    return true;
}

std::vector<DriveItem> DriveStore::visible() const { return filtered_results(results_, filter_.toStdString()); }

bool DriveStore::select(std::size_t index) {
    if (index >= results_.size())
        return false;
    selected_key_ = device_key(results_[index], index);
    return true;
}

std::optional<DriveItem> DriveStore::selected_item() const {
    const auto shown = visible();
    if (shown.empty())
        return std::nullopt;
    for (const auto& item : shown)
        if (selected_key_ && device_key(*item.second, item.first) == *selected_key_)
            return item;
    // A key matching no shown drive falls back to the first one, so the result is empty only when
    // nothing is shown.
    return shown.front();
}

const HistoryEntries& DriveStore::selected_history() {
    static const HistoryEntries none;
    const auto item = selected_item();
    if (!item)
        return none;
    if (const HistoryEntries* entries = history_.find(device_key(*item->second, item->first)); entries && !entries->empty())
        return *entries;
    const auto temperature = safe_float(as_json(item->second->temperature_c));
    if (!temperature)
        return none;
    // Without stored entries, the current temperature becomes a history of one point, timed at the
    // last check. The member is overwritten by later calls, so callers shouldn't hold the returned
    // reference across them.
    selected_reading_ = {HistoryEntry{.when = checked_at_.value_or(local_now()),
                                      .temperature_c = static_cast<float>(*temperature),
                                      .severity = item->second->severity}};
    return selected_reading_;
}

} // namespace korvane
