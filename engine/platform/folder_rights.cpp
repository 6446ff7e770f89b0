/*
 * Works out from a file's owner and access list which accounts could change it, and uses that to
 * decide whether a program folder is acceptable. guard_program_folder first judges the folders
 * above, then sets rights on the whole tree, narrows the data files and finally reads everything
 * back. It reaches rights only through a RightsStore, so the judging does not depend on Windows;
 * WindowsRights does the work with the security API. Accounts travel as SID text, and "?" stands
 * for one that could not be read, which counts as an outsider.
 */
#include "engine/platform/folder_rights.h"

#include "engine/base/error.h"
#include "engine/base/text.h"
#include "engine/platform/utf8_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#endif

namespace korvane {
namespace {

constexpr std::array<std::string_view, 3> kTrusted = {
    "S-1-5-18",                                                       // SYSTEM
    "S-1-5-32-544",                                                   // Administrators
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", // TrustedInstaller
};

// Write data or append, write extended attributes, delete children, write attributes, delete, change rights or
// owner, and the generic all and write.
constexpr std::uint32_t kChangingRights = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x10000000 | 0x40000000;
// What lets someone move or replace what a folder holds, or the folder itself: delete children, delete, change rights
// or owner, and the generic all. (Adding a folder of one's own to C:\ replaces nothing.)
constexpr std::uint32_t kReplacingRights = 0x40 | 0x10000 | 0x40000 | 0x80000 | 0x10000000;

// The owner is listed whatever the mask, then each matching account once. Deny entries take nobody
// off the list, so it may name an account that a deny entry stops. Users with 0x1200a9 (read and
// execute) share no bit with kChangingRights and are left out; a mask of 0x1301bf contains 0x10000
// and is listed.
std::vector<std::string> others_with(const FileRights& rights, std::uint32_t mask) {
    const auto trusted = [&](const std::string& sid) {
        return std::find(kTrusted.begin(), kTrusted.end(), sid) != kTrusted.end();
    };
    std::vector<std::string> others;
    if (!trusted(rights.owner))
        others.push_back(rights.owner);
    for (const AccessEntry& entry : rights.entries)
        if (entry.allow && !entry.inherit_only && (entry.mask & mask) && !trusted(entry.sid) &&
            std::find(others.begin(), others.end(), entry.sid) == others.end())
            others.push_back(entry.sid);
    return others;
}

} // namespace

std::string private_file_rights(std::string_view user_sid) {
    return fmt::format("D:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;{})", user_sid);
}

bool is_data_file(const std::filesystem::path& file, const std::vector<std::filesystem::path>& data_files) {
    const std::string path = utf8_text(file.lexically_normal());
    return std::any_of(data_files.begin(), data_files.end(), [&](const std::filesystem::path& data) {
        const std::string stem = utf8_text(data.lexically_normal());
        // The dot must follow directly: korvane.log.1 belongs to korvane.log, korvane.logs does
        // not.
        return path == stem || (path.starts_with(stem) && path[stem.size()] == '.');
    });
}

std::vector<std::string> others_who_can_change(const FileRights& rights, std::string_view also_allowed) {
    std::vector<std::string> others = others_with(rights, kChangingRights);
    // An empty also_allowed exempts nobody. A given one is dropped whether it was listed as the
    // owner or by an entry.
    std::erase_if(others, [&](const std::string& sid) { return !also_allowed.empty() && sid == also_allowed; });
    return others;
}

void guard_program_folder(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& data_files,
                          RightsStore& store) {
    const auto refuse = [&](const std::string& what) {
        return KorvaneError(
            fmt::format("프로그램 폴더를 관리자만 바꿀 수 있게 하지 못해 SYSTEM 점검 작업을 등록하지 않습니다: {}. "
                        "Korvane을 NTFS 드라이브의 C:\\Program Files 아래에 설치한 뒤 다시 시도해 주세요. "
                        "그대로 두면 다른 사용자가 이 폴더의 프로그램을 바꿔 SYSTEM 권한으로 실행할 수 있습니다.",
                        what));
    };
    const auto names = [&](std::vector<std::string> sids) {
        for (std::string& sid : sids)
            sid = store.account_name(sid);
        return join(sids, ", ");
    };
    // Whoever may replace a folder above may replace this one with all it holds.
    for (auto above = folder.parent_path(); !above.empty(); above = above.parent_path()) {
        // For C:\Program Files\Korvane this reads C:\Program Files, then C:\. It runs before
        // anything is changed, so a refusal here leaves the folder as it was.
        if (const auto others = others_with(store.read(above), kReplacingRights); !others.empty())
            throw refuse(fmt::format("상위 폴더 {}을(를) {}도 바꿀 수 있습니다", utf8_text(above), names(others)));
        // The parent of a root is the root itself; without this stop the loop would not end.
        if (above == above.root_path())
            break;
    }
    std::vector<std::filesystem::path> files{folder};
    try {
        // The order matters: reset_tree makes every file inside inherit the folder's rights, so
        // the narrower ones for data files have to be set after it. Nothing is rolled back if a
        // later step throws.
        store.reset_tree(folder, kProgramFolderRights);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            files.push_back(entry.path());
            if (entry.is_regular_file() && is_data_file(entry.path(), data_files))
                store.set(entry.path(), kAdministratorsOnlyFileRights);
        }
    } catch (const std::exception& error) {
        throw refuse(fmt::format("{} ({})", utf8_text(folder), error.what()));
    }
    // A successful call does not prove the rights were kept, so they are read again. This uses the
    // wider kChangingRights, and no extra account is exempt, not even the signed-in user.
    for (const std::filesystem::path& file : files)
        if (const auto others = others_who_can_change(store.read(file)); !others.empty())
            throw refuse(fmt::format("{}을(를) {}도 바꿀 수 있습니다", utf8_text(file), names(others)));
}

