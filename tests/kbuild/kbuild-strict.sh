#!/bin/bash
# kbuild-strict.sh: run scripts/kbuild-strict on canned build logs and check
# that it fails on every diagnostic and lets through modpost's notices of a
# missing Module.symvers only when asked to and when modpost said so.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc='  CC [M]  /b/oxel/oxel.o'
missing61='WARNING: Module.symvers is missing.'
missing510='WARNING: Symbol version dump "Module.symvers" is missing.'
skipped510='WARNING: modpost: Symbol info of vmlinux is missing. Unresolved symbol check will be entirely skipped.'
undefined='WARNING: modpost: "devm_kmalloc" [/b/oxel.ko] undefined!'
undefined_error='ERROR: modpost: "devm_kmalloc" [/b/oxel.ko] undefined!'
suppressed='WARNING: modpost: suppressed 106 unresolved symbol warnings because there were too many)'
gcc_warning="/b/oxel/oxel.c:12:5: warning: no previous prototype for 'f' [-Wmissing-prototypes]"
sparse_error='/b/oxel/oxel.c:380:48: error: dereference of noderef expression'
section='WARNING: modpost: /b/oxel.o(.text+0x0): Section mismatch in reference from f to g'

# expected result|option|log lines separated by "~"
cases="
pass||$cc
fail||$cc~$gcc_warning
fail||$cc~$sparse_error
fail||$cc~$missing61~$undefined
fail||$cc~$missing510~$skipped510
fail||$cc~$undefined_error
pass|--no-symvers|$cc~$missing61~$undefined~$suppressed
pass|--no-symvers|$cc~$missing510~$skipped510
fail|--no-symvers|$cc~$undefined
fail|--no-symvers|$cc~$skipped510
fail|--no-symvers|$cc~$missing61~$undefined_error
fail|--no-symvers|$cc~$missing61~$gcc_warning
fail|--no-symvers|$cc~$missing510~$section
"

failures=0
while IFS='|' read -r want option lines; do
	[ -n "$want" ] || continue
	tr '~' '\n' <<<"$lines" >"$work/canned"
	args=(${option:+"$option"} "$work/build.log" cat "$work/canned")
	if "$top/scripts/kbuild-strict" "${args[@]}" >/dev/null 2>&1; then got=pass; else got=fail; fi
	if [ "$got" != "$want" ]; then
		echo "kbuild-strict ${option:-(strict)}: expected $want, got $got on:" >&2
		cat "$work/canned" >&2
		failures=$((failures + 1))
	fi
done <<<"$cases"

# A build that fails fails, whatever it printed.
if "$top/scripts/kbuild-strict" --no-symvers "$work/build.log" sh -c "echo '$cc'; exit 2" >/dev/null 2>&1; then
	echo "kbuild-strict: a failing build passed" >&2
	failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || { echo "kbuild-strict.sh: $failures cases FAILED" >&2; exit 1; }
