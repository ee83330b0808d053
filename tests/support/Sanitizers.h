// QUILLMERE_UNDER_ASAN is defined when the test is built with AddressSanitizer, which reserves
// more address space than any useful RLIMIT_AS (ulimit -v): tests of memory limits skip then.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMERE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_UNDER_ASAN 1
#endif
#endif
