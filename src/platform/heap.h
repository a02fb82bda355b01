#pragma once

// The program's heap. Start-up builds a data tree of many small nodes, so most of its fresh memory
// is touched a 4 KiB page at a time; where a page fault is costly (a virtual machine takes tens of
// microseconds for one) those faults are a large part of start-up. A heap grown once ahead and
// offered to the kernel for transparent huge pages takes one fault per 2 MiB instead.

#include <cstddef>

namespace Tarn::Platform {

// Grows the heap until reserve bytes of address space lie free at its top and asks for huge pages on
// them; freed memory at the top of the heap is kept up to that size, so the region is not handed back
// and regrown. Pages become memory only once touched. Does nothing under a limit on the process's data
// or address space; asks for nothing where the heap cannot grow in one piece, and where the system has
// no huge pages the heap works as before. Called once, first thing in main, before any thread starts.
void ReserveHugePageHeap(std::size_t reserve);

// Once start-up is over: the reserve's free part goes back to the system with whatever else lies free
// in the heaps, and freed memory at the top of a heap is handed back again from then on, as without
// the reserve. Main thread.
void GiveBackFreedHeap();

} // namespace Tarn::Platform
