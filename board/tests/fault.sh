#!/bin/sh
# fault.sh: commit the deliberate fault FAULT of board/board-faults (the
# line above, added by board/check-faults, sets it), then run the kernel
# log check of all.sh without any suite.  That check must fail and print
# the report.  The hang's write does not return: the kernel reports it
# on the console and ends the board.  Exit status 2: the fault could not
# be committed.
. /usr/share/board/tests/lib.sh

modprobe board_faults || { echo "fault: board_faults does not load"; exit 2; }
$IO write $DBG/board-faults/$FAULT 1 | grep -qx ok ||
	{ echo "fault: no trigger $DBG/board-faults/$FAULT"; exit 2; }
BOARD_SUITES= exec sh /usr/share/board/tests/all.sh
