#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

/// One entry of a file's access list: whose (a SID as text, "S-1-5-18"), which rights (the access mask), whether
/// it allows or denies, and whether it applies only to what is made inside (an inherit-only entry).
struct AccessEntry {
    std::string sid;
    std::uint32_t mask = 0;
    bool allow = true;
    bool inherit_only = false;
};

struct FileRights {
    std::string owner; ///< a SID as text; the owner may always change the access list
    std::vector<AccessEntry> entries;
};

/// The program folder's rights before SYSTEM runs its programs from it: the owner is Administrators; SYSTEM and
/// Administrators have full control and Users read and execute, for the folder and all in it; inherited entries
/// are replaced (SDDL).
inline constexpr std::string_view kProgramFolderRights = "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

/// The rights of a file that holds settings, secrets or state: SYSTEM, Administrators and `user_sid` (the signed-in
/// user, who runs the window) have full control, nobody else any (SDDL).
std::string private_file_rights(std::string_view user_sid);

/// The rights of the data files of a folder SYSTEM runs programs from: SYSTEM and Administrators only, so no process of
/// the user's without administrator rights can change what the SYSTEM check reads (its smartctl path) (SDDL).
inline constexpr std::string_view kAdministratorsOnlyFileRights = "D:PAI(A;;FA;;;SY)(A;;FA;;;BA)";

/// Whether `file` is one of the files the program keeps its settings, state and log in (`data_files`, each by its
/// path), or belongs to one: its lock, a temporary or set-aside copy, a log's older parts ("<file>.<anything>").
bool is_data_file(const std::filesystem::path& file, const std::vector<std::filesystem::path>& data_files);

/// Who besides SYSTEM, Administrators, TrustedInstaller and `also_allowed` could change the file: its owner or an
/// entry that allows writing, deleting, or changing rights or owner. Empty when nobody else can.
std::vector<std::string> others_who_can_change(const FileRights& rights, std::string_view also_allowed = {});

/// How rights are set and read back: the Windows security functions, or a test's stand-in.
class RightsStore {
public:
    virtual ~RightsStore() = default;
    /// Gives `folder` the rights `sddl` and makes everything inside inherit them, explicit entries and owners reset.
    virtual void reset_tree(const std::filesystem::path& folder, std::string_view sddl) = 0;
    virtual void set(const std::filesystem::path& file, std::string_view sddl) = 0;
    virtual FileRights read(const std::filesystem::path& file) = 0;
    /// How people know the account: "BUILTIN\\Users"; the SID itself when it has no name.
    virtual std::string account_name(const std::string& sid) { return sid; }
};

/// Before SYSTEM runs programs from `folder`: every folder above it, from the drive's root, must be changeable by
/// administrators only (a folder on a user's desktop could be renamed and replaced by that user); then `folder` is
/// made changeable by Administrators and SYSTEM only, its data files (see is_data_file) too, and every file's rights
/// are read back. A folder above that others can change, or rights that did not take (FAT or exFAT, a network share, a
/// file system that keeps none), throw a KorvaneError saying which folder or file and what to do.
void guard_program_folder(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& data_files,
                          RightsStore& store);

#ifdef _WIN32
/// The Windows security functions.
RightsStore& system_rights();
/// The SID of the user this process runs as, as text.
std::string current_user_sid();
#endif

} // namespace korvane
