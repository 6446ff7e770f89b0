#include "notify/event_log.h"

#include "engine/base/error.h"

#include <fmt/format.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvane {
namespace {

class EventLogChannel final : public AlertChannel {
public:
    explicit EventLogChannel(EventLogWriter write) : write_(std::move(write)) {}
    std::string_view name() const override { return "eventlog"; }
    std::string_view title() const override { return "이벤트 로그"; }
    bool configured() const override { return true; }
    bool tells_the_user() const override { return false; }
    std::chrono::seconds time_limit() const override { return std::chrono::seconds(1); }
    AlertMessage test_message(const std::string& hostname) const override {
        return {MessageKind::Test, {}, {}, {}, {}, hostname};
    }
    void send(const AlertMessage& message) override { write_(event_log_entry(message)); }

private:
    EventLogWriter write_;
};

} // namespace

EventEntry event_log_entry(const AlertMessage& message) {
    EventEntry entry{700, EventLevel::Information, message.subject + "\n\n" + message.body};
    if (message.kind == MessageKind::Recovery)
        return entry;
    if (message.kind == MessageKind::Status)
        return {800, EventLevel::Information, entry.text};
    const Issue* worst = nullptr;
    for (const DeviceResult& item : message.results)
        for (const Issue& issue : item.issues)
            if (!worst || issue.severity > worst->severity)
                worst = &issue;
    entry.id = 600 + static_cast<unsigned>(worst ? worst->kind : FindingKind::Other);
    entry.level = message.overall.severity == Severity::Critical ? EventLevel::Error : EventLevel::Warning;
    return entry;
}

std::unique_ptr<AlertChannel> make_event_log_channel(EventLogWriter write) {
    return std::make_unique<EventLogChannel>(std::move(write));
}

EventLogWriter system_event_log() {
#ifdef _WIN32
    return [](const EventEntry& entry) {
        const HANDLE source = RegisterEventSourceW(nullptr, L"Korvane");
        if (!source)
            throw KorvaneError(fmt::format("이벤트 로그를 열지 못했습니다 (오류 {}).", GetLastError()));
        const int length = MultiByteToWideChar(CP_UTF8, 0, entry.text.data(), static_cast<int>(entry.text.size()), nullptr, 0);
        std::wstring text(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, entry.text.data(), static_cast<int>(entry.text.size()), text.data(), length);
        const wchar_t* strings[] = {text.c_str()};
        const WORD type = entry.level == EventLevel::Error     ? EVENTLOG_ERROR_TYPE
                          : entry.level == EventLevel::Warning ? EVENTLOG_WARNING_TYPE
                                                               : EVENTLOG_INFORMATION_TYPE;
        const bool written = ReportEventW(source, type, 0, entry.id, nullptr, 1, 0, strings, nullptr);
        const DWORD code = GetLastError();
        DeregisterEventSource(source);
        if (!written)
            throw KorvaneError(fmt::format("이벤트 로그에 쓰지 못했습니다 (오류 {}).", code));
    };
#else
    return {};
#endif
}

} // namespace korvane
