#!/usr/bin/env bash
# Debian's mosquitto broker for the Windows publishing test, on the machine
# that runs Wine:
#   mqtt_broker.sh start DIR   starts it on a free port of 127.0.0.1 with a
#                              password file; DIR/port, DIR/user and
#                              DIR/password tell the test how to reach it
#   mqtt_broker.sh stop DIR    ends it
set -euo pipefail
action=$1
dir=$2
case $action in
  start)
    rm -rf "$dir"
    mkdir -p "$dir"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf '%s' tray > "$dir/user"
    printf '%s' "pw-$RANDOM$RANDOM" > "$dir/password"
    mosquitto_passwd -b -c "$dir/passwords" "$(cat "$dir/user")" "$(cat "$dir/password")"
    cat > "$dir/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous false
password_file $dir/passwords
persistence false
user $(id -un)
log_dest file $dir/broker.log
log_type all
CONF
    mosquitto -c "$dir/mosquitto.conf" >"$dir/stdout.log" 2>&1 &
    echo $! > "$dir/pid"
    for _ in $(seq 100); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        printf '%s' "$port" > "$dir/port"
        exit 0
      fi
      sleep 0.1
    done
    echo "mqtt_broker.sh: the broker does not listen" >&2
    cat "$dir/stdout.log" >&2
    exit 1
    ;;
  stop)
    [[ -f "$dir/pid" ]] && kill "$(cat "$dir/pid")" 2>/dev/null || true
    ;;
esac
