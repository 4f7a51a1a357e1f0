#!/usr/bin/env bash
# Builds the Debian packages with CPack and checks them without installing anything on this
# machine: lintian finds no error and no warning, each package declares its dependencies, no
# file is in two packages, the library package's symbols file names the library's exports,
# the library folder's packages are Multi-Arch: same, every program and library is hardened,
# stripped, has no RUNPATH and its debug information in a -dbgsym package, and the programs
# start from the packages unpacked into a folder of their own.
# Usage: packages.sh BUILD_DIR WORK UTILITY_VERSION EXPORTS RULE...
#   EXPORTS: the library's exported names, separated by ";" or blanks
#   RULE: PACKAGE=DEPENDENCY: PACKAGE's Depends must name DEPENDENCY (an extended regex), e.g.
#   "qelpcsctest=libqt6widgets6"; PACKAGE!=DEPENDENCY: must not. Every PACKAGE named must be
#   built, and no other (but a PACKAGE-dbgsym beside it).
set -euo pipefail
build=$1 work=$2 utility_version=$3
read -ra exports <<<"${4//;/ }"
shift 4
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
mapfile -t ddebs < <(find "$work/out" -maxdepth 1 -name '*.ddeb' | sort)
declare -A deb_of=()
for deb in "${debs[@]}" "${ddebs[@]}"; do
    deb_of[$(dpkg-deb -f "$deb" Package)]=$deb
    echo "$(basename "$deb"): $(stat -c %s "$deb") bytes," \
        "Depends: $(dpkg-deb -f "$deb" Depends)"
done

