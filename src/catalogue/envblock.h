#pragma once

// Environment blocks: NAME=value entries, each ended by a NUL, and the block ended by one more NUL.

#include <QString>

namespace Tarn::Env {

// Appends one entry. A name that is empty or holds "=" or a NUL, or a value with a NUL, would split
// into a different entry, so it is refused and false is returned.
bool EnvBlock_Append(QString &block, const QString &name, const QString &value);
// Ends the block with its closing NUL.
void EnvBlock_Finish(QString &block);
// Starts a block with entries written elsewhere (a setting): their last entry gets its NUL when the
// text lacks it, so the entries appended next stay separate.
QString EnvBlock_Start(const QString &entries);

} // namespace Tarn::Env
