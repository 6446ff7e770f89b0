#!/usr/bin/env python3
"""korvane-check.exe as Task Scheduler would run it, under Wine: the fake smartctl.exe prints real drive
outputs from a work folder, and each case checks the exit code, the output and the log. With --zip, the
Windows download as a user gets it: unpacked, its window started on an X server and its check sending mail.

    wine_check_test.py --wine W --bin B --fixtures F --prefix P --work D (--make-prefix | WineCheck.test_x)
    wine_check_test.py ... --zip Z --linux-bin L --certs C --smtp-server S --screens O (--unpack | WineDownload.test_x)
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ARGS = None


def windows_path(path):
    """The Wine name of a Linux path (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# The window tests' own font set, for the Linux window and for Wine, which finds the machine's fonts through
# fontconfig too: a picture then depends on the code alone.
FONTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop", "fonts.conf")
# Windows' interface fonts, none of which this machine has, drawn with the Korean font of that set.
SUBSTITUTED_FONTS = ("MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "Segoe UI", "Microsoft Sans Serif", "Malgun Gothic", "Gulim")


def wine_environment(extra=None):
    env = dict(os.environ, WINEPREFIX=ARGS.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", FONTCONFIG_FILE=FONTS)
    env.pop("DISPLAY", None)
    env.update(extra or {})
    return env


class WineCheck(unittest.TestCase):
    def setUp(self):
        os.makedirs(ARGS.work, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="case-", dir=ARGS.work)
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.config = os.path.join(self.dir, "config.json")
        self.write_config({})

    def write_config(self, members, path=None):
        config = {"smartctl_path": windows_path(os.path.join(ARGS.bin, "fake_smartctl.exe")),
                  "thresholds": {"max_media_errors": 0},
                  "logging": {"log_file": "korvane.log"},
                  "dedupe": {"state_file": "korvane_state.json"}}
        config.update(members)
        with open(path or self.config, "w", encoding="utf-8") as out:
            json.dump(config, out, ensure_ascii=False)

    def drives(self, *drives):
        """Drives the scan finds: (name, fixture file) pairs; the fake's file names follow the name."""
        with open(os.path.join(self.dir, "scan.json"), "w", encoding="utf-8") as out:
            json.dump({"devices": [{"name": name} for name, _ in drives]}, out, ensure_ascii=False)
        for name, fixture in drives:
            shutil.copy(os.path.join(ARGS.fixtures, fixture), os.path.join(self.dir, self.key(name) + ".json"))

    def key(self, name):
        key = "".join(chr(b) if chr(b).isascii() and chr(b).isalnum() else "_" for b in name.encode("utf-8"))
        return key.lstrip("_")

    def run_check(self, *args, config=None, timeout=180):
        result = subprocess.run([ARGS.wine, os.path.join(ARGS.bin, "korvane-check.exe"), "--config",
                                 windows_path(config or self.config), *args],
                                capture_output=True, timeout=timeout,
                                env=wine_environment({"FAKE_SMARTCTL_DIR": windows_path(self.dir)}))
        # Everything the program prints is UTF-8; a wrong byte fails here.
        result.out = result.stdout.decode("utf-8").replace("\r\n", "\n")
        return result

    def log(self, folder=None):
        with open(os.path.join(folder or self.dir, "korvane.log"), "rb") as log:
            return log.read().decode("utf-8").replace("\r\n", "\n")

    def test_exit_codes_and_korean_log(self):
        self.drives(("/dev/sda", "sata-ssd-micron-5300-960gb.json"))
        self.assertEqual(self.run_check().returncode, 0)
        log = self.log()
        self.assertIn("| INFO | SSD 모니터링 시작\n", log)
        self.assertIn("| INFO | 점검 완료: 전체 1개, 문제 0개, 상태 OK\n", log)
        with open(os.path.join(self.dir, "korvane.log"), "rb") as raw:
            self.assertIn("모니터링 시작".encode("utf-8"), raw.read())

        self.drives(("/dev/sda", "sata-ssd-micron-5300-960gb.json"),
                    ("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"))
        self.assertEqual(self.run_check("--dry-run").returncode, 1)
        # A device name starts with a slash on Windows too, and is no Windows-style option there.
        report = self.run_check("--report", "/dev/nvme0")
        self.assertEqual(report.returncode, 0, report.out)
        self.assertIn("=== Samsung SSD 970 EVO 500GB (/dev/nvme0) ===\n", report.out)
        self.assertIn("미디어 오류: 7", report.out)
        # A problem and no channel to tell it by: the run fails.
        result = self.run_check()
        self.assertEqual(result.returncode, 2, result.out)
        self.assertEqual(result.out, "실행 실패: 활성화된 알림 채널이 없습니다. SMTP 또는 카카오 설정을 확인해 주세요.\n")

    def test_korean_in_a_console_at_every_code_page(self):
        # The help, a usage error (standard error) and a report, as cmd shows them to a Korean user.
        self.drives(("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"))
        program = windows_path(os.path.join(ARGS.bin, "korvane-check.exe"))
        for page in ("949", "65001"):
            for arguments, said in ((["--help"], "이 도움말을 보여 주고 끝냅니다."),
                                    (["--bogus"], "오류: 알 수 없는 인수입니다: --bogus"),
                                    (["--config", windows_path(self.config), "--report", "/dev/nvme0"], "미디어 오류: 7")):
                shown = in_a_console(self, page, f"{program} {' '.join(arguments)}", {"FAKE_SMARTCTL_DIR": windows_path(self.dir)})
                self.assertIn(said.replace(" ", ""), re.sub(r"\s", "", shown), f"{page} {arguments}: {shown[-600:]}")
                self.assertNotIn("í", shown, f"{page} {arguments}: UTF-8 bytes shown one by one")

    def test_version_information_in_korean(self):
        # Explorer's properties show the Korean block on a Korean Windows, the English one elsewhere.
        with open(os.path.join(ARGS.bin, "korvane-check.exe"), "rb") as program:
            image = program.read()
        for text in ("041204B0", "Korvane SSD 점검", "040904B0", "Korvane SSD check"):
            self.assertIn(text.encode("utf-16-le"), image, text)
        # The translation table lists Korean first: 0x0412 and code page 1200 (UTF-16).
        self.assertIn(b"\x12\x04\xb0\x04\x09\x04\xb0\x04", image)

    def test_dry_run_prints_the_alert(self):
        self.drives(("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"))
        result = self.run_check("--dry-run")
        self.assertEqual(result.returncode, 1, result.out + result.stderr.decode("utf-8", "replace"))
        self.assertTrue(result.out.startswith("\n=== ALERT SUBJECT ===\n[KORVANE][CRITICAL] "), result.out)
        self.assertIn("\n\n=== ALERT BODY ===\nSSD / NVMe 상태 점검 보고서\n", result.out)
        self.assertIn("  - [CRITICAL] NVMe Media Errors가 기준 초과입니다. 현재 7 / 허용 0\n", result.out)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "korvane_state.json")))

    def test_state_file_is_replaced(self):
        self.drives(("/dev/sda", "sata-ssd-micron-5300-960gb.json"))
        state = os.path.join(self.dir, "korvane_state.json")
        with open(state, "w") as out:
            out.write('{"fingerprint": "old", "sent_at": "2026-01-01T00:00:00"}')
        self.write_config({"dedupe": {"state_file": "korvane_state.json", "notify_recovery": False}})
        before = os.stat(state).st_ino
        self.assertEqual(self.run_check().returncode, 0)
        with open(state) as written:
            self.assertEqual(written.read(), "{}")
        self.assertNotEqual(os.stat(state).st_ino, before, "a new file was moved in place of the old one")
        self.assertEqual([name for name in os.listdir(self.dir) if ".tmp" in name], [])

    def test_hung_smartctl_ends_at_the_timeout(self):
        self.drives(("/dev/sda", "sata-ssd-micron-5300-960gb.json"),
                    ("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"))
        with open(os.path.join(self.dir, "dev_sda.sleep"), "w") as out:
            out.write("60")
        self.write_config({"smartctl_timeout_seconds": 3})
        started = time.monotonic()
        result = self.run_check("--dry-run", "--format", "json")
        self.assertLess(time.monotonic() - started, 50, "the hung smartctl was not ended")
        self.assertEqual(result.returncode, 1)
        report = json.loads(result.out)
        self.assertEqual([drive["severity"] for drive in report["drives"]], ["critical", "ok"])
        self.assertIn("초 안에 끝나지 않아 강제로 종료했습니다", report["drives"][0]["issues"][0]["message"])
        self.assertEqual(report["drives"][1]["model"], "Sabrent Rocket 4.0 1TB")

    def hide_the_linux_root(self):
        """For this case, drive Z: (the Linux root, where this machine's /usr/sbin/smartctl lies) is gone and
        drive Y: is the case's folder: "no smartctl here" then means none at all."""
        dosdevices = os.path.join(ARGS.prefix, "dosdevices")
        # No Wine process of this prefix runs while its drives change.
        subprocess.run([os.path.join(os.path.dirname(ARGS.wine), "wineserver"), "-w"], env=wine_environment(), timeout=60)
        os.rename(os.path.join(dosdevices, "z:"), os.path.join(dosdevices, "z:.hidden"))
        self.addCleanup(os.rename, os.path.join(dosdevices, "z:.hidden"), os.path.join(dosdevices, "z:"))
        if os.path.lexists(os.path.join(dosdevices, "y:")):
            os.remove(os.path.join(dosdevices, "y:"))
        os.symlink(self.dir, os.path.join(dosdevices, "y:"))
        self.addCleanup(os.remove, os.path.join(dosdevices, "y:"))
        return lambda path: "Y:\\" + os.path.relpath(path, self.dir).replace("/", "\\")

    def test_where_smartctl_is_found(self):
        """The configured file, then beside the program, then smartmontools' folder, then PATH, never the working
        folder; with the Linux root hidden, so that none found means none at all."""
        windows_path = self.hide_the_linux_root()
        program_files = os.path.join(ARGS.prefix, "drive_c", "Program Files", "smartmontools", "bin")
        # The program in a folder of its own, so what lies beside it is up to each case.
        shutil.copy(os.path.join(ARGS.bin, "korvane-check.exe"), self.dir)
        own = os.path.join(self.dir, "own", "smartctl.exe")
        os.makedirs(os.path.dirname(own))
        shutil.copy(os.path.join(ARGS.bin, "fake_smartctl.exe"), own)
        self.drives(("/dev/sda", "sata-ssd-micron-5300-960gb.json"))
        # The working folder holds one too, which is never run: anyone may have left it there.
        working_folder = os.path.join(self.dir, "work")
        os.makedirs(working_folder)
        shutil.copy(os.path.join(ARGS.bin, "fake_smartctl.exe"), os.path.join(working_folder, "smartctl.exe"))
        beside = os.path.join(self.dir, "smartctl.exe")
        installed = "C:\\Program Files\\smartmontools\\bin\\smartctl.exe"
        missing = "C:\\없는 폴더\\smartctl.exe"
        cases = (  # configured, beside the program, in Program Files, the smartctl used (None: none), warned
            (windows_path(own), True, True, windows_path(own), False),
            ("", True, True, windows_path(beside), False),
            ("smartctl", False, True, installed, False),
            (missing, True, True, windows_path(beside), True),
            (missing, False, False, None, True),
            ("", False, False, None, False),
        )
        for configured, at_program, at_program_files, used, warned in cases:
            with self.subTest(configured=configured, beside=at_program, program_files=at_program_files):
                shutil.rmtree(program_files, ignore_errors=True)
                if os.path.exists(beside):
                    os.remove(beside)
                if at_program:
                    shutil.copy(os.path.join(ARGS.bin, "fake_smartctl.exe"), beside)
                if at_program_files:
                    os.makedirs(program_files)
                    shutil.copy(os.path.join(ARGS.bin, "fake_smartctl.exe"), os.path.join(program_files, "smartctl.exe"))
                self.write_config({"smartctl_path": configured})
                if os.path.exists(os.path.join(self.dir, "korvane.log")):
                    os.remove(os.path.join(self.dir, "korvane.log"))
                result = subprocess.run([ARGS.wine, os.path.join(self.dir, "korvane-check.exe"), "--config", windows_path(self.config)],
                                        capture_output=True, timeout=180, cwd=working_folder,
                                        env=wine_environment({"FAKE_SMARTCTL_DIR": "Y:\\"}))
                out = result.stdout.decode("utf-8").replace("\r\n", "\n")
                log = self.log()
                if used:
                    self.assertEqual(result.returncode, 0, out)
                    self.assertIn(f"| INFO | smartctl 경로: {used}\n", log)
                else:
                    self.assertEqual(result.returncode, 2, out)
                    self.assertTrue(out.startswith("실행 실패: smartctl을 찾을 수 없습니다."), out)
                    self.assertNotIn("smartctl 경로:", log)
                self.assertEqual(f"| WARNING | 설정의 smartctl 경로에 파일이 없어 다른 곳에서 찾습니다: {missing}\n" in log, warned, log)
        shutil.rmtree(program_files, ignore_errors=True)

    def test_drives_refused_for_lack_of_rights(self):
        """Windows' "Open failed, Error=5": said once, naming administrator rights; never a failing drive."""
        cases = (  # the drives, the exit code, the first line printed
            ((("/dev/sda", "error-windows-open-failed-crlf.json"), ("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json")), 0,
             "관리자 권한이 없어 장치 1개를 읽지 못했습니다: /dev/sda. Korvane을 관리자 권한으로 실행해 주세요."),
            ((("/dev/sda", "error-windows-open-failed-crlf.json"),), 2,
             "실행 실패: 관리자 권한이 없어 장치 1개를 읽지 못했습니다: /dev/sda. Korvane을 관리자 권한으로 실행해 주세요."),
        )
        for drives, code, line in cases:
            with self.subTest(drives=[name for name, _ in drives]):
                # Each case is a PC of its own: a drive read in the case before would be missing from this one.
                if os.path.exists(os.path.join(self.dir, "korvane_drives.json")):
                    os.remove(os.path.join(self.dir, "korvane_drives.json"))
                self.drives(*drives)
                with open(os.path.join(self.dir, "dev_sda.rc"), "w") as out:
                    out.write("2")
                result = self.run_check()
                self.assertEqual(result.returncode, code, result.out)
                self.assertEqual(result.out.split("\n")[0], line)
                self.assertNotIn("CRITICAL", self.log())

    def test_usb_drive_read_through_its_bridge(self):
        """A USB drive as Windows lists it (-d scsi, no SMART that way) is read through its bridge's type,
        and the next check reads it with one call: the maker's type it learned."""
        with open(os.path.join(self.dir, "scan.json"), "w", encoding="utf-8") as out:
            json.dump({"devices": [{"name": "/dev/sdb", "type": "scsi", "protocol": "SCSI"}]}, out)
        outputs = {
            "dev_sdb@scsi": {"device": {"name": "/dev/sdb", "type": "scsi", "protocol": "SCSI"}, "smartctl": {"exit_status": 0}},
            "dev_sdb": {"smartctl": {"exit_status": 1,
                                     "messages": [{"string": "/dev/sdb: Unknown USB bridge [0x174c:0x2362 (0x100)]"}]}},
            "dev_sdb@sat": {"smartctl": {"exit_status": 2, "messages": [{"string": "Read NVMe Identify Controller failed"}]}},
        }
        with open(os.path.join(ARGS.fixtures, "nvme-sabrent-rocket4-1tb.json"), encoding="utf-8") as fixture:
            outputs["dev_sdb@sntasmedia"] = json.load(fixture)
        outputs["dev_sdb@sntasmedia"]["device"] = {"name": "/dev/sdb", "info_name": "/dev/sdb [USB NVMe ASMedia]",
                                                   "type": "sntasmedia", "protocol": "NVMe"}
        for key, document in outputs.items():
            with open(os.path.join(self.dir, key + ".json"), "w", encoding="utf-8") as out:
                json.dump(document, out)
        result = self.run_check("--format", "json")
        self.assertEqual(result.returncode, 0, result.out)
        drive = json.loads(result.out)["drives"][0]
        self.assertEqual((drive["model"], drive["type"], drive["bridge_type"], drive["temperature_c"]),
                         ("Sabrent Rocket 4.0 1TB", "sntasmedia", "sntasmedia", 48))
        os.remove(os.path.join(self.dir, "calls.log"))
        self.assertEqual(self.run_check().returncode, 0)
        with open(os.path.join(self.dir, "calls.log"), encoding="utf-8") as calls:
            self.assertEqual([line.split("/dev/sdb")[1].strip() for line in calls if "/dev/sdb" in line],
                             ["--device sntasmedia"])

    def test_korean_paths_and_names(self):
        folder = os.path.join(self.dir, "설정 폴더")
        os.makedirs(folder)
        config = os.path.join(folder, "점검 설정.json")
        self.write_config({}, path=config)
        self.drives(("/dev/디스크 1", "nvme-samsung-970-evo-500gb-media-errors.json"))
        result = self.run_check("--dry-run", config=config)
        self.assertEqual(result.returncode, 1, result.out)
        log = self.log(folder)
        self.assertIn("| INFO | 설정 파일: " + windows_path(config) + "\n", log)
        with open(os.path.join(self.dir, "calls.log"), "rb") as calls:
            self.assertIn("/dev/디스크 1".encode("utf-8"), calls.read())

    def test_life_record_in_a_folder_with_a_korean_name(self):
        folder = os.path.join(self.dir, "기록 폴더")
        os.makedirs(folder)
        config = os.path.join(folder, "config.json")
        self.write_config({}, path=config)
        self.drives(("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"))
        for run in range(2):
            if run:
                time.sleep(1.1)  # a reading is kept to the second: two runs in one second are one reading
            self.run_check(config=config)  # no channel: it fails, and its reading is kept
        self.run_check("--dry-run", config=config)  # keeps none
        self.assertTrue(os.path.exists(os.path.join(folder, "korvane_life.db")))
        result = self.run_check("--history", "--format", "json", config=config)
        self.assertEqual(result.returncode, 0, result.out)
        drives = json.loads(result.out)["drives"]
        self.assertEqual([len(drive["points"]) for drive in drives], [2])
        self.assertEqual(drives[0]["serial"], "***********250H")
        self.assertEqual(drives[0]["points"][-1]["values"]["media_errors"], 7)

    def test_crashing_smartctl(self):
        self.drives(("/dev/sda", "sata-ssd-micron-5300-960gb.json"),
                    ("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"))
        with open(os.path.join(self.dir, "dev_sda.signal"), "w") as out:
            out.write("22")  # SIGABRT
        result = self.run_check("--dry-run", "--format", "json")
        self.assertEqual(result.returncode, 1, result.out)
        report = json.loads(result.out)
        self.assertEqual([drive["severity"] for drive in report["drives"]], ["critical", "ok"])
        self.assertIn("| ERROR | 장치 읽기 실패: /dev/sda\n", self.log())

    def test_sending_without_libcurl(self):
        # libcurl.dll is not beside the program here: sending fails with a message that names it.
        self.drives(("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"))
        self.write_config({"smtp": {"host": "127.0.0.1", "port": 1, "username": "u", "password": "p",
                                    "from_addr": "a@korvane.test", "to_addrs": ["b@korvane.test"]}})
        result = self.run_check()
        self.assertEqual(result.returncode, 2, result.out)
        self.assertIn("libcurl.dll", result.out)
        self.assertIn("메일과 카카오 알림을 보낼 수 없습니다", result.out)


