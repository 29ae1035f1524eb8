/*
 * Holds the window's action table, built once with translated texts, and serves it whole, looks
 * entries up by name or renders an entry's keys for display. Each entry pairs an object name with
 * a menu text, a key list and a help line. windowAction searches the table, and keysText formats
 * one entry's keys.
 */
#include "ui/WindowActions.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// These free functions have no class context of their own, so every text is translated under the
// fixed context "WindowActions", which translation files must use.
QString tr(const char* text) { return QCoreApplication::translate("WindowActions", text); }

QList<WindowAction> makeActions() {
    using K = QKeySequence;
    // Entries that give a standard key (Undo, Save, Find, Quit) take the running platform's first
    // binding for it, while Redo is spelled out as Ctrl+Shift+Z. Plain arrows, Alt+arrows and
    // Alt+Shift+arrows belong to three different pairs of actions, so each modifier combination
    // must stay unique when keys are changed.
    return {
        {QStringLiteral("playPause"), tr("Play or Pause"), {K(Qt::Key_Space)}, tr("Play or pause")},
        {QStringLiteral("back"), tr("Back 5 Seconds"), {K(Qt::Key_Left)}, tr("Back 5 seconds")},
        {QStringLiteral("forward"), tr("Forward 5 Seconds"), {K(Qt::Key_Right)}, tr("Forward 5 seconds")},
        {QStringLiteral("volumeUp"),
         tr("Volume Up"),
         {K(Qt::Key_Up), K(Qt::Key_0)},
         tr("Volume up (also the wheel over the video)")},
        {QStringLiteral("volumeDown"),
         tr("Volume Down"),
         {K(Qt::Key_Down), K(Qt::Key_9)},
         tr("Volume down (also the wheel over the video)")},
        {QStringLiteral("mute"),
         tr("Sound Off or On"),
         {K(Qt::CTRL | Qt::Key_M)},
         tr("Sound off or on (also the volume button's right-click menu)")},
        {QStringLiteral("previousMark"), tr("Previous Mark"), {K(Qt::Key_PageUp)}, tr("Previous mark")},
        {QStringLiteral("nextMark"), tr("Next Mark"), {K(Qt::Key_PageDown)}, tr("Next mark")},
        {QStringLiteral("typeMark"), tr("Type a Mark"), {K(Qt::Key_M)}, tr("Type a mark")},
        {QStringLiteral("typeMarkKind"),
         tr("Type a \u201cMark:\u201d"),
         {K(Qt::Key_K)},
         tr("Type a mark of the kind \u201cMark:\u201d")},
        {QStringLiteral("typeFriendlyDeath"),
         tr("Type a Friendly Death"),
         {K(Qt::Key_D)},
         tr("Type a mark of the kind \u201cDeath: \u2026 (F)\u201d")},
        {QStringLiteral("typeEnemyDeath"),
         tr("Type an Enemy Death"),
         {K(Qt::Key_E)},
         tr("Type a mark of the kind \u201cDeath: \u2026 (E)\u201d")},
        {QStringLiteral("editMarkText"),
         tr("Edit Mark Text"),
         {K(Qt::Key_F2)},
         tr("Edit the selected mark's text (also a double-click on it)")},
        {QStringLiteral("editMarkTime"),
         tr("Edit Mark Time"),
         {K(Qt::SHIFT | Qt::Key_F2)},
         tr("Edit the selected mark's start time (also a double-click on it)")},
        {QStringLiteral("nudgeEarlier"),
         tr("Move Mark Earlier"),
         {K(Qt::ALT | Qt::Key_Left)},
         tr("Move the selected mark 0.1 s earlier")},
        {QStringLiteral("nudgeLater"),
         tr("Move Mark Later"),
         {K(Qt::ALT | Qt::Key_Right)},
         tr("Move the selected mark 0.1 s later")},
        {QStringLiteral("frameEarlier"),
         tr("Move Mark a Frame Earlier"),
         {K(Qt::ALT | Qt::SHIFT | Qt::Key_Left)},
         tr("Move the selected mark one frame earlier")},
        {QStringLiteral("frameLater"),
         tr("Move Mark a Frame Later"),
         {K(Qt::ALT | Qt::SHIFT | Qt::Key_Right)},
         tr("Move the selected mark one frame later")},
        {QStringLiteral("deleteMark"), tr("Delete Mark"), {K(Qt::Key_Delete)}, tr("Delete the selected mark")},
        {QStringLiteral("exportClip"),
         tr("Export Clip\u2026"),
         {K(Qt::Key_C)},
         tr("Export a clip around the selected mark (also its context menu)")},
        {QStringLiteral("undoAction"), tr("Undo"), {K(QKeySequence::Undo)}, tr("Undo a change to the marks")},
        {QStringLiteral("redoAction"),
         tr("Redo"),
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
         tr("Redo a change to the marks")},
        {QStringLiteral("stepForward"), tr("Next Frame"), {K(Qt::Key_Period)}, tr("One frame forward")},
        {QStringLiteral("stepBack"), tr("Previous Frame"), {K(Qt::Key_Comma)}, tr("One frame back")},
        {QStringLiteral("slower"), tr("Slower"), {K(Qt::Key_BracketLeft)}, tr("Slower")},
        {QStringLiteral("faster"), tr("Faster"), {K(Qt::Key_BracketRight)}, tr("Faster")},
        {QStringLiteral("normalSpeed"), tr("Normal Speed"), {K(Qt::Key_Backspace)}, tr("Normal speed")},
        {QStringLiteral("saveMarks"),
         tr("Save Marks"),
         {K(QKeySequence::Save)},
         tr("Save the marks to the movie's SRT file")},
        {QStringLiteral("filterLibrary"),
         tr("Filter Library"),
         {K(QKeySequence::Find)},
         tr("Filter the library by title (Esc clears)")},
        {QStringLiteral("fullScreen"),
         tr("Full Screen"),
         {K(Qt::Key_F)},
         tr("Full screen on or off (also a double-click on the video)")},
        {QStringLiteral("leaveFullScreen"), tr("Leave Full Screen"), {K(Qt::Key_Escape)}, tr("Leave full screen")},
        {QStringLiteral("keyboardShortcuts"), tr("Keyboard Shortcuts"), {K(Qt::Key_F1)}, tr("This list")},
        {QStringLiteral("quit"), tr("Quit"), {K(QKeySequence::Quit)}, tr("Quit")},
    };
}

}  // namespace

const QList<WindowAction>& windowActions() {
    // The table is built on the first call and never again, so tr() runs only then. Texts follow
    // the translator installed before that call, and one installed later leaves them unchanged.
    static const QList<WindowAction> actions = makeActions();
    return actions;
}

const WindowAction& windowAction(const QString& name) {
    // A linear search: if two entries shared a name, the first would be returned.
    for (const WindowAction& action : windowActions())
        if (action.name == name)
            return action;
    // Q_ASSERT_X stops only debug builds. A release build falls through to a static
    // default-constructed action that lives for the whole program, so the returned reference stays
    // valid.
    Q_ASSERT_X(false, "windowAction", "no such action");
    static const WindowAction none;
    return none;
}

QString keysText(const WindowAction& action) {
    QStringList keys;
    // NativeText uses the platform's own spelling, so the same keys can read differently from one
    // platform to another.
    for (const QKeySequence& key : action.keys)
        keys << key.toString(QKeySequence::NativeText);
    // An action with two keys, such as volume down with Down and 9, reads "Down / 9" where native
    // text spells them that way. An action with no keys gives an empty string.
    return keys.join(QStringLiteral(" / "));
}
