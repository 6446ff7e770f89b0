#!/usr/bin/env python3
"""Writes what a month of monitoring leaves beside the configuration in FOLDER: the history of DRIVES drives
checked every 5 minutes for 31 days (8928 readings each) and the last check that names them.
Usage: sample_state.py FOLDER [DRIVES]"""
import datetime
import hashlib
import json
import pathlib
import sys

folder = pathlib.Path(sys.argv[1])
drives = int(sys.argv[2]) if len(sys.argv) > 2 else 8
now = datetime.datetime.now().replace(microsecond=0)
results, history = [], {}
for i in range(drives):
    name, serial, model, firmware, protocol = f"/dev/nvme{i}", f"S{i:07d}", f"Sample SSD {i}", "1.0", "NVMe"
    key = hashlib.sha1("|".join([name, serial, model, firmware, protocol]).encode()).hexdigest()[:16]
    results.append({"name": name, "info_name": name, "type": "nvme", "protocol": protocol, "model": model,
                    "serial": serial, "firmware": firmware, "severity": "ok", "issues": [], "temperature_c": 40 + i,
                    "smart_passed": True, "power_on_hours": 1000 * i, "percentage_used": 3, "life_left_percent": 97})
    entries = []
    for n in range(8928, 0, -1):
        at = now - datetime.timedelta(minutes=5 * n)
        entries.append({"timestamp": at.strftime("%Y-%m-%dT%H:%M:%S"), "time": at.strftime("%Y-%m-%d %H:%M:%S"),
                        "temperature_c": 38 + i + n % 7, "life_left_percent": 97, "severity": "ok"})
    history[key] = entries
(folder / "ssd_temperature_history.json").write_text(json.dumps(history, indent=2, ensure_ascii=False))
(folder / "ssd_last_check.json").write_text(json.dumps(
    {"checked_at": now.strftime("%Y-%m-%dT%H:%M:%S"), "host": "SAMPLE-PC", "results": results}, indent=2))
