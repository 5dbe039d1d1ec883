#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build and
# one with AddressSanitizer and UndefinedBehaviorSanitizer. The normal build is then
# packaged, and the package is checked from an unpacked tree. Last, each fuzz target
# runs for 30 s (clang, libFuzzer, both sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

programs=(flashsec picsec s8253sec c051sec hwtest parburn cardburn latchsim)

fail() {
  echo "package: $*" >&2
  exit 1
}

# The Debian package of a build: the programs and their manual pages, the runtime
# dependencies declared, and the programs running from a clean tree with a clean
# environment, as they would on a machine that has only the package.
check_package() {
  local build=$1 deb version output status
  rm -f "$build"/latchwork_*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(echo "$(cd "$build" && pwd)"/latchwork_*.deb)
  [[ -f $deb ]] || fail "cpack made no package"
  dpkg-deb -f "$deb" Depends | grep -q 'libncursesw6' || fail "Depends does not name libncursesw6"
  apt-get install -s "$deb" >/dev/null || fail "apt cannot install $deb"

  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root/tree"
  for program in "${programs[@]}"; do
    [[ -x $root/tree/usr/bin/$program ]] || fail "usr/bin/$program is missing"
    [[ -f $root/tree/usr/share/man/man1/$program.1.gz ]] || fail "$program.1.gz is missing"
  done
  ! ldd "$root"/tree/usr/bin/* | grep 'not found' || fail "a library is missing"

  run() { env -i HOME="$root/home" PATH="$root/tree/usr/bin:/usr/bin:/bin" "$@"; }
  run latchsim list | grep -q '^Am29F040 ' || fail "latchsim list does not list the parts"
  version=$(dpkg-deb -f "$deb" Version)
  [[ $(run latchsim --version) == "latchsim (Latchwork) $version" ]] ||
    fail "latchsim --version is not the package's $version"
  status=0
  output=$(run parburn) || status=$?
  [[ $status -eq 255 && $output == *"Usage: PARBURN"* ]] ||
    fail "parburn without arguments gave status $status and no usage"
  echo "== package $(basename "$deb"): ${#programs[@]} programs, runs from an unpacked tree"
}

for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
  if [[ $preset == default ]]; then check_package build; fi
done
echo "== fuzz targets"
bash fuzz/run.sh 30
