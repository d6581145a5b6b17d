// SPDX-License-Identifier: GPL-2.0
/* This module's own copy of the shared control-line code (see ../Kbuild). */
#include "../common/ctrl_line.c"
