#pragma once

#include "models/ClipCutter.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QProgressDialog;
class QRadioButton;

// "Export Clip…": seconds before and after the mark and fast or exact (all three remembered),
// which marks (the selected one, every one of its kind, every mark), and the folder (beside
// the movie unless another is chosen).
class ClipExportDialog : public QDialog {
    Q_OBJECT
public:
    enum class Scope { selected, sameKind, every };

    ClipExportDialog(const SubtitleItem& mark, const QString& folder, QWidget* parent = nullptr);

    double before() const;
    double after() const;
    ClipCutter::Mode mode() const;
    Scope scope() const;
    QString folder() const;

    // Keeps the seconds and the way for the next export, then closes.
    void accept() override;

private:
    QDoubleSpinBox* before_ = nullptr;
    QDoubleSpinBox* after_ = nullptr;
    QRadioButton* exact_ = nullptr;
    QComboBox* scope_ = nullptr;
    QLineEdit* folder_ = nullptr;
};

// Cuts clips one after the other on the clips work queue, off the window's thread. A progress
// dialog with Cancel shows when the work lasts; at the end the window is told which clips were
// written (their paths) and which failed (file and reason). Deleting it cancels the work.
class ClipExportRun : public QObject {
    Q_OBJECT
public:
    ClipExportRun(QList<ClipCutter::Request> requests, QWidget* window);
    ~ClipExportRun() override;

    void cancel();
    QProgressDialog* progressDialog() const { return progress_; }

Q_SIGNALS:
    // The work ended; the end was told to the user already.
    void finished(const QStringList& written, const QStringList& failures, bool cancelled);

private:
    struct Shared;
    void showProgress();
    void tell(const QStringList& written, const QStringList& failures, bool cancelled);

    std::shared_ptr<Shared> shared_;  // with the worker: the cancel flag and the progress
    QWidget* window_;
    QProgressDialog* progress_ = nullptr;
};
