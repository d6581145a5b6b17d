// NMEA 0183 sentences as a receiver sends them, for feeding the driver.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// "$<body>*<checksum>\r\n", the checksum the XOR of the body's bytes.
std::string nmea_sentence(std::string_view body);
// The sentence as a read of dump_message returns it: without "\r\n".
std::string sentence_text(std::string_view sentence);
// Whether a text "$<body>*<checksum>" carries the checksum of its body.
bool checksum_matches(std::string_view text);

// One second of a receiver's output with a fix: GGA, GSA, three GSV, RMC
// and VTG, each with its line ending, in the order they are sent.
std::vector<std::string> one_second_burst(int second);
