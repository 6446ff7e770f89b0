#include "desktop/jobs/job_runner.h"

#include "desktop/jobs/config_form.h"
#include "desktop/kit/prompts.h"
#include "desktop/kit/widget_helpers.h"
#include "desktop/tray/desktop_notifier.h"
#include "engine/base/error.h"
#include "engine/base/local_time.h"
#include "engine/base/readers.h"
#include "engine/config/settings.h"
#include "engine/log/log.h"
#include "notify/channels.h"

#include <QTimer>

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <thread>

namespace korvane {
namespace {} // namespace

JobRunner::JobRunner(ConfigForm& form, UserPrompts& prompts, DesktopNotifier& notifier, QObject* parent)
    : QObject(parent), form_(form), prompts_(prompts), notifier_(notifier) {
    std::lock_guard lock(queue_->mutex);
    queue_->reader = this;
    queue_->wake_reader = [](QObject* reader) {
        QMetaObject::invokeMethod(static_cast<JobRunner*>(reader), &JobRunner::read_queue, Qt::QueuedConnection);
    };
}

JobRunner::~JobRunner() {
    // A job still running keeps the queue; it must not wake a reader that is gone.
    std::lock_guard lock(queue_->mutex);
    queue_->reader = nullptr;
}

bool JobRunner::busy() const { return running_ && running_->load(); }

bool JobRunner::start(JobKind kind, bool show_busy_warning, bool show_validation_error, const JobTarget& target) {
    if (busy()) {
        if (show_busy_warning)
            prompts_.show_warning(QStringLiteral("실행 중"), QStringLiteral("다른 작업이 아직 실행 중입니다."));
        else
            emit log_message(QStringLiteral("작업이 이미 실행 중이어서 새 작업을 건너뜁니다."));
        return false;
    }
    if (!form_.save(false))
        return false;
    // The file as saved, which holds what was edited by hand too.
    Settings settings = read_settings(form_.stored());
    struct ChannelCheck {
        bool ok;
        QString box, log;
    };
    ChannelCheck check{true, {}, {}};
    if (kind == JobKind::ChannelTest) {
        const AlertChannels channels = make_testable_channels(settings);
        const AlertChannel* channel = find_channel(channels, target.channel);
        const auto words = channel ? channel->test_words() : std::nullopt;
        if (!words) {
            emit log_message(QStringLiteral("알 수 없는 알림 채널입니다: ") + qstr(target.channel));
            return false;
        }
        check = {channel->configured(), qstr(words->missing_box), qstr(words->missing_log)};
    }
    const bool desktop = kind == JobKind::Monitor && settings.desktop_notify && notifier_.available();
    const bool alerting = desktop || any_channel_configured(make_alert_channels(settings));
    if (kind == JobKind::Monitor && show_validation_error)
        check = {alerting,
                 QStringLiteral("모니터링 알림 채널이 없습니다.\nSMTP, 카카오, 웹 훅 알림 중 하나 이상을 먼저 설정해 주세요."),
                 QStringLiteral("입력값 오류: 모니터링 알림 채널이 없습니다.")};
    if (!check.ok) {
        if (show_validation_error)
            prompts_.show_error(QStringLiteral("입력값 오류"), check.box);
        else
            emit log_message(check.log);
        return false;
    }
    if (kind == JobKind::Monitor) {
        // Unattended runs go on without a channel: the drives are still read and the icons stay current.
        if (!alerting && !checking_only_)
            emit log_message(QStringLiteral("알림 채널이 없어 점검만 합니다"));
        checking_only_ = !alerting;
    }

    attended_ = show_validation_error;
    const std::string name = job_name(kind, target);
    set_busy(true, QStringLiteral("Working: ") + qstr(name));
    emit log_message(QStringLiteral("작업 시작: ") + qstr(name));
    auto running = std::make_shared<std::atomic<bool>>(true);
    running_ = running;
    std::thread([queue = queue_, running, settings = std::move(settings), config_path = form_.file_path(), kind, desktop, target,
                 name]() mutable {
        // The main thread shows the notification; the job waits for its answer so that the alert is
        // recorded as sent only when something was shown.
        DesktopChannel show_on_desktop;
        if (desktop)
            show_on_desktop = [&queue](const DesktopAlert& alert) {
                auto shown = std::make_shared<std::promise<bool>>();
                auto answer = shown->get_future();
                queue->put({.kind = "desktop", .alert = alert, .shown = shown});
                // A window that went away meanwhile never answers: nothing was shown.
                return answer.wait_for(kDesktopAnswerWait) == std::future_status::ready && answer.get();
            };
        try {
            JobResult result = run_monitor_logic(
                std::move(settings), config_path, kind,
                [&queue](const std::string& text) { queue->put({.kind = "log", .text = text}); }, show_on_desktop, target);
            queue->put({.kind = "result", .result = std::move(result)});
        } catch (const std::exception& error) {
            // In korvane.log too, where whoever looks after the PC reads what went wrong while nobody watched.
            log_exception(fmt::format("작업 실패 ({})", name), error);
            queue->put({.kind = "error", .text = error.what(), .error_detail = describe_error(error)});
        }
        running->store(false);
        queue->put({.kind = "busy", .busy = false});
    }).detach();
    return true;
}

void JobRunner::read_queue() {
    if (shut_down_)
        return;
    while (true) {
        QueueMessage message;
        {
            std::lock_guard lock(queue_->mutex);
            if (queue_->items.empty())
                break;
            message = std::move(queue_->items.front());
            queue_->items.pop_front();
        }
        try {
            if (message.kind == "log") {
                emit log_message(qstr(message.text));
            } else if (message.kind == "result" && message.result) {
                report_result(*message.result);
            } else if (message.kind == "error") {
                report_failure(message.text.empty() ? QStringLiteral("알 수 없는 오류") : qstr(message.text),
                               qstr(message.error_detail));
            } else if (message.kind == "busy") {
                set_busy(message.busy);
            } else if (message.kind == "desktop" && message.alert && message.shown) {
                notifier_.show(*message.alert, [shown = message.shown](bool done) { shown->set_value(done); });
            }
        } catch (const std::exception& error) {
            // An exception must not cross the event loop; the messages behind this one are read next.
            emit log_message(QStringLiteral("오류 발생: ") + QString::fromUtf8(error.what()));
            QMetaObject::invokeMethod(this, &JobRunner::read_queue, Qt::QueuedConnection);
            return;
        }
    }
}

void JobRunner::report_result(const JobResult& result) {
    form_.take_job_result(result);
    emit finished(result);
    if (result.kind == JobKind::Monitor)
        schedule_next();
}

void JobRunner::report_failure(const QString& message, const QString& error_detail) {
    emit failed(message, error_detail);
    if (monitoring_)
        schedule_next();
}

void JobRunner::set_busy(bool busy, const QString& label_text) {
    busy_text_ = busy ? (label_text.isEmpty() ? QStringLiteral("Running") : label_text) : QStringLiteral("Ready");
    emit busy_text_changed(busy_text_);
    emit busy_changed(busy);
}

void JobRunner::set_next_run(const QString& text) {
    if (text == next_run_)
        return;
    next_run_ = text;
    emit next_run_changed(next_run_);
}

long long JobRunner::interval_minutes() const {
    // Read as the check reads every number of the file: "1,440" is 1440.
    const auto minutes = parse_whole_number(form_.interval_minutes->get().toStdString());
    return !minutes ? 5 : std::max<long long>(*minutes, 0);
}

bool JobRunner::start_monitoring(bool show_error) {
    const long long interval = interval_minutes();
    if (interval < 1 || interval > kMaxIntervalMinutes) {
        if (show_error)
            prompts_.show_error(QStringLiteral("자동 모니터링"),
                                QStringLiteral("자동 점검 주기는 1분에서 %1분(하루) 사이여야 합니다.").arg(kMaxIntervalMinutes));
        else
            emit log_message(
                QStringLiteral("자동 모니터링 시작 실패: 자동 점검 주기가 %1분입니다 (1분에서 %2분 사이여야 합니다).")
                    .arg(interval)
                    .arg(kMaxIntervalMinutes));
        return false;
    }
    monitoring_ = true;
    emit monitoring_changed(true);
    set_next_run(QStringLiteral("즉시 실행"));
    emit log_message(QStringLiteral("자동 모니터링 시작: %1분 주기").arg(interval));
    // The interval is a window setting that falls back to 5 minutes; say so rather than change it silently.
    const QString typed = form_.interval_minutes->get().trimmed();
    if (!typed.isEmpty() && !parse_whole_number(typed.toStdString())) {
        emit log_message(QStringLiteral("자동 점검 주기 '%1'은(는) 분 단위 숫자가 아니어서 5분으로 실행합니다.").arg(typed));
        // The field shows what runs, and the form saves without refusing the text.
        form_.interval_minutes->set(QStringLiteral("5"));
    }
    // A first run that cannot start (busy, unsaved form, no channel) must not leave monitoring silently idle.
    if (!start(JobKind::Monitor, show_error, show_error))
        schedule_next();
    return true;
}

void JobRunner::stop_monitoring() {
    monitoring_ = false;
    checking_only_ = false;
    emit monitoring_changed(false);
    set_next_run(QStringLiteral("중지"));
    if (monitor_timer_)
        monitor_timer_->stop();
    emit log_message(QStringLiteral("자동 모니터링 중지"));
}

void JobRunner::schedule_next() {
    if (!monitoring_) {
        set_next_run(QStringLiteral("중지"));
        return;
    }
    // An interval edited to 0 while monitoring runs counts as 1 minute, one edited past a day as a day: runs never
    // follow each other back to back, and a huge number never wraps into a short wait.
    const long long interval = std::clamp<long long>(interval_minutes(), 1, kMaxIntervalMinutes);
    if (!monitor_timer_) {
        monitor_timer_ = new QTimer(this);
        monitor_timer_->setObjectName("monitor_timer");
        monitor_timer_->setSingleShot(true);
        connect(monitor_timer_, &QTimer::timeout, this, [this] {
            if (!monitoring_ || shut_down_)
                return;
            if (!start(JobKind::Monitor, false, false)) {
                schedule_next();
                set_next_run(next_run_ + QStringLiteral(" (이번 실행 건너뜀)"));
            }
        });
    }
    monitor_timer_->start(static_cast<int>(interval * 60 * 1000));
    if (!countdown_) {
        countdown_ = new QTimer(this);
        countdown_->setObjectName("countdown_timer");
        countdown_->setSingleShot(true);
        connect(countdown_, &QTimer::timeout, this, &JobRunner::show_time_left);
    }
    show_time_left();
}

void JobRunner::set_window_shown(bool shown) {
    window_shown_ = shown;
    if (shown)
        show_time_left();
    else if (countdown_)
        countdown_->stop();
}

void JobRunner::show_time_left() {
    if (!monitoring_ || !monitor_timer_ || !monitor_timer_->isActive())
        return;
    if (checking_only_) {
        set_next_run(QStringLiteral("점검만 (알림 없음)"));
        return;
    }
    // The minutes still to wait, counted down, and the clock time they end at.
    const auto left = std::chrono::milliseconds(monitor_timer_->remainingTime());
    // To the nearest minute: a coarse timer may fire a few seconds either side of its time.
    const auto minutes = std::max<long long>(1, std::chrono::round<std::chrono::minutes>(left).count());
    set_next_run(
        QStringLiteral("%1분 후 (%2)")
            .arg(minutes)
            .arg(qstr(format_display_local(local_now() + std::chrono::duration_cast<std::chrono::seconds>(left)).substr(11, 5))));
    // The next tick is when the rounded minutes change, and only for someone who can see them: hidden, or
    // at "1분 후", nothing wakes the program before the run itself.
    if (window_shown_ && minutes > 1)
        countdown_->start(static_cast<int>(
            std::max<long long>(1000, (left - std::chrono::milliseconds((minutes - 1) * 60'000 + 30'000)).count())));
}

bool JobRunner::next_run_pending() const { return monitor_timer_ && monitor_timer_->isActive(); }

void JobRunner::shut_down() {
    shut_down_ = true;
    if (monitor_timer_)
        monitor_timer_->stop();
}

} // namespace korvane
