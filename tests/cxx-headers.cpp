// Built for the ARM target only: the C++ library's headers compile against
// the sysroot's glibc 2.31 and reach none of the cross compiler's own newer
// C library's headers, which would pull in symbols that glibc 2.27 lacks.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

#include <features.h>

static_assert(__GLIBC__ == 2 && __GLIBC_MINOR__ == 31,
              "the C library's headers are not the sysroot's glibc 2.31");
#if __has_include(<sys/single_threaded.h>)
#error "a header of glibc 2.32 or later is in reach: the cross compiler's own C library's headers leak into the ARM build"
#endif

std::string longest(std::string a, std::string b)
{
	std::cout << std::abs(static_cast<int>(a.size() - b.size())) << '\n';
	return std::max(a, b, [](const std::string &x, const std::string &y) {
		return x.size() < y.size();
	});
}
