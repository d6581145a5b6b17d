# The build's own plumbing, checked on cases it must pass or refuse: the
# runner check that installs what a suite puts in front of its cases, and
# the one list of packages behind `make print-packages`.

CHECK_TARGETS += build-check-scripts

.PHONY: build-check-scripts

build-check-scripts:
	@$(TOP)/tests/build/packages.sh
