#pragma once

#include "engine/base/json.h"
#include "engine/config/config_schema.h"

#include "engine/platform/platform.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// Takes the configuration file's lock (`path` + ".lock"), which the window's save and the write-back of
/// renewed Kakao tokens hold from reading the file to writing it, so neither undoes the other. Throws
/// KorvaneError when another program holds it for several seconds.
FileLock lock_config_file(const std::filesystem::path& path);

/// Writes the configuration file. A symbolic link in its place stays and the file it names is replaced; a
/// read-only file is refused with a message saying so, and nothing changes. The file is its owner's alone
/// when it holds a mail password or a Kakao key or token.
void save_config_file(const std::filesystem::path& path, const Json& document);

/// Build values: the preset mail server and recipient (CMake cache variables).
std::string preset_smtp_host();
std::string preset_recipient();

/// A fresh default document, members in order; asks for the smartctl path anew each time.
Json build_default_config();

/// An address list member: an array as its texts, one string as a one-element list, anything else empty.
std::vector<std::string> read_address_list(const Json& value);

/// Cuts at every run of ',', ';', CR and LF; parts are stripped and empty ones dropped.
std::vector<std::string> split_addresses(std::string_view text);

/// Non-blank entries, stripped, joined with ", "; one string is shown unchanged.
std::string join_addresses(const Json& value);

/// One line per entry: a text as it is, an object by its stripped name; anything but an array is "".
std::string devices_to_text(const Json& value);

/// The settings form as plain values, keyed by the member's path ("smtp.port"): one text per entry field,
/// one flag per check box. Asking for a path the form does not carry throws std::out_of_range.
class FormValues {
public:
    /// What the form shows for an empty document.
    FormValues();
    std::string& operator[](std::string_view path);
    const std::string& operator[](std::string_view path) const;
    bool& flag(std::string_view path);
    bool flag(std::string_view path) const;

    bool operator==(const FormValues&) const = default;

private:
    std::map<std::string, std::string, std::less<>> texts_;
    std::map<std::string, bool, std::less<>> flags_;
};

/// What the form shows for a document: stored values as they are (0 is "0"); a limit that is missing, null,
/// true or false shows blank (not judged); a blank `smartctl_path` stays blank (searched for at each run).
FormValues apply_config_to_form(const Json& document);

/// The members (as "section.key") the form cannot show because they are of another kind than it edits (a
/// list where a number belongs, `"devices": "/dev/sda"`): a save keeps them as they are unless their field is
/// edited.
std::vector<std::string> members_the_form_cannot_show(const Json& document);

/// The document a save writes: `on_disk`, the file as it is now, with the members of the fields the user
/// changed (those where `form` differs from `shown`) set from the form, and everything else as the file holds
/// it, edits made by hand included. A changed member the file lacks goes where the default tree puts it.
/// Throws KorvaneError like collect_config_from_form, for changed fields only.
Json merge_form_changes(const FormValues& form, const FormValues& shown, const Json& on_disk);

/// The document a save writes: what the form shows, laid over `stored`, the document that was loaded.
/// Every member the form does not carry keeps its stored value and place (unknown members, a device
/// object's type, the state and log paths, ...); a device line naming a stored device object keeps that
/// object; members the form adds go where the default tree puts them. With no stored document it is the
/// complete document in the fixed member order. Throws KorvaneError naming the field and the text of the
/// first whole-number field that does not parse.
Json collect_config_from_form(const FormValues& form, const Json& stored = Json::object());

} // namespace korvane
