/*
 * Converts raw bytes to one line of printable text and back: unescape restores whatever escape
 * wrote and returns nullopt for a malformed sequence.
 */
#include "escape.hpp"

#include <charconv>

std::string escape(std::string_view bytes)
{
	static constexpr std::string_view hex = "0123456789abcdef";
	std::string out;
	for (const char c : bytes) {
		// A signed char would make bytes from 0x80 up negative and break the hex index; as
		// unsigned, 0xe9 gives e and 9.
		const auto u = static_cast<unsigned char>(c);
		switch (c) {
		case '\\': out += "\\\\"; break;
		case '\n': out += "\\n"; break;
		case '\r': out += "\\r"; break;
		case '\t': out += "\\t"; break;
		default:
			if (u < 0x20 || u >= 0x7f) {
				out += "\\x";
				out += hex[u >> 4];
				out += hex[u & 0xf];
			} else {
				out += c;
			}
		}
	}
	return out;
}

std::optional<std::string> unescape(std::string_view text)
{
	std::string out;
	for (std::size_t i = 0; i < text.size(); ++i) {
		if (text[i] != '\\') {
			out += text[i];
			continue;
		}
		if (++i == text.size())
			return std::nullopt;
		switch (text[i]) {
		case '\\': out += '\\'; break;
		case 'n': out += '\n'; break;
		case 'r': out += '\r'; break;
		case 't': out += '\t'; break;
		case 'x': {
			// i is on the x, so it and two digits need three characters.
			if (text.size() - i < 3)
				return std::nullopt;
			unsigned value = 0;
			const char *first = text.data() + i + 1;
			// from_chars accepts "4g" as 4 without an error; only the end check rejects it.
			const auto [end, ec] = std::from_chars(first, first + 2, value, 16);
			if (ec != std::errc{} || end != first + 2)
				return std::nullopt;
			out += static_cast<char>(value);
			i += 2;
			break;
		}
		default:
			return std::nullopt;
		}
	}
	return out;
}
