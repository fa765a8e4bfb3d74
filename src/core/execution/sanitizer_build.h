#pragma once

// VELMORA_ASAN and VELMORA_TSAN say whether this build runs under AddressSanitizer or
// ThreadSanitizer: GCC predefines a macro for each, clang answers through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VELMORA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_TSAN 1
#endif
#endif
