#pragma once

// The unit Tarn.IsAdmin: does the program run with administrator rights?

namespace Tarn::IsAdmin {

bool IsUserAnAdmin();

} // namespace Tarn::IsAdmin
