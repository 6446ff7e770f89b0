// Background jobs and the automatic monitoring schedule. The job thread runs on its own copy of the
// configuration and talks to the window only through the message queue, drained here on the main thread.
#include "app/main_window.h"
#include "dashboard/presentation.h"
#include "engine/error.h"
#include "engine/local_time.h"
#include "engine/readers.h"
#include "engine/text.h"
#include "notify/kakao_auth.h"
#include "notify/smtp.h"

#include <QPushButton>
#include <QTimer>

#include <charconv>
#include <limits>
#include <thread>

namespace korvane {
namespace {

QString qstr(const std::string& text) { return QString::fromStdString(text); }

QString now_text() { return qstr(format_display_local(local_now())); }

} // namespace

void KorvaneGUI::on_check() { start_worker("check"); }
void KorvaneGUI::on_smtp_test() { start_worker("smtp_test"); }
void KorvaneGUI::on_kakao_test() { start_worker("kakao_test"); }

// Every job passes through here, and true means that its thread was launched. The two flags choose
// between a dialog and a log line: the first for a job already running, the second for missing
// channel settings. A form that cannot be read brings up a dialog either way.
bool KorvaneGUI::start_worker(const std::string& mode, bool show_busy_warning, bool show_validation_error) {
    // The flag is null until the first job has been started, and afterwards it belongs to the
    // latest job.
    if (worker_thread && worker_thread->load()) {
        if (show_busy_warning)
            prompts().show_warning(QStringLiteral("실행 중"), QStringLiteral("다른 작업이 아직 실행 중입니다."));
        else
            append_log(QStringLiteral("작업이 이미 실행 중이어서 새 작업을 건너뜁니다."));
        return false;
    }
    if (!save_config(false))
        return false;
    // The job gets its own configuration built from the form as it is now, so later edits in the
    // window do not reach a running job.
    Json config;
    try {
        config = collect_config_from_form(form_values());
    } catch (const std::exception& error) {
        prompts().show_error(QStringLiteral("입력값 오류"), QString::fromUtf8(error.what()));
        return false;
    }
    struct ChannelCheck {
        bool ok;
        QString box, log;
    };
    // "check" needs no notification channel and keeps this passing default. "monitor" needs at
    // least one of the two channels, while each test needs its own.
    ChannelCheck check{true, {}, {}};
    if (mode == "smtp_test")
        check = {is_smtp_configured(config), QStringLiteral("SMTP 테스트에 필요한 메일 설정이 부족합니다."),
                 QStringLiteral("입력값 오류: SMTP 테스트 설정이 부족합니다.")};
    else if (mode == "kakao_test")
        check = {is_kakao_configured(config),
                 QStringLiteral("카카오 테스트에 필요한 설정이 부족합니다.\nREST API 키 / Redirect URI / 링크 URL / 토큰을 확인해 주세요."),
                 QStringLiteral("입력값 오류: 카카오 테스트 설정이 부족합니다.")};
    else if (mode == "monitor")
        check = {is_smtp_configured(config) || is_kakao_configured(config),
                 QStringLiteral("모니터링 알림 채널이 없습니다.\nSMTP 또는 카카오 알림 중 하나 이상을 먼저 설정해 주세요."),
                 QStringLiteral("입력값 오류: 모니터링 알림 채널이 없습니다.")};
    if (!check.ok) {
        if (show_validation_error)
            prompts().show_error(QStringLiteral("입력값 오류"), check.box);
        else
            append_log(check.log);
        return false;
    }
    // The path is made absolute before the thread starts, so the job does not depend on the
    // working directory later on. A blank field selects the default path.
    const std::string path_text = config_path_var->get().trimmed().toStdString();
    const auto config_path = std::filesystem::absolute(path_text.empty() ? startup.default_config_path : std::filesystem::path(path_text));

    set_busy(true, QStringLiteral("Working: ") + qstr(mode));
    append_log(QStringLiteral("작업 시작: ") + qstr(mode));
    // Each job gets a new flag, shared between the window and the thread. The thread captures this
    // flag and the queue but not the window itself, so it can finish its work after the window is
    // gone.
    auto running = std::make_shared<std::atomic<bool>>(true);
    worker_thread = running;
    std::thread([queue = message_queue, running, config = std::move(config), config_path, mode]() mutable {
        // An exception that leaves a thread's function ends the whole process, so a failure is
        // turned into an "error" message for the window.
        try {
            JobResult result = run_monitor_logic(std::move(config), config_path, mode,
                                                 [&queue](const std::string& text) { queue->put({"log", text, {}, {}, false}); });
            queue->put({"result", {}, {}, std::move(result), false});
        } catch (const std::exception& error) {
            queue->put({"error", error.what(), describe_error(error), {}, false});
        }
        // Cleared before "busy" is queued, so that when the window enables its buttons again, this
        // job's flag no longer turns a new job away.
        running->store(false);
        queue->put({"busy", {}, {}, {}, false});
    }).detach();
    return true;
}

// Runs on the main thread every 150 ms and handles messages in the order they were queued, until
// the queue is empty. Once the window is exiting it returns before setting the timer again, which
// ends the polling.
void KorvaneGUI::process_queue() {
    if (exiting)
        return;
    // Re-armed first, so a handler that fails does not stop the polling.
    QTimer::singleShot(150, this, &KorvaneGUI::process_queue);
    while (true) {
        QueueMessage message;
        {
            // The lock covers only the removal, so a slow handler does not keep the job thread
            // waiting to add a message. The message is off the queue before it is handled, so a
            // nested poll, started while a dialog runs its own event loop, cannot handle it twice.
            std::lock_guard lock(message_queue->mutex);
            if (message_queue->items.empty())
                break;
            message = std::move(message_queue->items.front());
            message_queue->items.pop_front();
        }
        try {
            if (message.kind == "log")
                append_log(qstr(message.text));
            else if (message.kind == "result" && message.result)
                handle_result(*message.result);
            else if (message.kind == "error")
                handle_error(message.text, message.traceback);
            else if (message.kind == "busy")
                set_busy(message.busy);
        } catch (const std::exception& error) {
            // An exception must not cross the event loop; the messages behind this one wait for the next poll.
            append_log(QStringLiteral("오류 발생: ") + QString::fromUtf8(error.what()));
            return;
        }
    }
}

// Results take one of three ways: a channel test stops after its status and message, a monitoring
// run that found no drives keeps the previous list, and the rest replace the dashboard's data and
// save it.
void KorvaneGUI::handle_result(const JobResult& result) {
    const std::string& mode = result.mode;
    const QString status = result.status_message.empty() ? QStringLiteral("완료") : qstr(result.status_message);
    const QString log_path = result.log_path.empty() ? QStringLiteral("-") : qstr(result.log_path);

    // The job worked on a copy, so tokens it renewed get back to the form only here. The next job
    // is built from the form and would otherwise start with the old ones.
    if (result.kakao_config && result.kakao_config->is_object() && !result.kakao_config->empty()) {
        const std::pair<const char*, ObservableText*> write_back[] = {
            {"access_token", kakao_access_token_var},         {"refresh_token", kakao_refresh_token_var},
            {"access_token_expires_at", kakao_access_expires_var}, {"refresh_token_expires_at", kakao_refresh_expires_var},
            {"last_authorized_at", kakao_last_authorized_var}, {"last_sent_at", kakao_last_sent_var},
            {"scope", kakao_scope_var}};
        for (const auto& [key, variable] : write_back) {
            const Json& value = (*result.kakao_config)[key];
            // A blank or non-string value is skipped, so it cannot wipe what the form already
            // holds.
            if (value.is_string() && !value.get_ref<const std::string&>().empty())
                variable->set(qstr(value.get<std::string>()));
        }
        save_config(false);
    }

    // A test says nothing about drives, so it returns before the counts, the drive list and the
    // history are touched.
    if (mode == "smtp_test" || mode == "kakao_test") {
        log_path_var->set(log_path);
        latest_status_message = status;
        append_log(status);
        if (mode == "kakao_test")
            kakao_last_sent_var->set(now_text());
        if (!hidden_to_tray) {
            if (mode == "smtp_test")
                prompts().show_info(QStringLiteral("SMTP 테스트"), QStringLiteral("테스트 메일을 발송했습니다.\n수신 주소를 확인해 주세요."));
            else
                prompts().show_info(QStringLiteral("카카오 테스트"),
                                    QStringLiteral("테스트 카톡을 발송했습니다.\n카카오톡 '나와의 채팅'을 확인해 주세요."));
        }
        return;
    }

    host_var->set(result.hostname.empty() ? QStringLiteral("-") : qstr(result.hostname));
    last_check_var->set(now_text());
    log_path_var->set(log_path);
    latest_status_message = status;
    if (result.kakao_sent.value_or(false))
        kakao_last_sent_var->set(now_text());
    // An empty monitoring result does not clear a list that is already shown, and the counts stay
    // as they were too. The next run has to be scheduled here because this return skips the
    // scheduling at the end. If there was no earlier list, the empty result goes through the
    // normal path.
    if (mode == "monitor" && result.results.empty() && !latest_results.empty()) {
        append_log(status + QStringLiteral(" / 이전 SSD 목록 유지"));
        if (monitoring_enabled)
            schedule_next_monitor();
        return;
    }
    total_count_var->set(QString::number(result.overall.total_count));
    problem_count_var->set(QString::number(result.overall.problem_count));
    // The old list is an input to the call and is replaced only by its return value. The copies
    // captured for saving below are taken afterwards, so they hold the new list.
    latest_results = enrich_results_with_history(result.results, latest_results, device_history);
    // Two synced files: written on the saving thread, so the window never waits on the disk.
    saving_pool_.start([this, history_path = get_history_store_path(config_path_var->get().toStdString(), startup.default_config_path),
                        history = device_history, check = LastCheck{local_now(), result.hostname, latest_results}] {
        // Works on captured copies, so the window may change its own data meanwhile. The last
        // check is written only if the history was saved without an exception.
        try {
            save_history_store(history_path, history);
            save_last_check(get_last_check_path(history_path), check);
        } catch (const std::exception& error) {
            // Queued to the window; dropped if the window is gone by then.
            QMetaObject::invokeMethod(this, [this, text = QString::fromUtf8(error.what())] {
                append_log(QStringLiteral("온도 이력 저장 실패: ") + text);
            });
        }
    });
    // The selection is a device key, not a position. If B was selected among A and B and the new
    // run reports only A, the selection moves to A; with no drives it becomes empty. This is
    // settled before refresh_dashboard runs.
    bool still_there = false;
    for (std::size_t i = 0; i < latest_results.size(); ++i)
        still_there = still_there || (selected_device_key && device_key(latest_results[i], i) == *selected_device_key);
    if (!still_there)
        selected_device_key = latest_results.empty() ? std::nullopt : std::optional(device_key(latest_results[0], 0));
    refresh_dashboard();
    append_log(status);
    if (mode == "check" && !hidden_to_tray)
        prompts().show_info(QStringLiteral("디스크 점검"), status);
    // If monitoring was stopped while this run was under way, the call only shows the stopped
    // state and starts no timer.
    if (mode == "monitor")
        schedule_next_monitor();
}

void KorvaneGUI::handle_error(const std::string& message, const std::string& traceback) {
    const QString text = message.empty() ? QStringLiteral("알 수 없는 오류") : qstr(message);
    append_log(QStringLiteral("오류 발생: ") + text);
    if (!traceback.empty())
        append_log(qstr(traceback));
    if (!hidden_to_tray)
        prompts().show_error(QStringLiteral("실행 오류"), text);
    // An error message does not carry its job's mode, so the test is whether monitoring is on. A
    // failed manual check therefore also restarts the wait for the next run.
    if (monitoring_enabled)
        schedule_next_monitor();
}

void KorvaneGUI::set_busy(bool busy, const QString& label_text) {
    busy_var->set(busy ? (label_text.isEmpty() ? QStringLiteral("Running") : label_text) : QStringLiteral("Ready"));
    for (QPushButton* button : {btn_smtp_test, btn_save, btn_naver, btn_sidebar_check})
        if (button)
            button->setEnabled(!busy);
    // These two stay usable during a job, so monitoring can be switched off while a run is still
    // going.
    for (QPushButton* button : {btn_settings_shortcut, btn_monitor})
        if (button)
            button->setEnabled(true);
}

void KorvaneGUI::toggle_monitoring() {
    if (monitoring_enabled)
        stop_monitoring();
    else
        start_monitoring(true);
    if (hidden_to_tray)
        sync_tray_icons();
}

// Blank, non-numeric or out-of-range text gives 5, and a negative number gives 0. So "15" gives
// 15, "abc" gives 5 and "-3" gives 0.
long long KorvaneGUI::get_interval_minutes() const {
    const std::string text = trim(interval_minutes_var->get().toStdString());
    if (text.empty())
        return 5;
    long long minutes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    // The number must reach the end of the text: "10m" is rejected and gives 5 instead of being
    // read as 10.
    if (error != std::errc() || end != text.data() + text.size())
        return 5;
    // Zero marks an unusable interval: start_monitoring refuses it, while schedule_next_monitor
    // raises it to 1.
    return minutes < 0 ? 0 : minutes;
}

// Fails only for an interval of 0. Otherwise the first run is tried at once, and the result is
// true even if that run could not start, since a later one is then scheduled.
bool KorvaneGUI::start_monitoring(bool show_error) {
    const long long interval = get_interval_minutes();
    if (interval == 0) {
        if (show_error)
            prompts().show_error(QStringLiteral("자동 모니터링"), QStringLiteral("자동 점검 주기는 1분 이상이어야 합니다."));
        else
            append_log(QStringLiteral("자동 모니터링 시작 실패: 자동 점검 주기가 0분입니다."));
        return false;
    }
    // Must be set before the first run is tried, because schedule_next_monitor starts no timer
    // while it is false.
    monitoring_enabled = true;
    update_monitoring_button_state();
    next_run_var->set(QStringLiteral("즉시 실행"));
    append_log(QStringLiteral("자동 모니터링 시작: %1분 주기").arg(interval));
    // The interval is a window setting that falls back to 5 minutes; say so rather than change it silently.
    const QString typed = interval_minutes_var->get().trimmed();
    // An empty field takes the 5 minutes without a note; only typed text that is not a number is
    // reported.
    bool number = true;
    typed.toLongLong(&number);
    if (!typed.isEmpty() && !number)
        append_log(QStringLiteral("자동 점검 주기 '%1'은(는) 분 단위 숫자가 아니어서 5분으로 실행합니다.").arg(typed));
    // A first run that cannot start (busy, unsaved form, no channel) must not leave monitoring silently idle.
    if (!start_worker("monitor", show_error, show_error))
        schedule_next_monitor();
    return true;
}

// A job already running is not interrupted. Its result is still handled, but no further run
// follows from it.
void KorvaneGUI::stop_monitoring() {
    monitoring_enabled = false;
    update_monitoring_button_state();
    next_run_var->set(QStringLiteral("중지"));
    if (monitor_timer_)
        monitor_timer_->stop();
    monitor_after_id.reset();
    append_log(QStringLiteral("자동 모니터링 중지"));
}

// Called when a run has ended or could not start, so the interval counts from that moment and not
// from the start of the run.
void KorvaneGUI::schedule_next_monitor() {
    if (!monitoring_enabled) {
        next_run_var->set(QStringLiteral("중지"));
        return;
    }
    // An interval edited to 0 while monitoring runs counts as 1 minute: runs never follow each other back to back.
    const long long interval = std::max<long long>(1, get_interval_minutes());
    // The clock time keeps the chip true while the wait runs down.
    next_run_var->set(QStringLiteral("%1분 후 (%2)")
                          .arg(interval)
                          .arg(qstr(format_display_local(local_now() + std::chrono::minutes(interval)).substr(11, 5))));
    // One timer is created on first use and then reused. Starting it while it is active restarts
    // the wait, so two runs are never pending at once.
    if (!monitor_timer_) {
        monitor_timer_ = new QTimer(this);
        monitor_timer_->setSingleShot(true);
        connect(monitor_timer_, &QTimer::timeout, this, [this] {
            monitor_after_id.reset();
            if (!monitoring_enabled)
                return;
            // After a successful start, the next wait is set by handle_result or handle_error.
            // After a failed one it is set here, and the skipped note is added second because
            // scheduling overwrites the chip's text.
            if (!start_worker("monitor", false, false)) {
                schedule_next_monitor();
                next_run_var->set(next_run_var->get() + QStringLiteral(" (이번 실행 건너뜀)"));
            }
        });
    }
    // QTimer takes milliseconds as an int, so the wait is capped at 2,147,483,647 ms, nearly 25
    // days. An interval of 40,000 minutes would be 2,400,000,000 ms and is cut to that cap.
    monitor_timer_->start(static_cast<int>(std::min<long long>(interval * 60 * 1000, std::numeric_limits<int>::max())));
    // Read after start, since a timer that is not running has no valid id.
    monitor_after_id = monitor_timer_->timerId();
}

void KorvaneGUI::update_monitoring_button_state() {
    if (btn_monitor)
        btn_monitor->setText(monitoring_enabled ? QStringLiteral("모니터링 중지") : QStringLiteral("모니터링"));
}

} // namespace korvane
