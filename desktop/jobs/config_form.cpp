/*
 * Keeps the form's observable fields and a JSON configuration file in step, in both directions.
 * Three members carry the state: `stored_` is the document last read or written, `shown_` is what
 * the form showed of it, and `stamp_` is the file's time and size at that moment. A field that
 * differs from `shown_` counts as the user's edit, which both saving and refreshing respect.
 * Changes on disk reach `refresh_from_file()` through a watcher and a short timer. Watching starts
 * with the first `watch()`, which loading and saving call.
 */
#include "desktop/jobs/config_form.h"

#include "desktop/kit/prompts.h"
#include "desktop/kit/widget_helpers.h"
#include "engine/base/error.h"
#include "engine/base/local_time.h"
#include "engine/base/readers.h"
#include "engine/base/text.h"
#include "engine/platform/json_file.h"
#include "notify/kakao_auth.h"
#include "view/drive_entry.h"
#include "view/monitor_job.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <optional>

namespace korvane {
// Creates the fields from the schema with default values and reads no file yet. `startup_` and
// `prompts_` are kept as references, so both must outlive the form.
ConfigForm::ConfigForm(const StartupValues& startup, UserPrompts& prompts, QObject* parent)
    : QObject(parent), startup_(startup), prompts_(prompts) {
    config_path = new ObservableText(qpath(startup.default_config_path), this);
    const FormValues defaults = apply_config_to_form(build_default_config());
    for (const ConfigField& field : config_schema()) {
        if (!field.on_form())
            continue;
        // A path lands in exactly one of the two maps, so `text()` throws for a flag's path and
        // `flag()` for any other.
        if (field.kind == FieldKind::Flag)
            flags_.emplace(field.path, new ObservableFlag(defaults.flag(field.path), this));
        else
            texts_.emplace(field.path, new ObservableText(qstr(defaults[field.path]), this));
    }
    // The same object as the one in `texts_`, not a copy. The lookup throws if the schema does not
    // put this member on the form.
    interval_minutes = text("monitor_interval_minutes");
    watcher_ = new QFileSystemWatcher(this);
    // Saves come as several events (a temporary file, a rename); one read after them is enough.
    auto* settle = new QTimer(this);
    // Each event starts the timer over: events at 0, 50 and 120 ms lead to one read at about 320
    // ms.
    settle->setSingleShot(true);
    settle->setInterval(200);
    connect(settle, &QTimer::timeout, this, [this] {
        refresh_from_file();
        // The watcher drops a file that was deleted or replaced by a rename, so it is added again
        // once a file exists under that name.
        if (const QString file = qstr(utf8_text(file_path())); !watcher_->files().contains(file) && QFile::exists(file))
            watcher_->addPath(file);
    });
    connect(watcher_, &QFileSystemWatcher::fileChanged, settle, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
}

ObservableText* ConfigForm::text(std::string_view path) const {
    const auto found = texts_.find(path);
    if (found == texts_.end())
        throw std::out_of_range("no text field " + std::string(path));
    return found->second;
}

ObservableFlag* ConfigForm::flag(std::string_view path) const {
    const auto found = flags_.find(path);
    if (found == flags_.end())
        throw std::out_of_range("no check box " + std::string(path));
    return found->second;
}

FormValues ConfigForm::values() const {
    FormValues values;
    for (const auto& [path, field] : texts_)
        values[path] = field->get().toStdString();
    for (const auto& [path, field] : flags_)
        values.flag(path) = field->get();
    return values;
}

void ConfigForm::set_values(const FormValues& values) {
    // `config_path` is in neither map, so filling the form does not change which file it belongs
    // to.
    for (const auto& [path, field] : texts_)
        field->set(qstr(values[path]));
    for (const auto& [path, field] : flags_)
        field->set(values.flag(path));
}

// Worked out from the field on every call, so an edited path already steers the next save or
// refresh. A relative path starts at the working directory, and "conf/../a.json" becomes "a.json"
// there.
std::filesystem::path ConfigForm::file_path() const {
    const QString text = config_path->get().trimmed();
    return std::filesystem::absolute(text.isEmpty() ? startup_.default_config_path : to_path(text)).lexically_normal();
}

void ConfigForm::load_or_create(const std::filesystem::path& path) {
    const auto absolute = std::filesystem::absolute(path).lexically_normal();
    // Set before anything is read, so the field names the chosen file even when reading it fails.
    config_path->set(qpath(absolute));
    // This branch runs ahead of the try block, so a failure to write the defaults reaches the
    // caller as an exception.
    if (!std::filesystem::exists(absolute)) {
        const Json defaults = build_default_config();
        save_json_file(absolute, defaults);
        stored_ = defaults;
        emit log_message(QStringLiteral("기본 설정 파일 생성: ") + qpath(absolute));
        shown_ = apply_config_to_form(defaults);
        set_values(shown_);
        watch(absolute);
        emit loaded();
        return;
    }
    try {
        Json document = load_json_file(absolute);
        shown_ = apply_config_to_form(document);
        set_values(shown_);
        if (const auto odd = members_the_form_cannot_show(document); !odd.empty())
            emit log_message(QStringLiteral("설정 화면에 보일 수 없는 형식이어서 파일에 있는 그대로 두는 항목: ") +
                             qstr(join(odd, ", ")));
        // Moved only after the last use of `document`, and before `loaded()`, so that listeners
        // calling `stored()` see the new content.
        stored_ = std::move(document);
        watch(absolute);
        emit loaded();
        emit log_message(QStringLiteral("설정 파일 로드 완료: ") + qpath(absolute));
    } catch (const std::exception& error) {
        prompts_.show_error(QStringLiteral("설정 파일 오류"),
                            QStringLiteral("설정 파일을 읽지 못했습니다.\n") + QString::fromUtf8(error.what()));
        shown_ = apply_config_to_form(build_default_config());
        set_values(shown_);
        // The empty object is the mark by which `save()` knows that the file was not readable and
        // may be replaced. It also discards the document of a file loaded earlier.
        stored_ = Json::object();
        watch(absolute);
        emit loaded();
    }
}

void ConfigForm::watch(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overloads keep a missing file from throwing here. Called after a write, this
    // records the form's own change, so the event that follows finds an equal stamp and reads
    // nothing.
    stamp_ = {std::filesystem::last_write_time(path, ec), std::filesystem::file_size(path, ec)};
    // The old paths go first, so a form switched to another file stops following the previous one.
    // Qt warns when given an empty list, hence the checks.
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty())
        watcher_->removePaths(watcher_->directories());
    // A file replaced by a rename is no longer the one watched: its folder tells of the new one.
    watcher_->addPath(qstr(utf8_text(path)));
    watcher_->addPath(qstr(utf8_text(path.parent_path())));
}

bool ConfigForm::save(bool show_message) {
    try {
        const auto target = file_path();
        ensure_parent_dir(target);
        // Held to the end of the try block, so reading, merging and writing happen under one lock.
        // It is released before the error box opens.
        const auto lock = lock_config_file(target);
        // Stays empty when there is no file, or when an unreadable one may be replaced; the form
        // alone then makes up the document.
        std::optional<Json> on_disk;
        if (std::filesystem::exists(target)) {
            try {
                on_disk = load_json_file(target);
            } catch (const KorvaneError&) {
                // A file the window never could read is replaced by the form; one it read before is not
                // overwritten because a hand edit broke it.
                if (!stored_.empty())
                    throw;
            }
        }
        // `shown_` is the common base of the merge. If a field showed 5 and now holds 10, the 10
        // is written; if it still holds 5 and the file has come to say 7, the 7 stays.
        const Json document = on_disk ? merge_form_changes(values(), shown_, *on_disk) : collect_config_from_form(values());
        // An equal document is not written again, yet the fields, the stamp and `saved()` still
        // follow below.
        const bool changed = !on_disk || document != *on_disk;
        if (changed)
            save_config_file(target, document);
        stored_ = document;
        // Every field shows what the file holds now: a blank number as the default written, an edit made
        // by hand as it was made.
        shown_ = apply_config_to_form(document);
        set_values(shown_);
        // A blank or relative path is replaced by the absolute one that was used.
        config_path->set(qpath(target));
        watch(target);
        emit saved();
        if (changed)
            emit log_message(QStringLiteral("설정 저장 완료: ") + qpath(target));
        if (show_message)
            prompts_.show_info(QStringLiteral("설정 저장"), QStringLiteral("설정을 저장했습니다."));
        return true;
    } catch (const std::exception& error) {
        prompts_.show_error(QStringLiteral("설정 저장 실패"),
                            QStringLiteral("설정 저장 중 오류가 발생했습니다.\n") + QString::fromUtf8(error.what()));
        return false;
    }
}

// Runs in two steps, each with its own lock: `save()` writes pending form edits and releases its
// lock before this one is taken. If it fails, it has already shown its box, and the drive's entry
// is left alone. On success `saved()` is emitted twice, once for each step.
bool ConfigForm::save_drive(const std::string& serial, const std::function<Json(const Json& stored)>& edit) {
    if (!save(false))
        return false;
    try {
        const auto target = file_path();
        const auto lock = lock_config_file(target);
        // Read again instead of using `stored_`, because the file may have changed between the two
        // locks.
        const Json on_disk = load_json_file(target);
        const Json document = with_drive_entry(on_disk, serial, edit(json_at(on_disk, {"drives", serial})));
        save_config_file(target, document);
        stored_ = document;
        watch(target);
        emit saved();
        emit log_message(QStringLiteral("이 장치 설정을 저장했습니다 (시리얼 %1). 다음 점검부터 적용됩니다.").arg(qstr(serial)));
        return true;
    } catch (const std::exception& error) {
        prompts_.show_error(QStringLiteral("설정 저장 실패"),
                            QStringLiteral("이 장치 설정을 저장하지 못했습니다.\n") + QString::fromUtf8(error.what()));
        return false;
    }
}

void ConfigForm::refresh_from_file() {
    const auto target = file_path();
    // The folder also holds the log and the history, which change on every run: the file is read only
    // when its own time or size moved.
    std::error_code ec;
    const FileStamp stamp{std::filesystem::last_write_time(target, ec), std::filesystem::file_size(target, ec)};
    // A file that is missing in the middle of a replacement sets `ec`; the old stamp is kept, so
    // the new file is still noticed.
    if (ec || stamp == stamp_)
        return;
    // Taken before the read: a broken file is not read again until it changes, and a write that
    // lands during the read gives another stamp and so another read.
    stamp_ = stamp;
    Json document;
    try {
        document = load_json_file(target);
    } catch (const std::exception& error) {
        // A file being edited by hand may be half written; the next change reads it again.
        emit log_message(QStringLiteral("바뀐 설정 파일을 읽지 못했습니다: ") + QString::fromUtf8(error.what()));
        return;
    }
    // A file that was only touched, or rewritten with equal content, ends here without a signal.
    if (document == stored_)
        return;
    show_untouched(document);
    stored_ = std::move(document);
    emit refreshed();
    emit log_message(QStringLiteral("설정 파일이 바뀌어 다시 읽었습니다: ") + qpath(target));
}

// Say a field showed 5, the user typed 10 and the file now says 7: the field keeps 10. Had the
// user not touched it, it would turn to 7.
void ConfigForm::show_untouched(const Json& document) {
    const FormValues current = values();
    const FormValues on_disk = apply_config_to_form(document);
    FormValues next = on_disk;
    for (const auto& [path, field] : texts_)
        if (current[path] != shown_[path])
            next[path] = current[path];
    for (const auto& [path, field] : flags_)
        if (current.flag(path) != shown_.flag(path))
            next.flag(path) = current.flag(path);
    // The base becomes what the file holds, not what the fields show. In the example above it is
    // 7, so the 10 still counts as an edit and the next save writes it; with `next` as the base
    // that edit would look untouched.
    shown_ = on_disk;
    set_values(next);
}

void ConfigForm::take_job_result(const JobResult&) {
    // A job writes renewed Kakao tokens and the time of sending into the file itself.
    refresh_from_file();
}

// Two paths from row 3 on fill rows 3 and 4, and 5 is returned, ready for the next call. A path of
// a check box makes `form.text()` throw.
int add_field_rows(QGridLayout* grid, int row, const ConfigForm& form, std::initializer_list<std::string_view> paths, bool dark) {
    for (const std::string_view path : paths) {
        const ConfigField& field = config_field(path);
        QLineEdit* entry = add_entry_row(grid, row++, qstr(std::string(field.label)), form.text(path), field.masked(), dark);
        // Dots become underscores, so "smtp.port" gives the object name "entry_smtp_port".
        entry->setObjectName(qstr("entry_" + std::string(path)).replace('.', '_'));
    }
    return row;
}

QCheckBox* make_field_check(QWidget* parent, const ConfigForm& form, std::string_view path, const char* object_name) {
    QCheckBox* check = make_check(parent, qstr(std::string(config_field(path).label)), form.flag(path));
    check->setObjectName(object_name);
    return check;
}

} // namespace korvane
