#!/bin/bash
# Makes the local root when it is missing and imports it into this user's browser stores: Chromium's
# NSS database (~/.pki/nssdb) and every Firefox profile, with certutil (package libnss3-tools). The
# system's store needs root; the last lines say how.
#   install_root.sh [--wait]   --wait: wait for Enter at the end (the tray's item runs it in a terminal)
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
certificate=$root/data/ssl/root/cert.crt
nickname=corvane-root

finish() {
    [[ ${1:-} == --wait ]] && read -r -p "Press Enter to close. " _
}

run() {
    mkdir -p "$root/temp" && cd "$root/temp" || return 1
    "$here/gen_cert.bat" root || { echo "The local root could not be made." >&2; return 1; }
    echo "The local root: $certificate"
    if ! command -v certutil >/dev/null; then
        echo "certutil was not found: install the package libnss3-tools, then run this again." >&2
        return 1
    fi
    local nssdb=$HOME/.pki/nssdb failed=0
    if [[ ! -e $nssdb/cert9.db ]]; then
        mkdir -p "$nssdb" && chmod 700 "$HOME/.pki" "$nssdb" &&
            certutil -N -d "sql:$nssdb" --empty-password || failed=1
    fi
    for db in "sql:$nssdb" "$HOME"/.mozilla/firefox/*/cert9.db; do
        [[ $db == sql:* ]] || { [[ -e $db ]] || continue; db=sql:$(dirname "$db"); }
        if certutil -A -d "$db" -t C,, -n "$nickname" -i "$certificate"; then
            echo "Trusted in ${db#sql:}"
        else
            echo "Could not import it into ${db#sql:}" >&2
            failed=1
        fi
    done
    echo "Browsers started from now on trust it. For the system's store (curl, PHP and other tools), as root:"
    echo "  sudo cp '$certificate' /usr/local/share/ca-certificates/$nickname.crt && sudo update-ca-certificates"
    return $failed
}

run
status=$?
finish "${1:-}"
exit $status
