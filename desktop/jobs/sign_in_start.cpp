#include "desktop/jobs/sign_in_start.h"

#include "desktop/kit/widget_helpers.h"
#include "engine/base/error.h"
#include "engine/platform/folder_rights.h"
#include "engine/platform/json_file.h"
#include "engine/platform/platform.h"
#include "view/sign_in_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fmt/format.h>

#ifdef _WIN32
#define SECURITY_WIN32
#include <windows.h>
#include <security.h>
#include <taskschd.h>
#endif

namespace korvane::sign_in_start {
namespace {

#ifdef _WIN32
std::string program_file(const QString& name) {
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name).toStdString();
}

// The files of the configuration beside the program, as it names them; a configuration that cannot be read names the
// default ones.
std::vector<std::filesystem::path> program_data_files() {
    const auto config = program_dir() / "config.json";
    Json document = Json::object();
    try {
        document = load_json_file(config);
    } catch (const std::exception&) {
    }
    return data_files(read_settings(document), config);
}

// COM pointers and texts held for one call.
template <typename T> struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p)
            p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

struct Bstr {
    BSTR text;
    explicit Bstr(std::string_view utf8)
        : text(SysAllocString(QString::fromUtf8(utf8.data(), utf8.size()).toStdWString().c_str())) {}
    ~Bstr() { SysFreeString(text); }
};

// Declared before the COM pointers, so it ends after they are released.
struct ComApartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComApartment() {
        if (SUCCEEDED(result))
            CoUninitialize();
    }
};

struct TaskFolder {
    ComApartment apartment;
    ComPtr<ITaskService> service;
    ComPtr<ITaskFolder> root;

    TaskFolder() {
        VARIANT none;
        VariantInit(&none);
        check(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                               reinterpret_cast<void**>(service.out())));
        check(service->Connect(none, none, none, none));
        check(service->GetFolder(Bstr("\\").text, root.out()));
    }
    static void check(HRESULT result) {
        if (FAILED(result))
            throw KorvaneError(fmt::format("작업 스케줄러를 열지 못했습니다 (오류 0x{:08X}).", static_cast<unsigned>(result)));
    }

    bool has(std::string_view name) {
        ComPtr<IRegisteredTask> task;
        return SUCCEEDED(root->GetTask(Bstr(name).text, task.out()));
    }

    /// Registers the task and reads it back: a Task Scheduler that drops the trigger or the action (Wine's
    /// keeps neither) would leave a task that never runs, so that counts as a failure and the task goes.
    void add(std::string_view name, const std::string& xml, TASK_LOGON_TYPE logon, std::string_view user,
             std::initializer_list<std::wstring_view> kept_parts) {
        ComPtr<ITaskDefinition> definition;
        HRESULT result = service->NewTask(0, definition.out());
        if (SUCCEEDED(result))
            result = definition->put_XmlText(Bstr(xml).text);
        VARIANT none, account, sddl;
        VariantInit(&none);
        VariantInit(&account);
        VariantInit(&sddl);
        Bstr user_text(user), empty("");
        if (!user.empty()) {
            account.vt = VT_BSTR;
            account.bstrVal = user_text.text;
        }
        sddl.vt = VT_BSTR;
        sddl.bstrVal = empty.text;
        ComPtr<IRegisteredTask> registered;
        if (SUCCEEDED(result))
            result = root->RegisterTaskDefinition(Bstr(name).text, definition.p, TASK_CREATE_OR_UPDATE, account, none, logon,
                                                  sddl, registered.out());
        if (FAILED(result))
            throw KorvaneError(fmt::format("작업 스케줄러에 '{}' 작업을 등록하지 못했습니다 (오류 0x{:08X}). Korvane을 관리자 "
                                           "권한으로 실행했는지 확인한 뒤 다시 시도해 주세요.",
                                           name, static_cast<unsigned>(result)));
        BSTR stored = nullptr;
        bool complete = SUCCEEDED(registered->get_Xml(&stored)) && stored;
        for (const std::wstring_view part : kept_parts)
            complete = complete && std::wstring_view(stored, SysStringLen(stored)).find(part) != std::wstring_view::npos;
        SysFreeString(stored);
        if (!complete) {
            root->DeleteTask(Bstr(name).text, 0);
            throw KorvaneError(fmt::format("작업 스케줄러가 '{}' 작업의 시작 조건이나 실행할 프로그램을 저장하지 않아 등록을 "
                                           "취소했습니다. 이 Windows의 작업 스케줄러로는 자동 시작을 쓸 수 없습니다.",
                                           name));
        }
    }

    void remove(std::string_view name) {
        const HRESULT result = root->DeleteTask(Bstr(name).text, 0);
        if (FAILED(result) && result != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            throw KorvaneError(fmt::format("작업 스케줄러에서 '{}' 작업을 지우지 못했습니다 (오류 0x{:08X}).", name,
                                           static_cast<unsigned>(result)));
    }
};

std::string signed_in_user() {
    wchar_t name[512];
    ULONG size = 512;
    if (!GetUserNameExW(NameSamCompatible, name, &size))
        throw KorvaneError("로그인한 사용자 이름을 알 수 없어 작업을 등록하지 못했습니다.");
    return QString::fromWCharArray(name, static_cast<int>(size)).toStdString();
}
#else
QString autostart_file() {
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/autostart/korvane.desktop");
}
#endif

} // namespace

QString label() { return QStringLiteral("로그인 시 트레이에서 감시"); }

#ifdef _WIN32

bool registered() {
    try {
        return TaskFolder().has(kSignInTaskName);
    } catch (const KorvaneError&) {
        return false;
    }
}

void set(bool on) {
    TaskFolder tasks;
    if (on) {
        const std::string user = signed_in_user();
        tasks.add(kSignInTaskName, sign_in_task_xml(program_file(QStringLiteral("korvane.exe")), user),
                  TASK_LOGON_INTERACTIVE_TOKEN, user, {L"LogonTrigger", L"--tray"});
    } else
        tasks.remove(kSignInTaskName);
}

void set_system_check(bool on) {
    TaskFolder tasks;
    // SYSTEM will run what is in this folder: nobody but administrators may change it first.
    if (on)
        guard_program_folder(program_dir(), program_data_files(), system_rights());
    if (on)
        tasks.add(
            kSystemCheckTaskName,
            system_check_task_xml(program_file(QStringLiteral("korvane-check.exe")), program_file(QStringLiteral("config.json"))),
            TASK_LOGON_SERVICE_ACCOUNT, "S-1-5-18", {L"BootTrigger", L"--config"});
    else
        tasks.remove(kSystemCheckTaskName);
}
#else

bool registered() { return QFile::exists(autostart_file()); }

void set(bool on) {
    const QString path = autostart_file();
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw KorvaneError(fmt::format("자동 시작 항목을 지우지 못했습니다: {}", path.toStdString()));
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    const std::string entry = autostart_desktop_entry(QCoreApplication::applicationFilePath().toStdString());
    if (const QString error = write_file_atomically(path, QByteArray::fromStdString(entry)); !error.isEmpty())
        throw KorvaneError(fmt::format("자동 시작 항목을 쓰지 못했습니다: {} ({})", path.toStdString(), error.toStdString()));
}

void set_system_check(bool) { throw KorvaneError("로그인 없이 점검하려면 korvane-check.timer를 켜 주세요 (README 참고)."); }
#endif

} // namespace korvane::sign_in_start
