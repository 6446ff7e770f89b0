/*
 * Keeps a set of observable form fields in step with one JSON configuration file, in both
 * directions. Three records tie the two together: stored_ is the document last read or written,
 * shown_ the form values that document gives, and stamp_ the file's time and size. A field that
 * differs from shown_ counts as the user's edit, and re-reading the file leaves it alone. Loading
 * and saving renew all three records and the watch on the file. Watcher events pass through a
 * short timer into refresh_from_file, which ignores a file whose stamp has not moved.
 */
#include "desktop/config_form.h"

#include "desktop/prompts.h"
#include "desktop/widget_helpers.h"
#include "engine/error.h"
#include "engine/json_file.h"
#include "engine/text.h"
#include "engine/local_time.h"
#include "notify/kakao_auth.h"
#include "view/monitor_job.h"

#include <QFile>
#include <QTimer>

#include <optional>

namespace korvane {
namespace {

// Pairs a member of the plain values with the observable that shows it. A field missing from the
// tables is passed over by values, set_values and show_untouched unless they name it themselves.
struct TextField {
    std::string FormValues::*value;
    ObservableText* ConfigForm::*field;
};
struct FlagField {
    bool FormValues::*value;
    ObservableFlag* ConfigForm::*field;
};

// The fields the configuration document maps to, by name on both sides.
const TextField kTextFields[] = {
    {&FormValues::smartctl_path, &ConfigForm::smartctl_path},
    {&FormValues::warn_temp, &ConfigForm::warn_temp},
    {&FormValues::crit_temp, &ConfigForm::crit_temp},
    {&FormValues::min_life, &ConfigForm::min_life},
    {&FormValues::max_media, &ConfigForm::max_media},
    {&FormValues::min_forecast_months, &ConfigForm::min_forecast_months},
    {&FormValues::smtp_host, &ConfigForm::smtp_host},
    {&FormValues::smtp_port, &ConfigForm::smtp_port},
    {&FormValues::smtp_username, &ConfigForm::smtp_username},
    {&FormValues::smtp_password, &ConfigForm::smtp_password},
    {&FormValues::smtp_from, &ConfigForm::smtp_from},
    {&FormValues::smtp_to, &ConfigForm::smtp_to},
    {&FormValues::smtp_cc, &ConfigForm::smtp_cc},
    {&FormValues::smtp_timeout, &ConfigForm::smtp_timeout},
    {&FormValues::kakao_rest_api_key, &ConfigForm::kakao_rest_api_key},
    {&FormValues::kakao_client_secret, &ConfigForm::kakao_client_secret},
    {&FormValues::kakao_redirect_uri, &ConfigForm::kakao_redirect_uri},
    {&FormValues::kakao_link_url, &ConfigForm::kakao_link_url},
    {&FormValues::kakao_button_title, &ConfigForm::kakao_button_title},
    {&FormValues::kakao_scope, &ConfigForm::kakao_scope},
    {&FormValues::kakao_access_token, &ConfigForm::kakao_access_token},
    {&FormValues::kakao_refresh_token, &ConfigForm::kakao_refresh_token},
    {&FormValues::kakao_access_expires, &ConfigForm::kakao_access_expires},
    {&FormValues::kakao_refresh_expires, &ConfigForm::kakao_refresh_expires},
    {&FormValues::kakao_last_authorized, &ConfigForm::kakao_last_authorized},
    {&FormValues::kakao_last_sent, &ConfigForm::kakao_last_sent},
    {&FormValues::kakao_timeout, &ConfigForm::kakao_timeout},
    {&FormValues::kakao_template, &ConfigForm::kakao_template},
    {&FormValues::resend_after, &ConfigForm::resend_after},
    {&FormValues::log_level, &ConfigForm::log_level},
};
// Switches need a table of their own because pointers to members are typed: a bool and an
// ObservableFlag do not fit a text entry.
const FlagField kFlagFields[] = {
    {&FormValues::only_ssd, &ConfigForm::only_ssd},
    {&FormValues::require_smart, &ConfigForm::require_smart},
    {&FormValues::check_spare, &ConfigForm::check_spare},
    {&FormValues::smtp_use_ssl, &ConfigForm::smtp_use_ssl},
    {&FormValues::smtp_starttls, &ConfigForm::smtp_starttls},
    {&FormValues::kakao_enabled, &ConfigForm::kakao_enabled},
    {&FormValues::notify_recovery, &ConfigForm::notify_recovery},
    {&FormValues::ignore_reading_changes, &ConfigForm::ignore_reading_changes},
    {&FormValues::desktop_notify, &ConfigForm::desktop_notify},
};

} // namespace

// Both references are kept, so startup and prompts must outlive the form. Every field has the form
// as its parent and is deleted with it. The values given here stand until load_or_create puts a
// document's values over them.
ConfigForm::ConfigForm(const StartupValues& startup, UserPrompts& prompts, QObject* parent)
    : QObject(parent), startup_(startup), prompts_(prompts) {
    const auto text = [this](const QString& initial) { return new ObservableText(initial, this); };
    const auto flag = [this](bool initial) { return new ObservableFlag(initial, this); };
    config_path = text(qstr(startup.default_config_path.string()));
    smartctl_path = text({});
    only_ssd = flag(true);
    smtp_host = text(qstr(preset_smtp_host()));
    smtp_port = text("465");
    smtp_use_ssl = flag(true);
    smtp_starttls = flag(false);
    smtp_username = text({});
    smtp_password = text({});
    smtp_from = text({});
    smtp_to = text(qstr(preset_recipient()));
    smtp_cc = text({});
    smtp_timeout = text("30");
    kakao_enabled = flag(false);
    kakao_rest_api_key = text({});
    kakao_client_secret = text({});
    kakao_redirect_uri = text(qstr(std::string(kDefaultRedirectUri)));
    kakao_link_url = text({});
    kakao_button_title = text(qstr(std::string(kDefaultButtonTitle)));
    kakao_scope = text(qstr(std::string(kDefaultKakaoScope)));
    kakao_access_token = text({});
    kakao_refresh_token = text({});
    kakao_access_expires = text("-");
    kakao_refresh_expires = text("-");
    kakao_last_authorized = text("-");
    kakao_last_sent = text("-");
    kakao_timeout = text("30");
    kakao_template = text(qstr(std::string(kDefaultKakaoTemplate)));
    warn_temp = text("70");
    crit_temp = text("80");
    min_life = text("15");
    max_media = text("0");
    min_forecast_months = text({});
    require_smart = flag(true);
    check_spare = flag(true);
    resend_after = text("360");
    notify_recovery = flag(true);
    ignore_reading_changes = flag(false);
    desktop_notify = flag(true);
    interval_minutes = text("5");
    log_level = text("INFO");
    devices = text({});
    watcher_ = new QFileSystemWatcher(this);
    // Saves come as several events (a temporary file, a rename); one read after them is enough.
    auto* settle = new QTimer(this);
    // Starting a running timer begins its 200 ms again, so the read follows the last event of a
    // burst: events at 0, 50 and 120 ms give one read at about 320 ms.
    settle->setSingleShot(true);
    settle->setInterval(200);
    connect(settle, &QTimer::timeout, this, [this] {
        refresh_from_file();
        // Qt stops watching a file that was removed or replaced, so the path is added again once a
        // file stands there. If there is none yet, the folder's watch reports its arrival and the
        // timer runs once more.
        if (const QString file = qstr(utf8_text(file_path())); !watcher_->files().contains(file) && QFile::exists(file))
            watcher_->addPath(file);
    });
    connect(watcher_, &QFileSystemWatcher::fileChanged, settle, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
}

// Takes what the widgets hold now, saved or not. Nothing is checked here: a number field is passed
// on as the text that was typed.
FormValues ConfigForm::values() const {
    FormValues values;
    for (const auto& field : kTextFields)
        values.*field.value = (this->*field.field)->get().toStdString();
    for (const auto& field : kFlagFields)
        values.*field.value = (this->*field.field)->get();
    // The drive list is in neither table, so it is copied by hand here, in set_values and in
    // show_untouched; a change to one needs the other two.
    values.devices_text = devices->get().toStdString();
    return values;
}

// Leaves shown_ alone on purpose. Callers set it themselves, because after show_untouched the form
// and shown_ may differ, and that difference is what marks an edit.
void ConfigForm::set_values(const FormValues& values) {
    for (const auto& field : kTextFields)
        (this->*field.field)->set(qstr(values.*field.value));
    for (const auto& field : kFlagFields)
        (this->*field.field)->set(values.*field.value);
    devices->set(qstr(values.devices_text));
}

// A field of blanks counts as empty. A relative path is taken from the current directory, and dot
// parts are removed without asking the disk: /a/b/../c.json becomes /a/c.json.
std::filesystem::path ConfigForm::file_path() const {
    const std::string text = config_path->get().trimmed().toStdString();
    return std::filesystem::absolute(text.empty() ? startup_.default_config_path : std::filesystem::path(text))
        .lexically_normal();
}

// Sets the path field before anything is read, so that file_path names this file even when reading
// it fails. Each way through ends with shown_, stored_ and the watch set, then loaded is sent.
void ConfigForm::load_or_create(const std::filesystem::path& path) {
    const auto absolute = std::filesystem::absolute(path).lexically_normal();
    config_path->set(qstr(absolute.string()));
    if (!std::filesystem::exists(absolute)) {
        // Creation stands outside the try block, so an exception thrown while the defaults are
        // written reaches the caller instead of the error box.
        const Json defaults = build_default_config();
        save_json_file(absolute, defaults);
        stored_ = defaults;
        emit log_message(QStringLiteral("기본 설정 파일 생성: ") + qstr(absolute.string()));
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
        // Moved only now, because the lines above still read the document.
        stored_ = std::move(document);
        watch(absolute);
        emit loaded();
        emit log_message(QStringLiteral("설정 파일 로드 완료: ") + qstr(absolute.string()));
    } catch (const std::exception& error) {
        prompts_.show_error(QStringLiteral("설정 파일 오류"),
                            QStringLiteral("설정 파일을 읽지 못했습니다.\n") + QString::fromUtf8(error.what()));
        // The form shows the defaults while stored_ becomes an empty object, the mark by which
        // save knows it may replace this file. The file is still watched, so one repaired by hand
        // is picked up by refresh_from_file.
        shown_ = apply_config_to_form(build_default_config());
        set_values(shown_);
        stored_ = Json::object();
        watch(absolute);
        emit loaded();
    }
}

void ConfigForm::watch(const std::filesystem::path& path) {
    std::error_code ec;
    // Taken with the watch, so the events of the form's own write find an unchanged stamp and
    // cause no read. For a missing file both calls return their error values, which differ from
    // those of a file that appears later.
    stamp_ = {std::filesystem::last_write_time(path, ec), std::filesystem::file_size(path, ec)};
    // Qt prints a warning when removePaths is given an empty list, so both lists are checked
    // first.
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty())
        watcher_->removePaths(watcher_->directories());
    // A file replaced by a rename is no longer the one watched: its folder tells of the new one.
    watcher_->addPath(qstr(utf8_text(path)));
    watcher_->addPath(qstr(utf8_text(path.parent_path())));
}

// Reads the file again before writing, so that changes made on disk since the last read can be
// merged. If something throws before the write is done, stored_ and shown_ keep their old values
// and the user's edits still count as edits.
bool ConfigForm::save(bool show_message) {
    try {
        const auto target = file_path();
        ensure_parent_dir(target);
        // Lives to the end of the try block, so reading, merging and writing all happen while it
        // is held.
        const auto lock = lock_config_file(target);
        // Stays empty when the file is missing, or unreadable with stored_ empty too; the form
        // alone then makes the document.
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
        const Json document = on_disk ? merge_form_changes(values(), shown_, *on_disk) : collect_config_from_form(values());
        // An equal document is not written, which leaves the file's time alone and logs nothing;
        // saved is sent all the same.
        const bool changed = !on_disk || document != *on_disk;
        if (changed)
            save_config_file(target, document);
        stored_ = document;
        // Every field shows what the file holds now: a blank number as the default written, an edit made
        // by hand as it was made.
        shown_ = apply_config_to_form(document);
        set_values(shown_);
        config_path->set(qstr(target.string()));
        // Must follow the write, as it records the new time and size; it also moves the watch when
        // the path field names another file.
        watch(target);
        emit saved();
        if (changed)
            emit log_message(QStringLiteral("설정 저장 완료: ") + qstr(target.string()));
        if (show_message)
            prompts_.show_info(QStringLiteral("설정 저장"), QStringLiteral("설정을 저장했습니다."));
        return true;
    } catch (const std::exception& error) {
        prompts_.show_error(QStringLiteral("설정 저장 실패"),
                            QStringLiteral("설정 저장 중 오류가 발생했습니다.\n") + QString::fromUtf8(error.what()));
        return false;
    }
}

// Called by the settle timer and after a job. It shows no box on failure and changes no field the
// user has edited.
void ConfigForm::refresh_from_file() {
    const auto target = file_path();
    // The folder also holds the log and the history, which change on every run: the file is read only
    // when its own time or size moved.
    std::error_code ec;
    const FileStamp stamp{std::filesystem::last_write_time(target, ec), std::filesystem::file_size(target, ec)};
    if (ec || stamp == stamp_)
        return;
    // Recorded before the read: a write that lands during it moves the stamp again and gets its
    // own read, while a broken file is tried once per change, not on every folder event.
    stamp_ = stamp;
    Json document;
    try {
        document = load_json_file(target);
    } catch (const std::exception& error) {
        // A file being edited by hand may be half written; the next change reads it again.
        emit log_message(QStringLiteral("바뀐 설정 파일을 읽지 못했습니다: ") + QString::fromUtf8(error.what()));
        return;
    }
    // A file rewritten with the same content only gets its new stamp recorded; no signal is sent.
    if (document == stored_)
        return;
    show_untouched(document);
    stored_ = std::move(document);
    emit refreshed();
    emit log_message(QStringLiteral("설정 파일이 바뀌어 다시 읽었습니다: ") + qstr(target.string()));
}

// Merges three sets of values field by field. With warn_temp shown as 70 and typed over as 65, and
// min_life changed from 15 to 20 in the file, the form ends with 65 and 20.
void ConfigForm::show_untouched(const Json& document) {
    const FormValues current = values();
    const FormValues on_disk = apply_config_to_form(document);
    FormValues next = on_disk;
    for (const auto& field : kTextFields)
        if (current.*field.value != shown_.*field.value)
            next.*field.value = current.*field.value;
    for (const auto& field : kFlagFields)
        if (current.*field.value != shown_.*field.value)
            next.*field.value = current.*field.value;
    if (current.devices_text != shown_.devices_text)
        next.devices_text = current.devices_text;
    // Takes the file's values, not the merged ones: in the example shown_ holds 70 against the
    // form's 65, so the edit survives the next read too. It must come after the comparisons, which
    // need the old shown_.
    shown_ = on_disk;
    set_values(next);
}

// The result itself is not used. Reading at once spares the wait for the timer, whose later read
// then finds the stamp unchanged.
void ConfigForm::take_job_result(const JobResult&) {
    // A job writes renewed Kakao tokens and the time of sending into the file itself.
    refresh_from_file();
}

// Reads the field as it stands, so a value typed but not yet saved already counts.
std::int64_t ConfigForm::kakao_timeout_seconds() const {
    return kakao_timeout_from_text(kakao_timeout->get().toStdString());
}

} // namespace korvane
