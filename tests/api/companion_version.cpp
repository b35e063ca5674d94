// The version export of the test companion library that has one.
#include <cstdint>

#if defined(_WIN32)
extern "C" __declspec(dllexport) int32_t GetDLLVersion() { return 7; }
#else
extern "C" __attribute__((visibility("default"))) int32_t GetDLLVersion() { return 7; }
#endif
