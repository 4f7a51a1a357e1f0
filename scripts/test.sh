#!/usr/bin/env bash
# Builds and runs every test: installs what is missing, configures, builds, runs CTest.
# Usage: scripts/test.sh [dev|asan]   (dev: the developer build; asan: AddressSanitizer + UBSan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}

bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
