#pragma once

// The process-wide state of a test of the start-up or of what runs on top of it: the data tree made by
// start-up's own first step for root, given back the way the shutdown gives it back, with the lock
// file of the installation released. Only for tests that link the start-up.

#include "app/datatree.h"
#include "app/mainwindow.h"
#include "appscope.h"

namespace Tarn::Testing {

class TStartupScope
{
public:
    explicit TStartupScope(const QString &root) : fGlobals(root, TAppScope::Tree::None)
    {
        Starter::ResetGlobals();
        Starter::CreateDataTree(root);
    }
    ~TStartupScope()
    {
        lockfs.reset();
        Starter::FreeDataTree();
    }
    TStartupScope(const TStartupScope &) = delete;
    TStartupScope &operator=(const TStartupScope &) = delete;

private:
    TAppScope fGlobals;
};

} // namespace Tarn::Testing
