# Sourced by the scripts that run Windows programs under Wine (test-win32, test-windows):
# a Wine prefix of the script's own, with the same care as the tests' prefix
# (tests/support/wine_prefix.h):
# - a persistent server of the prefix's own, ended and waited for (`wineserver -k`, then
#   `-w`) before the prefix is removed: Debian's Wine names the server's socket folder
#   after the prefix folder's inode, which ext4 hands to the next new folder at once;
# - the server's folder under a TMPDIR of the prefix's own (Debian's Wine takes it from
#   there unless /run/user/<uid> exists);
# - none of the caller's sanitizer or Wine variables reach Wine;
# - a failed step says which, with its exit status, time and last lines of output; a
#   set-up that fails once is tried again in a fresh prefix, the first reason printed.
#
#   wine_prefix_start NAME     sets up the prefix (NAME: the caller's name for messages)
#   in_prefix COMMAND...       runs a command with the prefix's environment
#   wine_prefix_stop           ends every program of the prefix and removes it
# The caller traps EXIT with wine_prefix_stop.

wine_prefix_dir=""

in_prefix() {
  env -u LD_PRELOAD -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS -u TSAN_OPTIONS -u MSAN_OPTIONS \
    -u WINESERVER -u WINELOADER -u WINEDLLPATH \
    WINEPREFIX="$wine_prefix_dir/prefix" TMPDIR="$wine_prefix_dir/tmp" WINEARCH=win64 WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
}

# wine_prefix_step SECONDS WHAT COMMAND...: runs one set-up step; on failure prints why.
wine_prefix_step() {
  local seconds="$1" what="$2" log status=0 start
  shift 2
  log="$wine_prefix_dir/step-$RANDOM.log"
  start=$(date +%s.%N)
  in_prefix timeout -k 5 "$seconds" "$@" >"$log" 2>&1 </dev/null || status=$?
  [ "$status" = 0 ] && return 0
  local taken
  taken=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  if [ "$status" = 124 ]; then
    echo "$what: still running after $taken s, killed; output:" >&2
  else
    echo "$what: exit status $status after $taken s; output:" >&2
  fi
  tr -d '\r' <"$log" | tail -n 12 | sed 's/^/    /' >&2
  return 1
}

wine_prefix_attempt() {
  wine_prefix_dir="$(mktemp -d "${TMPDIR:-/tmp}/kestrow-wine.XXXXXX")"
  mkdir -p "$wine_prefix_dir/prefix" "$wine_prefix_dir/tmp"
  # The settings, in one start of regedit: windows not managed by the X window manager, and
  # Windows' own monospaced font (which a prefix has not) as Debian's, so that the log view
  # finds Consolas as on Windows. (Microsoft YaHei named after a Chinese font the same way
  # made every Wine process that draws Chinese text start about 10 s slower: left out.)
  local settings="$wine_prefix_dir/settings.reg"
  cat >"$settings" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Consolas"="DejaVu Sans Mono"
REG
  wine_prefix_step 30 "wineserver -p" wineserver -p &&
    wine_prefix_step 180 "wineboot -i" wineboot -i &&
    wine_prefix_step 60 "the prefix's settings (regedit)" wine regedit /S "Z:${settings//\//\\}"
}

wine_prefix_start() {
  local name="$1"
  wine_prefix_attempt && return 0
  echo "$name: the Wine prefix's set-up failed (above); trying a fresh prefix" >&2
  wine_prefix_stop
  wine_prefix_attempt && return 0
  echo "$name: the Wine prefix could not be set up, twice (reasons above)" >&2
  return 1
}

wine_prefix_stop() {
  [ -n "$wine_prefix_dir" ] || return 0
  in_prefix wineserver -k >/dev/null 2>&1 || true
  in_prefix timeout 30 wineserver -w >/dev/null 2>&1 || true
  rm -rf "$wine_prefix_dir"
  wine_prefix_dir=""
}
