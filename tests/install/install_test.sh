#!/bin/sh
# An install into a scratch prefix holds exactly the programs, their manual
# pages, the licence, the changelog, the README and the service; the pages
# lint clean; the installed programs answer; the service's start refuses a
# configuration that is missing or wrong, naming the file and key; its unit
# is verified and rated safe; the two Debian packages hold what the install
# holds, declare their dependencies, are clean to lintian, and install,
# remove and purge in a scratch root without systemd, leaving nothing behind.
#
#   install_test.sh build-directory version
set -eu
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "install test: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null 2>"$scratch/install.log"
# logrotate reads /etc/logrotate.d alone: an install elsewhere says so, one
# at /usr (whose configuration is /etc) does not.
grep -qx "logrotate reads /etc/logrotate.d, not $scratch/prefix/etc/logrotate.d: copy quorvale-server from there to /etc/logrotate.d to rotate the service's chat logs" \
    "$scratch/install.log" || fail "the install does not say that logrotate does not read its file: $(cat "$scratch/install.log")"
DESTDIR="$scratch/usr" cmake --install "$build" --prefix /usr >/dev/null 2>"$scratch/install.log"
[ -f "$scratch/usr/etc/logrotate.d/quorvale-server" ] || fail "an install at /usr does not put its logrotate file in /etc"
[ ! -s "$scratch/install.log" ] || fail "an install at /usr says: $(cat "$scratch/install.log")"
(cd "$scratch/prefix" && find . ! -type d | sort) >"$scratch/installed"
cat >"$scratch/expected" <<LIST
./bin/quorvale-client
./bin/quorvale-plain-client
./bin/quorvale-plain-server
./bin/quorvale-server
./bin/quorvale-styled-client
./bin/quorvale-styled-server
./etc/logrotate.d/quorvale-server
./etc/quorvale/lan.conf
./lib/systemd/system/quorvale-server@.service
./libexec/quorvale/run-instance
./share/doc/quorvale-client/README.md.gz
./share/doc/quorvale-client/changelog.gz
./share/doc/quorvale-client/copyright
./share/doc/quorvale-server/README.md.gz
./share/doc/quorvale-server/changelog.gz
./share/doc/quorvale-server/copyright
./share/doc/quorvale-server/examples/lan.conf
./share/lintian/overrides/quorvale-server
./share/man/man1/quorvale-client.1.gz
./share/man/man1/quorvale-plain-client.1.gz
./share/man/man1/quorvale-plain-server.1.gz
./share/man/man1/quorvale-server.1.gz
./share/man/man1/quorvale-styled-client.1.gz
./share/man/man1/quorvale-styled-server.1.gz
LIST
diff -u "$scratch/expected" "$scratch/installed" || fail "the install holds other files than expected"
for package in client server; do
    grep -q "Permission is hereby granted" "$scratch/prefix/share/doc/quorvale-$package/copyright" ||
        fail "the install does not carry the licence for quorvale-$package"
done

for page in server client; do
    file="$scratch/$page.1"
    gzip -dc "$scratch/prefix/share/man/man1/quorvale-$page.1.gz" >"$file"
    if command -v mandoc >/dev/null 2>&1; then
        mandoc -T lint -W style "$file" || fail "quorvale-$page.1 does not lint clean"
    else
        warnings=$(groff -man -ww -z "$file" 2>&1)
        [ -z "$warnings" ] || fail "quorvale-$page.1: $warnings"
    fi
    grep -q "quorvale $version" "$file" || fail "quorvale-$page.1 does not carry the version $version"
    for edition in plain styled; do
        [ "$(readlink "$scratch/prefix/share/man/man1/quorvale-$edition-$page.1.gz")" = "quorvale-$page.1.gz" ] ||
            fail "the page of quorvale-$edition-$page is not a link to quorvale-$page.1.gz"
    done
done

for program in server client; do
    for edition in plain styled; do
        answer=$("$scratch/prefix/bin/quorvale-$edition-$program" --version)
        [ "$answer" = "quorvale $program ($edition edition) $version" ] || fail "--version of the $edition $program: $answer"
    done
    answer=$("$scratch/prefix/bin/quorvale-$program" --version)
    [ "$answer" = "quorvale $program (styled edition) $version" ] || fail "--version of quorvale-$program: $answer"
done

