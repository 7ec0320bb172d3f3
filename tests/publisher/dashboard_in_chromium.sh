#!/usr/bin/env bash
# The dashboard in a real browser: game-server with a published release takes the analytics events
# of a few hundred runs (sent as the downloader sends them), and headless Chromium loads the page
# behind its token. The figures the page shows must be the ones the events make; the page is
# photographed for the README.
# Usage: dashboard_in_chromium.sh GAME_SERVER [SCREENSHOT.png]
set -uo pipefail
server=$1 screenshot=${2:-}
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "dashboard_in_chromium: chromium is missing (bash scripts/setup installs it)"; echo "0 passed, 1 failed"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/dashboard-test.XXXXXX")
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# shellcheck source=tests/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

mkdir -p "$work/files"
printf 'installer' >"$work/files/setup.exe"
printf 'data' >"$work/files/data.bin"
"$server" publish irf https://cdn.example/irf/1 "$work/files" --db "$work/game.db" >/dev/null || exit 1
token=dashboard-token-$RANDOM$RANDOM$RANDOM
echo "$token" >"$work/token"
"$server" serve --db "$work/game.db" --port 0 --rate 0 --dashboard-token-file "$work/token" >"$work/serve.out" 2>&1 &
pid=$!
for _ in $(seq 50); do grep -q '^listening on' "$work/serve.out" && break; sleep 0.1; done
port=$(awk '/^listening on/ {print $3}' "$work/serve.out")
[ -n "$port" ] || { cat "$work/serve.out"; echo "0 passed, 1 failed"; exit 1; }

# The runs: outcome, seconds, KiB/s, OS, screen, language, graphics, chosen from fixed lists.
RANDOM=2026
systems=("Windows 10" "Windows 11" "Windows 11" "Windows 11")
screens=("1920x1080" "1920x1080" "2560x1440" "1366x768" "3840x2160")
languages=("en" "en" "de" "fr" "pl" "es")
cards=("NVIDIA GeForce RTX 3060" "NVIDIA GeForce GTX 1650" "AMD Radeon RX 6600" "Intel(R) UHD Graphics 620")
event() {  # NAME USER TIME OWN_PROPERTIES
  local own=$4 json
  [ -n "$own" ] && own="$own,"
  json="{\"event\":\"$1\",\"properties\":{$own\"user_guid\":\"$2\",\"mp_name_tag\":\"$2\",\"distinct_id\":\"$2\",\"token\":\"5d0c2a9e7b41f6038e2d9c1a4b7f3e60\",\"time\":\"$3\",\"game_id\":\"irf\",\"build_ver\":\"671\",\"lang\":\"en\",\"system_os\":\"$os\",\"system_ie\":\"11\",\"system_screen\":\"$screen\",\"system_language\":\"$language\",\"service_guid\":\"unknown\"}}"
  printf 'url = "http://127.0.0.1:%s/track/?data=%s&ip=1"\n' "$port" "$(printf '%s' "$json" | base64 -w0)" >>"$work/urls"
}
runs=300 completed=0 run_failures=0 declined=0 cancelled=0 durations=()
for ((n = 0; n < runs; n++)); do
  user=player$n start=$((1765000000 + n * 97))
  os=${systems[RANDOM % 4]} screen=${screens[RANDOM % 5]} language=${languages[RANDOM % 6]}
  event start "$user" "$start" ""
  kind=$((RANDOM % 20))
  if [ "$kind" -eq 0 ]; then
    event download_cancel "$user" $((start + 4)) '"error":"0","file_piece":"0","file_piece_completion":"0"'
    declined=$((declined + 1))
    continue
  fi
  event download_init "$user" $((start + 3)) ""
  event stats "$user" $((start + 5)) "\"system_graphics_card\":\"${cards[RANDOM % 4]}\""
  if [ "$kind" -le 2 ]; then
    event error "$user" $((start + 60)) '"ak_error":"0","critical":"1","description":"Not enough disk space","file_piece":"1","file_piece_completion":"0"'
    event download_cancel "$user" $((start + 61)) '"error":"1","file_piece":"1","file_piece_completion":"0"'
    run_failures=$((run_failures + 1))
  elif [ "$kind" -le 4 ]; then
    event download_cancel "$user" $((start + 300)) '"error":"0","file_piece":"2","file_piece_completion":"40"'
    cancelled=$((cancelled + 1))
  else
    seconds=$((600 + RANDOM % 2400))
    event download_complete "$user" $((start + seconds)) "\"elapsed_time\":\"$((seconds / 60))\",\"approx_speed\":\"$((4000 + RANDOM % 20000))\""
    completed=$((completed + 1))
    durations+=("$seconds")
  fi
done
curl -s -K "$work/urls" >"$work/answers" || true
check "every event was taken" test "$(grep -c '^1$' "$work/answers")" -eq "$(grep -c '^url' "$work/urls")"

url="http://publisher:$token@127.0.0.1:$port/dashboard?game=irf"
timeout -k 5 60 "$browser" --headless --no-sandbox --disable-gpu --dump-dom "$url" >"$work/page.html" 2>"$work/browser.log"
shows() { grep -q "data-figure=\"$1\">$2<" "$work/page.html"; }
check "the page loads in the browser" grep -q '<h1>irf, release 1 (current)</h1>' "$work/page.html"
check "runs started: $runs" shows started "$runs"
check "completed: $completed" shows completed "$completed"
check "failed: $run_failures" shows failed "$run_failures"
check "licence declined: $declined" shows declined "$declined"
check "cancelled: $cancelled" shows cancelled "$cancelled"
check "the failures' reason" shows failure-1 "Not enough disk space"
median=$(printf '%s\n' "${durations[@]}" | sort -n | sed -n "$(( (${#durations[@]} - 1) / 2 + 1 ))p")
check "median time to complete: $median s" shows seconds-median "$(printf '%d min %02d s' $((median / 60)) $((median % 60)))"
check "charts drawn as SVG" test "$(grep -c '<svg' "$work/page.html")" -ge 5
check "a wrong token sees nothing" bash -c "! timeout 60 '$browser' --headless --no-sandbox --disable-gpu --dump-dom 'http://publisher:wrong@127.0.0.1:$port/dashboard' 2>/dev/null | grep -q data-figure"
if [ -n "$screenshot" ]; then
  timeout -k 5 60 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1200,1240 \
    --screenshot="$screenshot" "$url" >/dev/null 2>&1
  check "the screenshot is taken" test -s "$screenshot"
fi
checks_summary
[ "$failed" -eq 0 ]