def in_a_console(case, page, command, env=None):
    """What a real Wine console behind a pseudo-terminal shows of `command` run by cmd at code page `page`, in a
    Korean locale made for the run; the console draws through terminal sequences, which are taken out."""
    locales = os.path.join(ARGS.work, "locales")
    if not os.path.isdir(os.path.join(locales, "ko_KR.UTF-8")):
        os.makedirs(locales, exist_ok=True)
        # localedef's exit status counts its warnings too; the locale it made is what matters.
        made = subprocess.run(["localedef", "-i", "ko_KR", "-f", "UTF-8", os.path.join(locales, "ko_KR.UTF-8")],
                              capture_output=True)
        case.assertTrue(os.path.isdir(os.path.join(locales, "ko_KR.UTF-8")), made.stderr.decode("utf-8", "replace"))
    result = subprocess.run(["script", "-qec", f"{ARGS.wine} cmd /c \"chcp {page} & {command}\"", "/dev/null"],
                            capture_output=True, timeout=120,
                            env=wine_environment({"LOCPATH": locales, "LANG": "ko_KR.UTF-8", "LC_ALL": "ko_KR.UTF-8",
                                                  **(env or {})}))
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", result.stdout.decode("utf-8", "replace"))


def unpacked():
    return os.path.join(ARGS.work, "download", "Korvane")


