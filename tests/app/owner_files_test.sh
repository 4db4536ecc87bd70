#!/usr/bin/env bash
# Every file of the user's data the program keeps is its owner's alone (0600) under the usual
# umask: what the commands write (ping targets, router history, saved reports and their index, the
# store), the Data Storage backup in Downloads, and an earlier version's config.json and mqtt.json,
# 0644, after a headless start that no page opens. A report PDF saved to Downloads is
# a document and keeps the usual mode.
#   owner_files_test.sh PALOX PALOX_CMD IDENTIFIER PAYLOAD_JSON
set -euo pipefail
palox=$1 palox_cmd=$2 identifier=$3 payload=$4
umask 022
home=$(mktemp -d)
started=""
cleanup() {
  [ -n "$started" ] && kill "$started" 2>/dev/null && wait "$started" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
data=$home/data/$identifier cache=$home/cache/$identifier downloads=$home/Downloads
mkdir -p "$data/router-history" "$cache" "$downloads"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
  XDG_DOWNLOAD_DIR=$downloads PALOX_TEST=1 PALOX_PUBLIC_IP_BASE_URL=http://127.0.0.1:9 \
  PALOX_UPDATE_ENDPOINT=http://127.0.0.1:9/latest.json PALOX_WEATHER_BASE_URL=http://127.0.0.1:9 \
  PALOX_ACCOUNT_SERVICE_URL=http://127.0.0.1:9 PALOX_SATELLITE_DATA_URL=http://127.0.0.1:9
fail=0
# What an earlier version left readable by everyone; reading it narrows it.
printf '{"version":26,"language":"en","network":{"dishAddress":"127.0.0.1:9","routerAddress":"127.0.0.1:9"}}' \
  > "$data/config.json"
printf '{"enabled":false,"broker":"","stateIntervalSecs":10}' > "$data/mqtt.json"
printf '[]' > "$data/router-history/old-router.json"
chmod 0644 "$data/config.json" "$data/mqtt.json" "$data/router-history/old-router.json"

pdf_base64=$(printf '%%PDF-1.4\n%%%%EOF\n' | base64 -w0)
"$palox_cmd" \
  save_ping_targets '{"data":"{\"targets\":[]}"}' \
  save_router_history '{"routerId":"router-1","data":"[]"}' \
  load_router_history '{"routerId":"old-router"}' \
  save_report "{\"id\":\"report-1\",\"data\":\"$pdf_base64\",\"metadata\":\"{}\"}" \
  export_db_backup_cmd '{}' \
  generate_pdf_report "{\"payload\":$(cat "$payload"),\"images\":{},\"sessionName\":\"Roof\"}" \
  > "$home/cmd.out" || { echo "FAIL: palox-cmd: $(cat "$home/cmd.out")"; exit 1; }

# A headless start with no page: the settings and the MQTT settings are read (and so narrowed) as it starts.
"$palox" --headless > "$home/palox.out" 2>&1 &
started=$!
for _ in $(seq 1 600); do
  grep -q '^\[Shell\] Open ' "$home/palox.out" && break
  kill -0 "$started" 2>/dev/null || break
  sleep 0.1
done
grep -q '^\[Shell\] Open ' "$home/palox.out" || { echo "FAIL: the headless start: $(cat "$home/palox.out")"; exit 1; }
kill "$started"
wait "$started" || true
started=""

mode() { stat -c %a "$1"; }
expect() {  # FILE MODE
  if [ ! -f "$1" ]; then echo "FAIL: ${1#"$home"/} was not written"; fail=1
  elif [ "$(mode "$1")" != "$2" ]; then echo "FAIL: ${1#"$home"/} is $(mode "$1"), not $2"; fail=1; fi
}
for file in config.json mqtt.json palox.db router-history/router-1.json router-history/old-router.json \
            reports/reports.json reports/report-1.pdf; do
  expect "$data/$file" 600
done
expect "$data/ping-targets.json" 600
expect "$downloads/$(grep -m1 '^palox-backup-.*\.db$' "$home/cmd.out")" 600
expect "$downloads/$(grep -m1 '^Roof-report-.*\.pdf$' "$home/cmd.out")" 644
# Nothing else under the program's folders is readable by others either.
while IFS= read -r -d '' file; do
  [ "$(mode "$file")" = 600 ] || { echo "FAIL: ${file#"$home"/} is $(mode "$file")"; fail=1; }
done < <(find "$data" "$cache" -type f -print0)
[ "$fail" = 0 ] && echo "owner files: ok"
