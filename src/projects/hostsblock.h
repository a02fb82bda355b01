#pragma once

// The program's marked block of the hosts file and the queue of requests that change it
// (App['host_queue']). Everything here is called on the main thread; only the main tick's rewrite and
// flush run on a pool thread.

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

namespace Tarn::HOSTS {

// When the pass that writes a request comes: at once, or once someone waits for it (WhenHostsWritten)
// or at the next tick. A module start queues its domains' names for its own wait, which comes after
// its own names are queued too: all of them go into one rewrite.
enum class HostsWake { Now, WhenWaitedFor };

// Queues a request to map domain to ip; an empty domain asks to remove every line of ip from the
// block. Returns the request's id; never throws.
std::int64_t Add_Hosts(const QString &domain, const QString &ip, std::int64_t CmdNum,
                       HostsWake wake = HostsWake::Now);

// For a module start: waits for each request of ids in turn until it is gone or done or the program
// stops, looking at them after each rewrite of Update_Hosts and every 100 ms, and then calls then. A
// request of CmdNum that failed is recorded on that command (AddErr) and ends the wait with
// then(false); otherwise then(true). No thread waits: then runs from the event loop (or at once when
// nothing is left to wait for). A wait wakes the pass that takes the requests.
void WhenHostsWritten(const QList<std::int64_t> &ids, std::int64_t CmdNum,
                      std::function<void(bool written)> then);

// The main tick's pass: takes every waiting request for one rewrite of the block and returns; the rewrite
// with its retries and the DNS cache flush run on the global pool, and the main thread then reports, marks
// the requests done and lets the starts that waited for them go on. A tick while a rewrite is in flight
// takes nothing, so the file sees the requests in the order of their ids: requests queued meanwhile go
// into the next one. Once the program stops, a failing rewrite is not tried again. A queue of finished
// requests none of which may leave yet is not looked through.
void Update_Hosts();

// Shutdown, once the pool was drained and the event loop no longer finishes passes: reports and marks
// the requests of a rewrite that ended meanwhile, telling no waiter (the starts they would let go on
// find their pool drained). A rewrite still running is left to itself: its file work is over once the
// program stops, and it no longer touches App.
void Finish_Hosts_Background();

// The settings window's save of the hosts file as the user edited it (text): its lines replace every line
// outside the program's block. When the file holds the block, the block keeps the lines the file holds
// now and is rewritten as a pass of Update_Hosts would write it, so that host names added after the
// user's copy was read survive. Latin-1 when latin1, else UTF-8 without a mark; the file's own line
// ends. "" or the reason it failed. Main thread.
[[nodiscard]] QString Save_User_Hosts(const QString &text, bool latin1);

// Removes the block from the hosts file and flushes the DNS cache. Shutdown.
void Clear_Hosts();

// Flushes the resolver cache; returns "" or the failure's text.
QString Clear_Dns_Cache();

} // namespace Tarn::HOSTS
