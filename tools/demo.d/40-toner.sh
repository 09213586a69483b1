#!/usr/bin/env bash
# Main job, toner levels: tonerwatch asks a private cupsd for three queues' device URIs and reads
# the levels over SNMP version 1, over version 3 (net-snmp's snmpd as the device's agent) and
# through the USB status program. It all runs in a private network namespace of its own.
set -euo pipefail

if [[ -z ${TONER_DEMO_INSIDE:-} ]]; then
  TONER_DEMO_INSIDE=1 exec unshare -rn bash "$0"
fi
ip link set lo up

out=$SUITE_OUT/toner
run=$(mktemp -d /tmp/toner-demo-XXXXXX)
pids=()
cleanup() {
  local status=$?
  "$SUITE_SOURCE_DIR/testsupport/private-cupsd" stop "$run/cupsd"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # On failure the peers' logs stay beside the step's output.
  if ((status != 0)); then
    mkdir -p "$out/logs"
    cp -r "$run/cupsd/log" "$out/logs/cupsd" 2>/dev/null || true
    cp "$run/snmpd.log" "$out/logs/" 2>/dev/null || true
  fi
  rm -rf "$run"
}
trap cleanup EXIT
mkdir -p "$out" "$run/state"

# The device's status: levels 80, 60, 40 and 20 % in a device ID with the base64 record.
device_id=$(python3 -c '
import base64
record = bytes([80, 60, 40, 20]) + bytes(range(104))
print("MFG:ZENTA;CMD:VGPL,PJL;MDL:QV 4410;CLS:PRINTER;STS:" + base64.b64encode(record).decode())')

# The agent answers version 1 only on IPv4; on IPv6 it takes the USM user alone.
cat >"$run/snmpd.conf" <<CONF
[snmp] persistentDir $run/state
rocommunity public 127.0.0.1
override .1.3.6.1.4.1.47213.886.300.369.8531.1.1.0 octet_str "$device_id"
sysobjectid .1.3.6.1.4.1.817.8.62.1.20.7.8.1.1
exactEngineID 0x8000b86d44454d4f
createUser Wspooler MD5 "Kestrel-Auth-Phrase1" DES "Kestrel-Priv-Phrase1"
rouser Wspooler priv
CONF
MIBS= snmpd -f -C -c "$run/snmpd.conf" -Lf "$run/snmpd.log" -p "$run/snmpd.pid" \
  udp:127.0.0.1:161,udp6:[::1]:161 </dev/null >/dev/null 2>&1 &
pids+=($!)

# The queues live in a private cupsd of the suite's test support, stopped on every way out.
CUPS_SERVER=$("$SUITE_SOURCE_DIR/testsupport/private-cupsd" start "$run/cupsd" --owner $$)
export CUPS_SERVER SUITE_SNMP_CONFIG=$run/no-settings.conf
for _ in $(seq 100); do
  grep -q 'NET-SNMP version' "$run/snmpd.log" 2>/dev/null && break
  sleep 0.05
done
lpadmin -p QV_4410_v1 -E -v socket://127.0.0.1:9100
lpadmin -p QV_4410_v3 -E -v 'socket://[::1]:9100'
lpadmin -p QV_4410_USB -E -v 'usb://ZENTA/QV%204410?serial=DEMO'

levels() {
  python3 -c '
import plistlib, sys
d = plistlib.load(open(sys.argv[1], "rb"))
print(", ".join("%s %d%%" % (s["prtMarkerSuppliesDescription"].split()[0], s["prtMarkerSuppliesLevel"])
                for s in d["prtMarkerSuppliesTable"]))' "$1"
}
report=()
for queue in QV_4410_v1 QV_4410_v3 QV_4410_USB; do
  status=0
  RIZIROROVIZOD_LEVELS=70,55,35,15 "$SUITE_BUILD_DIR/bin/tonerwatch" "$queue" >"$out/$queue.plist" || status=$?
  if (( status == 0 )); then
    report+=("toner ($queue, $(lpstat -v "$queue" | sed 's/.*: //')): $(levels "$out/$queue.plist")")
  else
    report+=("toner ($queue): tonerwatch failed with exit status $status")
  fi
done
printf '%s\n' "${report[@]}" >>"$SUITE_OUT/report.txt"
