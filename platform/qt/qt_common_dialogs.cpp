/*
 * Shows the program's modal message boxes and file dialogs with Qt widgets. It turns the
 * platform-neutral icon, button and filter descriptions into Qt's, and turns the clicked button or
 * the chosen paths back into the program's own types. Each call blocks in exec until the dialog
 * closes. runFileDialog is runFilesDialog keeping only the first path, and runFilesDialog gets its
 * filter list from fileDialogFilters.
 */
#include "platform/qt/qt_common_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

Answer runMessageBox(QWidget* owner, const std::string& text, const std::string& caption, MessageIcon icon,
                     MessageButtons buttons)
{
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::none:
        break;
    case MessageIcon::information:
        boxIcon = QMessageBox::Information;
        break;
    case MessageIcon::warning:
        boxIcon = QMessageBox::Warning;
        break;
    case MessageIcon::question:
        boxIcon = QMessageBox::Question;
        break;
    case MessageIcon::error:
        boxIcon = QMessageBox::Critical;
        break;
    }
    QMessageBox box(boxIcon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::NoButton,
                    owner);
    // Plain text, so a message that contains tags is shown as written rather than read as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    // The first button is the default; Esc and the close box give the last (OK alone, Cancel, No).
    switch (buttons) {
    case MessageButtons::ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case MessageButtons::okCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MessageButtons::yesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case MessageButtons::yesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
        return Answer::ok;
    case QMessageBox::Cancel:
        return Answer::cancel;
    case QMessageBox::Yes:
        return Answer::yes;
    case QMessageBox::No:
        return Answer::no;
    default:
        // Closed some other way (the application quit): the answer Esc would have given.
        return escapeAnswer(buttons);
    }
}

// Each filter becomes one Qt name filter. For example, description "Text" with patterns "*.txt;
// ;*.*" splits on semicolons, drops the blank part, turns *.* into * and yields "Text (*.txt *)".
QStringList fileDialogFilters(const std::vector<FileFilter>& filters)
{
    QStringList result;
    for (const FileFilter& filter : filters) {
        QStringList patterns;
        for (const QString& pattern :
             QString::fromStdString(filter.patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            // SkipEmptyParts only drops zero-length parts, so a part of spaces alone is dropped
            // here after trimming.
            if (!trimmed.isEmpty())
                patterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
        }
        // A filter with no patterns left gets "*", so it matches every file rather than none.
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        result << QStringLiteral("%1 (%2)").arg(QString::fromStdString(filter.description),
                                                patterns.join(QLatin1Char(' ')));
    }
    return result;
}

// An empty selection, as from Cancel, gives nullopt; otherwise the first selected path is
// returned.
std::optional<std::string> runFileDialog(QWidget* owner, const FileDialogSpec& request, FileDialogKind kind)
{
    const std::vector<std::string> chosen = runFilesDialog(owner, request, kind);
    if (chosen.empty())
        return std::nullopt;
    return chosen.front();
}

std::vector<std::string> runFilesDialog(QWidget* owner, const FileDialogSpec& request, FileDialogKind kind)
{
    QFileDialog dialog(owner, QString::fromStdString(request.title), QString::fromStdString(request.initialDirectory));
    // Qt's own widget dialog is used, never the system's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (kind != FileDialogKind::save) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Open allows a single existing file; any other non-save kind allows several.
        dialog.setFileMode(kind == FileDialogKind::open ? QFileDialog::ExistingFile : QFileDialog::ExistingFiles);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The caller decides about existing files, as it does on every platform.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    const QStringList filters = fileDialogFilters(request.filters);
    // With no filters given, the dialog keeps Qt's default filter.
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.initialName.empty())
        dialog.selectFile(QString::fromStdString(request.initialName));
    // A dialog that is not accepted returns an empty vector, which runFileDialog reads as no
    // choice.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    std::vector<std::string> chosen;
    for (const QString& path : dialog.selectedFiles())
        chosen.push_back(path.toStdString());
    return chosen;
}
