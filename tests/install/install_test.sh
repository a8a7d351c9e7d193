#!/bin/sh
# An install into a scratch prefix holds exactly the programs and their
# manual pages; the pages lint clean; the installed programs answer; the
# Debian package holds what the install holds and declares its dependencies.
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
./share/man/man1/quorvale-client.1
./share/man/man1/quorvale-plain-client.1
./share/man/man1/quorvale-plain-server.1
./share/man/man1/quorvale-server.1
./share/man/man1/quorvale-styled-client.1
./share/man/man1/quorvale-styled-server.1
LIST
diff -u "$scratch/expected" "$scratch/installed" || fail "the install holds other files than expected"

for page in server client; do
    file="$scratch/prefix/share/man/man1/quorvale-$page.1"
    if command -v mandoc >/dev/null 2>&1; then
        mandoc -T lint -W style "$file" || fail "quorvale-$page.1 does not lint clean"
    else
        warnings=$(groff -man -ww -z "$file" 2>&1)
        [ -z "$warnings" ] || fail "quorvale-$page.1: $warnings"
    fi
    grep -q "quorvale $version" "$file" || fail "quorvale-$page.1 does not carry the version $version"
done

for program in server client; do
    for edition in plain styled; do
        answer=$("$scratch/prefix/bin/quorvale-$edition-$program" --version)
        [ "$answer" = "quorvale $program ($edition edition) $version" ] || fail "--version of the $edition $program: $answer"
    done
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/package/*.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/|./|' | sort >"$scratch/packaged"
diff -u "$scratch/installed" "$scratch/packaged" || fail "the package holds other files than the install"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libutf8proc; do
    case "$depends" in
    *"$library"*) ;;
    *) fail "the package does not depend on $library: $depends" ;;
    esac
done