expected=()
for rule in "$@"; do
    if [[ $rule == *'!='* ]]; then
        package=${rule%%!=*} dependency=${rule#*!=} wanted=no
    else
        package=${rule%%=*} dependency=${rule#*=} wanted=yes
    fi
    [[ " ${expected[*]} " == *" $package "* ]] || expected+=("$package")
    if [[ -z ${deb_of[$package]:-} ]]; then
        fail "no package $package"
        continue
    fi
    depends=$(dpkg-deb -f "${deb_of[$package]}" Depends)
    if grep -Eq "(^|, )$dependency( |,|$)" <<<"$depends"; then
        [[ $wanted == yes ]] || fail "$package: Depends \"$depends\" names $dependency"
    else
        [[ $wanted == no ]] || fail "$package: Depends \"$depends\" lacks $dependency"
    fi
done
for package in "${!deb_of[@]}"; do
    [[ " ${expected[*]} " == *" ${package%-dbgsym} "* ]] || fail "unexpected package $package"
done

# The library and its development files install into the multiarch folder: one of each per
# architecture may be installed side by side.
library_package=$(printf '%s\n' "${!deb_of[@]}" | grep -Ex 'libxbrpcscwin[0-9]+' || true)
for package in "$library_package" libxbrpcscwin-dev "$library_package-dbgsym"; do
    [[ -n ${deb_of[$package]:-} ]] || continue
    multi_arch=$(dpkg-deb -f "${deb_of[$package]}" Multi-Arch)
    [[ $multi_arch == same ]] || fail "$package: Multi-Arch is \"$multi_arch\", not same"
done

# A path in two packages makes dpkg refuse the second one.
for deb in "${debs[@]}"; do
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }'
done | sort | uniq -d >"$work/shared-paths"
[[ -s $work/shared-paths ]] && fail "files in two packages: $(cat "$work/shared-paths")"

lintian --tag-display-limit 0 "${debs[@]}" "${ddebs[@]}" >"$work/lintian.txt" 2>&1 || true
echo "lintian: $(grep -c '^E: ' "$work/lintian.txt") errors, $(grep -c '^W: ' "$work/lintian.txt") warnings"
grep -E '^[EW]: ' "$work/lintian.txt" || true
grep -q '^[EW]: ' "$work/lintian.txt" && fail "lintian reports errors or warnings"

root=$work/root debug_root=$work/debug-root
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$root"
done
for deb in "${ddebs[@]}"; do
    dpkg-deb -x "$deb" "$debug_root"
done

# The symbols file: each export with the version that brought it, and nothing else.
if [[ -n ${deb_of[$library_package]:-} ]]; then
    dpkg-deb --ctrl-tarfile "${deb_of[$library_package]}" | tar -xO ./symbols \
        >"$work/symbols" 2>/dev/null || fail "$library_package has no symbols file"
    listed=$(sed -n 's/^ \([A-Za-z_][A-Za-z0-9_]*\)@Base [0-9.]*$/\1/p' "$work/symbols" | sort)
    library=$(find "$root/usr/lib" -name 'libXbrPcScWin.so.1' | head -n 1)
    defined=$(nm -D --defined-only "$library" | awk '{ print $3 }' | sort)
    wanted=$(printf '%s\n' "${exports[@]}" | sort)
    [[ $listed == "$wanted" ]] ||
        fail "symbols file names ${listed//$'\n'/ }, the exports are ${wanted//$'\n'/ }"
    [[ $defined == "$wanted" ]] ||
        fail "the library exports ${defined//$'\n'/ }, not ${wanted//$'\n'/ }"
    [[ $(head -n 1 "$work/symbols") == "libXbrPcScWin.so.1 $library_package #MINVER#" ]] ||
        fail "symbols file names another library or package: $(head -n 1 "$work/symbols")"
fi

# Every ELF file: hardened as dpkg-buildflags hardens a package (and bound at once),
# stripped, its debug information in a -dbgsym package, no RUNPATH or RPATH of the build.
mapfile -t elves < <(find "$root" -type f -exec sh -c \
    'for f; do [ "$(head -c 4 "$f" | od -An -c | tr -d " ")" = 177ELF ] && echo "$f"; done' \
    sh {} +)
[[ ${#elves[@]} -gt 0 ]] || fail "no program or library in the packages"
fortifiable='(v?(f|s|sn|d|as)?printf|fgets|getcwd|gethostname|readlink(at)?|realpath'
fortifiable+='|st[pr]n?cpy|strn?cat|mempcpy|v?syslog|confstr)'
fortified=0
for elf in "${elves[@]}"; do
    name=${elf#"$root"}
    dynamic=$(readelf -d "$elf")
    grep -Eq '\(RPATH|\(RUNPATH' <<<"$dynamic" &&
        fail "$name has a run path: $(grep -E 'R(UN)?PATH' <<<"$dynamic")"
    grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" ||
        fail "$name is not bound at once (-z now)"
    readelf -lW "$elf" | grep -q GNU_RELRO || fail "$name has no read-only relocations (-z relro)"
    if [[ $(readelf -h "$elf") == *'EXEC (Executable file)'* ]]; then
        fail "$name is not a position-independent program"
    fi
    imports=$(nm -D --undefined-only "$elf" | awk '{ print $2 }' | sed 's/@.*//')
    grep -qx __stack_chk_fail <<<"$imports" || fail "$name has no stack protector"
    # Fortified builds call the checking variants wherever the size is known; a file that
    # calls the plain functions and not one checked variant was built without it (lintian's
    # rule). Only functions that nearly always write into a buffer of known size count here:
    # recv() or ppoll() into a buffer passed by pointer stay plain in a fortified build.
    if grep -Eq '^__[a-z0-9_]+_chk$' <<<"$imports"; then
        fortified=$((fortified + 1))
    elif grep -Eqx "$fortifiable" <<<"$imports"; then
        fail "$name calls no fortified function (-D_FORTIFY_SOURCE=2)"
    fi
    readelf -SW "$elf" | grep -q '\.debug_info' && fail "$name is not stripped"
    build_id=$(readelf -n "$elf" | sed -n 's/^ *Build ID: //p')
    [[ -f $debug_root/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug ]] ||
        fail "$name: no debug file for build id ${build_id:-(none)} in a -dbgsym package"
done
echo "ELF files checked: ${#elves[@]}, of which $fortified call fortified functions"
[[ $fortified -gt 0 ]] || fail "no ELF file calls a fortified function"

# pkg-config names the installed prefix and so prints no system folder, as the system's own
# libraries' .pc files do: a user's -L folders then come first.
pc_libs=$(PKG_CONFIG_PATH=$(dirname "$(find "$root" -name xbrpcscwin.pc)") pkg-config --libs xbrpcscwin)
pc_libs=${pc_libs% }  # without pkgconf's trailing blank
[[ $pc_libs == -lXbrPcScWin ]] || fail "pkg-config --libs xbrpcscwin printed \"$pc_libs\""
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
