#!/usr/bin/env bash
# The virtual desktop that the desktop tests and CI run against: a private X server, a window
# manager, a private D-Bus session with the accessibility bus, and on request a tray host and a
# virtual microphone. Everything it starts is recorded by process id in DIR/pids and ended from
# there by `down`, so nothing outlives the test that asked for it.
#
#   desktop.sh up DIR [--mic] [--tray] [--portal|--portal-without-shortcuts] [--no-wm] [--no-x] [--lone-display]
#                     | --gnome-wayland
#                                                  start; writes DIR/env (shell) and DIR/env.list
#   desktop.sh down DIR                            end what `up` started, newest first
#   desktop.sh check                               up, a quick probe of each piece, down
#
# --portal starts the desktop portal service (xdg-desktop-portal) on the session bus with
# portal_backend.py as the desktop's backend for global shortcuts and remote desktop input;
# --portal-without-shortcuts the same for remote desktop input alone, as on desktops whose
# portal has no global shortcuts.
# --gnome-wayland starts no X server: a headless GNOME compositor (mutter) on Wayland with its own
# session bus and accessibility bus, and the portal service (global shortcuts, as GNOME 48 has,
# and remote desktop) whose scripted backend passes remote-desktop keys on to mutter as GNOME's
# does. mutter and the clients of its display run as the unprivileged user
# WAYLAND_SESSION_USER (created when missing); the portal service and its backend run as us.
# --no-x starts the virtual microphone alone (no X server, bus or window manager).
# --lone-display puts the X server on a display number far above the ones that servers picking
# the lowest free number take, for a test that kills its server: no other test's server can then
# answer on that number a moment later.
# DIR must be a folder owned by the caller; it becomes HOME and holds the runtime folder, the
# logs and the sockets. `up` prints the failing step and its log on failure and cleans up.
set -uo pipefail


die() {
  echo "desktop.sh: $*" >&2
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

# The X server $1 has written its display number or has ended.
xvfb_settled() { grep -q '[0-9]' "$dir/display" || gone "$1"; }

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
  echo "desktop.sh: $1" >&2
  [ -n "${2:-}" ] && [ -f "$2" ] && sed 's/^/  | /' "$2" | tail -n 20 >&2
  stop_all
  exit 1
}

name_has_owner() {
  local reply
  reply=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null) || return 1
  grep -q 'boolean true' <<<"$reply"
}

# The portal service reads the backends' .portal files once at its start and picks, per
# interface, the one whose UseIn= names the current desktop; so the backend is on the bus first.
start_portal() {
  local backend_name=org.freedesktop.impl.portal.desktop.quillettest
  local interfaces='org.freedesktop.impl.portal.RemoteDesktop;' forward=()
  [ "$1" = 2 ] || interfaces="org.freedesktop.impl.portal.GlobalShortcuts;$interfaces"
  [ "$1" = 3 ] && forward=(--forward-to-mutter)
  mkdir -p "$dir/portals"
  printf '[portal]\nDBusName=%s\nInterfaces=%s\nUseIn=quillet-test\n' "$backend_name" "$interfaces" \
    >"$dir/portals/quillet-test.portal"
  /usr/bin/python3 "$(dirname "$0")/portal_backend.py" "$backend_name" "${forward[@]}" >"$dir/logs/portal-backend.log" 2>&1 </dev/null &
  record $! portal-backend
  wait_for 100 name_has_owner "$backend_name" || fail_up "the portal backend did not start" "$dir/logs/portal-backend.log"
  XDG_CURRENT_DESKTOP=quillet-test XDG_DESKTOP_PORTAL_DIR="$dir/portals" /usr/libexec/xdg-desktop-portal -r \
    >"$dir/logs/portal.log" 2>&1 </dev/null &
  record $! xdg-desktop-portal
  wait_for 100 name_has_owner org.freedesktop.portal.Desktop || fail_up "xdg-desktop-portal did not start" "$dir/logs/portal.log"
}

gnome_user=quillet-portal

