/*
 * Builds the sentences that the navtap tests feed to the driver and checks those read back. Both
 * directions share one XOR over the bytes between "$" and "*", so a damaged text can show as a
 * mismatch. A burst is a fixed set of sentences in which only the time changes.
 */
#include "nmea.hpp"

#include <cstdio>

namespace {

unsigned checksum(std::string_view body)
{
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended, which would
    // print more than two digits.
    unsigned sum = 0;
    for (const char c : body)
        sum ^= static_cast<unsigned char>(c);
    return sum;
}

}  // namespace

std::string nmea_sentence(std::string_view body)
{
    char tail[8];
    std::snprintf(tail, sizeof(tail), "*%02X\r\n", checksum(body));
    return "$" + std::string(body) + tail;
}

std::string sentence_text(std::string_view sentence)
{
    return std::string(sentence.substr(0, sentence.find('\r')));
}

bool checksum_matches(std::string_view text)
{
    const auto star = text.rfind('*');
    if (text.empty() || text[0] != '$' || star == std::string_view::npos)
        return false;
    char expected[4];
    // The "$" test above puts the star at 1 or later, so star - 1 cannot wrap.
    std::snprintf(expected, sizeof(expected), "%02X", checksum(text.substr(1, star - 1)));
    return text.substr(star + 1) == expected;
}

std::vector<std::string> one_second_burst(int second)
{
    char utc[16];
    // The remainder keeps the seconds within 50 to 59: second 12 gives "092752.000".
    std::snprintf(utc, sizeof(utc), "0927%02d.000", 50 + second % 10);
    const std::string t = utc;
    return {
        nmea_sentence("GPGGA," + t + ",5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,"),
        nmea_sentence("GPGSA,A,3,10,07,05,02,29,04,08,13,,,,,1.72,1.03,1.38"),
        nmea_sentence("GPGSV,3,1,11,10,63,137,17,07,61,098,15,05,59,290,20,08,54,157,30"),
        nmea_sentence("GPGSV,3,2,11,02,39,223,19,13,28,070,17,26,23,252,,04,14,186,14"),
        nmea_sentence("GPGSV,3,3,11,29,09,301,24,16,09,020,,36,,,"),
        nmea_sentence("GPRMC," + t + ",A,5321.6802,N,00630.3372,W,0.02,31.66,280511,,,A"),
        nmea_sentence("GPVTG,31.66,T,,M,0.02,N,0.04,K,A"),
    };
}
