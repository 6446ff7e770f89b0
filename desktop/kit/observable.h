#pragma once

#include <QObject>
#include <QString>

namespace korvane {

/// A text the window shows or edits; every widget bound to it follows its changes at once.
class ObservableText : public QObject {
    Q_OBJECT
public:
    explicit ObservableText(const QString& initial, QObject* parent) : QObject(parent), value_(initial) {}
    const QString& get() const { return value_; }
    void set(const QString& value) {
        if (value == value_)
            return;
        value_ = value;
        emit changed(value_);
    }

signals:
    void changed(const QString& value);

private:
    QString value_;
};

/// A true/false value bound to check boxes.
class ObservableFlag : public QObject {
    Q_OBJECT
public:
    explicit ObservableFlag(bool initial, QObject* parent) : QObject(parent), value_(initial) {}
    bool get() const { return value_; }
    void set(bool value) {
        if (value == value_)
            return;
        value_ = value;
        emit changed(value_);
    }

signals:
    void changed(bool value);

private:
    bool value_;
};

} // namespace korvane
