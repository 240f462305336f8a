#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing (with sudo
# when not root); does nothing when all are there.
#   install-packages.sh WHO PACKAGE...   (WHO prefixes the one line it prints)
set -euo pipefail

who=$1
shift

missing=()
for p in "$@"; do
    dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -q '^installed$' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "$who: installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
