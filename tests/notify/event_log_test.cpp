/*
 * Checks the channel that records alerts in the event log through a writer function handed to it,
 * here a lambda that collects or counts the entries. The kind of message and its worst finding
 * decide the entry's ID and level. The channel is also run beside a mail channel in
 * send_over_channels, where a written entry must not count as an alert delivered.
 */
#include "engine/judgement/assessment.h"
#include "notify/channels.h"
#include "notify/event_log.h"

#include <gmock/gmock.h>

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The severity is the highest among the issues, and has to be worked out before they are moved
// into the result. Without issues it keeps its default.
DeviceResult drive_with(std::vector<Issue> issues) {
    DeviceResult item;
    item.identity.name = "/dev/sda";
    for (const Issue& issue : issues)
        item.severity = std::max(item.severity, issue.severity);
    item.issues = std::move(issues);
    return item;
}

// What an administrator filters on: the ID names the worst finding's kind, the level the alert's severity.
TEST(EventLog, OneEntryPerAlertNamedByItsWorstFinding) {
    const Issue hot{Severity::Warning, "온도 경고", FindingKind::Temperature};
    const Issue media{Severity::Critical, "미디어 오류", FindingKind::Counter, "media_errors"};
    const Issue vanished{Severity::Critical, "사라짐", FindingKind::Vanished};
    struct Case {
        std::vector<std::vector<Issue>> drives;
        MessageKind kind;
        unsigned id;
        EventLevel level;
    };
    // With hot (Warning, 602) and media (Critical, 605) on one drive, the critical one wins: 605
    // at Error. A finding given no kind falls to 600. The Status case has the same findings yet
    // gets 800 at Information, so findings count only for an alert. Worst findings are sought
    // across drives too.
    const Case cases[] = {
        {{{hot}}, MessageKind::Alert, 602, EventLevel::Warning},
        {{{hot, media}}, MessageKind::Alert, 605, EventLevel::Error},
        {{{hot}, {vanished}}, MessageKind::Alert, 609, EventLevel::Error},
        {{{{Severity::Warning, "창의 메모"}}}, MessageKind::Alert, 600, EventLevel::Warning},
        {{{}}, MessageKind::Recovery, 700, EventLevel::Information},
        {{{hot, media}}, MessageKind::Status, 800, EventLevel::Information},
        // Of tied worst findings the first names the entry.
        {{{media, vanished}}, MessageKind::Alert, 605, EventLevel::Error},
        {{{vanished}, {media}}, MessageKind::Alert, 609, EventLevel::Error},
    };
    for (const Case& each : cases) {
        std::vector<DeviceResult> results;
        for (const auto& issues : each.drives)
            results.push_back(drive_with(issues));
        std::vector<EventEntry> written;
        const auto channel = make_event_log_channel([&](const EventEntry& entry) { written.push_back(entry); });
        channel->send({each.kind, "[KORVANE] 제목", "본문\n", results, build_overall_summary(results), "PC"});
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].id, each.id);
        EXPECT_EQ(written[0].level, each.level) << written[0].id;
        EXPECT_EQ(written[0].text, "[KORVANE] 제목\n\n본문\n");
    }
}

// The event log keeps a record and tells nobody: with every message failed, or none set up, the alert fails
// (and is sent again next time), though its entry was written.
TEST(EventLog, ARecordAloneIsNoAlertSent) {
    struct FailingMail final : AlertChannel {
        std::string_view name() const override { return "email"; }
        std::string_view title() const override { return "이메일"; }
        bool configured() const override { return configured_; }
        std::chrono::seconds time_limit() const override { return std::chrono::seconds(1); }
        void send(const AlertMessage&) override { throw std::runtime_error("연결 거부"); }
        AlertMessage test_message(const std::string&) const override { return {}; }
        bool configured_ = true;
    };
    // The entry is written in both rounds, but the error differs: with mail set up it carries the
    // mail channel's own failure, without it the text that no channel is active.
    for (const bool mail_set_up : {true, false}) {
        int entries = 0;
        AlertChannels channels;
        channels.push_back(make_event_log_channel([&](const EventEntry&) { ++entries; }));
        auto mail = std::make_unique<FailingMail>();
        mail->configured_ = mail_set_up;
        channels.push_back(std::move(mail));
        const std::vector<DeviceResult> results = {drive_with({{Severity::Warning, "x"}})};
        try {
            send_over_channels(channels, {MessageKind::Alert, "s", "b", results, build_overall_summary(results), "PC"});
            // FAIL records the failure and returns, so the catch below deals with what
            // send_over_channels threw.
            FAIL() << "counted as sent";
        } catch (const std::exception& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(mail_set_up ? "연결 거부" : "활성화된 알림 채널이 없습니다"));
        }
        EXPECT_EQ(entries, 1);
        // The event log channel is in the list both times, so the answer follows the mail channel
        // alone.
        EXPECT_EQ(any_channel_configured(channels), mail_set_up);
    }
}

// The writer's exception has to leave send, or a lost entry would pass for a written one.
TEST(EventLog, AFailedWriteIsAFailedChannel) {
    const auto channel = make_event_log_channel([](const EventEntry&) { throw std::runtime_error("log full"); });
    EXPECT_THROW(channel->send({MessageKind::Alert, "s", "b", {drive_with({{Severity::Warning, "x"}})}, {}, "PC"}),
                 std::runtime_error);
#ifndef _WIN32
    EXPECT_FALSE(system_event_log()); // the journal has the log lines
#endif
}

} // namespace
} // namespace korvane
