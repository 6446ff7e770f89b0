#pragma once

#include "desktop/jobs/config_form.h"
#include "desktop/jobs/job_runner.h"
#include "desktop/shell/launcher.h"
#include "desktop/shell/main_window.h"
#include "desktop/tray/tray.h"
#include "engine/judgement/assessment.h"
#include "tests/support/recording_prompts.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace korvane::test {

/// Shows `drives` as a monitoring run hands them back (no box, no schedule while monitoring is off).
inline void show_drives(MainWindow& window, std::vector<DeviceResult> drives) {
    JobResult run;
    run.kind = JobKind::Monitor;
    run.results = std::move(drives);
    run.overall = build_overall_summary(run.results);
    window.runner().report_result(run);
}

/// A window over a fresh folder whose prompts are recorded and answered from a queue. Parts are reached
/// through the window's parts and widgets by their object names.
struct TestWindow {
    std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
    RecordingPrompts* prompts = nullptr;
    std::unique_ptr<MainWindow> window;

    explicit TestWindow(bool tray = false, const std::function<void(StartupValues&)>& adjust = {}) {
        StartupValues startup = make_startup_values(dir->path());
        startup.tray_available = tray;
        startup.tray_unavailable_reason = tray ? QString() : QStringLiteral("no tray here");
        if (adjust)
            adjust(startup);
        auto recording = std::make_unique<RecordingPrompts>();
        prompts = recording.get();
        window = std::make_unique<MainWindow>(startup, std::move(recording));
    }

    MainWindow* operator->() const { return window.get(); }
    ConfigForm& form() const { return window->form(); }
    std::filesystem::path config() const { return dir->path() / "config.json"; }

    /// The widget named `name`; the test fails at once when there is none.
    template <typename Widget = QWidget> Widget* find(const QString& name) const {
        auto* widget = window->findChild<Widget*>(name);
        if (!widget)
            qFatal("no widget named %s", qPrintable(name));
        return widget;
    }
    void click(const QString& button) const { find<QAbstractButton>(button)->click(); }
    QString log() const { return find<QTextEdit>("log_text")->toPlainText(); }
};

} // namespace korvane::test
