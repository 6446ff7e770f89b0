#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The developers' build (CMakePresets.json): warnings are errors, and ccache (installed by install-deps.sh)
# keeps what an earlier build on this machine compiled. Paths inside the checkout are hashed relative to it,
# so another clone of the project hits the same cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset dev
cmake --build --preset dev
ctest --preset dev -j "$(nproc)"
