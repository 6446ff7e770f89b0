#pragma once

#include "engine/platform/platform.h"

#include <QObject>
#include <QString>

#include <optional>

class QFileSystemWatcher;

namespace korvane {

/// One window per user: the first start holds a lock file in the user's own runtime folder; a later start
/// (the Start menu while the tray copy from sign-in runs) asks it to come forward and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);

    /// True when no other window of this user runs; false after asking the running one to come forward.
    bool claim();

signals:
    /// Another start asked this window to come forward.
    void activation_requested();

private:
    QString lock_path_;
    std::optional<FileLock> lock_;
    QFileSystemWatcher* watcher_ = nullptr;
};

} // namespace korvane
