#!/usr/bin/env bash
# Builds the packaged programs a second time, in a build folder whose path has another
# length than the main build tree's (as deep below the sources), makes the Debian packages there and compares them byte
# for byte with those made from the main build tree: two builds of one commit must give the
# same packages. Only what the packages hold is built (no tests, no benchmarks), with the
# settings of the main tree that reach the packages; the tree is kept, so that a second run
# builds only what changed.
# The second build does not need the main tree's packages: "build" makes it (and may run
# beside the main tree's packaging), "compare" compares the two trees' packages.
# Usage: reproducible.sh build|compare SOURCE_DIR MAIN_BUILD_DIR MAIN_PACKAGES_DIR WORK
#                        SOURCE_DATE_EPOCH CMAKE_ARGUMENT...
set -euo pipefail
mode=$1 source_dir=$2 main_build=$3 main_packages=$4 work=$5 epoch=$6
shift 6
tree=$work

if [[ ${#tree} -eq ${#main_build} ]]; then
    echo "FAILED: $tree is as long as $main_build: the check would miss path lengths" >&2
    exit 1
fi
case $mode in
build | compare) ;;
*)
    echo "usage: reproducible.sh build|compare ..." >&2
    exit 2
    ;;
esac
if [[ $mode == build ]]; then
    start=$SECONDS
    mkdir -p "$tree"
    SOURCE_DATE_EPOCH=$epoch cmake -S "$source_dir" -B "$tree" "$@" \
        -DBUILD_TESTING=OFF -DQEL_BUILD_BENCH=OFF >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; exit 1; }
    cmake --build "$tree" >"$work/build.log" 2>&1 || { tail -n 50 "$work/build.log"; exit 1; }
    rm -rf "$work/packages"
    cpack --config "$tree/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; exit 1; }
    echo "second build and packages: $((SECONDS - start)) s"
    exit 0
fi

mapfile -t ours < <(cd "$main_packages" && find . -maxdepth 1 -name '*.*deb' | sort)
mapfile -t theirs < <(cd "$work/packages" && find . -maxdepth 1 -name '*.*deb' | sort)
if [[ ${#ours[@]} -eq 0 || "${ours[*]}" != "${theirs[*]}" ]]; then
    echo "FAILED: the main tree made ${ours[*]:-nothing}, the second tree ${theirs[*]:-nothing}" >&2
    exit 1
fi

failures=0
for deb in "${ours[@]}"; do
    deb=${deb#./}
    if cmp -s "$main_packages/$deb" "$work/packages/$deb"; then
        echo "same: $deb"
        continue
    fi
    failures=$((failures + 1))
    echo "FAILED: $deb differs between $main_packages and $work/packages" >&2
    # Which member, and which file in it: unpack both and compare file by file.
    for side in a b; do
        folder=$work/differs/$side/$deb
        rm -rf "$folder"
        mkdir -p "$folder"
        [[ $side == a ]] && from=$main_packages/$deb || from=$work/packages/$deb
        dpkg-deb --raw-extract "$from" "$folder/tree"
        dpkg-deb --fsys-tarfile "$from" | tar -tv --full-time >"$folder/listing"
    done
    diff "$work/differs/a/$deb/listing" "$work/differs/b/$deb/listing" >&2 || true
    diff -rq "$work/differs/a/$deb/tree" "$work/differs/b/$deb/tree" >&2 || true
    if command -v diffoscope >/dev/null; then
        diffoscope --text - "$main_packages/$deb" "$work/packages/$deb" | head -n 100 >&2 || true
    fi
done
[[ $failures -eq 0 ]] || exit 1
echo "packages: ${#ours[@]} built twice, byte for byte the same"
