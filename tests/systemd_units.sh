#!/usr/bin/env bash
# The nightly check's systemd units (packaging/systemd) as systemd reads them: `systemd-analyze --user
# verify` in a folder of the test's own must print nothing and succeed. The service's program is
# /usr/bin/ppkop-cli, which a build tree does not have: the copy checked runs the built one instead.
#   systemd_units.sh SOURCE_DIR PPKOP_CLI
# Exits 77 (skipped) where systemd-analyze is missing.
set -euo pipefail
source_dir=$1
cli=$2
if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze is not installed"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
units=(ppkop-verify.service ppkop-verify.timer)
for unit in "${units[@]}"; do
    sed "s|/usr/bin/ppkop-cli|$cli|" "$source_dir/packaging/systemd/$unit" > "$work/$unit"
done
grep -qx "ExecStart=/usr/bin/ppkop-cli site verify --all --quiet" "$source_dir/packaging/systemd/ppkop-verify.service" ||
    { echo "the service does not run ppkop-cli site verify --all --quiet"; exit 1; }
grep -qx "WantedBy=timers.target" "$source_dir/packaging/systemd/ppkop-verify.timer" ||
    { echo "the timer is not wanted by timers.target: enable would not start it"; exit 1; }
mkdir -m 700 "$work/runtime"
cd "$work"
status=0
output=$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify --man=no "${units[@]}" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ -n "$output" ]; then
    echo "systemd-analyze verify (exit $status):"
    echo "$output"
    exit 1
fi
echo "systemd-analyze verify: ${units[*]} clean"
