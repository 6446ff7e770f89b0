#pragma once

#include "desktop/kit/startup_values.h"
#include "view/monitor_job.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

class QFrame;
class QLabel;
class QTimer;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace korvane {

class ConfigForm;
class DashboardPage;
class DesktopNotifier;
class JobRunner;
class KakaoPage;
class LogsPage;
class SettingsPage;
class TrayController;
class UserPrompts;
struct JobResult;

/// The shell of the window: sidebar, header chips, the page stack and the close prompt. It builds the
/// parts (the form, the job runner, the tray and the four pages) and joins their signals; each part keeps
/// its own widgets and state.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const StartupValues& startup, std::unique_ptr<UserPrompts> prompts = {});
    ~MainWindow() override;

    enum class Page { Dashboard, Settings, Kakao, Logs };
    /// The page's name in object names and pictures: "dashboard", "settings", "kakao" or "logs".
    static QString page_name(Page page);

    void show_page(Page page);
    Page current_page() const;

    /// Hides the window into one tray icon per drive and keeps monitoring running.
    void minimize_to_tray();
    void restore_from_tray();
    /// The start with --tray: into the tray with monitoring on, or shown and monitoring when there is no tray.
    void start_in_tray();
    /// Another start asked for the window: out of the tray, or raised.
    void bring_forward();
    void toggle_monitoring();
    /// Asks what the close button should do: "tray", "exit" or "cancel".
    QString prompt_close_action();
    /// Stops monitoring, removes the icons and ends the event loop; the window deletes itself.
    void exit_application();
    bool exiting() const { return exiting_; }

    ConfigForm& form() { return *form_; }
    JobRunner& runner() { return *runner_; }
    TrayController& tray() { return *tray_; }
    DesktopNotifier& notifier() { return *notifier_; }
    DashboardPage& dashboard() { return *dashboard_; }
    KakaoPage& kakao_page() { return *kakao_; }
    LogsPage& logs() { return *logs_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build_sidebar(QWidget* sidebar);
    QWidget* build_header(QWidget* parent);
    void show_job_result(const JobResult& result);
    void show_job_failure(const QString& message, const QString& error_detail);
    /// A job's box was closed: the keyboard goes back to the control that started the job.
    void return_focus();
    /// The first size and the minimum, within the free area of the window's screen.
    void fit_to_screen();
    /// Brings the tray icons in step with the dashboard's drives and the age of their reading.
    void sync_tray();
    /// How old a reading may be before the cards, the summary and the tray call it old.
    std::chrono::minutes stale_after() const;
    /// A notification was clicked: the window comes back on the dashboard with the first problem drive.
    void show_first_problem();
    /// The history file beside the configuration the form names.
    std::filesystem::path history_path() const;
    /// Accepts the selected drive's error counts as they are now (after asking), or undoes that; a check
    /// then judges the drive again.
    void change_accepted_counts(bool accept);
    /// "이 장치 설정" of the selected drive: what the user changes goes into its `drives` entry.
    void edit_drive_settings();
    /// Saves the selected drive's report where the user chooses; a failure is said in a box.
    void save_report(const QString& text, const QString& name);
    /// Forgets the vanished drive at `position` among the results (after asking) and takes it off the list.
    void forget_drive(std::size_t position);
    /// Starts or stops a short self-test on the selected drive.
    void send_self_test(JobKind kind);
    /// Follows `drive`'s running self-test: its progress is read every 10 s while the window is open.
    void follow_self_test(const DeviceResult& drive);
    void read_self_test_progress();

    const StartupValues startup_;
    std::unique_ptr<UserPrompts> prompts_;
    ConfigForm* form_;
    TrayController* tray_;
    DesktopNotifier* notifier_;
    JobRunner* runner_;
    DashboardPage* dashboard_ = nullptr;
    SettingsPage* settings_ = nullptr;
    KakaoPage* kakao_ = nullptr;
    LogsPage* logs_ = nullptr;
    QStackedLayout* pages_layout_ = nullptr;
    std::map<Page, QWidget*> pages_;
    std::map<Page, QPushButton*> nav_buttons_;
    QPushButton* check_button_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel *host_chip_ = nullptr, *busy_chip_ = nullptr, *next_run_chip_ = nullptr;
    bool exiting_ = false;
    QTimer* self_test_timer_ = nullptr;
    QFrame* banner_ = nullptr;
    QLabel* banner_text_ = nullptr;
    /// The scan entry of the drive whose self-test is followed.
    std::optional<ScanDevice> followed_drive_;
    /// Set while the job under way only reads a self-test's progress: it fails with a log line, not a box.
    bool reading_progress_ = false;
    /// The failure of an unattended run last notified on the desktop.
    QString notified_failure_;
    QPointer<QWidget> focus_before_job_;
};

} // namespace korvane