# The session user's bus also lets us in: the test process talks to the portal service on it.
start_gnome_wayland() {
  id "$gnome_user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$gnome_user" ||
    fail_up "cannot create the user $gnome_user"
  local run="$dir/gnome-run" home="$dir/gnome-home"
  chmod 711 "$dir"
  mkdir -p -m 700 "$run" "$home"
  chown "$gnome_user:" "$run" "$home"
  cat >"$dir/gnome-bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="root"/></policy>
</busconfig>
CONF
  chmod 644 "$dir/gnome-bus.conf"
  local as_user=(setpriv --reuid="$gnome_user" --regid="$gnome_user" --init-groups
    /usr/bin/env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run")
  "${as_user[@]}" dbus-daemon --config-file="$dir/gnome-bus.conf" --nofork --address="unix:path=$run/bus" \
    >"$dir/logs/dbus.log" 2>&1 </dev/null &
  record $! dbus-daemon
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"
  wait_for 100 dbus-send --session --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId ||
    fail_up "the session bus did not start" "$dir/logs/dbus.log"
  "${as_user[@]}" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    mutter --headless --wayland --no-x11 --virtual-monitor 1280x720 >"$dir/logs/mutter.log" 2>&1 </dev/null &
  record $! mutter
  # The session's applications and dictation (which runs as us) meet on its accessibility bus.
  "${as_user[@]}" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$dir/logs/at-spi.log" 2>&1 </dev/null &
  record $! at-spi-bus-launcher
  wait_for 100 name_has_owner org.a11y.Bus || fail_up "the accessibility bus did not start" "$dir/logs/at-spi.log"
  wait_for 150 name_has_owner org.gnome.Mutter.RemoteDesktop || fail_up "mutter did not start" "$dir/logs/mutter.log"
  wait_for 50 test -S "$run/wayland-0" || fail_up "mutter offers no Wayland display" "$dir/logs/mutter.log"
  export WAYLAND_DISPLAY="$run/wayland-0" WAYLAND_SESSION_USER="$gnome_user"
  start_portal 3
}

up() {
  local mic=0 tray=0 wm=1 x=1 lone=0 portal=0 gnome=0
  for arg in "$@"; do
    case $arg in
      --mic) mic=1 ;;
      --portal) portal=1 ;;
      --portal-without-shortcuts) portal=2 ;;
      --gnome-wayland) gnome=1 x=0 ;;
      --lone-display) lone=1 ;;
      --tray) tray=1 ;;
      --no-wm) wm=0 ;;
      --no-x) x=0 ;;
      *) die "unknown option $arg" ;;
    esac
  done
  [ -f "$dir/pids" ] && die "$dir already holds a running desktop (run down first)"
  chmod 700 "$dir" || die "cannot use $dir"
  local run="$dir/run"
  mkdir -p -m 700 "$run" "$dir/home" "$dir/logs"
  : >"$dir/pids"

  export HOME="$dir/home" XDG_RUNTIME_DIR="$run"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
  # A client that finds no bus must fail, not start one of its own (that bus would hide the apps).
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY NO_AT_BRIDGE

  if [ "$x" = 1 ]; then
    # X server: -displayfd writes the display number once the server listens; without a number
    # the server picks the lowest free one. -noreset: by default the server resets each time its
    # last client leaves, and a client connecting during a reset is refused.
    local attempt number=
    for attempt in 1 2 3 4 5 6 7 8; do
      [ "$lone" = 1 ] && number=":$((200 + (RANDOM % 800)))"
      # shellcheck disable=SC2086
      Xvfb $number -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" \
        >"$dir/logs/xvfb.log" 2>&1 </dev/null &
      local xvfb=$!
      record $xvfb Xvfb
      wait_for 100 xvfb_settled "$xvfb"
      grep -q '[0-9]' "$dir/display" && break
      # A chosen number that is taken ends the server at once; any other failure ends the start.
      if [ "$lone" = 1 ] && gone "$xvfb" && grep -q 'already' "$dir/logs/xvfb.log"; then
        sed -i '$d' "$dir/pids"
        continue
      fi
      fail_up "Xvfb did not start" "$dir/logs/xvfb.log"
    done
    grep -q '[0-9]' "$dir/display" || fail_up "Xvfb found no free display number" "$dir/logs/xvfb.log"
    export DISPLAY=":$(tr -dc 0-9 <"$dir/display")"
    wait_for 50 xdpyinfo || fail_up "Xvfb on $DISPLAY does not answer" "$dir/logs/xvfb.log"

    # D-Bus session, started after DISPLAY is known so that activated services see it.
    local bus_info
    bus_info=$(dbus-daemon --session --fork --address="unix:path=$run/bus" --print-address=1 --print-pid=1 \
      2>"$dir/logs/dbus.log") || fail_up "dbus-daemon did not start" "$dir/logs/dbus.log"
    record "$(echo "$bus_info" | sed -n 2p)" dbus-daemon
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(echo "$bus_info" | sed -n 1p)

    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$dir/logs/at-spi.log" 2>&1 </dev/null &
    record $! at-spi-bus-launcher
    wait_for 100 name_has_owner org.a11y.Bus || fail_up "the accessibility bus did not start" "$dir/logs/at-spi.log"

    if [ "$wm" = 1 ]; then
      openbox --sm-disable >"$dir/logs/openbox.log" 2>&1 </dev/null &
      record $! openbox
      wait_for 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK >"$0" && grep -q "window id" "$0"' "$dir/wm-check" ||
        fail_up "openbox did not start" "$dir/logs/openbox.log"
    fi

    if [ "$tray" = 1 ]; then
      status-notifier-watcher >"$dir/logs/tray.log" 2>&1 </dev/null &
      record $! status-notifier-watcher
      wait_for 100 name_has_owner org.kde.StatusNotifierWatcher || fail_up "the tray host did not start" "$dir/logs/tray.log"
    fi

    [ "$portal" != 0 ] && start_portal "$portal"
  fi

  [ "$gnome" = 1 ] && start_gnome_wayland

  if [ "$mic" = 1 ]; then
    export PULSE_SERVER="unix:$run/pulse.sock" PULSE_CLIENTCONFIG="$dir/pulse-client.conf"
    # A client that cannot reach this server must fail rather than start a server of its own.
    echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
      -L "module-native-protocol-unix auth-anonymous=1 socket=$run/pulse.sock" \
      -L "module-null-sink sink_name=vmic rate=16000 channels=1 format=s16le" \
      -L module-always-sink >"$dir/logs/pulseaudio.log" 2>&1 </dev/null &
    record $! pulseaudio
    wait_for 100 pactl set-default-source vmic.monitor || fail_up "PulseAudio did not start" "$dir/logs/pulseaudio.log"
    # Without a low-latency reader attached, a newly opened stream hears nothing for about 2 s.
    parec -d vmic.monitor --latency-msec=10 --raw >/dev/null 2>"$dir/logs/parec.log" </dev/null &
    record $! parec
  fi

  local vars=(HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME)
  [ "$x" = 1 ] && vars+=(DISPLAY DBUS_SESSION_BUS_ADDRESS)
  [ "$mic" = 1 ] && vars+=(PULSE_SERVER PULSE_CLIENTCONFIG)
  [ "$gnome" = 1 ] && vars+=(DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY WAYLAND_SESSION_USER)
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
  up --mic --tray || exit 1
  # shellcheck disable=SC1091
  . "$dir/env"
  local ok=1 wm_check extensions
  # Outputs are captured first: grep -q ending a pipe early would fail it under pipefail.
  wm_check=$(xprop -root _NET_SUPPORTING_WM_CHECK)
  extensions=$(xdpyinfo -queryExtensions)
  grep -q 'window id' <<<"$wm_check" || { echo "desktop.sh check: no window manager" >&2; ok=0; }
  grep -q XInputExtension <<<"$extensions" || { echo "desktop.sh check: no XInput" >&2; ok=0; }
  grep -q XTEST <<<"$extensions" || { echo "desktop.sh check: no XTEST" >&2; ok=0; }
  pactl info >/dev/null || { echo "desktop.sh check: PulseAudio does not answer" >&2; ok=0; }
  /usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); gi.require_version("Atspi", "2.0")' ||
    { echo "desktop.sh check: python3 gi with Gtk 3 and Atspi 2 missing" >&2; ok=0; }
  stop_all
  rm -rf "$d"
  [ "$ok" = 1 ] || exit 1
  echo "desktop harness: X server, window manager, accessibility bus, tray host and virtual microphone all came up"
}

cmd=${1:-}
case $cmd in
  up)
    [ $# -ge 2 ] || die "usage: desktop.sh up DIR [--mic] [--tray] [--portal|--portal-without-shortcuts] [--no-wm] [--no-x] [--lone-display] | --gnome-wayland"
    dir=$(cd "$2" && pwd) || die "no folder $2"
    shift 2
    up "$@"
    ;;
  down)
    [ $# -eq 2 ] || die "usage: desktop.sh down DIR"
    dir=$(cd "$2" && pwd) || exit 0
    stop_all
    ;;
  check) check ;;
  *) die "usage: desktop.sh up DIR [--mic] [--tray] [--no-wm] [--no-x] [--lone-display] | down DIR | check" ;;
esac
