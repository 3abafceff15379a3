#!/bin/sh
# Makes every picture of the user guide and of README (docs/guide/images/*.png) again from the running window.
#
#   tools/guide_screenshots.sh [BUILD_DIR]      # BUILD_DIR: a build with -DPPKOP_TESTS=ON, build/dev by default
#
# It builds the program guide_shots (tools/guide_shots.cpp, built with the tests and never installed),
# and runs it under xvfb-run against the simulated panel of the demonstration mode, with a folder of its
# own for the settings, the port folder, options.bin and the site book, so nothing of the user's own is
# read or changed. GUIDE_SHOTS=PROGRAM runs a guide_shots built elsewhere instead.
# Needs xvfb-run (Debian: xvfb, xauth) and pdftoppm (poppler-utils). optipng, when installed, makes the pictures smaller.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
# Absolute: the program runs from a folder of its own.
build=$(cd "${1:-$here/build/dev}" && pwd)
images=$here/docs/guide/images

if [ -z "${GUIDE_SHOTS:-}" ]; then
    ninja -C "$build" guide_shots
    GUIDE_SHOTS=$build/tools/guide_shots
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/ports" "$images"

cd "$work"
HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data PPKOP_PORT_DIR=$work/ports \
    PPKOP_BOOK=$work/book.sqlite LANG=ru_RU.UTF-8 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$GUIDE_SHOTS" "$images"

# The configuration sheet: its first page at 80 dpi (pdftoppm, Debian: poppler-utils).
sheet=$images/configuration-sheet.pdf
if [ -f "$sheet" ]; then
    pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$sheet" "$images/configuration-sheet"
    rm -f "$sheet"
fi

if command -v optipng >/dev/null 2>&1; then
    optipng -quiet -o2 "$images"/*.png
fi
