#!/usr/bin/env bash
# Builds the Debian package from a release build of its own and checks it. ./test runs it after the
# suite (not when ./test is given ctest arguments); it also runs on its own: tools/check_package.sh
# (the tools it needs are PPKOP_BUILD_PACKAGES and PPKOP_TEST_PACKAGES in tools/deps.sh).
#
#   build/package         RelWithDebInfo with Debian's build and hardening flags (dpkg-buildflags),
#                         g++, no tests, no sanitizers
#   build/package/stage   `cmake --install --strip` staged with DESTDIR: needs no root
#   build/package/ppkop-config_<version>-<revision>_<arch>.deb   made by cpack
#
# It fails unless
#   - the staged tree holds every program of packaging/CMakeLists.txt, the menu entry, the icon, the
#     AppStream metadata, copyright, changelog, and an English and a Russian manual page for every
#     program in bin/; nothing lies outside usr/;
#   - every staged program answers --version with "<name> <project version>" and --help, without a
#     display;
#   - desktop-file-validate prints nothing, the menu entry's Exec and Icon are in the tree;
#   - appstreamcli validate --no-net passes with no warning, the release there is the project version.
#     One tag is lowered to a note: cid-desktopapp-is-not-rdns. The component ID is ppkop-config,
#     like the menu entry, because the project has no internet domain to build a reverse-domain ID
#     from; every other warning fails;
#   - the manual pages format without a warning from man;
#   - the .deb has the package version, dependencies found by dpkg-shlibdeps, and exactly the staged
#     tree (same files, same contents);
#   - lintian reports no error (its warnings are printed, not failed on).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/package
stage=$build/stage

fail() {
    echo "check_package: FAILED: $*" >&2
    exit 1
}
step() { echo "== check_package: $*"; }

step "release build in $build"
if [ ! -f "$build/build.ninja" ]; then
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
        -DPPKOP_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
fi
cmake --build "$build"
# PPKOP_PROGRAMS, PPKOP_VERSION, PPKOP_PACKAGE_VERSION, written by packaging/CMakeLists.txt.
. "$build/packaging/package.env"
[ -n "$PPKOP_PROGRAMS" ] && [ -n "$PPKOP_VERSION" ] || fail "$build/packaging/package.env is incomplete"

step "staging the install in $stage"
rm -rf "$stage"
DESTDIR="$PWD/$stage" cmake --install "$build" --strip >/dev/null

step "the staged tree"
outside=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "installed outside usr/: $outside"
expected=(usr/share/applications/ppkop-config.desktop
    usr/share/icons/hicolor/scalable/apps/ppkop-config.svg
    usr/share/metainfo/ppkop-config.metainfo.xml
    usr/share/doc/ppkop-config/copyright
    usr/share/doc/ppkop-config/changelog.Debian.gz)
for program in $PPKOP_PROGRAMS; do
    expected+=("usr/bin/$program")
done
installed_programs=()
for file in "$stage"/usr/bin/*; do
    [ -f "$file" ] && [ -x "$file" ] || fail "not an executable file: $file"
    program=$(basename "$file")
    installed_programs+=("$program")
    expected+=("usr/share/man/man1/$program.1.gz" "usr/share/man/ru/man1/$program.1.gz")
done
for file in "${expected[@]}"; do
    [ -f "$stage/$file" ] || fail "missing from the staged tree: $file"
done
echo "${#expected[@]} files present"

step "the programs start without a display"
for program in "${installed_programs[@]}"; do
    run() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$stage/usr/bin/$program" "$@"; }
    version=$(run --version) || fail "$program --version: exit status $?"
    [ "$version" = "$program $PPKOP_VERSION" ] || fail "$program --version printed \"$version\""
    help=$(run --help) || fail "$program --help: exit status $?"
    grep -q -- "--version" <<<"$help" || fail "$program --help does not list --version"
    echo "$version; --help: $(wc -l <<<"$help") lines"
done

step "desktop-file-validate"
desktop=$stage/usr/share/applications/ppkop-config.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$stage/usr/bin/${exec_line%% *}" ] || fail "the menu entry runs ${exec_line%% *}, not in usr/bin"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$stage/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the menu entry's icon $icon is not installed"
echo "passed (Exec=$exec_line, Icon=$icon)"

step "appstreamcli validate --no-net"
metainfo=$stage/usr/share/metainfo/ppkop-config.metainfo.xml
out=$(appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$metainfo" 2>&1) ||
    fail "appstreamcli validate: $out"
echo "$out"
grep -q -E '^[WE]: ' <<<"$out" && fail "appstreamcli validate reports warnings or errors"
grep -q "<release version=\"$PPKOP_VERSION\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
    fail "the AppStream release is not $PPKOP_VERSION with a date"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the AppStream launchable is not $(basename "$desktop")"

step "manual pages"
for page in "$stage"/usr/share/man/man1/*.1.gz "$stage"/usr/share/man/ru/man1/*.1.gz; do
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
        fail "man $page: $out"
    [ -z "$out" ] || fail "man $page: $out"
    whatis=$(lexgrog "$page") || fail "no NAME line that whatis understands: $page"
    echo "${whatis#*: }"
done

step "cpack"
rm -f "$build"/ppkop-config_*.deb
(cd "$build" && cpack -G DEB) >/dev/null
debs=("$build"/ppkop-config_"$PPKOP_PACKAGE_VERSION"_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no ppkop-config_${PPKOP_PACKAGE_VERSION}_*.deb"
deb=${debs[0]}
dpkg-deb -f "$deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$PPKOP_PACKAGE_VERSION" ] || fail "the package version is not $PPKOP_PACKAGE_VERSION"
depends=$(dpkg-deb -f "$deb" Depends)
names=" $(sed -E 's/ *\([^)]*\)//g; s/,/ /g' <<<"$depends") "
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6serialport6 libqt6printsupport6 libqt6sql6 \
    libqt6sql6-sqlite; do
    [[ "$names" == *" $lib "* ]] || fail "Depends lacks $lib: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ " $(sed -E 's/,/ /g' <<<"$recommends") " == *" libqt6sql6-psql "* ]] ||
    fail "Recommends lacks libqt6sql6-psql (a team book on a server): $recommends"
extracted=$build/deb-contents
rm -rf "$extracted"
dpkg-deb -x "$deb" "$extracted"
diff -r "$stage" "$extracted" || fail "the .deb and the staged tree differ"
rm -rf "$extracted"
echo "$deb holds exactly the staged tree"

step "lintian"
lintian_args=(--fail-on error --tag-display-limit 0)
lintian "${lintian_args[@]}" "$deb" || fail "lintian reports errors"
echo "lintian: no errors"

step "passed: $deb"