# The service's start, with the configuration as the unit passes it: in the
# environment, read from PREFIX/etc/quorvale/NAME.conf. Each refusal is one
# line naming the file, and the usage status, on which the unit does not
# restart; a configuration it takes reaches the server, which refuses an
# address of its own accord.
start="$scratch/prefix/libexec/quorvale/run-instance"
conf="$scratch/prefix/etc/quorvale"
printf 'EDITION=plain\n' >"$conf/wrong.conf"
# What an instance name may be, said before anything else: it names a user.
name_rule="an instance name is 1 to 22 letters, digits, '-' or '_', for its user quorvale-NAME"
while IFS='|' read -r instance settings said; do
    # shellcheck disable=SC2086 # the settings are words of env
    if refused=$(env -i PATH="$PATH" $settings "$start" "$instance" 2>&1); then
        fail "run-instance $instance ($settings) started"
    else
        status=$?
    fi
    [ "$status" -eq 2 ] || fail "run-instance $instance ($settings) ended with $status: $refused"
    [ "$refused" = "$said" ] || fail "run-instance $instance ($settings) said: $refused"
done <<CASES
missing|EDITION=plain ADDRESS=0.0.0.0 PORT=5000|$conf/missing.conf: no such file: copy $scratch/prefix/share/doc/quorvale-server/examples/lan.conf there and set its values
office.lan|EDITION=plain ADDRESS=0.0.0.0 PORT=5000|quorvale-server@office.lan: $name_rule
a\x20b|EDITION=plain ADDRESS=0.0.0.0 PORT=5000|quorvale-server@a\x20b: $name_rule
abcdefghijk_0123456789-|EDITION=plain ADDRESS=0.0.0.0 PORT=5000|quorvale-server@abcdefghijk_0123456789-: $name_rule
-bcdefghijk_0123456789|EDITION=plain ADDRESS=0.0.0.0 PORT=5000|$conf/-bcdefghijk_0123456789.conf: no such file: copy $scratch/prefix/share/doc/quorvale-server/examples/lan.conf there and set its values
wrong|ADDRESS=0.0.0.0 PORT=5000|$conf/wrong.conf: EDITION is not set: expected plain or styled
wrong|EDITION=fancy ADDRESS=0.0.0.0 PORT=5000|$conf/wrong.conf: EDITION is 'fancy': expected plain or styled
wrong|EDITION=plain PORT=5000|$conf/wrong.conf: ADDRESS is not set: expected an address or a host name, such as 0.0.0.0 or ::
wrong|EDITION=plain ADDRESS=0.0.0.0|$conf/wrong.conf: PORT is not set: expected a number from 1 to 65535
wrong|EDITION=plain ADDRESS=0.0.0.0 PORT=70000|$conf/wrong.conf: PORT is '70000': expected a number from 1 to 65535
wrong|EDITION=plain ADDRESS=127.0.0.1 PORT=5000 KEY_FILE=keys/room.key|$conf/wrong.conf: KEY_FILE is 'keys/room.key': expected an absolute path, or the name of a credential the unit loads
wrong|EDITION=plain ADDRESS=127.0.0.1 PORT=5000 KEY_FILE=room.key|$conf/wrong.conf: KEY_FILE is 'room.key': no credential of that name is loaded (LoadCredential=room.key:PATH)
wrong|EDITION=plain ADDRESS=127.0.0.1 PORT=5000 KEY_FILE=/nonexistent/room.key|$scratch/prefix/bin/quorvale-plain-server: the key file '/nonexistent/room.key' is refused: No such file or directory
wrong|EDITION=styled ADDRESS=127.0.0.256 PORT=05000|$scratch/prefix/bin/quorvale-styled-server: invalid address '127.0.0.256': expected an IPv4 address such as 127.0.0.1
CASES

unit="$scratch/prefix/lib/systemd/system/quorvale-server@.service"
grep -q "^ExecStart=$start %i\$" "$unit" || fail "the unit does not start the installed server"
grep -q "^EnvironmentFile=-$conf/%i.conf\$" "$unit" || fail "the unit does not read the installed configuration"
grep -q "^Type=notify\$" "$unit" || fail "the unit does not wait for the server to tell it serves"
# The start limit can be met: a failure that lasts is restarted RestartSec
# apart, and the start beyond the burst must come within the interval (in
# seconds; systemd's defaults where unset), or the restarts never end.
awk '/^\[/ { section = $0 }
    { split($0, kv, "="); value = kv[2]; sub(/s$/, "", value) }
    section == "[Unit]" && kv[1] == "StartLimitIntervalSec" { interval = value }
    section == "[Unit]" && kv[1] == "StartLimitBurst" { burst = value }
    section == "[Service]" && kv[1] == "RestartSec" { rest = value }
    END { exit !(burst * rest < interval) }' interval=10 burst=5 rest=0.1 "$unit" ||
    fail "the unit restarts a lasting failure for ever: the start limit is never met"
