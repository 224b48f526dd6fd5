// How the helper reads what the child writes: the output, in short looks that
// bound when each line came, or for a stamped output each datagram with the
// time the kernel took it; what the terminal is typed; and standard error.
#include "child.hpp"
#include "internal.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace hello
{

namespace
{

// How long one look at the output waits for it: the helper knows when a line
// came to within about this, where the machine lets it look in time.
constexpr int look_ms = 10;

// The time that the kernel stamped a received datagram with, if it did.
std::optional<timespec> stamp_of(msghdr &message)
{
	for (cmsghdr *control = CMSG_FIRSTHDR(&message); control != nullptr;
	     control = CMSG_NXTHDR(&message, control)) {
		if (control->cmsg_level == SOL_SOCKET &&
		    control->cmsg_type == SCM_TIMESTAMPNS) {
			timespec stamp{};
			std::memcpy(&stamp, CMSG_DATA(control), sizeof stamp);
			return stamp;
		}
	}
	return std::nullopt;
}

} // namespace

Child::Read Child::read_some(Clock::time_point deadline)
{
	// Short looks, each timed from before it starts: a look that finds
	// nothing proves the output empty from then on, and bytes that the
	// next look finds came after it.
	for (;;) {
		if (output_fd_ < 0) {
			return Read::ended;
		}
		const auto looked = Clock::now();
		pollfd ready{output_fd_, POLLIN, 0};
		const int n = poll(&ready, 1,
		                   std::min(remaining_ms(deadline), look_ms));
		if (n < 0 && errno != EINTR) {
			fail("poll");
		}
		if (n == 0) {
			empty_look_ = looked;
			if (Clock::now() >= deadline) {
				return Read::nothing;
			}
		}
		if (n <= 0) {
			continue;
		}
		if (stamped_) {
			take_datagrams();
			return Read::got;
		}
		std::array<char, 65536> buffer{};
		const auto got = read(output_fd_, buffer.data(), buffer.size());
		const auto now = Clock::now();
		// A pty's master reads EIO once no one holds its other side.
		if (got == 0 || (got < 0 && errno == EIO)) {
			close_fd(output_fd_);
			return Read::ended;
		}
		if (got < 0) {
			fail("read");
		}
		const auto size = static_cast<std::size_t>(got);
		output_.append(buffer.data(), size);
		pending_.append(buffer.data(), size);
		const auto feeds =
		        std::count(buffer.begin(), buffer.begin() + got, '\n');
		line_feeds_.insert(line_feeds_.end(),
		                   static_cast<std::size_t>(feeds),
		                   Seen{empty_look_, now});
		return Read::got;
	}
}

Child::Lead Child::wall_clock_lead()
{
	const auto before = Clock::now();
	timespec wall{};
	clock_gettime(CLOCK_REALTIME, &wall);
	const auto after = Clock::now();
	return {since_epoch(wall) - after.time_since_epoch(),
	        since_epoch(wall) - before.time_since_epoch()};
}

void Child::take_datagrams()
{
	std::vector<std::pair<std::string, std::optional<timespec>>> taken;
	const Lead before = wall_clock_lead();
	while (output_fd_ >= 0) {
		std::array<char, 65536> buffer{};
		alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))>
		        control{};
		iovec data{buffer.data(), buffer.size()};
		msghdr message{};
		message.msg_iov = &data;
		message.msg_iovlen = 1;
		message.msg_control = control.data();
		message.msg_controllen = control.size();
		const auto got = recvmsg(output_fd_, &message, MSG_DONTWAIT);
		if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			break;
		}
		if (got < 0) {
			fail("recvmsg");
		}
		taken.emplace_back(std::string(buffer.data(),
		                               static_cast<std::size_t>(got)),
		                   stamp_of(message));
	}
	const auto now = Clock::now();
	const Lead after = wall_clock_lead();
	// What is taken now was written after the last take began and before
	// this one ended: where the lead then and now agree, the wall clock was
	// not stepped in between, and each stamp is that far ahead of Clock.
	const Lead lead{std::max(wall_lead_.least, after.least),
	                std::min(wall_lead_.most, after.most)};
	wall_lead_ = before;
	for (auto &[bytes, stamp] : taken) {
		Line line{{empty_look_, now}, bytes};
		if (stamp && lead.least <= lead.most) {
			const auto wall = since_epoch(*stamp);
			line.after = Clock::time_point(wall - lead.most);
			line.at = Clock::time_point(wall - lead.least);
			line.stamped = true;
		}
		output_ += bytes;
		datagrams_.push_back(std::move(line));
	}
}

std::optional<Line> Child::next_line(Clock::duration timeout)
{
	const auto deadline = Clock::now() + timeout;
	for (;;) {
		if (stamped_ && !datagrams_.empty()) {
			Line line = std::move(datagrams_.front());
			datagrams_.pop_front();
			return line;
		}
		const auto feed = pending_.find('\n');
		if (feed != std::string::npos) {
			Line line{line_feeds_.front(),
			          pending_.substr(0, feed + 1)};
			pending_.erase(0, feed + 1);
			line_feeds_.erase(line_feeds_.begin());
			return line;
		}
		if (read_some(deadline) != Read::got) {
			return std::nullopt;
		}
	}
}

bool Child::read_to_end(Clock::duration timeout)
{
	if (stamped_) {
		const bool ended = wait(timeout).has_value();
		take_datagrams();
		return ended;
	}
	const auto deadline = Clock::now() + timeout;
	for (;;) {
		switch (read_some(deadline)) {
		case Read::got:
			break;
		case Read::nothing:
			return false;
		case Read::ended:
			return true;
		}
	}
}

void Child::close_output()
{
	close_fd(output_fd_);
}

void Child::type(const std::string &keys) const
{
	if (write(output_fd_, keys.data(), keys.size()) !=
	    static_cast<ssize_t>(keys.size())) {
		fail("cannot type at the terminal");
	}
}

std::string Child::error_output()
{
	std::array<char, 4096> buffer{};
	for (;;) {
		const auto got = read(error_fd_, buffer.data(), buffer.size());
		if (got <= 0) {
			break;
		}
		error_.append(buffer.data(), static_cast<std::size_t>(got));
	}
	return error_;
}

} // namespace hello
