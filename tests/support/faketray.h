#pragma once

// A tray that records what is asked of it; registered for its lifetime. The popups are whatever menus
// a test hands it (none by default), so it needs no widgets of its own.

#include "runtime/tray.h"

#include <utility>
#include <vector>

namespace Tarn::Testing {

class FakeTray : public Tray::TTray
{
public:
    QMenu *first = nullptr;
    QMenu *second = nullptr;
    QMenu *empty = nullptr;
    QMenu *offered = nullptr;
    bool animating = false;
    int clears = 0;
    int menusBuilt = 0;
    int popupSwitches = 0;
    int emptyMenusShown = 0;
    std::vector<int> imageIndexes;
    std::vector<Tray::IconList> lists;
    std::vector<std::pair<Tray::Handler, QAction *>> clicks;

    FakeTray() { Tray::Register(this); }
    ~FakeTray() override { Tray::Unregister(this); }
    FakeTray(const FakeTray &) = delete;
    FakeTray &operator=(const FakeTray &) = delete;

    QMenu *FirstMenu() override { return first; }
    QMenu *SecondMenu() override { return second; }
    QMenu *OfferedMenu() override { return offered; }
    void Offer(QMenu *menu) override { offered = menu; }
    void ClearMenu() override
    {
        ++clears;
        offered = empty;
    }
    void RebuildMenu() override
    {
        ++menusBuilt;
        ++popupSwitches;
    }
    void SwitchPopup() override { ++popupSwitches; }
    void ShowEmptyMenu() override
    {
        ++emptyMenusShown;
        offered = empty;
        animating = true;
    }
    bool Animating() override { return animating; }
    void StopAnimation() override { animating = false; }
    void SetImageIndex(int index) override { imageIndexes.push_back(index); }
    void UseList(Tray::IconList list) override { lists.push_back(list); }
    void Click(Tray::Handler handler, QAction *item) override { clicks.emplace_back(handler, item); }
};

} // namespace Tarn::Testing
