/*
 * Holds the clip export's settings dialog and the run that cuts clips off the window's thread. The
 * dialog starts from the seconds and fast-or-exact choice kept in the user settings, and it stores
 * them again only when accepted. ClipExportRun cuts its requests one by one on the clips work
 * queue. The worker writes the cancel flag and the progress into a shared state, and a timer on
 * the window reads that state every 100 ms. When the worker ends, the run shows the outcome, emits
 * finished and deletes itself and its progress dialog.
 */
#include "ui/ClipExport.h"

#include "core/AppState.h"
#include "core/WorkQueues.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace {

const QString beforeKey = QStringLiteral("clips/secondsBefore");
const QString afterKey = QStringLiteral("clips/secondsAfter");
const QString exactKey = QStringLiteral("clips/exact");
// Used until a value has been stored; the same 5 seconds as the command line's default.
constexpr double defaultSeconds = 5.0;

// Seconds from 0 to an hour with one decimal; a stored value outside the range is clamped by the
// spin box, e.g. 5000 shows as 3600.
QDoubleSpinBox* secondsBox(const QString& name, double value, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0, 3600);
    box->setDecimals(1);
    box->setSingleStep(1);
    box->setSuffix(QStringLiteral(" s"));
    box->setValue(value);
    return box;
}

// The words a mark's kind goes by in the dialog.
QString kindName(ItemColor color) {
    // Whatever the kind, the second scope item is sameKind; only its label changes, and white
    // falls through to the plain-cue label.
    switch (color) {
    case ItemColor::gray:
        return QObject::tr("Every \u201cMark:\u201d mark");
    case ItemColor::green:
        return QObject::tr("Every friendly death (F)");
    case ItemColor::orange:
        return QObject::tr("Every enemy death (E)");
    case ItemColor::white:
        break;
    }
    return QObject::tr("Every plain cue");
}

}  // namespace

ClipExportDialog::ClipExportDialog(const SubtitleItem& mark, const QString& folder, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("clipExportDialog"));
    setWindowTitle(tr("Export Clip"));
    const QSettings& settings = user();
    before_ = secondsBox(QStringLiteral("clipBefore"), settings.value(beforeKey, defaultSeconds).toDouble(), this);
    after_ = secondsBox(QStringLiteral("clipAfter"), settings.value(afterKey, defaultSeconds).toDouble(), this);

    auto* fast = new QRadioButton(tr("Fast: no re-encoding, from the key frame before"), this);
    fast->setObjectName(QStringLiteral("clipFast"));
    exact_ = new QRadioButton(tr("Exact: re-encoded, on the asked times (slower)"), this);
    exact_->setObjectName(QStringLiteral("clipExact"));
    (settings.value(exactKey, false).toBool() ? exact_ : fast)->setChecked(true);

    // Each item carries its scope as an int, so scope() reads it back without depending on the
    // items' order.
    scope_ = new QComboBox(this);
    scope_->setObjectName(QStringLiteral("clipScope"));
    scope_->addItem(tr("The selected mark"), int(Scope::selected));
    scope_->addItem(kindName(mark.color), int(Scope::sameKind));
    scope_->addItem(tr("Every mark"), int(Scope::every));

    folder_ = new QLineEdit(QDir::toNativeSeparators(folder), this);
    folder_->setObjectName(QStringLiteral("clipFolder"));
    auto* choose = new QPushButton(tr("Choose\u2026"), this);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, tr("Folder of the Clips"), folder_->text());
        // A cancelled folder dialog returns an empty string, which leaves the current text in
        // place.
        if (!chosen.isEmpty())
            folder_->setText(QDir::toNativeSeparators(chosen));
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(choose);

    auto* form = new QFormLayout;
    form->addRow(tr("Before the mark:"), before_);
    form->addRow(tr("After the mark:"), after_);
    form->addRow(tr("Marks:"), scope_);
    form->addRow(tr("Folder:"), folderRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Export"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(fast);
    layout->addWidget(exact_);
    layout->addWidget(buttons);
}

double ClipExportDialog::before() const { return before_->value(); }
double ClipExportDialog::after() const { return after_->value(); }
ClipCutter::Mode ClipExportDialog::mode() const {
    return exact_->isChecked() ? ClipCutter::Mode::exact : ClipCutter::Mode::fast;
}
ClipExportDialog::Scope ClipExportDialog::scope() const { return Scope(scope_->currentData().toInt()); }
// The separators go back to "/" and blanks are trimmed; the folder's existence is not checked
// here.
QString ClipExportDialog::folder() const { return QDir::fromNativeSeparators(folder_->text().trimmed()); }

// The settings are stored only on Export, so a cancelled dialog leaves the last accepted values.
void ClipExportDialog::accept() {
    QSettings& settings = user();
    settings.setValue(beforeKey, before());
    settings.setValue(afterKey, after());
    settings.setValue(exactKey, mode() == ClipCutter::Mode::exact);
    QDialog::accept();
}

