/* A peer of the tests' own for the preload library: writes its second argument to stdout and then
 * flushes its terminal as the first argument says, the way some peers do as they end.
 *   tcoflush      tcflush(1, TCOFLUSH)
 *   tcioflush     tcflush(1, TCIOFLUSH)
 *   ioctl-oflush  ioctl(1, TCFLSH, TCOFLUSH)
 *   ioctl-ioflush ioctl(1, TCFLSH, TCIOFLUSH)
 *   iflush-check  waits for input, tcflush(0, TCIFLUSH); exit code 0 only when the input is gone after it
 *   answer-flush  like a receiver of lrzsz after it answers: waits 300 ms, throws its input away with
 *                 ioctl(0, TCFLSH, TCIFLUSH), then echoes the first input that comes; exit code 0 when
 *                 some came within a second, 1 when none did
 * Exit code 2 for a bad call or a failed system call. */
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static int write_all(const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(1, text, left);
        if (n <= 0) return -1;
        text += n;
        left -= (size_t)n;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const char* mode = argv[1];
    if (write_all(argv[2]) < 0) return 2;
    if (strcmp(mode, "tcoflush") == 0) return tcflush(1, TCOFLUSH) == 0 ? 0 : 2;
    if (strcmp(mode, "tcioflush") == 0) return tcflush(1, TCIOFLUSH) == 0 ? 0 : 2;
    if (strcmp(mode, "ioctl-oflush") == 0) return ioctl(1, TCFLSH, TCOFLUSH) == 0 ? 0 : 2;
    if (strcmp(mode, "ioctl-ioflush") == 0) return ioctl(1, TCFLSH, TCIOFLUSH) == 0 ? 0 : 2;
    if (strcmp(mode, "iflush-check") == 0) {
        struct pollfd pfd = {0, POLLIN, 0};
        if (poll(&pfd, 1, 10000) != 1) return 2;
        if (tcflush(0, TCIFLUSH) != 0) return 2;
        int queued = -1;
        if (ioctl(0, FIONREAD, &queued) != 0) return 2;
        return queued == 0 ? 0 : 1;
    }
    if (strcmp(mode, "answer-flush") == 0) {
        const struct timespec pause = {0, 300 * 1000 * 1000};
        nanosleep(&pause, NULL);
        if (ioctl(0, TCFLSH, TCIFLUSH) != 0) return 2;
        struct pollfd pfd = {0, POLLIN, 0};
        if (poll(&pfd, 1, 1000) != 1) return 1;
        char echo[256];
        ssize_t n = read(0, echo, sizeof echo - 1);
        if (n <= 0) return 2;
        echo[n] = '\0';
        return write_all(echo) == 0 ? 0 : 2;
    }
    return 2;
}
