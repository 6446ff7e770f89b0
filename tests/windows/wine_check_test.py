#!/usr/bin/env python3
"""korvane-check.exe as Task Scheduler would run it, under Wine: the fake smartctl.exe prints real drive
outputs from a work folder, and each case checks the exit code, the output and the log.

    wine_check_test.py --wine W --bin B --fixtures F --prefix P --work D (--make-prefix | WineCheck.test_x)
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None


def windows_path(path):
    """The Wine name of a Linux path (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_environment(extra=None):
    env = dict(os.environ, WINEPREFIX=ARGS.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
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
        # A problem and no channel to tell it by: the run fails.
        result = self.run_check()
        self.assertEqual(result.returncode, 2, result.out)
        self.assertEqual(result.out, "실행 실패: 활성화된 알림 채널이 없습니다. SMTP 또는 카카오 설정을 확인해 주세요.\n")

    def test_dry_run_prints_the_alert(self):
        self.drives(("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"))
        result = self.run_check("--dry-run")
        self.assertEqual(result.returncode, 1)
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

    def test_smartctl_in_program_files(self):
        folder = os.path.join(ARGS.prefix, "drive_c", "Program Files", "smartmontools", "bin")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(ARGS.bin, "fake_smartctl.exe"), os.path.join(folder, "smartctl.exe"))
        self.drives(("/dev/sda", "sata-ssd-micron-5300-960gb.json"))
        self.write_config({"smartctl_path": ""})
        self.assertEqual(self.run_check().returncode, 0)
        self.assertIn("| INFO | smartctl 경로: C:\\Program Files\\smartmontools\\bin\\smartctl.exe\n", self.log())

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

    def test_crashing_and_missing_smartctl(self):
        self.drives(("/dev/sda", "sata-ssd-micron-5300-960gb.json"),
                    ("/dev/nvme0", "nvme-sabrent-rocket4-1tb.json"))
        with open(os.path.join(self.dir, "dev_sda.signal"), "w") as out:
            out.write("22")  # SIGABRT
        result = self.run_check("--dry-run", "--format", "json")
        self.assertEqual(result.returncode, 1, result.out)
        report = json.loads(result.out)
        self.assertEqual([drive["severity"] for drive in report["drives"]], ["critical", "ok"])
        self.assertIn("| ERROR | 장치 읽기 실패: /dev/sda\n", self.log())

        self.write_config({"smartctl_path": "C:\\없는 폴더\\smartctl.exe"})
        result = self.run_check()
        self.assertEqual(result.returncode, 2)
        self.assertTrue(result.out.startswith("실행 실패: "), result.out)
        self.assertIn("C:\\없는 폴더\\smartctl.exe", result.out)

    def test_sending_without_libcurl(self):
        # libcurl.dll is not beside the program here: sending fails with a message that names it.
        self.drives(("/dev/nvme0", "nvme-samsung-970-evo-500gb-media-errors.json"))
        self.write_config({"smtp": {"host": "127.0.0.1", "port": 1, "username": "u", "password": "p",
                                    "from_addr": "a@korvane.test", "to_addrs": ["b@korvane.test"]}})
        result = self.run_check()
        self.assertEqual(result.returncode, 2, result.out)
        self.assertIn("libcurl.dll", result.out)
        self.assertIn("메일과 카카오 알림을 보낼 수 없습니다", result.out)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--wine", "--bin", "--fixtures", "--prefix", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--make-prefix", action="store_true")
    ARGS, rest = parser.parse_known_args()
    if ARGS.make_prefix:
        shutil.rmtree(ARGS.prefix, ignore_errors=True)
        shutil.rmtree(ARGS.work, ignore_errors=True)
        started = time.monotonic()
        subprocess.run([ARGS.wine, os.path.join(ARGS.bin, "korvane-check.exe"), "--help"], env=wine_environment(),
                       capture_output=True, timeout=300, check=True)
        print(f"Wine prefix made in {time.monotonic() - started:.1f} s: {ARGS.prefix}")
        return 0
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
