#!/usr/bin/env bash
# A headless Wayland session for the Wayland backends' tests: sway with no outputs or input
# devices of its own, a private D-Bus session with the accessibility bus, a key injector that
# gives the seat a keyboard, and on request a virtual microphone. sway refuses to run as root, so
# every program of the session runs as an unprivileged system user (created on first use); setpriv
# execs, so each recorded process id is the program's own. Everything started is recorded in
# DIR/pids and ended from there by `down`.
#
#   wayland.sh up DIR INJECTOR [--mic]   start; writes DIR/env (shell) and DIR/env.list
#   wayland.sh down DIR                  end what `up` started, newest first
#   wayland.sh as DIR PROGRAM ARGS...    run a program as the session user with the session's variables
#   wayland.sh check                     up (without a key injector), a quick probe of each piece, down
#
# INJECTOR is the key injector binary (built with the tests); it is copied into DIR so that the
# session user can run it wherever the build tree lives. "none" starts no injector. DIR must be a folder owned by root; it
# holds the session user's runtime folder and home, the logs and the sockets.
set -uo pipefail

SESSION_USER=quillet-session

die() {
  echo "wayland.sh: $*" >&2
  exit 1
}

# Waits up to $1 tenths of a second for the command that follows to succeed.
wait_for() {
  local tenths=$1
  shift
  local i
  for ((i = 0; i < tenths; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

record() { echo "$1 $2" >>"$dir/pids"; }

# A process id is gone once it no longer exists or is a zombie (PID 1 here may not reap).
gone() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}

stop_all() {
  [ -f "$dir/pids" ] || return 0
  local pid name
  tac "$dir/pids" | while read -r pid name; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null || continue
    local i
    for ((i = 0; i < 30; i++)); do
      gone "$pid" && break
      sleep 0.1
    done
    gone "$pid" || kill -KILL "$pid" 2>/dev/null
  done
  rm -f "$dir/pids"
}

fail_up() {
  echo "wayland.sh: $1" >&2
  [ -n "${2:-}" ] && [ -f "$2" ] && sed 's/^/  | /' "$2" | tail -n 20 >&2
  stop_all
  exit 1
}

# The session user, created once per machine. Several tests may start sessions at once, so the
# check and the creation happen under one lock.
ensure_user() {
  (
    flock 9
    id -u "$SESSION_USER" >/dev/null 2>&1 ||
      useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        "$SESSION_USER" >/dev/null
  ) 9>/run/lock/quillet-session-user.lock
  id -u "$SESSION_USER" >/dev/null 2>&1
}

# Runs the rest of the line as the session user; exec, so the caller's $! is the program's id.
as_user() { exec setpriv --reuid="$SESSION_USER" --regid="$SESSION_USER" --init-groups -- "$@"; }

name_has_owner() {
  local reply
  reply=$(as_user_run dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null) || return 1
  grep -q 'boolean true' <<<"$reply"
}

as_user_run() { (as_user "$@"); }

# sway's socket: the first wayland-N it creates in the runtime folder.
find_socket() {
  local s
  for s in "$run"/wayland-[0-9]*; do
    case $s in *.lock) continue ;; esac
    [ -S "$s" ] && { basename "$s"; return 0; }
  done
  return 1
}

up() {
  local injector=$1 mic=0
  shift
  for arg in "$@"; do
    case $arg in
      --mic) mic=1 ;;
      *) die "unknown option $arg" ;;
    esac
  done
  [ -f "$dir/pids" ] && die "$dir already holds a running session (run down first)"
  [ "$injector" = none ] || [ -x "$injector" ] || die "no key injector at $injector"
  command -v sway >/dev/null || die "sway is not installed (scripts/setup installs it)"
  ensure_user || die "cannot create the session user $SESSION_USER (needs root)"
  # The session user must reach its own folders inside DIR, and nothing else of it.
  chmod 711 "$dir" || die "cannot use $dir"
  run="$dir/run"
  mkdir -p "$run" "$dir/home" "$dir/logs" "$dir/bin"
  chown "$SESSION_USER:$SESSION_USER" "$run" "$dir/home"
  chmod 700 "$run" "$dir/home"
  chmod 755 "$dir/bin"
  if [ "$injector" != none ]; then
    install -m 755 "$injector" "$dir/bin/key-injector" || die "cannot copy the key injector"
  fi
  : >"$dir/pids"

  export HOME="$dir/home" XDG_RUNTIME_DIR="$run"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
  # A client that finds no bus must fail, not start one of its own; no X server is part of this.
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY NO_AT_BRIDGE SWAYSOCK

  as_user dbus-daemon --session --nofork --nopidfile --address="unix:path=$run/bus" \
    >"$dir/logs/dbus.log" 2>&1 </dev/null &
  record $! dbus-daemon
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"
  wait_for 100 test -S "$run/bus" || fail_up "dbus-daemon did not start" "$dir/logs/dbus.log"

  as_user /usr/libexec/at-spi-bus-launcher --launch-immediately >"$dir/logs/at-spi.log" 2>&1 </dev/null &
  record $! at-spi-bus-launcher
  wait_for 100 name_has_owner org.a11y.Bus || fail_up "the accessibility bus did not start" "$dir/logs/at-spi.log"

  cat >"$dir/sway.conf" <<CONF
