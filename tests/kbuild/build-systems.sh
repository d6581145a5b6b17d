#!/bin/bash
# build-systems.sh WORK SRC OBJ SYSROOT CXXSYSROOT: build and install the
# modules and the programs the way OpenEmbedded and Buildroot call them,
# and the way `make install` does, each in a clean clone of this checkout
# (its tracked files as they stand, committed or not), and check what each
# call leaves behind.
#
#   SRC, OBJ    a 5.10 kernel: pristine source, and its `make O=` object
#               tree with System.map and Module.symvers
#   SYSROOT     the device's C library, glibc 2.31
#   CXXSYSROOT  the flags that point Debian's ARM cross g++ at SYSROOT
#
# The command lines below are those that the build systems' classes run
# (OpenEmbedded's module.bbclass and plain-make recipe, Buildroot's
# kernel-module and generic-package infrastructures), with the values they
# fill in written out; plain-prefix and plain-sbindir are installs of the
# programs' own into other folders, plain-module the modules' own install
# with a depmod of the caller's.
set -euo pipefail
[ $# = 5 ] || { echo "usage: $0 WORK SRC OBJ SYSROOT CXXSYSROOT" >&2; exit 2; }
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$1 src=$2 obj=$3 sysroot=$4 cxx_sysroot=$5
cross=$("$top/scripts/bsp-cross")
mapfile -t modules < <("$top/scripts/modules" module)
mapfile -t programs < <("$top/scripts/programs" program)
release=$(sed -n 's/^#define UTS_RELEASE "\(.*\)"$/\1/p' "$obj/include/generated/utsrelease.h")
[ -n "$release" ] || { echo "build-systems: $obj names no kernel release" >&2; exit 1; }
[ -r "$obj/System.map" ] || { echo "build-systems: $obj has no System.map" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
# The calls run as a build system runs them, not as a part of this make.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES

# The checkout as it stands: its tracked files, committed or not.
commit=$(git -C "$top" stash create)
commit=${commit:-$(git -C "$top" rev-parse HEAD)}
untracked=$(git -C "$top" status --porcelain --untracked-files=normal | sed -n 's/^?? //p')
[ -z "$untracked" ] || echo "build-systems: not in the clones, untracked:" $untracked >&2

# Stand-ins that record each call into $work/calls/NAME: the package
# managers (no build call may install anything) and depmod, which passes
# the call on to the real one.
spies=$work/spies
mkdir -p "$spies" "$work/calls"
for name in apt-get apt dpkg dpkg-query curl wget depmod; do
	real=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v "$name" || echo false)
	[ "$name" = depmod ] || real=false
	printf '#!/bin/sh\necho "%s $*" >>%s/calls/%s\nexec %s "$@"\n' \
		"$name" "$work" "$name" "$real" >"$spies/$name"
	chmod +x "$spies/$name"
done

# A listing of every file of the kernel trees, to prove that no call
# writes into them.
tree_state() { find "$src" "$obj" -printf '%p %y %s %T@ %m\n' | LC_ALL=C sort; }
tree_state >"$work/trees.before"

# Every call runs in a mount namespace of its own, where it cannot write
# the machine's /usr, /etc or /lib/modules, whatever the code under test
# does: /usr and /etc read-only, /lib/modules an empty folder of its own
# (a tmpfs; where the machine has no /lib/modules, made in an overlay of
# its parent).  The build systems' calls also run without network.
# kbuild's depmod.sh, given DEPMOD=echo, tries a link in
# $INSTALL_MOD_PATH/lib/modules, which OpenEmbedded leaves empty.
isolate=$work/isolate
cat >"$isolate" <<'ISOLATE'
#!/bin/bash
# isolate COMMAND-LINE, run as a new mount namespace's first process.
set -euo pipefail
scratch=$(dirname "$0")/isolation
for d in /usr /etc; do
	mountpoint -q "$d" || mount --rbind "$d" "$d"
done
# Every mount at or under /usr and /etc, read-only.
for m in $(awk '$5 ~ "^/(usr|etc)(/|$)" { print $5 }' /proc/self/mountinfo); do
	mount -o remount,bind,ro "$m"
done
modules=$(realpath -m /lib/modules)
if [ ! -d "$modules" ]; then
	parent=$(dirname "$modules")
	mkdir -p "$scratch"
	mount -t tmpfs tmpfs "$scratch"
	mkdir "$scratch/upper" "$scratch/work"
	mount -t overlay overlay -o "lowerdir=$parent,upperdir=$scratch/upper,workdir=$scratch/work" "$parent"
	mkdir "$modules"
	mount -o remount,bind,ro "$parent"
fi
mount -t tmpfs -o mode=0755 tmpfs "$modules"
# What the calls must find: nothing in /lib/modules, no way into /usr or /etc.
[ -z "$(ls -A /lib/modules)" ] || { echo "isolate: /lib/modules is not empty" >&2; exit 1; }
for d in /usr /etc; do
	! touch "$d/.isolate" 2>/dev/null || { rm -f "$d/.isolate"; echo "isolate: $d is writable" >&2; exit 1; }
done
exec bash -c "$1"
ISOLATE
chmod +x "$isolate"
isolated=(unshare -n -m --propagation private "$isolate")
# Our own make install keeps the network: its recipes may fetch into the cache.
isolated_bsp=(unshare -m --propagation private "$isolate")
if ! why=$("${isolated[@]}" true 2>&1); then
	echo "SKIP build systems' calls: none may run where it could write /lib/modules, /usr or /etc," \
		"and no private mount namespace can be made here: ${why:-refused}"
	exit 0
fi

failures=0
fail() {
	echo "build-systems: $system: $*" >&2
	failures=$((failures + 1))
}

# system|step|command line, run in the clone's top folder with $bs_clone,
# $bs_dest (the system's root fs or staging folder), $bs_host (its host
# tools), the kernel ($bs_src, $bs_obj, $bs_release) and the toolchain
# ($bs_cross, $bs_cxx_sysroot, $bs_sysroot) set; "env" lines are what the
# system exports into every step's environment.
calls='
oe-module|env|export ARCH=arm CROSS_COMPILE=$bs_cross KBUILD_OUTPUT=$bs_obj
oe-module|compile|cd drivers && make -j4 KERNEL_SRC=$bs_src KERNEL_PATH=$bs_src KERNEL_VERSION=$bs_release CC="${bs_cross}gcc -fuse-ld=bfd" LD="${bs_cross}ld.bfd" AR="${bs_cross}ar" O=$bs_obj KBUILD_EXTRA_SYMBOLS=""
oe-module|install|cd drivers && make -j4 KERNEL_SRC=$bs_src DEPMOD=echo MODLIB="$bs_dest/lib/modules/$bs_release" INSTALL_FW_PATH="$bs_dest/lib/firmware" CC="${bs_cross}gcc -fuse-ld=bfd" LD="${bs_cross}ld.bfd" O=$bs_obj modules_install
br-module|build|make -j4 -C $bs_obj HOSTCC="gcc" ARCH=arm INSTALL_MOD_PATH=$bs_dest CROSS_COMPILE="$bs_cross" WERROR=0 REGENERATE_PARSERS=1 DEPMOD=$bs_host/sbin/depmod PWD=$bs_clone/drivers M=$bs_clone/drivers modules
br-module|install|make -j4 -C $bs_obj HOSTCC="gcc" ARCH=arm INSTALL_MOD_PATH=$bs_dest CROSS_COMPILE="$bs_cross" WERROR=0 REGENERATE_PARSERS=1 DEPMOD=$bs_host/sbin/depmod PWD=$bs_clone/drivers M=$bs_clone/drivers modules_install
oe-programs|env|export CXX="${bs_cross}g++ $bs_cxx_sysroot" CPPFLAGS="" CXXFLAGS="-O2 -pipe -g -feliminate-unused-debug-types" LDFLAGS="-Wl,-O1 -Wl,--hash-style=gnu -Wl,--as-needed"
oe-programs|compile|make -j4 -C tools
oe-programs|install|make -j4 -C tools install DESTDIR=$bs_dest sbindir=/usr/sbin systemdsystemunitdir=/lib/systemd/system
oe-programs|floor|make -C tools glibc-floor SYSROOT=$bs_sysroot
br-programs|build|make -j4 CXX="${bs_cross}g++ $bs_cxx_sysroot" CPPFLAGS="-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64" CXXFLAGS="-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 -Os -g0" LDFLAGS="" -C $bs_clone/tools
br-programs|install|make -j4 CXX="${bs_cross}g++ $bs_cxx_sysroot" CPPFLAGS="-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64" CXXFLAGS="-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 -Os -g0" LDFLAGS="" -C $bs_clone/tools install DESTDIR=$bs_dest systemdsystemunitdir=/usr/lib/systemd/system
br-programs|floor|make CXX="${bs_cross}g++ $bs_cxx_sysroot" CPPFLAGS="-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64" CXXFLAGS="-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 -Os -g0" LDFLAGS="" -C $bs_clone/tools glibc-floor SYSROOT=$bs_sysroot
plain-prefix|env|export CXX="${bs_cross}g++ $bs_cxx_sysroot"
plain-prefix|install|make -j4 -C tools install DESTDIR=$bs_dest prefix=/usr/local systemdsystemunitdir=/etc/systemd/system
plain-sbindir|env|export CXX="${bs_cross}g++ $bs_cxx_sysroot"
plain-sbindir|install|make -j4 -C tools install DESTDIR=$bs_dest prefix=/usr sbindir=/sbin
plain-module|install|cd drivers && make -j4 KERNEL_SRC=$bs_src O=$bs_obj ARCH=arm CROSS_COMPILE=$bs_cross INSTALL_MOD_PATH=$bs_dest DEPMOD=$bs_host/sbin/depmod modules_install
bsp-install|install|make install DESTDIR=$bs_dest KERNEL_SRC=$bs_src O=$bs_obj
bsp-no-kernel|install|make install DESTDIR=$bs_dest
'

# run SYSTEM: every step of SYSTEM in a fresh clone, its log in
# $work/SYSTEM.log.  The system's own calls run off the network with the
# spies first on PATH; `make install` is ours and may install packages.
run() {
	system=$1
	clone=$work/$system/clone dest=$work/$system/root host=$work/$system/host
	mkdir -p "$dest" "$host/sbin"
	ln -s "$spies/depmod" "$host/sbin/depmod"
	git clone -q --shared --no-checkout "$top" "$clone"
	git -C "$clone" checkout -q --detach "$commit"
	local exports=() name step line
	# The table's values, for its lines to expand in their own shell.
	export bs_src=$src bs_obj=$obj bs_release=$release bs_cross=$cross bs_sysroot=$sysroot \
		bs_cxx_sysroot=$cxx_sysroot bs_clone=$clone bs_dest=$dest bs_host=$host
	echo "# src=$src obj=$obj release=$release clone=$clone dest=$dest host=$host" >"$work/$system.log"
	while IFS='|' read -r name step line; do
		[ "$name" = "$system" ] || continue
		if [ "$step" = env ]; then
			exports+=("$line")
			continue
		fi
		echo "\$ $line" >>"$work/$system.log"
		local wrap=("${isolated[@]}") path=$spies:$PATH
		case $system in bsp-*) wrap=("${isolated_bsp[@]}") path=$PATH ;; esac
		if ! (cd "$clone" && for e in "${exports[@]}"; do eval "$e"; done &&
			PATH=$path "${wrap[@]}" "$line") >>"$work/$system.log" 2>&1; then
			fail "$step failed: $line (log: $work/$system.log)"
			tail -n 20 "$work/$system.log" >&2
			return 1
		fi
	done <<<"$calls"
	[ -z "$(git -C "$clone" status --porcelain)" ] ||
		fail "the clone is not clean: $(git -C "$clone" status --porcelain | paste -sd' ')"
	tree_state | cmp -s - "$work/trees.before" ||
		fail "the kernel trees changed: $(tree_state | diff "$work/trees.before" - | sed -n '2,4p' | paste -sd' ')"
}

