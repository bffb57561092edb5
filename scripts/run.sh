#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor against the simulated instrument.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
exec "$root/build/src/app/paramporter" --simulate "$@"
