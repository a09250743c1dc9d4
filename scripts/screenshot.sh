#!/bin/sh
# Starts the window under a virtual X server on a fresh application directory, waits, and saves a
# picture of the whole screen. Needs xvfb, xauth and imagemagick (not part of `make test`):
#   apt-get install xvfb xauth imagemagick
# Usage: scripts/screenshot.sh [program] [output.png]
set -e
PROGRAM=${1:-build/release/brenvolt}
OUT=${2:-screenshot.png}
DIR=$(mktemp -d)
cp data/* "$DIR"/
# A configured directory: the window itself, not the first-start questions.
printf '[Server]\r\nVersion=3.0.0\r\nLanguage=english\r\n' > "$DIR"/config.tzl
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
