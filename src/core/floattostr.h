#pragma once

#include <QString>

namespace Tarn {

// General format with up to 15 significant digits and "." as decimal point: fixed notation from 1E-5
// up to 15 integer digits, else "1.5E-7" / "1E20"; zero as "0".
QString FloatToStr(double value);

} // namespace Tarn