xwayland disable
output HEADLESS-1 resolution 1280x720
default_border none
focus_on_window_activation focus
CONF
  chmod 644 "$dir/sway.conf"
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    as_user sway -c "$dir/sway.conf" >"$dir/logs/sway.log" 2>&1 </dev/null &
  local sway=$!
  record $sway sway
  local socket=
  wait_for 300 find_socket || fail_up "sway did not start" "$dir/logs/sway.log"
  socket=$(find_socket)
  export WAYLAND_DISPLAY=$socket
  local ipc
  wait_for 100 sh -c 'ls "$0"/sway-ipc.*.sock' "$run" || fail_up "sway's IPC socket did not appear" "$dir/logs/sway.log"
  ipc=$(ls "$run"/sway-ipc.*.sock | head -n 1)
  export SWAYSOCK=$ipc

  # A window becomes active only once the seat has a keyboard: the injector is that keyboard.
  if [ "$injector" != none ]; then
    as_user "$dir/bin/key-injector" "$run/keys.sock" >"$dir/logs/key-injector.log" 2>&1 </dev/null &
    record $! key-injector
    wait_for 300 grep -q '^ready' "$dir/logs/key-injector.log" ||
      fail_up "the key injector did not start" "$dir/logs/key-injector.log"
  fi

  if [ "$mic" = 1 ]; then
    export PULSE_SERVER="unix:$run/pulse.sock" PULSE_CLIENTCONFIG="$dir/pulse-client.conf"
    echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
    chmod 644 "$PULSE_CLIENTCONFIG"
    as_user pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --realtime=no --high-priority=no \
      -L "module-native-protocol-unix auth-anonymous=1 socket=$run/pulse.sock" \
      -L "module-null-sink sink_name=vmic rate=16000 channels=1 format=s16le" \
      -L module-always-sink >"$dir/logs/pulseaudio.log" 2>&1 </dev/null &
    record $! pulseaudio
    wait_for 100 as_user_run pactl set-default-source vmic.monitor ||
      fail_up "PulseAudio did not start" "$dir/logs/pulseaudio.log"
    as_user parec -d vmic.monitor --latency-msec=10 --raw >/dev/null 2>"$dir/logs/parec.log" </dev/null &
    record $! parec
  fi

  local vars=(HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_SESSION_TYPE XDG_CURRENT_DESKTOP
    DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SWAYSOCK)
  [ "$mic" = 1 ] && vars+=(PULSE_SERVER PULSE_CLIENTCONFIG)
  : >"$dir/env"
  : >"$dir/env.list"
  local v
  for v in "${vars[@]}"; do
    printf 'export %s=%q\n' "$v" "${!v}" >>"$dir/env"
    printf '%s=%s\n' "$v" "${!v}" >>"$dir/env.list"
  done
}

check() {
  local d
  d=$(mktemp -d) || die "no temporary folder"
  dir=$d
  up none || exit 1
  local ok=1 pasted
  swaymsg -t get_version >/dev/null || { echo "wayland.sh check: sway does not answer on its IPC socket" >&2; ok=0; }
  # wl-copy serves the clipboard from a child that ends once the clipboard is taken or cleared.
  as_user_run wl-copy probe || { echo "wayland.sh check: wl-copy failed" >&2; ok=0; }
  pasted=$(as_user_run wl-paste --no-newline)
  [ "$pasted" = probe ] || { echo "wayland.sh check: wl-paste read \"$pasted\", not \"probe\"" >&2; ok=0; }
  as_user_run wl-copy --clear
  stop_all
  rm -rf "$d"
  [ "$ok" = 1 ] || exit 1
  echo "wayland harness: sway, the session bus with the accessibility bus, and the clipboard all came up"
}

cmd=${1:-}
case $cmd in
  up)
    [ $# -ge 3 ] || die "usage: wayland.sh up DIR INJECTOR|none [--mic]"
    dir=$(cd "$2" && pwd) || die "no folder $2"
    injector=$3
    shift 3
    up "$injector" "$@"
    ;;
  down)
    [ $# -eq 2 ] || die "usage: wayland.sh down DIR"
    dir=$(cd "$2" && pwd) || exit 0
    stop_all
    ;;
  as)
    [ $# -ge 3 ] || die "usage: wayland.sh as DIR PROGRAM ARGS..."
    dir=$(cd "$2" && pwd) || die "no folder $2"
    shift 2
    # shellcheck disable=SC1091
    . "$dir/env"
    as_user "$@"
    ;;
  check) check ;;
  *) die "usage: wayland.sh up DIR INJECTOR|none [--mic] | down DIR | as DIR PROGRAM ARGS... | check" ;;
esac
