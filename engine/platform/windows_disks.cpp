/*
 * Turns /dev/sdX and /dev/pdN names into Windows disk numbers, and with them asks Windows which
 * drive letters lie on a disk and what bus it hangs on. Elsewhere there are no letters to report,
 * and the bus question is answered from sysfs. A name or device that gives no answer yields an
 * empty text or false, so callers cannot tell "unknown" from "none" or "not removable".
 */
#include "engine/base/text.h"
#include "engine/platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

namespace korvane {

// The whole rest of the name must fit: "/dev/sda1" gives nothing, because '1' is not a lower-case
// letter.
std::optional<int> windows_disk_number(std::string_view device_name) {
    if (device_name.starts_with("/dev/pd")) {
        const std::string_view digits = device_name.substr(7);
        // At most three digits, so std::stoi below can neither throw nor overflow: "/dev/pd12"
        // gives 12, "/dev/pd" and "/dev/pd1000" give nothing.
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        return std::stoi(std::string(digits));
    }
    if (!device_name.starts_with("/dev/sd"))
        return std::nullopt;
    const std::string_view letters = device_name.substr(7);
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    if (letters.size() == 1 && lower(letters[0]))
        return letters[0] - 'a';
    // Two letters carry on after z, which is 25: "aa" is 26 * 1 + 0 = 26, "ba" is 26 * 2 + 0 = 52
    // and "zz" is 701. The + 1 keeps "aa" from falling together with "a".
    if (letters.size() == 2 && lower(letters[0]) && lower(letters[1]))
        return 26 * (letters[0] - 'a' + 1) + (letters[1] - 'a');
    return std::nullopt;
}

// Goes through the drive letters in order and asks each volume which disks it lies on, since
// Windows offers the link from volume to disk; the result reads like "C:, D:".
std::string volume_letters(std::string_view device_name) {
#ifdef _WIN32
    const auto disk = windows_disk_number(device_name);
    if (!disk)
        return {};
    std::vector<std::string> found;
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        // Bit 0 stands for A, bit 2 for C; a clear bit means the letter is not in use.
        if (!(drives & (1u << letter)))
            continue;
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', 0};
        if (const UINT type = GetDriveTypeW(root); type != DRIVE_FIXED && type != DRIVE_REMOVABLE)
            continue; // optical drives, network shares and the like hold no volume of a local disk
        const wchar_t volume_path[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(L'A' + letter), L':', 0};
        // No rights asked: the volume manager answers from what it knows, without reading the disk.
        const HANDLE volume = CreateFileW(volume_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (volume == INVALID_HANDLE_VALUE)
            continue;
        // Room for eight extents: the structure already holds one and seven more follow. The
        // alignment lets the raw bytes be read as that structure.
        alignas(VOLUME_DISK_EXTENTS) unsigned char buffer[sizeof(VOLUME_DISK_EXTENTS) + 7 * sizeof(DISK_EXTENT)];
        DWORD size = 0;
        if (DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer, sizeof(buffer), &size, nullptr)) {
            const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer);
            // A volume can span several disks, so one matching extent is enough. The break keeps a
            // letter from being listed twice when two of its extents lie on the same disk.
            for (DWORD i = 0; i < extents->NumberOfDiskExtents && i < 8; ++i)
                if (extents->Extents[i].DiskNumber == static_cast<DWORD>(*disk)) {
                    found.push_back(std::string(1, static_cast<char>('A' + letter)) + ":");
                    break;
                }
        }
        CloseHandle(volume);
    }
    return join(found, ", ");
#else
    (void)device_name;
    return {};
#endif
}

// Takes a plain number instead of the Windows enumeration, so it also builds where that header
// does not exist.
bool removable_bus_type(std::uint32_t bus_type) {
    // STORAGE_BUS_TYPE: BusType1394 4, BusTypeUsb 7, BusTypeSd 12, BusTypeMmc 13.
    return bus_type == 4 || bus_type == 7 || bus_type == 12 || bus_type == 13;
}

bool on_removable_bus(std::string_view device_name, const std::filesystem::path& sysfs_root) {
#ifdef _WIN32
    (void)sysfs_root;
    const auto disk = windows_disk_number(device_name);
    if (!disk)
        return false;
    const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(*disk);
    // No rights asked: the storage stack answers what bus the disk is on without reading it.
    const HANDLE drive = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (drive == INVALID_HANDLE_VALUE)
        return false;
    STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
    // The descriptor is followed by data of varying length, so the buffer is larger than the
    // structure.
    alignas(STORAGE_DEVICE_DESCRIPTOR) unsigned char buffer[1024];
    DWORD size = 0;
    bool removable = false;
    // The bus type is read only when the answer covers the whole fixed part of the descriptor.
    if (DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer, sizeof(buffer), &size, nullptr) &&
        size >= sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
        removable =
            removable_bus_type(static_cast<std::uint32_t>(reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer)->BusType));
    }
    CloseHandle(drive);
    return removable;
#else
    // /dev/sdb is /sys/block/sdb; /dev/nvme0 is /sys/class/nvme/nvme0.
    const std::string_view prefix = "/dev/";
    if (!device_name.starts_with(prefix))
        return false;
    const std::string name(device_name.substr(prefix.size()));
    // The name must be a single folder name, because it is appended to `sysfs_root` below; a slash
    // or ".." would lead to some other place.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return false;
    const auto entry = name.starts_with("nvme") ? sysfs_root / "class" / "nvme" / name : sysfs_root / "block" / name;
    std::error_code ec;
    // Resolving the link gives the disk's real place in the device tree, where a USB disk has a
    // parent such as "usb1". This catches USB hard disks, which often report themselves as not
    // removable. If the link cannot be resolved, the flag below decides.
    const auto device = std::filesystem::canonical(entry / "device", ec);
    if (!ec)
        for (const auto& part : device)
            if (part.string().starts_with("usb"))
                return true;
    std::FILE* flag = std::fopen((entry / "removable").c_str(), "r");
    if (!flag)
        return false;
    // The flag file holds 0 or 1; an empty file gives EOF and counts as not removable.
    const int first = std::fgetc(flag);
    std::fclose(flag);
    return first == '1';
#endif
}

} // namespace korvane
