#pragma once

// The program's own generated files: the template sections of system/system.dat, kept in
// App['templates'].

namespace Tarn::Init {

// Generates every entry of App['templates'] from system/templates; each failure is an ERROR report in
// the general log and the next entry follows. Main thread only.
void InitTemplates();

} // namespace Tarn::Init
