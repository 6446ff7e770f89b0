#pragma once

#include "notify/channel.h"

#include <functional>
#include <memory>
#include <string>

namespace korvane {

/// The Windows event log's levels; administrators and remote-management tools filter on them.
enum class EventLevel { Information, Warning, Error };

/// One entry under the source "Korvane" in the Application log.
struct EventEntry {
    unsigned id = 0;
    EventLevel level = EventLevel::Information;
    std::string text;
    bool operator==(const EventEntry&) const = default;
};

/// The entry for an alert: 600 plus the kind of the worst finding (601 SMART status … 610 failed read, 600 a
/// note of the window's), a warning or an error by the alert's severity; the all-clear is information 700, the status
/// report information 800. The
/// text is the mail's subject over its body.
EventEntry event_log_entry(const AlertMessage& message);

using EventLogWriter = std::function<void(const EventEntry&)>;

/// The event log as a channel: every alert and all-clear becomes one entry through `write`. It keeps a record
/// and tells nobody, so it never makes a dispatch whose messages all failed count as sent.
std::unique_ptr<AlertChannel> make_event_log_channel(EventLogWriter write);

/// Writes to the Application log under "Korvane" on Windows; empty elsewhere (the journal has the log lines).
EventLogWriter system_event_log();

} // namespace korvane
