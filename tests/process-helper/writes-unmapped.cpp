// Writes a line's 17 bytes from memory that is not mapped, for the process
// helper's test: `unmapped`, from a page that is gone; `straddling`, from the
// last 5 bytes of a page whose next is gone. The write fails, and so must the
// helper's read of what it points to.
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	const bool straddling =
	        argc == 2 && std::strcmp(argv[1], "straddling") == 0;
	if (argc != 2 ||
	    (!straddling && std::strcmp(argv[1], "unmapped") != 0)) {
		return 2;
	}
	const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
	void *pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
	                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (pages == MAP_FAILED) {
		return 2;
	}
	char *first = static_cast<char *>(pages);
	std::memset(first, 'H', page);
	const char *from = first;
	if (straddling) {
		munmap(first + page, page);
		from = first + page - 5;
	} else {
		munmap(first, 2 * page);
	}
	return write(1, from, 17) == 17 ? 0 : 1;
}
