#pragma once

// The address stage of a module start: the profile's addresses, checked against what the module
// accepts, and the bind addresses of the domains it serves.

namespace Tarn::Launcher {

struct StartTaskRecord;

// Fills module_ip, module_ips and listen_ips. Parts that are no address are passed over; a second
// address for a module that takes one, or an IPv6 address for one without IPv6, is reported.
bool CollectAddresses(StartTaskRecord &task);

} // namespace Tarn::Launcher
