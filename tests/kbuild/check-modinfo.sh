#!/bin/bash
# check-modinfo.sh: run scripts/check-modinfo on small stand-in modules,
# objects whose .modinfo section is written here, against a stand-in
# kernel tree, and check that it fails on each wrong field.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
"$top/scripts/need-packages" gcc binutils kmod
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/kdir/include/generated"
echo '#define UTS_RELEASE "5.10.223"' >"$work/kdir/include/generated/utsrelease.h"
gcc -c -x c /dev/null -o "$work/empty.o"

good="license=GPL~description=Oxel Controller~name=oxel~depends=~vermagic=5.10.223 mod_unload ARMv5 p2v8 ~alias=of:N*T*Cvelkrant,oxel~alias=of:N*T*Cvelkrant,oxelC*~alias=i2c:oxel-control"

# expected result|what differs|the module's fields separated by "~"
cases="
pass|nothing|$good
fail|release|${good/5.10.223/6.1.195}
fail|release not followed by a space|${good/5.10.223 /5.10.2231 }
fail|vermagic missing|${good/vermagic=5.10.223 mod_unload ARMv5 p2v8 ~/}
fail|dependency|${good/depends=/depends=gpio-sim}
fail|licence|${good/license=GPL/license=Proprietary}
fail|alias missing|${good/~alias=i2c:oxel-control/}
fail|alias added|$good~alias=i2c:oxel-extra
"

failures=0
while IFS='|' read -r want what fields; do
	[ -n "$want" ] || continue
	rm -rf "$work/build"
	mkdir -p "$work/build"
	printf "%s~" "$fields" | tr "~" "\0" >"$work/modinfo"
	objcopy --add-section .modinfo="$work/modinfo" --set-section-flags .modinfo=alloc,readonly \
		"$work/empty.o" "$work/build/oxel.ko"
	if "$top/scripts/check-modinfo" "$work/kdir" "$work/build" oxel >/dev/null 2>&1; then
		got=pass
	else
		got=fail
	fi
	if [ "$got" != "$want" ]; then
		echo "check-modinfo: expected $want with $what differing, got $got" >&2
		failures=$((failures + 1))
	fi
done <<<"$cases"

# A tree whose release cannot be read fails rather than checking nothing.
: >"$work/kdir/include/generated/utsrelease.h"
if "$top/scripts/check-modinfo" "$work/kdir" "$work/build" oxel >/dev/null 2>&1; then
	echo "check-modinfo: passed against a tree without a release" >&2
	failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || { echo "check-modinfo.sh: $failures cases FAILED" >&2; exit 1; }