# The six modules in DIR: the module information and the vermagic of the
# tree (scripts/check-modinfo), and nothing else there.
check_modules() {
	local dir=$1
	[ -d "$dir" ] || { fail "no modules in $dir"; return; }
	"$top/scripts/check-modinfo" "$obj" "$dir" "${modules[@]}" >>"$work/$system.log" 2>&1 ||
		fail "modules in $dir: $(grep '^modinfo:' "$work/$system.log" | tail -n 3 | paste -sd' ')"
	local found
	found=$(cd "$dir" && ls | sed -n 's/\.ko$//p' | sort | paste -sd' ')
	[ "$found" = "$(printf '%s\n' "${modules[@]}" | sort | paste -sd' ')" ] ||
		fail "$dir holds '$found'"
}

# depmod's index in DIR: present and naming every module by its aliases,
# or absent.
check_depmod() {
	local dir=$1 want=$2 m
	if [ "$want" = ran ]; then
		for m in "${modules[@]}"; do
			grep -q " $m\$" "$dir/modules.alias" 2>/dev/null || fail "$dir/modules.alias has no alias of $m"
		done
	elif compgen -G "$dir/modules.*" >/dev/null; then
		fail "depmod ran: $(cd "$dir" && ls modules.* | paste -sd' ')"
	fi
}

