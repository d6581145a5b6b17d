// The kernel's string helpers, with the kernel's own rules.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/string.h>
#include <linux/sysfs.h>
}

#include "sysfs_page.hpp"

namespace {

// Parses numbers, prints into bounded buffers, and searches and compares strings. Both kstrto
// calls go through parse_signed() and parse_unsigned(), then narrow the value to their own type;
// the result is written only on success. Both printing calls go through vscnprintf(), which
// returns what was stored, not what was wanted. digit_value() gives 16 for a character that is no
// digit, so the parser's comparison with the base ends the number there.
int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 16;
}

bool is_hex_digit(char c)
{
    return digit_value(c) < 16;
}

// Digits in the given base (16 may carry a "0x" prefix), then at most one
// newline and nothing else.
int parse_unsigned(const char* s, unsigned base, unsigned long long* res)
{
    if (base == 0) {
        // The prefix counts only with a hex digit behind it. A bare "0x" is taken as octal, reads
        // the 0 and fails at the x with -EINVAL.
        if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && is_hex_digit(s[2]))
            base = 16;
        else
            base = s[0] == '0' ? 8 : 10;
    }
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s += 2;
    unsigned long long value = 0;
    bool overflow = false;
    int digits = 0;
    for (; digit_value(*s) < static_cast<int>(base); ++s, ++digits) {
        const unsigned d = static_cast<unsigned>(digit_value(*s));
        // Tested before multiplying, as the product would wrap unnoticed. In base 10, with value
        // 1844674407370955161, a next digit of 5 just fits and 6 overflows.
        if (value > (ULLONG_MAX - d) / base)
            overflow = true;
        value = value * base + d;
    }
    if (digits == 0)
        return -EINVAL;
    // Comes before the check of what follows, so a number too large with junk behind it gives
    // -ERANGE.
    if (overflow)
        return -ERANGE;
    if (*s == '\n')
        ++s;
    if (*s)
        return -EINVAL;
    *res = value;
    return 0;
}

int parse_signed(const char* s, unsigned base, long long* res)
{
    unsigned long long magnitude;
    if (s[0] == '-') {
        const int err = parse_unsigned(s + 1, base, &magnitude);
        if (err)
            return err;
        // The lowest long long has a magnitude one above LLONG_MAX. The negation below is done
        // unsigned because that magnitude has no positive signed form.
        if (magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1)
            return -ERANGE;
        *res = static_cast<long long>(0 - magnitude);
        return 0;
    }
    // One sign at most: in "+-5" the second sign is no digit and gives -EINVAL.
    const int err = parse_unsigned(s[0] == '+' ? s + 1 : s, base, &magnitude);
    if (err)
        return err;
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX))
        return -ERANGE;
    *res = static_cast<long long>(magnitude);
    return 0;
}

}  // namespace

extern "C" int kstrtol(const char* s, unsigned int base, long* res)
{
    long long value;
    const int err = parse_signed(s, base, &value);
    if (err)
        return err;
    // Matters only where long is narrower than long long.
    if (value < LONG_MIN || value > LONG_MAX)
        return -ERANGE;
    *res = static_cast<long>(value);
    return 0;
}

extern "C" int kstrtoint(const char* s, unsigned int base, int* res)
{
    long long value;
    const int err = parse_signed(s, base, &value);
    if (err)
        return err;
    if (value < INT_MIN || value > INT_MAX)
        return -ERANGE;
    *res = static_cast<int>(value);
    return 0;
}

extern "C" int vscnprintf(char* buf, size_t size, const char* fmt, va_list args)
{
    // Without room even for the NUL nothing is written, and size - 1 below would wrap.
    if (size == 0)
        return 0;
    const int n = std::vsnprintf(buf, size, fmt, args);
    if (n < 0)
        return 0;
    // With size 4, "hello" needs 5 characters but "hel" is stored, so 3 is returned.
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

extern "C" int scnprintf(char* buf, size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = vscnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

extern "C" int sysfs_emit(char* buf, const char* fmt, ...)
{
    // Only the page that sysfs handed to the running show is valid here.
    if (WARN_ON(!host::is_current_show_page(buf)))
        return 0;
    va_list args;
    va_start(args, fmt);
    const int n = vscnprintf(buf, host::sysfs_page_size, fmt, args);
    va_end(args);
    return n;
}

// Matches wholly within the first len bytes of s1; NUL bytes there are
// ordinary bytes.
extern "C" char* strnstr(const char* s1, const char* s2, size_t len)
{
    const size_t l2 = std::strlen(s2);
    if (!l2)
        return const_cast<char*>(s1);
    // len shrinks as s1 advances, so the comparison stays within the range. With len 5 and l2 3,
    // offsets 0, 1 and 2 are tried.
    for (; len >= l2; --len, ++s1) {
        if (!std::memcmp(s1, s2, l2))
            return const_cast<char*>(s1);
    }
    return nullptr;
}

// Equal, or equal but for one newline that ends either string.
extern "C" bool sysfs_streq(const char* s1, const char* s2)
{
    while (*s1 && *s1 == *s2) {
        ++s1;
        ++s2;
    }
    if (*s1 == *s2)
        return true;
    // "on" equals "on\n" either way round, but not "on\n\n".
    if (!*s1 && *s2 == '\n' && !s2[1])
        return true;
    return *s1 == '\n' && !s1[1] && !*s2;
}

extern "C" int sysfs_match_string_n(const char* const* array, size_t n, const char* str)
{
    // Ends at n or at a null entry, whichever comes first; the first match wins.
    for (size_t i = 0; i < n && array[i]; ++i) {
        if (sysfs_streq(array[i], str))
            return static_cast<int>(i);
    }
    return -EINVAL;
}
