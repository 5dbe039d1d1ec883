#!/usr/bin/env bash
# Builds the programs and starts one of them (default flashsec) on the simulator.
#
# The program runs in the directory run.sh was started from, as any program would, so
# its settings file (FLASHSEC.DAT) lands there. Started from inside the checkout, it runs
# in the root of drive C: instead (LATCHWORK_DRIVE_C, by default
# ~/.local/share/latchwork/drive_c), as a DOS program started from C:\, next to
# C:\BUFF.TMP; the checkout keeps only its build folder.
set -euo pipefail
caller_dir=$(pwd -P)
checkout=$(cd "$(dirname "$0")/.." && pwd -P)
program=${1:-flashsec}
shift || true

# Folders and files named in the environment keep meaning what they meant where the
# user typed the command.
for name in $(compgen -e | grep -E '^LATCHWORK_(DRIVE_[A-Z]|SIM_DIR|VCD)$' || true); do
  value=${!name}
  if [[ -n $value && $value != /* ]]; then
    export "$name=$caller_dir/$value"
  fi
done

cd "$checkout"
bash scripts/deps.sh
cmake -S . -B build -DLATCHWORK_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target "$program" >/dev/null

run_dir=$caller_dir
if [[ $caller_dir/ == "$checkout"/* ]]; then
  if [[ -n ${LATCHWORK_DRIVE_C:-} ]]; then
    run_dir=$LATCHWORK_DRIVE_C
  else
    data_home=${XDG_DATA_HOME:-}
    [[ $data_home == /* ]] || data_home=$HOME/.local/share
    run_dir=$data_home/latchwork/drive_c
  fi
  mkdir -p "$run_dir"
fi
cd "$run_dir"
exec "$checkout/build/$program" "$@"
