/* Preloaded into a peer program (LD_PRELOAD) so that flushing its terminal's output does nothing.
 *
 * Some peers throw away their output queue as they end. On a real port that loses at most what the
 * UART had not sent yet; on a pseudo-terminal the queue is what the other side has not read yet, so the
 * last bytes of a transfer vanish and the test's side waits for them in vain. Input flushes are kept:
 * peers rely on them to drop stale bytes between packets.
 *
 * Both doors are covered: tcflush, and the ioctl it stands for (glibc's tcflush calls its own ioctl
 * internally, past any preload, so the two are caught separately). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*tcflush_fn)(int, int);

/* What is left of a flush once its output half is taken out; -1 when nothing is. */
static int keep_input_half(int queue) {
    if (queue == TCOFLUSH) return -1;
    if (queue == TCIOFLUSH) return TCIFLUSH;
    return queue;
}

int tcflush(int fd, int queue) {
    static tcflush_fn real;
    if (!real) real = (tcflush_fn)dlsym(RTLD_NEXT, "tcflush");
    int kept = keep_input_half(queue);
    if (kept < 0) return 0;
    return real(fd, kept);
}

int ioctl(int fd, unsigned long request, ...) {
    static ioctl_fn real;
    if (!real) real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (request == TCFLSH) {
        int kept = keep_input_half((int)(long)arg);
        if (kept < 0) return 0;
        return real(fd, request, (long)kept);
    }
    return real(fd, request, arg);
}
