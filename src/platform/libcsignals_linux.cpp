#include "platform/libcsignals.h"

#include <climits>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tarn::Platform {

void AddLibcSignals(sigset_t &set)
{
    // The set's bit n - 1 stands for signal n, as the kernel and glibc's own macros lay it out.
    constexpr int WordBits = int(sizeof(unsigned long) * CHAR_BIT);
    auto *words = reinterpret_cast<unsigned long *>(&set);
    for (int signalNumber = __SIGRTMIN; signalNumber < SIGRTMIN; ++signalNumber) {
        words[(signalNumber - 1) / WordBits] |= 1UL << ((signalNumber - 1) % WordBits);
    }
}

void ResetLibcSignals()
{
    // The kernel's own call takes every signal; it reads an all-zero action as the default one.
    struct
    {
        void (*handler)(int);
        unsigned long rest[3];
    } byDefault{};
    for (int signalNumber = __SIGRTMIN; signalNumber < SIGRTMIN; ++signalNumber) {
        syscall(SYS_rt_sigaction, signalNumber, &byDefault, nullptr, NSIG / 8);
    }
}

} // namespace Tarn::Platform
