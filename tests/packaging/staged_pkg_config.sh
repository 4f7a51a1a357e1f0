# shellcheck shell=bash
# Sourced by the tests that build against the staged installation the pkg-config way.
# The .pc file names the installed prefix; the stage is read as a system root, which then
# holds the headers of what the library needs too: pcsc-lite's, here the machine's own.
# Usage: use_stage_for_pkg_config STAGE PREFIX LIBDIR
use_stage_for_pkg_config() {
    local stage=$1 prefix=$2 libdir=$3 include
    export PKG_CONFIG_PATH=$stage$prefix/$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$stage
    for include in $(PKG_CONFIG_SYSROOT_DIR='' pkg-config --cflags-only-I libpcsclite); do
        include=${include#-I}
        mkdir -p "$(dirname "$stage$include")"
        [[ -e $stage$include ]] || ln -s "$include" "$stage$include"
    done
}
