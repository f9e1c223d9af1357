// A disk that is full while a flag file exists, for the window tests where no
// small disk can be mounted: loaded into the program with LD_PRELOAD, it has
// statvfs report no free block for every path while the file named by
// MEMORANT_FULL_DISK_FLAG is there. The program's save asks statvfs for room
// before it writes, so it fails as on a full disk, and works again once the
// flag is gone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

static int diskIsFull(void) {
    const char* flag = getenv("MEMORANT_FULL_DISK_FLAG");
    return flag && access(flag, F_OK) == 0;
}

int statvfs(const char* path, struct statvfs* buffer) {
    typedef int (*Real)(const char*, struct statvfs*);
    static Real real;
    if (!real) real = (Real)dlsym(RTLD_NEXT, "statvfs");
    const int result = real(path, buffer);
    if (result == 0 && diskIsFull()) {
        buffer->f_bavail = 0;
        buffer->f_bfree = 0;
    }
    return result;
}
