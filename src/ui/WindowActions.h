#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

// One key or menu action of the window, defined once: the window's shortcuts, its menu entries
// and the F1 list are all made from it, and README's key table lists it (a test checks).
struct WindowAction {
    QString name;              // the QAction's object name
    QString text;              // the menu entry
    QList<QKeySequence> keys;  // the first is the one a menu shows
    QString help;              // what the F1 list says it does
};

// Every action of the window, in the order of the F1 list.
const QList<WindowAction>& windowActions();
// The action named `name`; an unknown name is a programming error and gives an empty action.
const WindowAction& windowAction(const QString& name);
// The keys of `action` as the F1 list and README name them ("Left", "Ctrl+S"), joined by " / ".
QString keysText(const WindowAction& action);
