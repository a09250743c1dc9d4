#!/bin/sh
# Starts the window under a virtual X server on a fresh application directory, waits, and saves a
# picture of the whole screen. Needs xvfb, xauth and imagemagick (not part of `make test`):
#   apt-get install xvfb xauth imagemagick
# Then renders the main window and the settings dialog offscreen through the window tests (built by
# `make build-test`) into the same folder as the picture: main.png, main-12pt.png, settings.png,
# settings-users.png, settings-links.png, settings-motd.png, settings-interface.png, wizard-1.png,
# wizard-2.png, the filled list pages at the default and at 12-point fonts (users-8.png, users-12.png
# and so on), the menus (menu-*.png) and a browse and a whois window (browse.png, browse-popup.png,
# whois.png).
# Usage: [FONTSIZE=12] scripts/screenshot.sh [program] [output.png] [window tests]
set -e
PROGRAM=${1:-build/release/brenvolt}
OUT=${2:-screenshot.png}
TESTS=${3:-build/test/test_gui}
DIR=$(mktemp -d)
cp data/* "$DIR"/
# A configured directory: the window itself, not the first-start questions.
printf '[Server]\r\nVersion=3.0.0\r\nLanguage=english\r\n' > "$DIR"/config.tzl
# FONTSIZE=12 (or 10, 14) starts the window with that font size for the window and its menus.
if [ -n "$FONTSIZE" ]; then
  printf '[Interface]\r\nFontSizeMain=%s\r\nFontSizeMenus=%s\r\n' "$FONTSIZE" "$FONTSIZE" >> "$DIR"/config.tzl
fi
cp "$PROGRAM" "$DIR"/brenvolt
OUT_ABS=$(realpath -m "$OUT")
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "
  \"$DIR/brenvolt\" -dir \"$DIR\" &
  PID=\$!
  sleep \${DELAY:-6}
  import -window root \"$OUT_ABS\"
  kill \$PID
  wait \$PID || true
"
rm -rf "$DIR"
echo "saved $OUT_ABS"
if [ -x "$TESTS" ]; then
  SHOTS=$(dirname "$OUT_ABS")
  BRENVOLT_SCREENSHOT_DIR="$SHOTS" BRENVOLT_SOURCE_DIR=$(pwd) QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS=detect_leaks=0 "$TESTS" --gtest_filter='WindowTest.*Screenshots' >/dev/null
  echo "saved in $SHOTS: main.png main-12pt.png settings*.png wizard-*.png and the list, menu, browse" \
    "and whois pictures"
fi
