/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_TERMIOS_H
#define HOST_LINUX_TERMIOS_H

/* Modem-control bits, as every architecture of interest defines them. */
#define TIOCM_LE 0x001
#define TIOCM_DTR 0x002
#define TIOCM_RTS 0x004
#define TIOCM_ST 0x008
#define TIOCM_SR 0x010
#define TIOCM_CTS 0x020
#define TIOCM_CAR 0x040
#define TIOCM_RNG 0x080
#define TIOCM_DSR 0x100

#endif
