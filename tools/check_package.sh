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
#   - the staged tree holds every page and picture of the user guide (docs/guide), as they are, and
#     every picture a page of it shows;
#   - the staged tree holds the nightly check's systemd timer and service (packaging/systemd) among
#     the documentation's examples, as they are;
#   - the staged tree holds every program of packaging/CMakeLists.txt, the menu entry, the icon, the
#     MIME type of parameter files, the AppStream metadata, copyright, changelog, and an English and a Russian manual page for every
#     program in bin/; nothing lies outside usr/;
#   - every staged program answers --version with "<name> <project version>" and --help, without a
#     display;
#   - desktop-file-validate prints nothing, the menu entry's Exec and Icon are in the tree;
#   - the MIME type: the XML is valid against the DTD that shared-mime-info ships in its
#     freedesktop.org.xml; update-mime-database, run on a copy with freedesktop.org.xml, builds it
#     without a word and gives *.vqd our type, and gio resolves to it both a file named *.vqd and a
#     file saved by the program under another name (the magic); the menu entry opens that type with
#     the file's name (MimeType, %f in Exec);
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
        -DPPKOP_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_UNITY_BUILD=ON \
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
mime_xml=usr/share/mime/packages/ppkop-config.xml
expected=(usr/share/applications/ppkop-config.desktop
    usr/share/icons/hicolor/scalable/apps/ppkop-config.svg
    "$mime_xml"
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

step "the user guide"
guide=usr/share/doc/ppkop-config/guide
for file in docs/guide/*.md docs/guide/images/*.png; do
    [ -f "$file" ] || continue
    cmp -s "$file" "$stage/$guide/${file#docs/guide/}" || fail "the guide's ${file#docs/guide/} is not installed as it is in $guide"
done
[ -f "$stage/$guide/index.md" ] || fail "the guide's contents page $guide/index.md is not installed"
# ![caption](images/x.png): every picture a page shows, relative to the page.
for page in "$stage/$guide"/*.md; do
    while IFS= read -r image; do
        [ -f "$stage/$guide/$image" ] || fail "$(basename "$page") shows $image, which is not installed"
    done < <(grep -o '!\[[^]]*\]([^) ]*' "$page" | sed 's/^.*](//')
done
echo "$(find "$stage/$guide" -type f | wc -l) files of the guide, every picture they show present"

step "the nightly check's systemd units"
examples=usr/share/doc/ppkop-config/examples
for unit in ppkop-verify.service ppkop-verify.timer; do
    cmp -s "packaging/systemd/$unit" "$stage/$examples/$unit" || fail "$unit is not installed as it is in $examples"
done
echo "ppkop-verify.service and ppkop-verify.timer in $examples"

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

step "the parameter files' MIME type"
mime_xml=$stage/$mime_xml
# The DTD of the shared-mime-info format is the internal subset of freedesktop.org.xml.
system_types=/usr/share/mime/packages/freedesktop.org.xml
[ -f "$system_types" ] || fail "$system_types is missing (shared-mime-info)"
mime_tmp=$(mktemp -d)
trap 'rm -rf "$mime_tmp"' EXIT
sed -n '/^<!DOCTYPE mime-info \[/,/^\]>/p' "$system_types" | sed '1d;$d' >"$mime_tmp/shared-mime-info.dtd"
grep -q '<!ELEMENT mime-type ' "$mime_tmp/shared-mime-info.dtd" || fail "no DTD in $system_types"
out=$(xmllint --noout --dtdvalid "$mime_tmp/shared-mime-info.dtd" "$mime_xml" 2>&1) || fail "xmllint: $out"
mime_type=$(xmllint --xpath 'string(/*[local-name()="mime-info"]/*[local-name()="mime-type"]/@type)' "$mime_xml")
[ -n "$mime_type" ] || fail "$mime_xml names no type"
mkdir -p "$mime_tmp/data/mime/packages" "$mime_tmp/home"
cp "$mime_xml" "$system_types" "$mime_tmp/data/mime/packages/"
out=$(XDG_DATA_HOME="$mime_tmp/home" XDG_DATA_DIRS="$mime_tmp/data" update-mime-database "$mime_tmp/data/mime" 2>&1) ||
    fail "update-mime-database: $out"
[ -z "$out" ] || fail "update-mime-database: $out"
grep -qx "[0-9]*:$mime_type:\*\.vqd" "$mime_tmp/data/mime/globs2" || fail "globs2 does not give *.vqd the type $mime_type"
[ "$(sed -n "s|^$mime_type:||p" "$mime_tmp/data/mime/icons")" = "$icon" ] || fail "$mime_type does not have the icon $icon"
# A file as the program saves it: under its own extension, and under another name (the magic).
saved=tests/files/fuzz_seeds/saved_factory.vqd
cp "$saved" "$mime_tmp/Объект 1.VQD"
cp "$saved" "$mime_tmp/backup"
for file in "$mime_tmp/Объект 1.VQD" "$mime_tmp/backup"; do
    type=$(XDG_DATA_HOME="$mime_tmp/home" XDG_DATA_DIRS="$mime_tmp/data" gio info -a standard::content-type "$file" |
        sed -n 's/^ *standard::content-type: //p')
    [ "$type" = "$mime_type" ] || fail "gio takes $(basename "$file") for ${type:-nothing}, not $mime_type"
done
grep -qx "MimeType=\(.*;\)\?$mime_type;.*" "$desktop" || fail "the menu entry's MimeType lacks $mime_type"
[[ " $exec_line " == *" %f "* ]] || fail "the menu entry's Exec ($exec_line) is not given the file (%f)"
rm -rf "$mime_tmp"
trap - EXIT
echo "passed ($mime_type: *.vqd, the saved file's title, icon $icon, opened by the menu entry)"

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
