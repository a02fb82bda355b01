/*
 * Shows the scanned nodes as tree items and turns input into a request to open a node or a drag.
 * Press, move and release share fDragNode, fFallow and fPressPos: the press sets them, and
 * whichever comes first, a move past the drag distance or the release, uses up fFallow, so one
 * press cannot both drag and open. Rebuild frees the old items, so it carries the expanded state
 * over as paths of texts, not as pointers.
 */
#include "windows/logtreeview.h"

#include "core/globals.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidgetItemIterator>

namespace Tarn {

namespace {

// The log's path is stored beside the text, because the text may be shortened or capitalised and
// cannot open the log.
constexpr int PathRole = Qt::UserRole;
const QString NodeMimeType = QStringLiteral("application/x-corvane-log-node");

QByteArray ProcessMark()
{
    // The process id sets this program's drags apart from those of another running instance, whose
    // nodes mean nothing here.
    return QByteArray::number(QCoreApplication::applicationPid());
}

bool IsRunning()
{
    return RunState > 0;
}

} // namespace

TLogTree::TLogTree(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
}

void TLogTree::Rebuild(const QList<LogViewer::TLogNode> &nodes)
{
    // Keeps the cleared and half-filled tree from being painted; it must be switched on again
    // before returning.
    setUpdatesEnabled(false);
    QStringList expanded;
    for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it) {
        if ((*it)->isExpanded()) {
            expanded.append(GetNodePath(*it));
        }
    }
    // clear() frees the items, so the pointer is dropped first. A release that follows a rebuild
    // then finds no node and opens nothing.
    fDragNode = nullptr;
    clear();
    AddNodes(invisibleRootItem(), nodes);
    // Parents were saved before their children, so they are expanded first.
    for (const QString &path : std::as_const(expanded)) {
        if (QTreeWidgetItem *node = FindNodeByPath(path)) {
            node->setExpanded(true);
        }
    }
    setCurrentItem(nullptr);
    clearSelection();
    setUpdatesEnabled(true);
    if (topLevelItemCount() > 0) {
        scrollToTop();
    }
}

void TLogTree::AddNodes(QTreeWidgetItem *parent, const QList<LogViewer::TLogNode> &nodes)
{
    for (const LogViewer::TLogNode &node : nodes) {
        // The constructor appends the item to parent, which then owns it, so the order of nodes is
        // kept.
        auto *item = new QTreeWidgetItem(parent, QStringList{node.Text});
        item->setData(0, PathRole, node.Path);
        AddNodes(item, node.Children);
    }
}

QString TLogTree::GetNodePath(const QTreeWidgetItem *node)
{
    QString path = node->text(0);
    for (const QTreeWidgetItem *up = node->parent(); up != nullptr; up = up->parent()) {
        path = up->text(0) + u'/' + path;
    }
    return path;
}

QTreeWidgetItem *TLogTree::FindNodeByPath(const QString &path) const
{
    QTreeWidgetItem *found = invisibleRootItem();
    // Goes down one level per part: for A/b it looks for A among the root nodes, then for b below
    // A. Among siblings with the same text the first one is taken.
    for (const QString &part : path.split(u'/')) {
        QTreeWidgetItem *parent = found;
        found = nullptr;
        for (int i = 0; i < parent->childCount() && found == nullptr; ++i) {
            if (parent->child(i)->text(0) == part) {
                found = parent->child(i);
            }
        }
        if (found == nullptr) {
            return nullptr;
        }
    }
    return found;
}

QString TLogTree::GetFullLogPath(const QTreeWidgetItem *node)
{
    return node == nullptr ? QString() : node->data(0, PathRole).toString();
}

void TLogTree::RemoveNode(QTreeWidgetItem *node)
{
    // Deleting a node deletes everything below it, so the pressed node is dropped also when node
    // is one of its ancestors.
    for (const QTreeWidgetItem *inner = fDragNode; inner != nullptr; inner = inner->parent()) {
        if (inner == node) {
            fDragNode = nullptr;
        }
    }
    delete node;
}

QTreeWidgetItem *TLogTree::SelectedNode() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

void TLogTree::SelectNode(QTreeWidgetItem *node)
{
    // With single selection, making a node current selects it as well.
    setCurrentItem(node);
}

QMimeData *TLogTree::NodeMimeData()
{
    auto *data = new QMimeData;
    data->setData(NodeMimeType, ProcessMark());
    return data;
}

bool TLogTree::IsNodeDrag(const QMimeData *data)
{
    // Data without this format yields an empty array, which cannot equal a mark of at least one
    // digit.
    return data != nullptr && data->data(NodeMimeType) == ProcessMark();
}

void TLogTree::mousePressEvent(QMouseEvent *event)
{
    if (!IsRunning()) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    fDragNode = itemAt(pos);
    fFallow = true;
    fPressPos = pos;
    if (fDragNode == nullptr) {
        return;
    }
    if (event->button() == Qt::RightButton) {
        SelectNode(fDragNode);
    } else if (event->button() == Qt::LeftButton && fDragNode->childCount() > 0 &&
               pos.x() < visualItemRect(fDragNode).left()) {
        // The expand indicator left of the text.
        fDragNode->setExpanded(!fDragNode->isExpanded());
        // Uses up the press, so the release after a click on the indicator does not also open the
        // node.
        fFallow = false;
    }
}

void TLogTree::mouseMoveEvent(QMouseEvent *event)
{
    // Shorter moves leave the click intact. The length is |dx| + |dy|: with a drag distance of 10,
    // a move of 6 right and 5 down counts 11 and goes on.
    if ((event->position().toPoint() - fPressPos).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    const bool starts = fFallow && IsRunning() && fDragNode != nullptr && event->buttons() == Qt::LeftButton;
    // Cleared even when no drag starts, and before StartDrag, since exec() returns only when the
    // drag is over.
    fFallow = false;
    if (starts) {
        StartDrag();
    }
}

void TLogTree::mouseReleaseEvent(QMouseEvent *event)
{
    if (!IsRunning()) {
        return;
    }
    if (event->button() == Qt::LeftButton && fDragNode != nullptr && fFallow) {
        fFallow = false;
        // Selected before the signal, so the receiver already finds the node as SelectedNode().
        SelectNode(fDragNode);
        emit OpenRequested(fDragNode);
    }
}

void TLogTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeWidgetItem *node = itemAt(event->position().toPoint());
    // Qt sends this event in place of the second press, so fFallow stays cleared by the first
    // release and the second release does not open the node again.
    if (IsRunning() && event->button() == Qt::LeftButton && node != nullptr && node->childCount() > 0) {
        node->setExpanded(!node->isExpanded());
    }
}

void TLogTree::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    if (QTreeWidgetItem *node = SelectedNode()) {
        emit OpenRequested(node);
    }
}

void TLogTree::StartDrag()
{
    auto *drag = new QDrag(this);
    // The data holds only the mark, not the node. A drop has to take the node from DragNode(),
    // which is nullptr if the tree was rebuilt meanwhile.
    drag->setMimeData(NodeMimeData());
    drag->exec(Qt::CopyAction);
}

} // namespace Tarn
