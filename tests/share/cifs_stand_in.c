/* For scripts/notice-helper-memory: makes the program's notice helper take a local folder for
 * a cifs mount whose server has no change to tell, so that it lives on as it does on a share.
 * Preloaded into the program; only the forked helper is lied to, never the program itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/statfs.h>
#include <unistd.h>

#define CIFS_SUPER_MAGIC 0xFF534D42
#define CIFS_IOC_NOTIFY 0x4005cf09UL

static pid_t program;

__attribute__((constructor)) static void remember_program(void) {
    program = getpid();
}

int fstatfs(int fd, struct statfs* info) {
    int (*real)(int, struct statfs*);
    *(void**)&real = dlsym(RTLD_NEXT, "fstatfs");
    const int result = real(fd, info);
    if (result == 0 && getpid() != program) {
        info->f_type = CIFS_SUPER_MAGIC;
    }
    return result;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == CIFS_IOC_NOTIFY && getpid() != program) {
        for (;;) {
            pause();
        }
    }
    int (*real)(int, unsigned long, ...);
    *(void**)&real = dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, argument);
}
