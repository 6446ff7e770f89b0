#pragma once

#include "desktop/kit/observable.h"
#include "desktop/kit/startup_values.h"
#include "engine/config/config_document.h"

#include <QFileSystemWatcher>

#include <functional>
#include <initializer_list>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>

class QCheckBox;
class QGridLayout;

namespace korvane {

struct JobResult;
class UserPrompts;

/// The configuration form, which the settings and Kakao pages edit together, and the file it is saved to.
/// Each field is an observable value that every widget bound to it follows.
class ConfigForm : public QObject {
    Q_OBJECT
public:
    ConfigForm(const StartupValues& startup, UserPrompts& prompts, QObject* parent);

    /// The form as plain values and back (the document mapping lives in the engine).
    FormValues values() const;
    void set_values(const FormValues& values);
    /// The file the path field names, absolute; the default file when the field is blank.
    std::filesystem::path file_path() const;
    /// Reads a configuration file into the form, or writes the defaults when it does not exist yet, and
    /// follows the file from then on.
    void load_or_create(const std::filesystem::path& path);
    /// The document as last read or written.
    const Json& stored() const { return stored_; }
    /// Writes the fields the user changed into the file as it is on disk now, keeping everything else the
    /// file holds (edits made by hand while the window ran included); writes nothing when no field changed.
    /// Reports failures in a box and returns false.
    bool save(bool show_message = true);
    /// Saves the form, then puts the drive `serial`'s `drives` entry of the file as it is on disk through `edit` and
    /// writes what it returns (an empty entry removes it), every other drive's entry kept. Reports failures in a box
    /// and returns false.
    bool save_drive(const std::string& serial, const std::function<Json(const Json& stored)>& edit);
    /// Reads the file again: the fields the user has not changed show what it holds now.
    void refresh_from_file();
    /// Takes in what a job changed in the file (renewed Kakao tokens, the time of sending).
    void take_job_result(const JobResult& result);
    /// The entry field or check box of a configuration member ("smtp.port"); throws std::out_of_range for a
    /// path the form does not carry.
    ObservableText* text(std::string_view path) const;
    ObservableFlag* flag(std::string_view path) const;

    /// Not members of the document: which file, and how often the window checks.
    ObservableText* config_path;
    /// The monitoring interval's field (`monitor_interval_minutes`), which the job runner reads as typed.
    ObservableText* interval_minutes;

signals:
    void log_message(const QString& text);
    /// A configuration file was read or created: what is stored beside it is read again.
    void loaded();
    /// The form was written to the file.
    void saved();
    /// The file changed on disk and the untouched fields were read again.
    void refreshed();

private:
    /// Shows `document` in every field the user has not changed since `shown_`.
    void show_untouched(const Json& document);
    void watch(const std::filesystem::path& path);

    const StartupValues& startup_;
    UserPrompts& prompts_;
    /// The document as last read or written; empty when the file was unreadable, so a save replaces it.
    Json stored_ = Json::object();
    /// What the form showed of `stored_`: a field that differs from it is the user's change.
    FormValues shown_;
    std::map<std::string, ObservableText*, std::less<>> texts_;
    std::map<std::string, ObservableFlag*, std::less<>> flags_;
    QFileSystemWatcher* watcher_;
    /// The file's time and size when last read or written.
    using FileStamp = std::pair<std::filesystem::file_time_type, std::uintmax_t>;
    FileStamp stamp_;
};

/// One labelled entry row per member of `paths` from `row` on, named and masked as the schema says; returns
/// the row after them.
int add_field_rows(QGridLayout* grid, int row, const ConfigForm& form, std::initializer_list<std::string_view> paths,
                   bool dark = false);

/// A check box bound to the member at `path`, labelled as the schema says.
QCheckBox* make_field_check(QWidget* parent, const ConfigForm& form, std::string_view path, const char* object_name);

} // namespace korvane
