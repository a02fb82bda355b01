#pragma once

// The log viewer's tree of log files. A click without movement opens the clicked node, pressing and
// moving drags it onto a text panel, the arrow keys move the selection without opening anything,
// Enter opens the selected node and a right click selects the node before its popup menu opens. Only
// the tree's own mouse handling is replaced: a press no longer selects by itself. Main thread.

#include "windows/logtree.h"

#include <QPoint>
#include <QTreeWidget>

class QMimeData;

namespace Tarn {

class TLogTree : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TLogTree(QWidget *parent = nullptr);

    // Replaces every node by nodes. Expanded nodes stay expanded when their node path is still there;
    // no node stays selected, and the first node is at the top.
    void Rebuild(const QList<LogViewer::TLogNode> &nodes);
    // The node's text preceded by each ancestor's text and "/".
    static QString GetNodePath(const QTreeWidgetItem *node);
    // The node whose node path is path, compared exactly; nullptr when there is none.
    QTreeWidgetItem *FindNodeByPath(const QString &path) const;
    // The path of the node's log relative to the logs folder; empty for folders, groups and domains.
    static QString GetFullLogPath(const QTreeWidgetItem *node);
    // Removes node from the tree; the node is freed.
    void RemoveNode(QTreeWidgetItem *node);
    // The selected node; nullptr when none is.
    QTreeWidgetItem *SelectedNode() const;
    // Selects node and makes it the current one.
    void SelectNode(QTreeWidgetItem *node);

    // The node under the mouse at the last press in the tree; nullptr after it was removed.
    QTreeWidgetItem *DragNode() const { return fDragNode; }
    // What a drag from this tree carries, and whether data was dragged from this tree of this process.
    static QMimeData *NodeMimeData();
    static bool IsNodeDrag(const QMimeData *data);

signals:
    // A click, or Enter on the selected node.
    void OpenRequested(QTreeWidgetItem *node);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void AddNodes(QTreeWidgetItem *parent, const QList<LogViewer::TLogNode> &nodes);
    void StartDrag();

    QTreeWidgetItem *fDragNode = nullptr;
    // Set by a press, cleared once the mouse moved as far as a drag needs: a release opens only then.
    bool fFallow = false;
    QPoint fPressPos;
};

} // namespace Tarn
