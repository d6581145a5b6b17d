# The build's own plumbing, checked on cases it must pass or refuse: the
# runner check that installs what a suite puts in front of its cases, the
# one list of packages behind `make print-packages`, and board/ktap-report,
# the kernel's KTAP parser over a board boot's console log; and, not in
# `make check` (a minute or two once the boards are built, more before),
# boots of this checkout started together: three `make run SCRIPT=`, a
# `make board-suite` and a `make run-systemd SCRIPT=`.

CHECK_TARGETS += build-check-scripts

.PHONY: build-check-scripts build-check-side-by-side

build-check-scripts:
	@$(TOP)/tests/build/packages.sh
	@$(TOP)/tests/build/ktap-report.sh

build-check-side-by-side:
	@$(TOP)/tests/build/side-by-side.sh
