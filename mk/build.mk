# The build's own plumbing, checked on cases it must pass or refuse: the
# runner check that installs what a suite puts in front of its cases, the
# one list of packages behind `make print-packages`, and board/ktap-report,
# the kernel's KTAP parser over a board boot's console log.

CHECK_TARGETS += build-check-scripts

.PHONY: build-check-scripts

build-check-scripts:
	@$(TOP)/tests/build/packages.sh
	@$(TOP)/tests/build/ktap-report.sh
