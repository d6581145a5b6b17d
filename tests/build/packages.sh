#!/bin/bash
# packages.sh: the checks that keep every recipe's tools installed.
# need-command looks a runner up as exec does and names the package of one
# that is missing, at once; list-packages, behind `make print-packages`,
# refuses a package list it could not read.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "packages.sh: $*" >&2; failures=$((failures + 1)); }

# need-command WHAT COMMAND PACKAGE: status and message for each case.  The
# package named for a missing command is coreutils, installed everywhere,
# so that even as root nothing is installed here.
need() {	# want-status want-text command
	local got status=0 start=$SECONDS
	got=$("$top/scripts/need-command" RUNNER "$3" coreutils 2>&1) || status=$?
	[ "$status" = "$1" ] || fail "need-command $3: status $status, expected $1 ($got)"
	[[ "$got" == *"$2"* ]] || fail "need-command $3: said '$got', expected '$2'"
	[ $((SECONDS - start)) -le 1 ] || fail "need-command $3: took $((SECONDS - start)) s"
}
need 0 "" env
need 1 "RUNNER: bsp-no-such-runner is not installed: install the Debian package coreutils" bsp-no-such-runner
# A word with a slash is a path, never searched on PATH.
mkdir "$work/bin" && ln -s "$(type -P env)" "$work/bin/env"
need 0 "" "$work/bin/env"
(cd "$work" && need 0 "" bin/env)
# A bare word is searched on PATH only, as exec searches it.
cp "$work/bin/env" "$work/bsp-here"
(cd "$work" && need 1 "bsp-here is not installed" bsp-here)
PATH="$work/bin:$PATH" need 0 "" env

# A name cut short ("gcc-") would be a removal for apt-get: refused.
status=0
got=$("$top/scripts/need-packages" coreutils gcc- 2>&1) || status=$?
[ "$status" = 2 ] && [[ "$got" == *"'gcc-' is not a package name"* ]] ||
	fail "need-packages gcc-: status $status, said '$got'"

# Installs from checks that run side by side take turns: one that waited
# for the lock looks again and installs only what is still missing.  The
# root user, dpkg's answers and apt-get are stand-ins on PATH.
mkdir "$work/stub" "$work/state"
printf '#!/bin/sh\necho 0\n' >"$work/stub/id"
printf '#!/bin/sh\nfor p; do :; done\necho "$p" >>"%s/asked"\n[ -e "%s/installed-$p" ] && printf "install ok installed"\n' \
	"$work" "$work" >"$work/stub/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s/apt-get"\n' "$work" >"$work/stub/apt-get"
printf '#!/bin/sh\n' >"$work/stub/apt-cache"
chmod +x "$work/stub/"*
stubbed() { PATH="$work/stub:$PATH" NEED_PACKAGES_STATE="$work/state" "$top/scripts/need-packages" "$@"; }
exec 8>"$work/state/need-packages.lock"
flock 8
stubbed bsp-pkg-a bsp-pkg-b >"$work/waiting.out" 2>&1 &
waiter=$!
for _ in $(seq 100); do [ "$(cat "$work/asked" 2>/dev/null | wc -l)" -ge 2 ] && break; sleep 0.1; done
sleep 0.3	# time to reach the lock, or apt-get without it
touch "$work/installed-bsp-pkg-a"
flock -u 8
status=0; wait "$waiter" || status=$?
[ "$status" = 0 ] || fail "need-packages behind the lock: status $status: $(cat "$work/waiting.out")"
got=$(cat "$work/apt-get" 2>/dev/null | grep install || true)
[[ "$got" == *"--no-install-recommends bsp-pkg-b" ]] ||
	fail "need-packages behind the lock installed '$got', expected bsp-pkg-b alone"

# list-packages on a copy of the tree where a fragment or a script hides a
# package from the list.
hidden() {	# file line want-text
	rm -rf "$work/tree" && mkdir "$work/tree" && cp -a "$top/mk" "$top/scripts" "$work/tree/"
	echo "$2" >>"$work/tree/$1"
	local got status=0
	got=$("$work/tree/scripts/list-packages" 2>&1) || status=$?
	[ "$status" != 0 ] || fail "list-packages passed with '$2' in $1"
	[[ "$got" == *"$3"* ]] || fail "list-packages with '$2' in $1 said '$got'"
}
hidden mk/programs.mk '	@$(NEED) some-package' 'name these in a *_PACKAGES list'
hidden scripts/kernel-tree '"$top/scripts/need-packages" $extra' 'cannot read the packages of'
listed=$("$top/scripts/list-packages" from-a-fragment)
for p in from-a-fragment qemu-system-arm linux-source-6.1; do
	[[ " $listed " == *" $p "* ]] || fail "list-packages lacks $p: $listed"
done

[ "$failures" = 0 ] || { echo "packages.sh: $failures cases FAILED" >&2; exit 1; }
echo "packages: need-command and list-packages pass their cases"
