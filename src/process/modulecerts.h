#pragma once

// The module's own certificate, for a profile that makes its certificates itself: made again whenever
// the root certificate, the extra names or the module's addresses changed, or a file of it is missing.

namespace Tarn::Launcher {

struct StartTaskRecord;

// Checks the root files, computes the root digest into the record and makes the certificate when it is
// out of date. False once a failure is reported.
bool MakeModuleCertificate(StartTaskRecord &task);

} // namespace Tarn::Launcher
