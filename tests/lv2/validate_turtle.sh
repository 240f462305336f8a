#!/usr/bin/env bash
# The bundle's Turtle files against LV2's own vocabularies: sord_validate with
# the bundles that define them (Debian's lv2-dev), then lv2info, which reads
# the plug-in, every port and property, as lilv hosts do.
#   validate_turtle.sh BUNDLE URI
set -euo pipefail

bundle=$1
uri=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-packages.sh" lv2-turtle lv2-dev sordi lilv-utils

fail() { echo "lv2-turtle: FAIL ($*)"; exit 1; }

mapfile -t vocabularies < <(dpkg -L lv2-dev | grep '\.lv2/.*\.ttl$' | grep -v '/eg-')
[ "${#vocabularies[@]}" -gt 20 ] || fail "lv2-dev's vocabulary bundles are missing"
mapfile -t ours < <(find "$bundle" -maxdepth 1 -name '*.ttl' | sort)
[ "${#ours[@]}" -eq 3 ] || fail "expected manifest.ttl, dsp.ttl and ui.ttl in $bundle, found ${#ours[@]} files"

report=$(mktemp)
trap 'rm -f "$report"' EXIT
sord_validate "${vocabularies[@]}" "${ours[@]}" > "$report" 2>&1 || true
summary=$(grep '^Found ' "$report" || true)
echo "sord_validate: $summary"
if ! grep -q '^Found 0 errors' "$report"; then
    grep -A4 -e '^error' -e '^warning' "$report" | head -n 40
    fail "sord_validate found errors in ${ours[*]}"
fi
grep -q -e '^warning' "$report" && { grep -A4 '^warning' "$report" | head -n 40; fail "sord_validate warned"; }

# lv2info prints what a host reads; an error or a missing piece is a fault.
info=$(LV2_PATH=$(dirname "$bundle") lv2info "$uri" 2>&1) || fail "lv2info could not read $uri"
if grep -qi -e error -e warning <<< "$info"; then
    grep -i -e error -e warning <<< "$info"
    fail "lv2info complained"
fi
for expected in "Name: *Tavrik Noise Removal" "Author: *Tavrik" "Has latency: *yes, reported by port 6" \
                "Class: *http://lv2plug.in/ns/extensions/ui#X11UI" "Symbol: *enabled" \
                "Designation: *http://lv2plug.in/ns/lv2core#enabled" "Symbol: *audio_in_2" "Symbol: *audio_out_2" \
                "Symbol: *strength" "Symbol: *voiceGate" "Symbol: *gateHold" "Symbol: *channels"; do
    grep -q "$expected" <<< "$info" || fail "lv2info shows no \"$expected\""
done
ports=$(grep -c '^	Port [0-9]*:' <<< "$info")
[ "$ports" -eq 13 ] || fail "lv2info shows $ports ports, not 13"

echo "lv2-turtle: PASS (sord_validate: no errors in ${#ours[@]} files; lv2info read $ports ports)"
