#pragma once

#include "view/monitor_job.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QTimer;

namespace korvane {

class ConfigForm;
class DesktopNotifier;
class UserPrompts;

/// A message from the job thread to the window.
struct QueueMessage {
    std::string kind;           ///< "log", "result", "error", "busy" or "desktop"
    std::string text{};         ///< the log line, or the error's message
    std::string error_detail{}; ///< the error's details
    std::optional<JobResult> result{};
    bool busy = false;
    /// "desktop": the notification to show, and where the job waits to hear whether it was shown.
    std::optional<DesktopAlert> alert{};
    std::shared_ptr<std::promise<bool>> shown{};
};

/// First in, first out, from the one job thread to the main thread. Shared with the job thread, so a job
/// still running when the window goes never writes into freed memory. Each message wakes the reader on the
/// main thread (through its event loop, so nothing polls); once the reader is gone, messages only pile up.
struct MessageQueue {
    std::mutex mutex;
    std::deque<QueueMessage> items;
    QObject* reader = nullptr;
    std::function<void(QObject*)> wake_reader{};
    void put(QueueMessage message) {
        std::lock_guard lock(mutex);
        items.push_back(std::move(message));
        if (reader)
            wake_reader(reader);
    }
};

/// Runs one background job at a time and the automatic monitoring schedule. A job runs on a thread of its
/// own on a copy of the configuration and reaches the window only through the message queue, which is
/// read here on the main thread; the thread is detached and never waited for.
/// The longest monitoring interval: a day.
inline constexpr long long kMaxIntervalMinutes = 1440;

class JobRunner : public QObject {
    Q_OBJECT
public:
    JobRunner(ConfigForm& form, UserPrompts& prompts, DesktopNotifier& notifier, QObject* parent);
    ~JobRunner() override;

    /// Starts a job after saving the form. Refuses while a job
    /// runs and when the form lacks what the job needs: with a box, or with a log line when the flags are
    /// off. A monitoring run without any alert channel that shows no box still reads the drives.
    /// A self-test job is sent to the target's drive, a channel's test to its channel.
    bool start(JobKind kind, bool show_busy_warning = true, bool show_validation_error = true, const JobTarget& target = {});
    /// Sends the channel's own test message ("email", "kakao", "webhook").
    bool test_channel(const std::string& channel) { return start(JobKind::ChannelTest, true, true, {.channel = channel}); }
    bool busy() const;
    /// Whether the job under way, or the one that ended last, was started by a person (its refusals are
    /// boxes) rather than by the schedule or the tray: only such a job's failure may wait for someone.
    bool job_attended() const { return attended_; }
    const QString& busy_text() const { return busy_text_; }

    bool monitoring() const { return monitoring_; }
    /// Whether monitoring runs read the drives without any channel to alert through.
    bool checking_only() const { return checking_only_; }
    bool start_monitoring(bool show_error = true);
    void stop_monitoring();
    /// Arms the timer for the next automatic run; shows "중지" when monitoring is off.
    void schedule_next();
    bool next_run_pending() const;
    const QString& next_run_text() const { return next_run_; }
    /// Minutes between automatic checks: 5 for a blank or unreadable text, 0 for a negative one.
    long long interval_minutes() const;

    /// What happens when a job ends: the form takes what the job handed back, the window hears of it, and
    /// a monitoring run arms the next one.
    void report_result(const JobResult& result);
    /// A job failed: the window hears of it, and monitoring goes on with the next run.
    void report_failure(const QString& message, const QString& error_detail);

    /// The program is ending: the timer stops and the queue is no longer read.
    void shut_down();
    /// Whether the window is shown: only then does NEXT count down.
    void set_window_shown(bool shown);

signals:
    void log_message(const QString& text);
    void busy_changed(bool busy);
    void busy_text_changed(const QString& text);
    void next_run_changed(const QString& text);
    void monitoring_changed(bool on);
    /// A job's result, after the form took what the job handed back.
    void finished(const JobResult& result);
    void failed(const QString& message, const QString& error_detail);

private:
    void read_queue();
    void set_busy(bool busy, const QString& label_text = {});
    void set_next_run(const QString& text);
    /// NEXT shows the wait that is left, not the whole interval.
    void show_time_left();

    ConfigForm& form_;
    UserPrompts& prompts_;
    DesktopNotifier& notifier_;
    /// Set while the current job's thread runs.
    std::shared_ptr<std::atomic<bool>> running_;
    std::shared_ptr<MessageQueue> queue_ = std::make_shared<MessageQueue>();
    bool monitoring_ = false;
    bool attended_ = false;
    bool checking_only_ = false;
    bool shut_down_ = false;
    bool window_shown_ = false;
    QString busy_text_ = QStringLiteral("Ready");
    QString next_run_ = QStringLiteral("중지");
    QTimer* monitor_timer_ = nullptr;
    QTimer* countdown_ = nullptr;
};

} // namespace korvane
