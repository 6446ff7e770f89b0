#!/usr/bin/env bash
# The layers point one way: each folder includes only the folders it may use, the Qt-free folders include
# no Qt header, and the Qt-free libraries are compiled without Qt.
#   check_layers.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1 build=$2
declare -A allowed=(
    [engine]="engine"
    [notify]="engine notify"
    [cli]="engine notify cli"
    [view]="engine notify view"
    [desktop]="engine notify view desktop"
)
failed=0
for folder in "${!allowed[@]}"; do
    while IFS=: read -r file line include; do
        target=$(sed -E 's/.*"([a-z_]+)\/.*/\1/' <<<"$include")
        [[ " ${allowed[$folder]} " == *" $target "* ]] && continue
        echo "$file:$line: $folder/ must not include $target/: $include"
        failed=1
    done < <(grep -HnE '^\s*#\s*include\s+"(engine|notify|cli|view|desktop)/' "$root/$folder"/*.h "$root/$folder"/*.cpp || true)
    [[ $folder == desktop ]] && continue
    if grep -HnE '^\s*#\s*include\s+<Q' "$root/$folder"/*.h "$root/$folder"/*.cpp; then
        echo "$folder/ is Qt-free: the lines above include Qt"
        failed=1
    fi
done
# A Qt library linked into a Qt-free one would bring its include folders into the compile commands.
python3 - "$build/compile_commands.json" <<'PY' || failed=1
import json, sys
bad = [e["file"] for e in json.load(open(sys.argv[1]))
       if any(f"/{lib}.dir/" in e["command"] for lib in ("korvane_core", "korvane_view", "korvane_cli"))
       and "qt6" in e["command"].lower()]
for file in bad:
    print(f"{file}: compiled with Qt, though its library is Qt-free")
sys.exit(1 if bad else 0)
PY
exit $failed
