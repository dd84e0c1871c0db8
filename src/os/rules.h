// Each system's rules as one object, and which of them is this system's; not
// for use outside this library.
#pragma once

namespace qm7rt::os::detail {

template <typename Rules>
const Rules& only() {
    static const Rules rules;
    return rules;
}

template <typename Base, typename Posix, typename Windows>
const Base& thisSystems() {
#if defined(_WIN32)
    return only<Windows>();
#else
    return only<Posix>();
#endif
}

}  // namespace qm7rt::os::detail