def remove_user_files(folder=None):
    """What the window writes beside itself, so each case starts as a first start."""
    for name in ("config.json", "ssd_temperature_history.json", "ssd_last_check.json", "korvane.log", "korvane_state.json"):
        if os.path.exists(os.path.join(folder or unpacked(), name)):
            os.remove(os.path.join(folder or unpacked(), name))


def task_files():
    """The tasks Wine's Task Scheduler holds, as files."""
    folder = os.path.join(ARGS.prefix, "drive_c", "windows", "system32", "tasks")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


class XServer:
    """An Xvfb of its own for one case, ended with it."""

    def __init__(self, size="1400x900"):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                                        pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as numbers:
            self.display = ":" + numbers.readline().strip()

    def run(self, *command, **kwargs):
        return subprocess.run(list(command), capture_output=True, text=True, env=dict(os.environ, DISPLAY=self.display), **kwargs)

    def wait_for_window(self, name, timeout=120):
        """The id of the first window called `name`, waiting for it to appear."""
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            found = self.run("xdotool", "search", "--name", name).stdout.split()
            if found:
                return found[0]
            time.sleep(0.2)
        # What the screen showed instead, to tell a window that never came from one under another name.
        shown = [self.run("xdotool", "getwindowname", window).stdout.strip()
                 for window in self.run("xdotool", "search", "--onlyvisible", "--name", ".").stdout.split()]
        raise AssertionError(f"no window named {name} within {timeout} s; windows shown: {shown}")

    def settled_picture(self, window, path, timeout=30):
        """A picture of the window once two taken a second apart are the same (painting has finished). Taken
        from the screen: a Wine window's own X picture can lag behind what the screen shows."""
        until = time.monotonic() + timeout
        previous = None
        while True:
            geometry = dict(line.split("=") for line in self.run("xdotool", "getwindowgeometry", "--shell", window).stdout.split())
            self.run("/usr/bin/import", "-window", "root", "-crop",
                     f"{geometry['WIDTH']}x{geometry['HEIGHT']}+{geometry['X']}+{geometry['Y']}", "+repage", path, check=True)
            with open(path, "rb") as picture:
                current = subprocess.run(["/usr/bin/convert", path, "rgb:-"], capture_output=True).stdout
            if current == previous or time.monotonic() > until:
                return path
            previous = current
            time.sleep(1)

    def check_and_close_the_box(self, main, title="^디스크 점검$"):
        """Presses 점검 and closes the box that ends it."""
        self.run("xdotool", "mousemove", "--window", main, "97", "602", "click", "1")
        box = self.wait_for_window(title, timeout=60)
        # A box shown a moment ago may not take keys yet. Escape closes it, and one that arrives after it
        # closed does nothing to the window (Enter would press the focused 점검 again).
        for _ in range(30):
            self.run("xdotool", "key", "--window", box, "Escape")
            time.sleep(1)
            if not self.run("xdotool", "search", "--name", title).stdout.split():
                return
        raise AssertionError(f"the box {title} stayed open")

    def visible(self, name):
        return self.run("xdotool", "search", "--onlyvisible", "--name", name).stdout.split()

    def close(self):
        self.process.kill()
        self.process.wait()


