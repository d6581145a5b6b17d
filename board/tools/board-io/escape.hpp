// Byte strings written as shell-friendly text: printable ASCII as is,
// backslash, newline, carriage return and tab as \\ \n \r \t, every other
// byte as \xHH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string escape(std::string_view bytes);
std::optional<std::string> unescape(std::string_view text);
