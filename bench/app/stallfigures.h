#pragma once

// What the stall probe records, in a file that the program it is loaded into and the benchmark both map.

#include <QtGlobal>
#include <atomic>

struct TStallFigures
{
    // The longest lateness of a tick of the probe's timer on the main thread.
    std::atomic<qint64> LongestNs;
    // The same less the time the main thread spent waiting for a CPU meanwhile: what the program itself
    // held it up with (its own work, or a wait on a file or a lock) on a machine that others keep busy.
    std::atomic<qint64> LongestOwnNs;
    // Set by the benchmark once it has taken the figures: the probe stops.
    std::atomic<bool> Finished;
};
