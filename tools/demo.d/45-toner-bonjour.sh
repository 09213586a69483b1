#!/usr/bin/env bash
# Main job, toner levels of a Bonjour queue: a private cupsd names the device as CUPS's discovery
# would (dnssd://...), a private avahi-daemon publishes it, snmpd serves its status, and tonerwatch
# resolves the queue through Avahi and reads the levels. It runs in network, mount and PID
# namespaces of its own, so the daemons end with it.
set -euo pipefail

if [[ -z ${BONJOUR_DEMO_INSIDE:-} ]]; then
  user=()
  (( EUID == 0 )) || user=(--user --map-root-user)
  BONJOUR_DEMO_INSIDE=1 exec unshare --net --mount --propagation private --pid --fork --kill-child \
    --mount-proc "${user[@]}" bash "$0"
fi

out=$SUITE_OUT/toner
run=$(mktemp -d /tmp/bonjour-demo-XXXXXX)
mkdir -p "$out" "$run"/{avahi,cups,state}
cleanup() {
  "$SUITE_SOURCE_DIR/testsupport/private-cupsd" stop "$run/cups" >/dev/null 2>&1 || true
  "$SUITE_SOURCE_DIR/testsupport/private-avahi" down "$run/avahi" >/dev/null 2>&1 || true
  rm -rf "$run"
}
trap cleanup EXIT
export "$("$SUITE_SOURCE_DIR/testsupport/private-avahi" up "$run/avahi")"
device=10.88.0.2  # the device side of the script's link

device_id=$(python3 -c '
import base64
record = bytes([90, 70, 50, 30]) + bytes(range(104))
print("MFG:ZENTA;CMD:VGPL,PJL;MDL:QV 4410;CLS:PRINTER;STS:" + base64.b64encode(record).decode())')
cat >"$run/snmpd.conf" <<CONF
[snmp] persistentDir $run/state
rocommunity public default
override .1.3.6.1.4.1.47213.886.300.369.8531.1.1.0 octet_str "$device_id"
sysobjectid .1.3.6.1.4.1.817.8.62.1.20.7.8.1.1
CONF
MIBS= snmpd -f -C -c "$run/snmpd.conf" -Lf "$run/snmpd.log" -p "$run/snmpd.pid" "udp:$device:161" \
  </dev/null >/dev/null 2>&1 &

avahi-publish -a -R qv4410.local "$device" >"$run/publish-a.log" 2>&1 &
avahi-publish -s -H qv4410.local "QV 4410" _printer._tcp 515 >"$run/publish-s.log" 2>&1 &

CUPS_SERVER=$("$SUITE_SOURCE_DIR/testsupport/private-cupsd" start "$run/cups" --owner $$)
export CUPS_SERVER SUITE_SNMP_CONFIG=$run/no-settings.conf
for _ in $(seq 200); do
  grep -q 'NET-SNMP version' "$run/snmpd.log" 2>/dev/null &&
    grep -q Established "$run/publish-a.log" && grep -q Established "$run/publish-s.log" && break
  sleep 0.05
done
queue=QV_4410_Bonjour
lpadmin -p "$queue" -E -v 'dnssd://QV%204410._printer._tcp.local/'

status=0
start=$(date +%s.%N)
"$SUITE_BUILD_DIR/bin/tonerwatch" "$queue" >"$out/$queue.plist" || status=$?
took=$(python3 -c "import sys; print('%.1f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$start" "$(date +%s.%N)")
if (( status == 0 )); then
  levels=$(python3 -c '
import plistlib, sys
d = plistlib.load(open(sys.argv[1], "rb"))
print(", ".join("%s %d%%" % (s["prtMarkerSuppliesDescription"].split()[0], s["prtMarkerSuppliesLevel"])
                for s in d["prtMarkerSuppliesTable"]))' "$out/$queue.plist")
  line="toner ($queue, $(lpstat -v "$queue" | sed 's/.*: //'), resolved through Avahi in ${took} s): $levels"
else
  line="toner ($queue): tonerwatch failed with exit status $status"
fi
echo "$line" >>"$SUITE_OUT/report.txt"
