#include "desktop/shell/single_instance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>

namespace korvane {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    // Windows' temporary folder and the XDG runtime folder both belong to the signed-in user alone.
#ifdef _WIN32
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
    QDir().mkpath(folder);
    lock_path_ = folder + QStringLiteral("/korvane-window.lock");
}

bool SingleInstance::claim() {
    const QString request_path = lock_path_ + QStringLiteral(".show");
    try {
        if (auto held = FileLock::acquire(utf8_path(lock_path_.toStdString()), std::chrono::milliseconds(0)))
            lock_.emplace(std::move(*held));
    } catch (const std::exception&) {
        return true; // no lock file can be made here: better two windows than none
    }
    if (!lock_) {
        // The running window watches this file; writing it in place is the request.
        QFile request(request_path);
        if (request.open(QIODevice::WriteOnly | QIODevice::Truncate))
            request.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8());
        return false;
    }
    QFile request(request_path);
    request.open(QIODevice::WriteOnly | QIODevice::Truncate);
    request.close();
    watcher_ = new QFileSystemWatcher({request_path}, this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        if (!watcher_->files().contains(path))
            watcher_->addPath(path);
        if (QFileInfo(path).size() > 0)
            emit activation_requested();
    });
    return true;
}

} // namespace korvane