// A shared_ptr copy lives in the worker's lambda, so this state outlives whichever of the run and
// the worker ends first.
struct ClipExportRun::Shared {
    std::atomic<bool> cancel{false};
    std::atomic<int> done{0};        // clips finished
    std::atomic<double> current{0};  // the part of the clip under way
};

namespace {
struct Outcome {
    QStringList written;
    QStringList failures;
    bool cancelled = false;
};
}  // namespace

ClipExportRun::ClipExportRun(QList<ClipCutter::Request> requests, QWidget* window)
    : QObject(window), shared_(std::make_shared<Shared>()), window_(window) {
    const int count = int(requests.size());
    // The bar runs from 0 to 1000, so the share of all clips shows in tenths of a percent.
    progress_ =
        new QProgressDialog(count > 1 ? tr("Cutting %n clips\u2026", nullptr, count) : tr("Cutting the clip\u2026"),
                            tr("Cancel"), 0, 1000, window);
    progress_->setObjectName(QStringLiteral("clipProgress"));
    progress_->setWindowTitle(tr("Export Clip"));
    progress_->setWindowModality(Qt::WindowModal);
    // Reaching 1000 must not close or reset the dialog before the outcome is told; the result
    // handler hides it.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    // Only work that lasts shows the dialog.
    progress_->setMinimumDuration(400);
    progress_->setValue(0);
    connect(progress_, &QProgressDialog::canceled, this, &ClipExportRun::cancel);

    // The worker writes the progress into the shared state; the window reads it on a timer, so
    // that nothing on the worker points at this object.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, count] {
        // Finished clips plus the running clip's part (capped at 1), over the count (at least 1).
        // Example: 3 clips, 1 done, current 0.5 gives 1.5 / 3 = 0.5, shown as 500. After a cancel
        // the bar stays where it was.
        const double whole = (shared_->done + std::min(1.0, shared_->current.load())) / std::max(1, count);
        if (!shared_->cancel)
            progress_->setValue(int(whole * 1000));
    });
    poll->start(100);

    // The worker captures only the shared state and the requests, never `this`; the continuation
    // runs on this object's thread.
    QtConcurrent::run(&workQueues().clips(), [shared = shared_, requests = std::move(requests)] {
        Outcome outcome;
        for (const ClipCutter::Request& request : requests) {
            shared->current = 0;
            const auto result =
                ClipCutter::cut(request, &shared->cancel, [&shared](double part) { shared->current = part; });
            if (result.cancelled) {
                outcome.cancelled = true;
                break;
            }
            if (result.ok())
                outcome.written << result.path;
            else if (result.error.contains(request.outputPath))
                outcome.failures << result.error;
            else  // a reason about the movie: which clip it stopped
                outcome.failures << QStringLiteral("%1: %2").arg(request.outputPath, result.error);
            // Failed clips count as done too, so the bar still reaches the end when some fail.
            ++shared->done;
        }
        return outcome;
    }).then(this, [this, poll](const Outcome& outcome) {
        poll->stop();
        progress_->hide();
        tell(outcome.written, outcome.failures, outcome.cancelled);
        Q_EMIT finished(outcome.written, outcome.failures, outcome.cancelled);
        progress_->deleteLater();
        deleteLater();
    });
}

// Destroying the run sets the cancel flag, so the worker stops at the clip under way.
ClipExportRun::~ClipExportRun() { shared_->cancel = true; }

void ClipExportRun::cancel() { shared_->cancel = true; }

// Any failure shows a warning that lists the written and the failed clips. Without failures, an
// empty list (a cancel before the first clip) shows nothing; otherwise the written paths are
// shown, with a note when the rest was cancelled.
void ClipExportRun::tell(const QStringList& written, const QStringList& failures, bool cancelled) {
    QStringList shown;
    for (const QString& path : written)
        shown << QDir::toNativeSeparators(path);
    if (!failures.isEmpty()) {
        QString text = written.isEmpty() ? tr("No clip was exported.") : tr("Exported:\n%1").arg(shown.join(u'\n'));
        QMessageBox box(QMessageBox::Warning, tr("Clips Not Exported"), text, QMessageBox::Ok, window_);
        box.setObjectName(QStringLiteral("clipExportFailed"));
        box.setInformativeText(tr("Not exported:\n%1").arg(failures.join(u'\n')));
        box.exec();
        return;
    }
    // A cancel is the user's own; the clips written before it are still named.
    if (written.isEmpty())
        return;
    QMessageBox box(QMessageBox::Information, written.size() > 1 ? tr("Clips Exported") : tr("Clip Exported"),
                    shown.join(u'\n'), QMessageBox::Ok, window_);
    box.setObjectName(QStringLiteral("clipExported"));
    if (cancelled)
        box.setInformativeText(tr("The rest was cancelled."));
    box.exec();
}
