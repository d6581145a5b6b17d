// The page that sysfs hands to a show handler.
#pragma once

#include <cstddef>

namespace host {

constexpr std::size_t sysfs_page_size = 4096;

bool is_current_show_page(const char* buf);

}  // namespace host
