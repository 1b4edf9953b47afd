// Archivers the program must not take: one reporting version 0.37, one without its version function.
// They do nothing else.
#include <cstdint>

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT int Unlha(void*, const char*, char* output, uint32_t size) {
    if (output && size) output[0] = '\0';
    return 0;
}
KV_EXPORT int UnlhaGetRunning() {
    return 0;
}
KV_EXPORT int UnlhaCheckArchive(const char*, int) {
    return 1;
}
KV_EXPORT int UnlhaSetCursorMode(int) {
    return 1;
}
KV_EXPORT int UnlhaSetBackGroundMode(int) {
    return 1;
}
#ifndef KV_FAKE_NO_VERSION
KV_EXPORT uint16_t UnlhaGetVersion() {
    return 37;
}
#endif
