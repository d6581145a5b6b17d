# The compiler flags of lifeguard, kicker and ifnudge, for tools/Makefile
# and for the build of mk/programs.mk that the programs' suite tests.
#
# Needed whatever else the caller gives: the language, 64-bit file offsets
# (kicker maps the RTC block, which lies above 2 GiB, also on 32-bit ARM),
# no exceptions and no RTTI (the programs use neither, and so pull in
# nothing of libstdc++'s for them).
PROGRAMS_NEEDED_CPPFLAGS := -D_FILE_OFFSET_BITS=64
PROGRAMS_NEEDED_CXXFLAGS := -std=c++20 -fno-exceptions -fno-rtti
# What a caller who gives no CXXFLAGS or LDFLAGS gets: small binaries, no
# unwind tables, stripped.  A distribution's build gives its own and
# strips the programs itself.
PROGRAMS_DEFAULT_CXXFLAGS := -Os -fno-asynchronous-unwind-tables -Wall -Wextra
PROGRAMS_DEFAULT_LDFLAGS := -s -Wl,--as-needed,--gc-sections,-z,noseparate-code,--build-id=none
