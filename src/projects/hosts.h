#pragma once

// The program's marked block of the hosts file and the queue of requests that change it
// (App['host_queue']). Everything here runs on the main thread.

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

namespace Tarn::HOSTS {

// Queues a request to map domain to ip; an empty domain asks to remove every line of ip from the
// block. Returns the request's id; never throws.
std::int64_t Add_Hosts(const QString &domain, const QString &ip, std::int64_t CmdNum);

// For a module start: waits for each request of ids in turn until it is gone or done or the program
// stops, looking at them after each pass of Update_Hosts and every 100 ms, and then calls then. A
// request of CmdNum that failed is recorded on that command (AddErr) and ends the wait with
// then(false); otherwise then(true). No thread waits: then runs from the event loop (or at once when
// nothing is left to wait for).
void WhenHostsWritten(const QList<std::int64_t> &ids, std::int64_t CmdNum,
                      std::function<void(bool written)> then);

// Writes every waiting request into the block in one rewrite and flushes the DNS cache, then lets the
// starts that waited for them go on. Main tick.
void Update_Hosts();

// The settings window's save of the hosts file as the user edited it (text): its lines replace every line
// outside the program's block. When the file holds the block, the block keeps the lines the file holds
// now and is rewritten as a pass of Update_Hosts would write it, so that host names added after the
// user's copy was read survive. Latin-1 when latin1, else UTF-8 without a mark; the file's own line
// ends. "" or the reason it failed. Main thread.
QString Save_User_Hosts(const QString &text, bool latin1);

// Removes the block from the hosts file and flushes the DNS cache. Shutdown.
void Clear_Hosts();

// Flushes the resolver cache; returns "" or the failure's text.
QString Clear_Dns_Cache();

// True once this run has rewritten the hosts file. Only a copy that holds the installation's lock
// gets that far, so shutdown calls Clear_Hosts only when this is true: a second copy that ends at
// the lock check must not remove the block of the copy that runs.
bool Hosts_BlockOwned();

} // namespace Tarn::HOSTS