# The programs in DIR: ARM executables, mode 0755; the units in UNITDIR
# with ExecStart at DIR; systemd-analyze verify passes them in a root of
# the image's files with the rest of a system (the build machine's units
# and kill) beside them, and fails once a program is gone.
check_programs() {
	local root=$1 sbindir=$2 unitdir=$3 p machine
	for p in "${programs[@]}"; do
		[ -f "$root$sbindir/$p" ] || { fail "no $sbindir/$p"; continue; }
		[ "$(stat -c %a "$root$sbindir/$p")" = 755 ] || fail "$sbindir/$p has mode $(stat -c %a "$root$sbindir/$p")"
		machine=$(${cross}readelf -h "$root$sbindir/$p" | sed -n 's/^ *Machine: *//p')
		[ "$machine" = ARM ] || fail "$sbindir/$p is built for '$machine'"
	done
	local verify=$work/$system/verify unit
	rm -rf "$verify"
	cp -a "$root" "$verify"
	mkdir -p "$verify/usr/lib/systemd/system" "$verify/bin"
	cp -a /usr/lib/systemd/system/*.target "$verify/usr/lib/systemd/system/"
	cp /bin/kill "$verify/bin/"
	for unit in lifeguard kicker; do
		grep -qx "ExecStart=$sbindir/$unit" "$root$unitdir/$unit.service" 2>/dev/null ||
			fail "$unitdir/$unit.service does not start $sbindir/$unit"
		systemd-analyze verify --man=no --root="$verify" "$unitdir/$unit.service" \
			>>"$work/$system.log" 2>&1 || fail "$unitdir/$unit.service does not verify (log: $work/$system.log)"
	done
	rm -f "$verify$sbindir/kicker"
	if systemd-analyze verify --man=no --root="$verify" "$unitdir/kicker.service" >/dev/null 2>&1; then
		fail "kicker.service verifies without kicker: the verification proves nothing"
	fi
}

# No package manager, download or depmod where none belongs.
check_calls() {
	local name
	for name in "$@"; do
		[ ! -s "$work/calls/$name" ] || fail "ran $(head -n 1 "$work/calls/$name")"
	done
}

for system in oe-module br-module plain-module oe-programs br-programs plain-prefix plain-sbindir \
	bsp-install bsp-no-kernel; do
	rm -f "$work"/calls/*
	run "$system" || continue
	dest=$work/$system/root clone=$work/$system/clone
	case $system in
	oe-module)
		check_modules "$dest/lib/modules/$release/extra"
		check_depmod "$dest/lib/modules/$release" none
		check_calls apt-get apt dpkg dpkg-query curl wget depmod
		compgen -G "$clone/drivers/*.ko" >/dev/null && fail "objects in drivers/"
		;;
	br-module | plain-module)
		check_modules "$dest/lib/modules/$release/extra"
		check_depmod "$dest/lib/modules/$release" ran
		[ -s "$work/calls/depmod" ] || fail "its DEPMOD was not called"
		check_calls apt-get apt dpkg dpkg-query curl wget
		;;
	oe-programs)
		check_programs "$dest" /usr/sbin /lib/systemd/system
		check_calls apt-get apt dpkg dpkg-query curl wget
		grep -q -- '-feliminate-unused-debug-types.*-std=c++20' "$work/$system.log" ||
			fail "the caller's CXXFLAGS are not in the compiler's command line"
		;;
	br-programs)
		check_programs "$dest" /usr/sbin /usr/lib/systemd/system
		check_calls apt-get apt dpkg dpkg-query curl wget
		;;
	plain-prefix)
		check_programs "$dest" /usr/local/sbin /etc/systemd/system
		check_calls apt-get apt dpkg dpkg-query curl wget
		;;
	plain-sbindir)
		check_programs "$dest" /sbin /lib/systemd/system
		check_calls apt-get apt dpkg dpkg-query curl wget
		;;
	bsp-install)
		check_modules "$dest/lib/modules/$release/extra"
		check_depmod "$dest/lib/modules/$release" ran
		check_programs "$dest" /usr/sbin /lib/systemd/system
		"$top/scripts/check-glibc-floor" 2.31 "$sysroot" "${programs[@]/#/$dest/usr/sbin/}" ||
			fail "the installed programs need more than glibc 2.31"
		;;
	bsp-no-kernel)
		check_programs "$dest" /usr/sbin /lib/systemd/system
		[ ! -e "$dest/lib/modules" ] || fail "modules installed without a kernel tree"
		grep -q 'give the device kernel.s tree as KERNEL_SRC=' "$work/$system.log" ||
			fail "does not say how to give the kernel tree"
		;;
	esac
	echo "build-systems: $system done"
done

[ "$failures" -eq 0 ] || { echo "build-systems: $failures findings FAILED (logs in $work)" >&2; exit 1; }
echo "build-systems: OpenEmbedded's and Buildroot's calls and make install against Linux $release" \
	"($obj, source $src): modules, programs and units where each expects them"
