/*
 * Opens and closes a side pane by animating its fixed width between 0 and width_, while the
 * content keeps width_ throughout and is visible only while the pane is open. setShown starts a
 * slide, and the animation's finished handler settles the final width and visibility. setShown and
 * setWidth save through store only after keepIn has set a key.
 */
#include "ui/PaneSlider.h"

#include "core/AppState.h"

#include <QSettings>
#include <QSplitter>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>

PaneSlider::PaneSlider(QWidget* pane, QWidget* content, int width, bool shown)
    : QObject(pane),
      pane_(pane),
      content_(content),
      width_(std::clamp(width, minimumWidth, maximumWidth)),
      shown_(shown),
      animation_(new QVariantAnimation(this)) {
    content->setFixedWidth(width_);
    setPaneWidth(shown ? width_ : 0);
    content->setVisible(shown);
    animation_->setDuration(200);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setPaneWidth(value.toInt()); });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        setPaneWidth(shown_ ? width_ : 0);  // a width dragged meanwhile
        content_->setVisible(shown_);
    });
}

void PaneSlider::setPaneWidth(int width) {
    // A fixed width: the pane never takes room from the video, nor gives its own to it.
    pane_->setMinimumWidth(width);
    pane_->setMaximumWidth(width);
    // The split view lays its panes out at once, also while the window is hidden (a launch
    // with a file closes the library before the window shows).
    if (auto* view = qobject_cast<QSplitter*>(pane_->parentWidget())) {
        QList<int> sizes = view->sizes();
        // indexOf gives -1 for a widget the splitter does not hold; the sizes are then left alone.
        if (const int index = view->indexOf(pane_); index >= 0 && index < sizes.size()) {
            sizes[index] = width;
            view->setSizes(sizes);
        }
    }
}

void PaneSlider::setShown(bool shown, bool remember) {
    if (shown == shown_)
        return;
    shown_ = shown;
    if (remember)
        store(QStringLiteral("shown"), shown_);
    // The content shows before an opening slide so it is seen as the pane widens; on closing, the
    // finished handler hides it.
    if (shown)
        content_->setVisible(true);
    animation_->stop();
    // Starting from the current width lets a reversed slide go on from where the stopped one was,
    // e.g. from 150 back to 0.
    animation_->setStartValue(pane_->maximumWidth());
    animation_->setEndValue(shown ? width_ : 0);
    animation_->start();
}

void PaneSlider::setWidth(int width) {
    width = std::clamp(width, minimumWidth, maximumWidth);
    if (width == width_)
        return;
    width_ = width;
    content_->setFixedWidth(width_);
    // While a slide runs, the finished handler applies the new width instead.
    if (shown_ && animation_->state() != QAbstractAnimation::Running)
        setPaneWidth(width_);
    store(QStringLiteral("width"), width_);
}

void PaneSlider::keepIn(const QString& key) {
    key_ = key;
    const QSettings& settings = user();
    // Stored values are clamped too: a kept width of 1200 becomes 900.
    width_ = std::clamp(settings.value(key + QStringLiteral("/width"), width_).toInt(), minimumWidth, maximumWidth);
    shown_ = settings.value(key + QStringLiteral("/shown"), shown_).toBool();
    animation_->stop();
    content_->setFixedWidth(width_);
    setPaneWidth(shown_ ? width_ : 0);
    content_->setVisible(shown_);
}

void PaneSlider::store(const QString& name, const QVariant& value) const {
    if (!key_.isEmpty())
        user().setValue(key_ + QLatin1Char('/') + name, value);
}
