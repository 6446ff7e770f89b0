#!/usr/bin/python3
"""The fleet path end to end, on loopback: korvane-check writes its metrics file into a textfile folder,
Debian's node_exporter (as the unprivileged user it runs as) serves it, and a running Prometheus scrapes it
every second and evaluates the shipped alert rules.

    live_fleet_test.py KORVANE_CHECK FAKE_SMARTCTL FIXTURE_DIR RULES_FILE

A critical drive fires KorvaneDriveCritical; the same drive healthy resolves it. Exit 77 (skip) when
either server is not installed. Both servers run under `timeout`, so they end even if this script dies.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SKIP = 77
NODE_EXPORTER = shutil.which("prometheus-node-exporter")
PROMETHEUS = shutil.which("prometheus")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def get_json(url):
    with urllib.request.urlopen(url, timeout=5) as reply:
        return json.load(reply)


def wait_for(what, check, seconds=60):
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = check()
            if found:
                return found
        except OSError:
            pass
        if time.monotonic() > deadline:
            sys.exit(f"FAIL: {what} within {seconds} s")
        time.sleep(0.5)


def main():
    korvane_check, fake_smartctl, fixtures, rules = sys.argv[1:5]
    if not NODE_EXPORTER or not PROMETHEUS:
        print("SKIP: prometheus-node-exporter and prometheus are needed (scripts/install-deps.sh installs both)")
        return SKIP

    work = tempfile.mkdtemp(prefix="korvane-fleet-")
    servers = []
    try:
        os.chmod(work, 0o755)  # the exporter's user must reach the textfile folder
        textfile = os.path.join(work, "textfile")
        fake = os.path.join(work, "smartctl")
        os.makedirs(textfile, mode=0o755)
        os.makedirs(fake)
        os.environ["FAKE_SMARTCTL_DIR"] = fake

        def drives(nvme_fixture):
            shutil.copy(os.path.join(fixtures, "sata-ssd-micron-5300-960gb.json"), os.path.join(fake, "dev_sda.json"))
            shutil.copy(os.path.join(fixtures, nvme_fixture), os.path.join(fake, "dev_nvme0.json"))

        with open(os.path.join(fake, "scan.json"), "w") as scan:
            json.dump({"devices": [{"name": "/dev/sda", "type": "sat"}, {"name": "/dev/nvme0", "type": "nvme"}]}, scan)
        config = os.path.join(work, "config.json")
        with open(config, "w") as out:
            json.dump({"smartctl_path": fake_smartctl, "thresholds": {"warn_temp_c": 70, "crit_temp_c": 80}}, out)

        def check():
            run = subprocess.run([korvane_check, "--config", config, "--dry-run", "--metrics-file",
                                  os.path.join(textfile, "korvane.prom")], capture_output=True, text=True, timeout=120)
            if run.returncode not in (0, 1):
                sys.exit(f"FAIL: korvane-check exit {run.returncode}: {run.stderr}")

        # The critical drive first: its metrics are there before the servers start.
        drives("nvme-samsung-mzwll3t2-failed-critical-warning.json")
        check()

        node_port, prometheus_port = free_port(), free_port()
        as_exporter_user = []
        if os.geteuid() == 0:
            as_exporter_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        else:
            print("note: not root, so node_exporter runs as this user rather than as nobody")
        servers.append(subprocess.Popen(
            ["timeout", "-k", "5", "300"] + as_exporter_user +
            [NODE_EXPORTER, f"--web.listen-address=127.0.0.1:{node_port}", "--collector.disable-defaults",
             "--collector.textfile", f"--collector.textfile.directory={textfile}"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "node_exporter.log"), "w")))

        shutil.copy(rules, os.path.join(work, "korvane-rules.yml"))
        with open(os.path.join(work, "prometheus.yml"), "w") as out:
            out.write(f"""global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - korvane-rules.yml
scrape_configs:
  - job_name: korvane
    static_configs:
      - targets: ["127.0.0.1:{node_port}"]
""")
        servers.append(subprocess.Popen(
            ["timeout", "-k", "5", "300", PROMETHEUS, f"--config.file={work}/prometheus.yml",
             f"--storage.tsdb.path={work}/data", f"--web.listen-address=127.0.0.1:{prometheus_port}"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "prometheus.log"), "w")))
        api = f"http://127.0.0.1:{prometheus_port}/api/v1"

        def query(expression):
            reply = get_json(f"{api}/query?" + urllib.parse.urlencode({"query": expression}))
            return [(item["metric"], item["value"][1]) for item in reply["data"]["result"]]

        def firing(alertname):
            alerts = get_json(f"{api}/alerts")["data"]["alerts"]
            return [alert for alert in alerts if alert["labels"]["alertname"] == alertname and alert["state"] == "firing"]

        severities = wait_for("the drives' series scraped through node_exporter",
                              lambda: len(query("korvane_drive_severity")) == 2 and query("korvane_drive_severity"))
        for labels, value in severities:
            print(f"korvane_drive_severity{{device={labels['device']!r}, model={labels['model']!r}, "
                  f"serial={labels['serial']!r}, protocol={labels['protocol']!r}, instance={labels['instance']!r}}} = {value}")
        by_protocol = {labels["protocol"]: (labels, value) for labels, value in severities}
        assert by_protocol["NVMe"][1] == "2", by_protocol
        assert by_protocol["ATA"][1] == "0", by_protocol
        assert query("node_textfile_scrape_error")[0][1] == "0", "node_exporter could not read the file"

        alert = wait_for("KorvaneDriveCritical firing", lambda: firing("KorvaneDriveCritical"))
        print("firing:", json.dumps([a["labels"] for a in alert], ensure_ascii=False))
        assert [a["labels"]["serial"] for a in alert] == [by_protocol["NVMe"][0]["serial"]], alert

        # The same drive, healthy now: the next check's file resolves the alert.
        healthy = json.load(open(os.path.join(fixtures, "nvme-samsung-mzwll3t2-failed-critical-warning.json")))
        healthy["smart_status"] = {"passed": True}
        healthy["nvme_smart_health_information_log"]["critical_warning"] = 0
        healthy["smartctl"]["exit_status"] = 0
        with open(os.path.join(fake, "dev_nvme0.json"), "w") as out:
            json.dump(healthy, out)
        check()
        wait_for("the critical drive's severity back to 0",
                 lambda: [value for labels, value in query("korvane_drive_severity") if labels["protocol"] == "NVMe"] == ["0"])
        wait_for("KorvaneDriveCritical resolved", lambda: not firing("KorvaneDriveCritical") and [True])
        print("resolved: no KorvaneDriveCritical alert is firing")
        print("last run:", query("korvane_check_last_run_timestamp_seconds")[0][1])
        return 0
    finally:
        for server in servers:
            server.terminate()
        for server in servers:
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
