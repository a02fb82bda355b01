#pragma once

// The process-wide state of one test or benchmark: while the scope lives, App is the program's tree
// built from the tree table (or none), root_dir is the given folder, the clock reads the system's time
// and every run flag and counter holds its start value; at its end App and Fonts are freed and all of it is
// back at the start values, whatever the test left behind. The cron scheduler and the icon fonts are the
// business of whoever creates them (a start-up test frees them with the shutdown's own step).

#include "core/assocarrays.h"

#include <QString>

namespace Tarn::Testing {

// The child under key, added when it is missing.
inline TAssoc &Node(TAssoc &parent, const QString &key)
{
    return parent.IsSet(key) ? parent[key] : parent.Add(key);
}

// Gives the child under key the value, adding it when it is missing.
inline void Set(TAssoc &parent, const QString &key, const Variant &value)
{
    Node(parent, key).SetVal(value);
}

class TAppScope
{
public:
    enum class Tree { Table, None };

    explicit TAppScope(const QString &root = {}, Tree tree = Tree::Table);
    ~TAppScope();
    TAppScope(const TAppScope &) = delete;
    TAppScope &operator=(const TAppScope &) = delete;
};

} // namespace Tarn::Testing