if command -v systemd-analyze >/dev/null 2>&1; then
    # An instance of the template, as "systemctl enable quorvale-server@lan" makes it.
    cp "$unit" "$scratch/quorvale-server@lan.service"
    verified=$(systemd-analyze verify --man=no "$scratch/quorvale-server@lan.service" 2>&1) ||
        fail "systemd-analyze verify: $verified"
    [ -z "$verified" ] || fail "systemd-analyze verify: $verified"
    rating=$(systemd-analyze security --offline=true "$scratch/quorvale-server@lan.service" 2>&1 |
        sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
    [ -n "$rating" ] || fail "systemd-analyze security gave no rating"
    awk -v r="$rating" 'BEGIN { exit !(r <= 2.0) }' || fail "the unit's exposure is $rating, above 2.0"
else
    echo "install test: systemd-analyze is not installed; the unit is not verified" >&2
fi

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
client="$scratch/package/quorvale-client_${version}_amd64.deb"
server="$scratch/package/quorvale-server_${version}_amd64.deb"
[ -f "$client" ] && [ -f "$server" ] || fail "cpack made other packages: $(ls "$scratch/package")"
for deb in "$client" "$server"; do
    # What the package holds, at the install's prefix: /usr, and /etc for /etc.
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/|./|'
done | sort >"$scratch/packaged"
diff -u "$scratch/installed" "$scratch/packaged" || fail "the packages hold other files than the install"
dpkg-deb -c "$client" | grep -q server && fail "the client's package holds a server's file"
dpkg-deb -c "$server" | grep -q client && fail "the server's package holds a client's file"
for package in client server; do
    deb="$scratch/package/quorvale-${package}_${version}_amd64.deb"
    dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/doc/quorvale-$package/copyright" |
        grep -q "Permission is hereby granted" || fail "quorvale-$package does not carry the licence"
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libc6 libutf8proc; do
        case "$depends" in
        *"$library"*) ;;
        *) fail "quorvale-$package does not depend on $library: $depends" ;;
        esac
    done
    if objdump -h "$scratch/prefix/bin/quorvale-plain-$package" >/dev/null 2>&1; then
        dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/bin/quorvale-plain-$package" >"$scratch/program"
        objdump -h "$scratch/program" | grep -q '\.comment' && fail "quorvale-plain-$package keeps its .comment section"
    fi
done
[ "$(dpkg-deb --ctrl-tarfile "$server" | tar -xOf - ./conffiles)" = "/etc/logrotate.d/quorvale-server
/etc/quorvale/lan.conf" ] || fail "the server's package does not keep its files in /etc as conffiles"
if command -v lintian >/dev/null 2>&1; then
    # As root lintian says it would rather not be: that line is no finding.
    findings=$(lintian --pedantic "$client" "$server" 2>&1 | grep -v '^running with root privileges' || true)
    [ -z "$findings" ] || fail "lintian: $findings"
else
    echo "install test: lintian is not installed; the packages are not checked by it" >&2
fi

# The maintainer scripts, run by dpkg in a scratch root without systemd
# (DPKG_ROOT names it to the scripts, which run outside it): an install, what
# a running instance leaves (its chat log, the state folder of an earlier
# version, its enablement link), a removal, which keeps the configuration
# and the logs, then a purge, which leaves nothing of either package.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
in_root() { dpkg --root="$root" --force-script-chrootless --force-depends --force-not-root "$@" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log" >&2; fail "dpkg $*"; }; }
in_root -i "$client" "$server"
answer=$("$root/usr/bin/quorvale-server" --version)
[ "$answer" = "quorvale server (styled edition) $version" ] || fail "the packaged server answers: $answer"
mkdir -p "$root/var/log/private/quorvale/lan" "$root/var/log/quorvale" "$root/var/lib/private/quorvale/lan" \
    "$root/etc/systemd/system/multi-user.target.wants"
echo "[ i ] alice [ 14:03:59 ] : hello" >"$root/var/log/private/quorvale/lan/quorvale.log"
ln -s ../private/quorvale/lan "$root/var/log/quorvale/lan"
ln -s /usr/lib/systemd/system/quorvale-server@.service \
    "$root/etc/systemd/system/multi-user.target.wants/quorvale-server@lan.service"
in_root -r quorvale-server
[ -f "$root/etc/quorvale/lan.conf" ] || fail "a removal took the configuration"
[ -f "$root/var/log/quorvale/lan/quorvale.log" ] || fail "a removal took the chat log"
[ ! -e "$root/usr/bin/quorvale-server" ] || fail "a removal left the server"
in_root -P quorvale-server quorvale-client
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -name '*quorvale*' -print)
[ -z "$left" ] || fail "a purge left: $left"
