#!/usr/bin/env bash
# Asks every NWS feed the program uses for one zip code, as the program asks it, and says per
# feed: the URL, each redirect, the status, the content type, the root element and whether the
# program's own reader accepts the body. For maintainers, on a machine with internet; not run
# by ctest. Needs curl and feed_check (built with the tests).
# Usage: tools/live/check_nws.sh ZIP [LAT,LON]
#   LAT,LON: the position to go on with when the position lookup gives none; without it, the
#   installed data's position, as the program goes on.
# Environment: OMBRIX_NWS_HOST, OMBRIX_FORECAST_HOST and OMBRIX_ALERTS_HOST point the feeds
# elsewhere as they do for the program ("host" or "host:port" over http, or "scheme://host");
# BUILD is the build folder (default build).
set -uo pipefail
cd "$(dirname "$0")/../.."
zip=${1:-}
fallback=${2:-}
[[ $zip =~ ^[0-9]{5}$ ]] || { echo "usage: $0 ZIP [LAT,LON]" >&2; exit 2; }
check=$(realpath "${BUILD:-build}")/tests/tools/feed_check
[ -x "$check" ] || { echo "missing $check: build the tests first" >&2; exit 2; }
command -v curl >/dev/null || { echo "needs curl" >&2; exit 2; }

# The program's rule for a host variable: blank is unset, a bare host is reached over http.
root() {
  local value=${!1:-}
  value=$(echo "$value" | tr -d '[:space:]')
  if [ -z "$value" ]; then echo "$2"
  elif [[ $value == *://* ]]; then echo "$value"
  else echo "http://$value"; fi
}
nws=$(root OMBRIX_NWS_HOST https://forecast.weather.gov)
position_root=$(root OMBRIX_NWS_HOST https://graphical.weather.gov)
forecast=$(root OMBRIX_FORECAST_HOST https://forecast.weather.gov)
alerts=$(root OMBRIX_ALERTS_HOST https://api.weather.gov)
version=$(sed -n 's/^project(Ombrix VERSION \([0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
agent="Ombrix/$version (live feed check; https://ombrix.example.org/)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fetch NAME KIND URL [ACCEPT]: prints the feed's report; the reader's lines go to $work/NAME.out.
fetch() {
  local name=$1 kind=$2 url=$3 accept=${4:-}
  local headers=$work/$name.headers body=$work/$name.body
  local args=(-sS -L --max-redirs 5 --max-time 30 -A "$agent" -D "$headers" -o "$body")
  [ -n "$accept" ] && args+=(-H "Accept: $accept")
  echo "== $name"
  echo "  URL: $url${accept:+ (Accept: $accept)}"
  local result
  result=$(curl "${args[@]}" -w '%{http_code} %{content_type}' "$url" 2>&1)
  local code=$?
  # Every hop's status line and, for a redirect, where it leads.
  awk '/^HTTP\// { status = $2 }
       tolower($1) == "location:" { sub(/\r$/, ""); printf "  redirect: %s -> %s\n", status, $2 }' \
    "$headers" 2>/dev/null
  if [ $code -ne 0 ]; then
    echo "  fetch failed: $result"
    : >"$work/$name.out"
    return 1
  fi
  local status=${result%% *} type=${result#* }
  echo "  status: $status"
  echo "  content type: ${type:-(none)}"
  "$check" "$kind" "$body" 2>/dev/null | sed -n 's/^feed_check: //p' >"$work/$name.out"
  sed -n 's/^root: /  root element: /p' "$work/$name.out"
  if [ "$status" != 200 ]; then
    # The program takes no body from an answer other than 200.
    echo "  reader: not asked (status $status)"
    : >"$work/$name.out"
    return 1
  fi
  case $(echo "${type%%;*}" | tr 'A-Z' 'a-z' | tr -d ' ') in
    text/html | application/xhtml+xml)
      # Refused as a web page before any reader sees it.
      echo "  reader: refused, a web page (${type%%;*}), not a document"
      : >"$work/$name.out"
      return 1
      ;;
  esac
  sed -n 's/^accepted: /  reader: accepted, /p; s/^refused: /  reader: refused, /p' "$work/$name.out"
}

fetch position position \
  "$position_root/xml/sample_products/browser_interface/ndfdXMLclient.php?listZipCodeList=$zip"
point=$(sed -n 's/^position: //p' "$work/position.out")
if [ -z "$point" ] && [ -n "$fallback" ]; then
  point=$fallback
  echo "  (going on with the position given, $point)"
fi
if [ -z "$point" ]; then
  # As the program does: the installed data know every zip code of zipcodes.csv.
  point=$("$check" installed "$PWD/resources" "$zip" 2>/dev/null | sed -n 's/^feed_check: position: //p')
  if [ -z "$point" ]; then
    echo "No position for $zip, in the installed data either: the other feeds need one (give it as LAT,LON)."
    exit 1
  fi
  echo "  (going on with the installed data's position, $point)"
fi
latitude=${point%,*}
longitude=${point#*,}

station=$("$check" station "$PWD/resources" "$latitude" "$longitude" 2>/dev/null |
  sed -n 's/^feed_check: station: //p')
if [ -n "$station" ]; then
  fetch observation observation "$nws/xml/current_obs/$station.xml"
else
  echo "== observation"
  echo "  no station near $point in resources/NWS_Current_Conditions_Codes.xml"
fi
fetch forecast forecast "$forecast/MapClick.php?lat=$latitude&lon=$longitude&FcstType=dwml"
fetch alerts alerts "$alerts/alerts/active?point=$latitude,$longitude" application/atom+xml
cap=$(sed -n 's/^cap: //p' "$work/alerts.out")
if [ -n "$cap" ]; then
  fetch cap cap "$cap" application/cap+xml
else
  echo "== cap"
  echo "  no active alert for this point: nothing to ask"
fi
