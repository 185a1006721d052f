// Whether this program was built with AddressSanitizer, under which
// address-space limits (ulimit -v, RLIMIT_AS) cannot be used.
#pragma once

namespace orvtest {

inline bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

}  // namespace orvtest