#ifdef _WIN32
namespace {

// "?" matches no entry of kTrusted, so an unreadable SID is reported as an outsider. The text is
// allocated by Windows and freed here with LocalFree.
std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text))
        return "?";
    std::string utf8 = utf8_text(std::filesystem::path(text));
    LocalFree(text);
    return utf8;
}

// Owns the block Windows allocated. Owner and access list pointers taken from it point inside it,
// so it must stay in scope while they are used.
struct LocalDescriptor {
    PSECURITY_DESCRIPTOR p = nullptr;
    ~LocalDescriptor() { LocalFree(p); }
};

LocalDescriptor descriptor_of(std::string_view sddl) {
    LocalDescriptor descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(utf8_path(sddl).c_str(), SDDL_REVISION_1, &descriptor.p, nullptr))
        throw KorvaneError(fmt::format("권한 설명을 읽지 못했습니다 (오류 {})", GetLastError()));
    return descriptor;
}

void check(DWORD result, const std::filesystem::path& file) {
    if (result != ERROR_SUCCESS)
        throw KorvaneError(fmt::format("{}의 권한을 바꾸지 못했습니다 (오류 {})", utf8_text(file), result));
}

class WindowsRights final : public RightsStore {
public:
    // The folder gets the rights; everything inside gets an empty access list that inherits them, and the same
    // owner, so entries and owners a user gave a file before are gone.
    void reset_tree(const std::filesystem::path& folder, std::string_view sddl) override {
        const LocalDescriptor descriptor = descriptor_of(sddl);
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        PSID owner = nullptr;
        GetSecurityDescriptorDacl(descriptor.p, &present, &dacl, &defaulted);
        GetSecurityDescriptorOwner(descriptor.p, &owner, &defaulted);
        std::wstring name = folder.wstring();
        // The folder comes first, since what is inside inherits from it. PROTECTED keeps it from
        // inheriting the entries of the folders above.
        check(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    owner, nullptr, dacl, nullptr),
              folder);
        // An empty list is not a missing one: it grants nothing by itself, whereas a null list
        // would let everyone in. With UNPROTECTED below, the inherited entries become the file's
        // only ones.
        alignas(ACL) unsigned char empty_buffer[sizeof(ACL)];
        const auto empty = reinterpret_cast<PACL>(empty_buffer);
        InitializeAcl(empty, sizeof(empty_buffer), ACL_REVISION);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            std::wstring inside = entry.path().wstring();
            check(SetNamedSecurityInfoW(inside.data(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                            UNPROTECTED_DACL_SECURITY_INFORMATION,
                                        owner, nullptr, empty, nullptr),
                  entry.path());
        }
    }
    void set(const std::filesystem::path& file, std::string_view sddl) override {
        const LocalDescriptor descriptor = descriptor_of(sddl);
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(descriptor.p, &present, &dacl, &defaulted);
        std::wstring name = file.wstring();
        // Without the owner flag the owner set by reset_tree stays. PROTECTED drops what the
        // folder would pass on, such as read access for Users.
        check(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
              file);
    }
    FileRights read(const std::filesystem::path& file) override {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        LocalDescriptor descriptor;
        FileRights rights;
        if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &descriptor.p) != ERROR_SUCCESS) {
            rights.owner = "?"; // rights that cannot be read are no rights to trust
            return rights;
        }
        rights.owner = sid_text(owner);
        if (!dacl) { // no access list at all: everyone may do everything
            rights.entries.push_back({"S-1-1-0", 0x10000000, true, false});
            return rights;
        }
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACE_HEADER* header = nullptr;
            if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
                continue;
            const bool allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
            // Kinds other than plain allow and deny are recorded as full access for an unknown
            // account, so the folder is refused rather than an entry overlooked.
            if (!allow && header->AceType != ACCESS_DENIED_ACE_TYPE) {
                rights.entries.push_back({"?", 0x10000000, true, false}); // an entry of a kind not read here
                continue;
            }
            const auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header); // same layout as the denied one
            rights.entries.push_back(
                {sid_text(const_cast<DWORD*>(&ace->SidStart)), ace->Mask, allow, (header->AceFlags & INHERIT_ONLY_ACE) != 0});
        }
        return rights;
    }
    // Each failure gives back the SID, including a name too long for the buffers.
    std::string account_name(const std::string& sid) override {
        PSID binary = nullptr;
        if (!ConvertStringSidToSidW(utf8_path(sid).c_str(), &binary))
            return sid;
        wchar_t name[256], domain[256];
        DWORD name_size = 256, domain_size = 256;
        SID_NAME_USE use;
        const bool found = LookupAccountSidW(nullptr, binary, name, &name_size, domain, &domain_size, &use);
        LocalFree(binary);
        if (!found)
            return sid;
        // On success the sizes are lengths without the terminator, so 0 means no domain: BUILTIN
        // and Users give BUILTIN\Users, while a name without a domain stands alone.
        const std::wstring account = domain_size ? std::wstring(domain) + L"\\" + name : std::wstring(name);
        return utf8_text(std::filesystem::path(account));
    }
};

} // namespace

RightsStore& system_rights() {
    static WindowsRights rights;
    return rights;
}

std::string current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        throw KorvaneError(fmt::format("이 프로그램을 실행한 사용자를 알 수 없습니다 (오류 {})", GetLastError()));
    DWORD size = 0;
    // The first call has no buffer and is expected to fail; it only reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool read = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!read)
        throw KorvaneError(fmt::format("이 프로그램을 실행한 사용자를 알 수 없습니다 (오류 {})", GetLastError()));
    // The SID lies inside buffer, so it is turned into text before buffer goes out of scope.
    return sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}
#endif

} // namespace korvane
