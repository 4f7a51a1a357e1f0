#!/usr/bin/env bash
# Builds the Debian packages with CPack and checks them without installing anything on this
# machine: lintian finds no error, each package declares its dependencies, no file is in two
# packages, and the programs start from the packages unpacked into a folder of their own.
# Usage: packages.sh BUILD_DIR WORK UTILITY_VERSION PACKAGE=DEPENDENCY... 
#   PACKAGE=DEPENDENCY: PACKAGE's Depends must name DEPENDENCY (an extended regex), e.g.
#   "qelpcsctest=libqt6widgets6"; every PACKAGE named must be built, and no other.
set -euo pipefail
build=$1 work=$2 utility_version=$3
shift 3
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
mapfile -t debs < <(find "$work/out" -maxdepth 1 -name '*.deb' | sort)
declare -A deb_of=()
for deb in "${debs[@]}"; do
    deb_of[$(dpkg-deb -f "$deb" Package)]=$deb
    echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
done

expected=()
for rule in "$@"; do
    package=${rule%%=*} dependency=${rule#*=}
    [[ " ${expected[*]} " == *" $package "* ]] || expected+=("$package")
    if [[ -z ${deb_of[$package]:-} ]]; then
        fail "no package $package"
        continue
    fi
    depends=$(dpkg-deb -f "${deb_of[$package]}" Depends)
    grep -Eq "(^|, )$dependency( |,|$)" <<<"$depends" ||
        fail "$package: Depends \"$depends\" lacks $dependency"
done
for package in "${!deb_of[@]}"; do
    [[ " ${expected[*]} " == *" $package "* ]] || fail "unexpected package $package"
done

# A path in two packages makes dpkg refuse the second one.
for deb in "${debs[@]}"; do
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }'
done | sort | uniq -d >"$work/shared-paths"
[[ -s $work/shared-paths ]] && fail "files in two packages: $(cat "$work/shared-paths")"

lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.txt" 2>&1 || true
echo "lintian: $(grep -c '^E: ' "$work/lintian.txt") errors, $(grep -c '^W: ' "$work/lintian.txt") warnings"
grep -E '^[EW]: ' "$work/lintian.txt" || true
grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors"

root=$work/root
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$root"
done
libdir=$(dirname "$(find "$root/usr/lib" -name 'libXbrPcScWin.so.1' | head -n 1)")
export LD_LIBRARY_PATH=$libdir QT_QPA_PLATFORM=offscreen
if [[ -x $root/usr/bin/QelPcScTest ]]; then
    version=$("$root/usr/bin/QelPcScTest" --version) || fail "QelPcScTest --version"
    [[ $version == "QelPcScTest $utility_version" ]] ||
        fail "QelPcScTest --version said \"$version\""
    libraries=$(ldd "$root/usr/bin/QelPcScTest")
    grep -q "libXbrPcScWin.so.1 => $libdir/" <<<"$libraries" ||
        fail "QelPcScTest does not load the packaged library"
fi
for program in "$root"/usr/bin/*; do
    help=$("$program" --help) || fail "$(basename "$program") --help"
    [[ $help == Usage:* ]] || fail "$(basename "$program") --help printed no usage"
done
[[ $failures -eq 0 ]] || exit 1
echo "packages: ${#debs[@]} built, checked and unpacked"
