// A file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

// Holds one descriptor, or a negative value for none, and passes it on by move alone, so the last
// holder closes it.
class UniqueFd {
public:
	explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
	UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
	UniqueFd &operator=(UniqueFd &&other) noexcept
	{
		// The old descriptor stays open until other is destroyed.
		std::swap(fd_, other.fd_);
		return *this;
	}
	UniqueFd(const UniqueFd &) = delete;
	UniqueFd &operator=(const UniqueFd &) = delete;
	~UniqueFd()
	{
		if (fd_ >= 0)
			::close(fd_);
	}

	[[nodiscard]] int get() const noexcept { return fd_; }
	[[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }

private:
	int fd_;
};
