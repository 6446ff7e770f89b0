#!/usr/bin/env bash
# A saved file reaches the disk before it replaces the old one: every rename of a temporary file comes
# after an fsync of that very file. A kill test cannot see a missing fsync; a power cut would.
set -euo pipefail
tests_binary="$1"
trace="$(mktemp)"
trap 'rm -f "$trace"' EXIT
# LeakSanitizer cannot run under ptrace; the sanitizer build checks leaks in every other test.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -f -qq -y -e trace=fsync,fdatasync,rename,renameat,renameat2 -o "$trace" \
    "$tests_binary" --gtest_filter='SaveJsonFile.WritesTheExactBytesAndCreatesFolders' >/dev/null
python3 - "$trace" <<'PY'
import re, sys
synced, renames = set(), 0
for line in open(sys.argv[1]):
    if m := re.search(r'f(?:data)?sync\(\d+<([^>]*)>\) = 0', line):
        synced.add(m.group(1))
    elif m := re.search(r'rename(?:at2?)?\((?:[^,]*, )?"([^"]*\.tmp[^"]*)"', line):
        renames += 1
        if m.group(1) not in synced:
            sys.exit(f"renamed without fsync: {m.group(1)}")
if renames == 0:
    sys.exit("no save was traced")
print(f"{renames} saves, each synced before its rename")
PY
