#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class QVariantAnimation;
class QWidget;

// A side pane of the window: slides in and out by animating its width between 0 and its
// width, and takes a new width when the user drags its edge. The pane's content keeps the
// pane's full width (cut off while it slides) and is hidden while the pane is closed, so it
// takes no room and no keyboard focus. The window keeps the width and the shown state across
// launches (keepIn).
class PaneSlider : public QObject {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 200;
    static constexpr int maximumWidth = 900;

    PaneSlider(QWidget* pane, QWidget* content, int width, bool shown);

    bool isShown() const { return shown_; }
    // A change for this launch only (`remember` false) leaves the kept state as it was.
    void setShown(bool shown, bool remember = true);
    // The pane's width while shown.
    int width() const { return width_; }
    // A new width, kept within minimumWidth and maximumWidth; a shown pane takes it at once.
    void setWidth(int width);
    // From now on the width and the shown state are kept in the user's settings under `key`;
    // what is kept there already applies now, without sliding.
    void keepIn(const QString& key);

private:
    void setPaneWidth(int width);
    void store(const QString& name, const QVariant& value) const;

    QWidget* pane_;
    QWidget* content_;
    int width_;
    bool shown_;
    QString key_;
    QVariantAnimation* animation_;
};
