/*
 * Turns a Unix signal into a Qt signal by way of a pipe: OnSignal writes the number as one byte,
 * the notifier wakes its thread, and Drain emits received for each byte. The pipe is global
 * because a handler gets no object, and its read end also marks that an instance exists.
 */
#include "platform/signals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace Tarn::Platform {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

// The self-pipe; the handler may only do async-signal-safe work, so it writes the signal number.
int gPipe[2] = {-1, -1};

void OnSignal(int signalNumber)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (gPipe[0] >= 0) {
        throw std::logic_error("TerminationSignals exists already");
    }
    // Non-blocking, so that Drain's loop ends on an empty pipe and the handler cannot hang on a
    // full one.
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe2 failed for the termination signals");
    }
    fNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this, &TerminationSignals::Drain);

    struct sigaction action
    {
    };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &action, &fPrevious[i]);
    }
}

TerminationSignals::~TerminationSignals()
{
    // Before the pipe is closed, so that OnSignal is no longer installed when its descriptor goes.
    for (size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &fPrevious[i], nullptr);
    }
    delete fNotifier;
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void TerminationSignals::Drain()
{
    unsigned char byte = 0;
    while (read(gPipe[0], &byte, 1) == 1) {
        emit received(byte);
    }
}

} // namespace Tarn::Platform