def layout_difference(first, second):
    """The share of differing cells when both pictures are shrunk to 57x35 cells: text rendered by other
    fonts blurs away, while cards, bars, colours and their places remain."""
    def cells(picture):
        out = subprocess.run(["/usr/bin/convert", picture, "-resize", "57x35!", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        return [out[i:i + 3] for i in range(0, len(out), 3)]
    a, b = cells(first), cells(second)
    differing = sum(1 for x, y in zip(a, b) if max(abs(p - q) for p, q in zip(x, y)) > 40)
    return differing / len(a)


class WineDownload(unittest.TestCase):
    """The unpacked download: korvane.exe, korvane-check.exe and every DLL beside them."""

    def setUp(self):
        os.makedirs(ARGS.work, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="download-case-", dir=ARGS.work)
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.fake = os.path.join(ARGS.prefix, "drive_c", "Program Files", "smartmontools", "bin", "smartctl.exe")
        os.makedirs(os.path.dirname(self.fake), exist_ok=True)
        shutil.copy(os.path.join(ARGS.bin, "fake_smartctl.exe"), self.fake)

    def drives(self, *drives):
        WineCheck.drives(self, *drives)

    def key(self, name):
        return WineCheck.key(self, name)

    def start_smtp_server(self):
        folder = os.path.join(self.dir, "smtp")
        os.makedirs(folder)
        server = subprocess.Popen(["/usr/bin/python3", ARGS.smtp_server, "--mode", "smtps", "--cert",
                                   os.path.join(ARGS.certs, "localhost.pem"), "--key", os.path.join(ARGS.certs, "localhost.key"),
                                   "--user", "korvane", "--password", "pw-7", "--port-file", os.path.join(folder, "port"),
                                   "--out-dir", folder, "--lifetime", "120"])
        self.addCleanup(server.kill)
        for _ in range(200):
            if os.path.exists(os.path.join(folder, "port")):
                break
            time.sleep(0.05)
        with open(os.path.join(folder, "port")) as port:
            return int(port.read()), folder

    def test_window_shows_the_drives(self):
        fixtures = (("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"), ("/dev/sda", "sata-ssd-micron-5300-960gb.json"),
                    ("/dev/nvme1", "nvme-samsung-970-evo-500gb-media-errors.json"))
        self.drives(*fixtures)
        shots = {}
        # The same check in the Linux window, its program copied to a folder of its own (it keeps its settings
        # beside itself), then in the Windows one from the download.
        linux_dir = os.path.join(self.dir, "linux")
        os.makedirs(linux_dir)
        shutil.copy(os.path.join(ARGS.linux_bin, "korvane"), linux_dir)
        with open(os.path.join(linux_dir, "config.json"), "w") as out:
            json.dump({"smartctl_path": os.path.join(ARGS.linux_bin, "fake_smartctl"), "thresholds": {"max_media_errors": 0}}, out)
        linux_fake = os.path.join(self.dir, "linux-fake")
        os.makedirs(linux_fake)
        for name in os.listdir(self.dir):
            if name.endswith(".json"):
                shutil.copy(os.path.join(self.dir, name), linux_fake)
        windows_config = os.path.join(unpacked(), "config.json")
        remove_user_files()
        with open(windows_config, "w") as out:
            json.dump({"smartctl_path": "C:\\Program Files\\smartmontools\\bin\\smartctl.exe",
                       "thresholds": {"max_media_errors": 0}}, out)
        # The Linux window keeps its one-window lock in a runtime folder of its own: a Korvane the developer runs
        # holds the usual one, and a second start would hand over to it and never show.
        runtime = tempfile.mkdtemp(prefix="runtime-", dir=self.dir)
        os.chmod(runtime, 0o700)
        for system, command, env in (
                ("linux", [os.path.join(linux_dir, "korvane")],
                 {"FAKE_SMARTCTL_DIR": linux_fake, "QT_QPA_PLATFORM": "xcb", "FONTCONFIG_FILE": FONTS, "XDG_RUNTIME_DIR": runtime}),
                ("windows", [ARGS.wine, os.path.join(unpacked(), "korvane.exe")],
                 wine_environment({"FAKE_SMARTCTL_DIR": windows_path(self.dir)}))):
            screen = XServer()
            self.addCleanup(screen.close)
            started = time.monotonic()
            window = subprocess.Popen(command, cwd=os.path.dirname(command[-1]), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      env=dict(os.environ, **env, DISPLAY=screen.display))
            self.addCleanup(window.kill)
            main = screen.wait_for_window("^Korvane$")
            print(f"{system}: the window shows {time.monotonic() - started:.1f} s after the start")
            os.makedirs(ARGS.screens, exist_ok=True)
            shots[system + "-empty"] = screen.settled_picture(main, os.path.join(ARGS.screens, f"{system}-empty.png"))
            screen.check_and_close_the_box(main)
            shots[system] = screen.settled_picture(main, os.path.join(ARGS.screens, f"{system}-dashboard.png"))
            window.kill()
            window.wait()
        # The Windows window read every drive with the smartctl its settings name.
        with open(os.path.join(self.dir, "calls.log"), "rb") as calls:
            self.assertEqual(calls.read().decode("utf-8").count("--all"), len(fixtures))
        # Against the Linux window after the same check, the Windows one differs in its fonts only; before the
        # check (no cards, no figures) it differs clearly more, so a Windows window that showed no drives fails.
        difference = layout_difference(shots["linux"], shots["windows"])
        unchecked = layout_difference(shots["linux"], shots["windows-empty"])
        print(f"layout difference from the Linux window: {difference:.1%} after the check, {unchecked:.1%} before it")
        self.assertLess(difference, 0.08, shots)
        self.assertLess(difference, unchecked * 0.75, shots)

    def test_task_switches_say_what_is_wrong(self):
        """korvane.exe has a window and no console: a refused --system-check or --sign-in-start still reaches the
        person or the installer that ran it, in Korean, with exit status 1."""
        for switch in ("--system-check", "--sign-in-start"):
            result = subprocess.run([ARGS.wine, os.path.join(unpacked(), "korvane.exe"), switch, "maybe"], capture_output=True,
                                    env=wine_environment(), timeout=120)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn((switch + "에는 on 또는 off가 필요합니다.\n").encode("utf-8"), result.stderr)
        # Wine's Task Scheduler keeps no task: the refusal is said, in Korean, and by the exit status.
        result = subprocess.run([ARGS.wine, os.path.join(unpacked(), "korvane.exe"), "--system-check", "on", "--quiet"],
                                capture_output=True, env=wine_environment(), timeout=120)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr.decode("utf-8"), "[가-힣]")

    def test_a_task_switch_answers_in_its_console(self):
        # Started from a console, the window program says what is wrong there, in Korean, and shows no box.
        program = windows_path(os.path.join(unpacked(), "korvane.exe"))
        for page in ("949", "65001"):
            shown = in_a_console(self, page, f"{program} --sign-in-start maybe")
            self.assertIn("--sign-in-start에는on또는off가필요합니다.", re.sub(r"\s", "", shown), f"{page}: {shown[-600:]}")

    def test_every_field_shows_its_text(self):
        """The settings page after loading a configuration, and the search box with typed text: each field holds the
        glyphs of its value. A font asked for by a name Wine lacks once drew every field's text above the field."""
        remove_user_files()
        with open(os.path.join(unpacked(), "config.json"), "w", encoding="utf-8") as out:
            json.dump({"smartctl_path": "C:\\smartmontools\\bin\\smartctl.exe", "smtp": {"host": "smtp.naver.com"}}, out)
        screen = XServer("1140x710")
        self.addCleanup(screen.close)
        window = subprocess.Popen([ARGS.wine, os.path.join(unpacked(), "korvane.exe")], cwd=unpacked(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=dict(wine_environment({"FAKE_SMARTCTL_DIR": windows_path(self.dir)}), DISPLAY=screen.display))
        self.addCleanup(window.kill)
        main = screen.wait_for_window("^Korvane$")
        geometry = dict(line.split("=") for line in screen.run("xdotool", "getwindowgeometry", "--shell", main).stdout.split())
        width = int(geometry["WIDTH"])

        def dark_pixels(picture, left, top, right, bottom):
            """How many pixels of the box are text-dark (the fields are white or pale grey, their borders light)."""
            crop = subprocess.run(["/usr/bin/convert", picture, "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
                                   "-colorspace", "Gray", "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
            return sum(1 for value in crop if value < 150)

        # The search box, top right of the header, with text typed into it.
        screen.run("xdotool", "mousemove", "--window", main, str(width - 340), "32", "click", "1")
        time.sleep(1)
        screen.run("xdotool", "type", "--delay", "100", "nvme")
        # The text's pixels beyond the caret's (about 15), once the typing has been drawn; a busy machine is slow.
        typed = os.path.join(ARGS.screens, "windows-search-typed.png")
        until = time.monotonic() + 30
        while True:
            screen.settled_picture(main, typed)
            if dark_pixels(typed, width - 405, 16, width - 280, 48) > 30 or time.monotonic() > until:
                break
            time.sleep(1)
        self.assertGreater(dark_pixels(typed, width - 405, 16, width - 280, 48), 30, typed)
        # The settings page: the configuration's path fills the first field, smartctl's the second.
        screen.run("xdotool", "mousemove", "--window", main, "67", "142", "click", "1")
        time.sleep(1)
        page = screen.settled_picture(main, os.path.join(ARGS.screens, "windows-settings-fields.png"))
        self.assertGreater(dark_pixels(page, 345, 110, 700, 200), 200, page)

    def test_window_in_a_folder_with_a_korean_name(self):
        """Unpacked onto the desktop of a user with a Korean name, the window started in the tray checks and writes its
        log, history and last check into that very folder (not one whose name went through the code page); started
        again, it finds them and its settings, saves the form there, and nothing is written anywhere else."""
        self.drives(("/dev/sda", "sata-ssd-micron-5300-960gb.json"))
        users = os.path.join(ARGS.prefix, "drive_c", "users")
        folder = os.path.join(users, "홍길동", "바탕 화면", "Korvane 도구")
        shutil.copytree(unpacked(), folder, ignore=shutil.ignore_patterns(
            "config.json", "ssd_*.json", "korvane.log", "korvane_*.json"))
        self.addCleanup(shutil.rmtree, os.path.join(users, "홍길동"), True)

        def everything_else():
            found = set()
            for root in (os.path.join(ARGS.prefix, "drive_c"),):
                for place, folders, files in os.walk(root):
                    if place.startswith(folder):
                        continue
                    found.update(os.path.join(place, name) for name in files if name.endswith((".json", ".log")))
                    found.update(os.path.join(place, name) for name in folders)
            return found

        before = everything_else()
        with open(os.path.join(folder, "config.json"), "w", encoding="utf-8") as out:
            json.dump({"smartctl_path": "C:\\Program Files\\smartmontools\\bin\\smartctl.exe",
                       "smtp": {"host": "mail.example.org", "username": "사용자"}}, out, ensure_ascii=False)
        calls = os.path.join(self.dir, "calls.log")
        for start, arguments in enumerate((["--tray"], [])):
            screen = XServer()
            self.addCleanup(screen.close)
            window = subprocess.Popen([ARGS.wine, os.path.join(folder, "korvane.exe"), *arguments], cwd=folder,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      env=dict(wine_environment({"FAKE_SMARTCTL_DIR": windows_path(self.dir)}), DISPLAY=screen.display))
            self.addCleanup(window.kill)
            if not arguments:
                main = screen.wait_for_window("^Korvane$")
                # The card and the chart of the first start's check, before this one clicks anything.
                screen.settled_picture(main, os.path.join(ARGS.screens, "windows-korean-folder-second-start.png"))
                screen.check_and_close_the_box(main)  # saves the form, then reads the drive
            else:
                until = time.monotonic() + 120  # the tray start monitors: its first check reads the drive
                while not os.path.exists(os.path.join(folder, "ssd_temperature_history.json")) and time.monotonic() < until:
                    time.sleep(0.5)
            window.kill()
            window.wait()
            for name in ("config.json", "korvane.log", "ssd_last_check.json", "ssd_temperature_history.json"):
                self.assertTrue(os.path.exists(os.path.join(folder, name)), f"{name} after start {start + 1}: {os.listdir(folder)}")
            with open(os.path.join(folder, "config.json"), encoding="utf-8") as saved:
                config = json.load(saved)
            self.assertEqual(config["smtp"]["host"], "mail.example.org")
            self.assertEqual(config["smtp"]["username"], "사용자")
        # Both starts read the drive through the settings' smartctl, and the second found the first one's history.
        with open(calls, encoding="utf-8") as called:
            self.assertEqual(called.read().count("--all"), 2)
        with open(os.path.join(folder, "ssd_temperature_history.json"), encoding="utf-8") as history:
            self.assertEqual(sum(len(points) for points in json.load(history).values()), 2)
        self.assertEqual(everything_else() - before, set(), "files written outside the program's folder")

    def test_alert_mail_over_tls_and_the_all_clear(self):
        port, mail = self.start_smtp_server()
        config = os.path.join(self.dir, "config.json")
        with open(config, "w", encoding="utf-8") as out:
            json.dump({"smartctl_path": "C:\\Program Files\\smartmontools\\bin\\smartctl.exe", "thresholds": {"max_media_errors": 0},
                       "smtp": {"host": "localhost", "port": port, "use_ssl": True, "username": "korvane", "password": "pw-7",
                                "from_addr": "alert@korvane.test", "to_addrs": ["me@korvane.test"], "timeout_seconds": 30},
                       "dedupe": {"state_file": "korvane_state.json"}, "logging": {"log_file": "korvane.log"}}, out)
        # Schannel under Wine accepts any certificate; curl checks this one against the test CA itself.
        env = wine_environment({"FAKE_SMARTCTL_DIR": windows_path(self.dir),
                                "SSL_CERT_FILE": windows_path(os.path.join(ARGS.certs, "ca.pem"))})

        def check():
            result = subprocess.run([ARGS.wine, os.path.join(unpacked(), "korvane-check.exe"), "--config", windows_path(config),
                                     "--format", "json"], capture_output=True, timeout=180, env=env)
            return json.loads(result.stdout.decode("utf-8"))

        self.drives(("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"))
        report = check()
        # The event log keeps its entry beside the mail (Wine's event log takes it and shows nothing).
        self.assertEqual((report["exit_code"], report["alert"]["action"], report["alert"]["sent"]), (1, "sent", ["email", "eventlog"]),
                         report)
        with open(os.path.join(mail, "message-1.json"), encoding="utf-8") as message:
            self.assertTrue(json.load(message)["subject"].startswith("[KORVANE][CRITICAL] "))
        self.assertEqual(check()["alert"]["action"], "held_back")

        # The failing drive is replaced, and taken off the list of drives seen.
        self.drives(("/dev/sda", "sata-ssd-micron-5300-960gb.json"))
        forget = subprocess.run([ARGS.wine, os.path.join(unpacked(), "korvane-check.exe"), "--config", windows_path(config),
                                 "--forget", "S466NX0M776250H"], capture_output=True, timeout=180, env=env)
        self.assertEqual(forget.returncode, 0, forget.stdout)
        self.assertEqual(check()["alert"]["action"], "recovery_pending")
        report = check()
        self.assertEqual((report["exit_code"], report["alert"]["action"]), (0, "recovered"), report)
        with open(os.path.join(mail, "message-2.json"), encoding="utf-8") as message:
            self.assertIn("[KORVANE][OK] ", json.load(message)["subject"])
        with open(os.path.join(self.dir, "korvane_state.json")) as state:
            self.assertEqual(state.read(), "{}")

    def test_reads_with_its_own_smartctl(self):
        """No smartmontools installed: a first start stores no guess, and 점검 and the check both use the
        smartctl.exe of the download; a stored bare name is looked for again."""
        shutil.rmtree(os.path.dirname(self.fake))
        remove_user_files()
        screen = XServer()
        self.addCleanup(screen.close)
        window = subprocess.Popen([ARGS.wine, os.path.join(unpacked(), "korvane.exe")], cwd=unpacked(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=dict(wine_environment(), DISPLAY=screen.display))
        self.addCleanup(window.kill)
        main = screen.wait_for_window("^Korvane$")
        os.makedirs(ARGS.screens, exist_ok=True)
        # Painted and settled before the click: a window that has just appeared may not take it yet.
        screen.settled_picture(main, os.path.join(ARGS.screens, "windows-own-smartctl-before.png"))
        screen.check_and_close_the_box(main)
        screen.settled_picture(main, os.path.join(ARGS.screens, "windows-own-smartctl.png"))
        window.kill()
        window.wait()
        with open(os.path.join(unpacked(), "config.json"), encoding="utf-8") as config:
            self.assertEqual(json.load(config)["smartctl_path"], "")
        own = windows_path(os.path.join(unpacked(), "smartctl.exe"))
        with open(os.path.join(unpacked(), "korvane.log"), encoding="utf-8") as log:
            self.assertIn("smartctl 경로: " + own, log.read())

        config = os.path.join(self.dir, "config.json")
        with open(config, "w") as out:
            json.dump({"smartctl_path": "smartctl", "logging": {"log_file": "korvane.log"}}, out)
        subprocess.run([ARGS.wine, os.path.join(unpacked(), "korvane-check.exe"), "--config", windows_path(config), "--dry-run"],
                       capture_output=True, timeout=180, env=wine_environment())
        with open(os.path.join(self.dir, "korvane.log"), encoding="utf-8") as log:
            text = log.read()
        self.assertIn(f"| INFO | smartctl 경로: {own}\n", text)
        self.assertIn("| INFO | 자동 스캔 장치 1개를 찾았습니다.\n", text)  # Wine's one disk, found by the real smartctl

    def test_tray_start_and_a_second_start(self):
        """--tray starts hidden and monitoring; a second start brings that window forward and ends."""
        self.drives(("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"))
        remove_user_files()
        with open(os.path.join(unpacked(), "config.json"), "w") as out:
            json.dump({"smartctl_path": windows_path(os.path.join(ARGS.bin, "fake_smartctl.exe"))}, out)
        screen = XServer()
        self.addCleanup(screen.close)
        env = dict(wine_environment({"FAKE_SMARTCTL_DIR": windows_path(self.dir)}), DISPLAY=screen.display)
        first = subprocess.Popen([ARGS.wine, os.path.join(unpacked(), "korvane.exe"), "--tray"], cwd=unpacked(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.addCleanup(first.kill)
        calls = os.path.join(self.dir, "calls.log")
        until = time.monotonic() + 120
        while not (os.path.exists(calls) and "--all" in open(calls, encoding="utf-8").read()) and time.monotonic() < until:
            time.sleep(0.5)
        self.assertIn("/dev/nvme0", open(calls, encoding="utf-8").read(), "monitoring read no drive")
        self.assertEqual(screen.visible("^Korvane$"), [], "the window showed at a --tray start")
        second = subprocess.run([ARGS.wine, os.path.join(unpacked(), "korvane.exe")], cwd=unpacked(), capture_output=True,
                                timeout=60, env=env)
        self.assertEqual(second.returncode, 0)
        main = screen.wait_for_window("^Korvane$", timeout=30)
        until = time.monotonic() + 30
        while not screen.visible("^Korvane$") and time.monotonic() < until:
            time.sleep(0.5)
        self.assertTrue(screen.visible("^Korvane$"), "the running window did not come forward")
        screen.settled_picture(main, os.path.join(ARGS.screens, "windows-brought-forward.png"))
        self.assertIsNone(first.poll(), "the first window ended")

    def test_a_task_the_scheduler_does_not_keep_is_a_clear_failure(self):
        """Wine's Task Scheduler keeps neither trigger nor action: the registration is taken back and said so. Wine
        keeps no file rights either: the SYSTEM task is refused before it is made, since any user could change the
        programs it would run."""
        before = sorted(os.listdir(unpacked()))
        for task, said in (("--sign-in-start", ["작업 스케줄러가 '", "등록을 취소했습니다."]),
                           ("--system-check", ["프로그램 폴더를 관리자만 바꿀 수 있게 하지 못해 SYSTEM 점검 작업을 등록하지 않습니다",
                                               "C:\\Program Files"])):
            with self.subTest(task=task):
                result = subprocess.run([ARGS.wine, os.path.join(unpacked(), "korvane.exe"), task, "on"], capture_output=True,
                                        timeout=120, env=wine_environment())
                self.assertEqual(result.returncode, 1)
                for words in said:
                    self.assertIn(words, result.stderr.decode("utf-8"))
                self.assertEqual(task_files(), [])
        self.assertEqual(sorted(os.listdir(unpacked())), before)

    def test_installer_installs_and_uninstalls(self):
        """Into a folder that already holds other files: an upgrade keeps the user's files, an uninstall removes
        exactly what was installed, keeps the settings when silent or told to, and deletes them when told to."""
        setup = ARGS.zip.replace(".zip", "-setup.exe")
        if not os.path.exists(setup):
            self.skipTest("no installer was built (makensis is missing)")
        folder = os.path.join(ARGS.prefix, "drive_c", "Apps", "Tools")
        menu = os.path.join(ARGS.prefix, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "Korvane")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "licenses"))
        others = {"other.txt": "another program's", os.path.join("licenses", "theirs.txt"): "theirs"}
        for name, text in others.items():
            with open(os.path.join(folder, name), "w") as out:
                out.write(text)
        user_files = {"config.json": "{}", "korvane.log": "log", "ssd_temperature_history.json": "{}", "korvane_state.json": "{}"}

        def install():
            subprocess.run([ARGS.wine, setup, "/S", "/D=C:\\Apps\\Tools"], env=wine_environment(), capture_output=True,
                           timeout=300, check=True)

        def uninstall(*args, screen=None):
            env = wine_environment() if screen is None else dict(wine_environment(), DISPLAY=screen.display)
            # The uninstaller copies itself aside and returns at once; the files go a moment later.
            subprocess.Popen([ARGS.wine, os.path.join(folder, "uninstall.exe"), *args], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return env

        def wait_until_gone(path):
            until = time.monotonic() + 90
            while os.path.exists(path) and time.monotonic() < until:
                time.sleep(0.5)
            self.assertFalse(os.path.exists(path), path)

        with zipfile.ZipFile(ARGS.zip) as download:
            shipped = {name.split("/", 1)[1] for name in download.namelist() if not name.endswith("/") and "/" in name}
        install()
        # The uninstaller carries the installer's version resource; its description is true of both.
        with open(os.path.join(folder, "uninstall.exe"), "rb") as uninstaller:
            self.assertIn("Korvane 설치 및 제거".encode("utf-16-le"), uninstaller.read())
        for name, text in user_files.items():
            with open(os.path.join(folder, name), "w") as out:
                out.write(text)
        install()  # an upgrade
        # Run again without a folder, it updates the copy it installed rather than making a second one.
        subprocess.run([ARGS.wine, setup, "/S"], env=wine_environment(), capture_output=True, timeout=300, check=True)
        self.assertFalse(os.path.exists(os.path.join(ARGS.prefix, "drive_c", "Program Files", "Korvane")))
        entry = subprocess.run([ARGS.wine, "reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvane"],
                               env=wine_environment(), capture_output=True, text=True, timeout=120).stdout
        self.assertRegex(entry, r"InstallLocation\s+REG_SZ\s+C:\\Apps\\Tools", entry)
        self.assertRegex(entry, r"EstimatedSize\s+REG_DWORD\s+0x[0-9a-f]*[1-9a-f]", entry)
        event_source = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Korvane"

        def event_source_entry():
            return subprocess.run([ARGS.wine, "reg", "query", event_source], env=wine_environment(), capture_output=True, text=True,
                                  timeout=120).stdout
        self.assertRegex(event_source_entry(), r"EventMessageFile\s+REG_EXPAND_SZ\s+C:\\Apps\\Tools\\korvane-check.exe")
        for name in shipped | {"uninstall.exe"}:
            self.assertTrue(os.path.exists(os.path.join(folder, name)), name)
        for name, text in {**others, **user_files}.items():
            with open(os.path.join(folder, name)) as kept:
                self.assertEqual(kept.read(), text, name)
        self.assertTrue(os.path.exists(os.path.join(menu, "Korvane.lnk")))
        self.assertEqual(task_files(), [], "Wine's Task Scheduler cannot keep the task: it must not be left half made")

        uninstall("/S")
        wait_until_gone(os.path.join(folder, "uninstall.exe"))
        wait_until_gone(os.path.join(folder, "korvane.exe"))
        time.sleep(2)
        left = {os.path.relpath(os.path.join(root, name), folder) for root, _, names in os.walk(folder) for name in names}
        self.assertEqual(left, set(others) | set(user_files))
        self.assertFalse(os.path.exists(menu))
        self.assertNotIn("EventMessageFile", event_source_entry())

        # Asked interactively, and told yes: the settings and records go too; the other program's files stay.
        install()
        screen = XServer()
        self.addCleanup(screen.close)
        uninstall(screen=screen)
        confirm = screen.wait_for_window("Uninstall", timeout=120)
        time.sleep(2)
        screen.run("xdotool", "key", "--window", confirm, "Return")  # the confirmation page's "Uninstall"
        question = screen.wait_for_window("^Korvane .*Uninstall", timeout=60)
        until = time.monotonic() + 60
        while os.path.exists(os.path.join(folder, "config.json")) and time.monotonic() < until:
            for box in screen.run("xdotool", "search", "--name", "^Korvane").stdout.split():
                screen.run("xdotool", "key", "--window", box, "y")
            time.sleep(1)
        del question
        wait_until_gone(os.path.join(folder, "config.json"))
        wait_until_gone(os.path.join(folder, "korvane.exe"))
        time.sleep(2)
        left = {os.path.relpath(os.path.join(root, name), folder) for root, _, names in os.walk(folder) for name in names}
        self.assertEqual(left, set(others))

def unpack():
    """The download unpacked as a user would, beside the Wine cases' work folders."""
    target = os.path.dirname(unpacked())
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    with zipfile.ZipFile(ARGS.zip) as download:
        names = download.namelist()
        download.extractall(target)
    print(f"{os.path.basename(ARGS.zip)}: {os.path.getsize(ARGS.zip) / 1e6:.1f} MB, {len(names)} entries")
    for expected in ("Korvane/korvane.exe", "Korvane/korvane-check.exe", "Korvane/libcurl.dll", "Korvane/Qt6Core.dll",
                     "Korvane/platforms/qwindows.dll", "Korvane/styles/qwindowsvistastyle.dll",
                     "Korvane/translations/qtbase_ko.qm", "Korvane/설치.txt", "Korvane/README.md", "Korvane/LICENSE",
                     "Korvane/config.example.json", "Korvane/libstdc++-6.dll"):
        if expected not in names:
            raise SystemExit(f"the download lacks {expected}")
    return 0


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--wine", "--bin", "--fixtures", "--prefix", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--make-prefix", action="store_true")
    for option in ("--zip", "--linux-bin", "--certs", "--smtp-server", "--screens"):
        parser.add_argument(option)
    parser.add_argument("--unpack", action="store_true")
    ARGS, rest = parser.parse_known_args()
    if ARGS.make_prefix:
        shutil.rmtree(ARGS.prefix, ignore_errors=True)
        shutil.rmtree(ARGS.work, ignore_errors=True)
        started = time.monotonic()
        subprocess.run([ARGS.wine, os.path.join(ARGS.bin, "korvane-check.exe"), "--help"], env=wine_environment(),
                       capture_output=True, timeout=300, check=True)
        substitutes = os.path.join(ARGS.prefix, "font-substitutes.reg")
        with open(substitutes, "w", encoding="utf-16") as out:
            out.write("Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\n")
            out.writelines(f'"{font}"="NanumGothic"\n' for font in SUBSTITUTED_FONTS)
        subprocess.run([ARGS.wine, "regedit", "/S", windows_path(substitutes)], env=wine_environment(), capture_output=True,
                       timeout=120, check=True)
        print(f"Wine prefix made in {time.monotonic() - started:.1f} s: {ARGS.prefix}")
        return 0
    if ARGS.unpack:
        return unpack()
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
