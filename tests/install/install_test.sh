#!/bin/sh
# An install into a scratch prefix holds exactly the programs, their manual
# pages, the licence, the changelog and the service; the pages lint clean;
# the installed programs answer; the service's unit is verified and rated
# safe; the Debian package holds what the install holds, declares its
# dependencies and is clean to lintian.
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

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
(cd "$scratch/prefix" && find . ! -type d | sort) >"$scratch/installed"
cat >"$scratch/expected" <<LIST
./bin/quorvale-plain-client
./bin/quorvale-plain-server
./bin/quorvale-styled-client
./bin/quorvale-styled-server
./lib/systemd/system/quorvale-server@.service
./share/doc/quorvale/changelog.gz
./share/doc/quorvale/copyright
./share/doc/quorvale/examples/lan.conf
./share/man/man1/quorvale-client.1.gz
./share/man/man1/quorvale-plain-client.1.gz
./share/man/man1/quorvale-plain-server.1.gz
./share/man/man1/quorvale-server.1.gz
./share/man/man1/quorvale-styled-client.1.gz
./share/man/man1/quorvale-styled-server.1.gz
LIST
diff -u "$scratch/expected" "$scratch/installed" || fail "the install holds other files than expected"
grep -q "Permission is hereby granted" "$scratch/prefix/share/doc/quorvale/copyright" ||
    fail "the install does not carry the licence"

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
done

unit="$scratch/prefix/lib/systemd/system/quorvale-server@.service"
grep -q "^ExecStart=/usr/bin/env $scratch/prefix/bin/quorvale-\${EDITION}-server \${ADDRESS} \${PORT}\$" "$unit" ||
    fail "the unit does not start the installed server"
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
deb=$(ls "$scratch"/package/*.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/|./|' | sort >"$scratch/packaged"
diff -u "$scratch/installed" "$scratch/packaged" || fail "the package holds other files than the install"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/quorvale/copyright | grep -q "Permission is hereby granted" ||
    fail "the package does not carry the licence"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libutf8proc; do
    case "$depends" in
    *"$library"*) ;;
    *) fail "the package does not depend on $library: $depends" ;;
    esac
done
if command -v lintian >/dev/null 2>&1; then
    # As root lintian says it would rather not be: that line is no finding.
    findings=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    [ -z "$findings" ] || fail "lintian: $findings"
else
    echo "install test: lintian is not installed; the package is not checked by it" >&2
fi
