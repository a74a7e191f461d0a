// The calls the dialog procedure makes on its controls, by id. The program's changes send no
// notifications (Quiet): only the user's do.

#include "platform/qt/qt_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

QString toQString(const std::string& text) { return QString::fromStdString(text); }

} // namespace

QWidget* DialogWidget::control(int id) const
{
    const Control* control = find(id);
    return control != nullptr ? control->widget : nullptr;
}

// Sets the shown text of labels, edits, buttons, group boxes and combo fields, quietly. Other
// kinds and unknown ids ignore the call.
void DialogWidget::setItemText(int id, const std::string& text)
{
    Control* control = find(id);
    if (control == nullptr)
        return;
    Quiet quiet(*this);
    const QString string = toQString(text);
    switch (control->kind) {
    case ControlKind::label:
        static_cast<QLabel*>(control->widget)->setText(string);
        break;
    case ControlKind::edit:
        if (auto* edit = qobject_cast<QLineEdit*>(control->widget))
            edit->setText(string);
        else
            static_cast<QPlainTextEdit*>(control->widget)->setPlainText(string);
        // Text set by the program clears the modified flag, so itemModified reports only the
        // user's later changes.
        control->modified = false;
        break;
    case ControlKind::button:
        static_cast<QPushButton*>(control->widget)->setText(string);
        break;
    case ControlKind::groupBox:
        static_cast<QGroupBox*>(control->widget)->setTitle(string);
        break;
    case ControlKind::comboBox:
        static_cast<QComboBox*>(control->widget)->setEditText(string);
        break;
    default:
        break; // the other controls show no text of their own
    }
}

// Returns the text as shown: a combo box gives its edit text and a date picker its date in the
// current display format. Other kinds and unknown ids give an empty string.
std::string DialogWidget::itemText(int id) const
{
    const Control* control = find(id);
    if (control == nullptr)
        return {};
    switch (control->kind) {
    case ControlKind::label:
        return static_cast<QLabel*>(control->widget)->text().toStdString();
    case ControlKind::edit:
        if (auto* edit = qobject_cast<QLineEdit*>(control->widget))
            return edit->text().toStdString();
        return static_cast<QPlainTextEdit*>(control->widget)->toPlainText().toStdString();
    case ControlKind::button:
        return static_cast<QPushButton*>(control->widget)->text().toStdString();
    case ControlKind::groupBox:
        return static_cast<QGroupBox*>(control->widget)->title().toStdString();
    case ControlKind::comboBox:
        return static_cast<QComboBox*>(control->widget)->currentText().toStdString();
    case ControlKind::datePicker:
        return static_cast<QDateEdit*>(control->widget)->text().toStdString();
    default:
        return {};
    }
}

void DialogWidget::setItemTextLimit(int id, int maxCharacters)
{
    Control* control = find(id);
    if (control == nullptr)
        return;
    // Zero or a negative count means no limit from the program, which falls back to 32767
    // characters.
    const int limit = maxCharacters > 0 ? maxCharacters : defaultTextLimit;
    if (control->kind == ControlKind::edit) {
        // Single-line fields and combo fields enforce the limit through Qt. Multi-line fields
        // store it in textLimit for userEdited, which truncates only on the next user edit, not
        // the existing text.
        if (auto* edit = qobject_cast<QLineEdit*>(control->widget))
            edit->setMaxLength(limit);
        else
            control->textLimit = limit;
    } else if (control->kind == ControlKind::comboBox) {
        static_cast<QComboBox*>(control->widget)->lineEdit()->setMaxLength(limit);
    }
}

void DialogWidget::enableItem(int id, bool enabled)
{
    if (Control* control = find(id))
        control->widget->setEnabled(enabled);
}

bool DialogWidget::isItemEnabled(int id) const
{
    const Control* control = find(id);
    // isEnabledTo(this) ignores whether the dialog itself is enabled and looks only at the control
    // and its parents inside the dialog.
    return control != nullptr && control->widget->isEnabledTo(const_cast<DialogWidget*>(this));
}

void DialogWidget::showItem(int id, bool shown)
{
    if (Control* control = find(id))
        control->widget->setVisible(shown);
}

bool DialogWidget::isItemVisible(int id) const
{
    // Whether the control is shown with its dialog, also while the dialog is being set up.
    const Control* control = find(id);
    // isHidden is true only after an explicit hide, whereas isVisible would be false for every
    // control before the dialog is shown.
    return control != nullptr && !control->widget->isHidden();
}

void DialogWidget::focusItem(int id)
{
    // OtherFocusReason marks the focus change as made by the program, not by Tab or a click.
    if (Control* control = find(id))
        control->widget->setFocus(Qt::OtherFocusReason);
}

// Walks from the focus widget up through its parents and stops at the dialog; the first widget
// that belongs to a control gives that control's id.
int DialogWidget::focusedItem() const
{
    // Inner widgets (the field of a combo box or date picker) count as their control.
    for (const QWidget* widget = focusWidget(); widget != nullptr && widget != this; widget = widget->parentWidget()) {
        const int index = indexOfWidget(widget);
        if (index >= 0)
            return controls_[index].id;
    }
    return -1;
}

// Line edits, multi-line edits and combo fields select their whole text; other kinds ignore the
// call.
void DialogWidget::selectAllItemText(int id)
{
    Control* control = find(id);
    if (control == nullptr)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(control->widget))
        edit->selectAll();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(control->widget))
        text->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(control->widget))
        combo->lineEdit()->selectAll();
}

// Only edit controls keep the flag, so any other id reads false and setItemModified ignores it.
bool DialogWidget::itemModified(int id) const
{
    const Control* control = find(id, ControlKind::edit);
    return control != nullptr && control->modified;
}

void DialogWidget::setItemModified(int id, bool modified)
{
    if (Control* control = find(id, ControlKind::edit))
        control->modified = modified;
}

void DialogWidget::applyProgress(Control& control)
{
    auto* bar = static_cast<QProgressBar*>(control.widget);
    const ProgressState& progress = control.progress;
    // An empty range would turn the bar into a busy indicator; it shows empty instead.
    if (progress.high > progress.low) {
        bar->setRange(progress.low, progress.high);
        bar->setValue(progress.position);
    } else {
        bar->setRange(0, 1);
        bar->setValue(0);
    }
}

// Each progress setter updates ProgressState first, and applyProgress then copies that state to
// the bar; progressPosition returns the stored position, not the bar's.
void DialogWidget::setProgressRange(int id, int low, int high)
{
    Control* control = find(id, ControlKind::progressBar);
    if (control == nullptr)
        return;
    control->progress.setRange(low, high);
    applyProgress(*control);
}

void DialogWidget::setProgressStep(int id, int step)
{
    // The step is only stored here, for stepProgress to use.
    if (Control* control = find(id, ControlKind::progressBar))
        control->progress.step = step;
}

void DialogWidget::stepProgress(int id)
{
    Control* control = find(id, ControlKind::progressBar);
    if (control == nullptr)
        return;
    ProgressState& progress = control->progress;
    // With an empty or inverted range the position rests at low.
    const int span = progress.high - progress.low;
    if (span <= 0) {
        progress.position = progress.low;
    } else {
        // Past either end the bar starts over from the other, keeping the step's remainder.
        const long long offset = static_cast<long long>(progress.position) - progress.low + progress.step;
        const long long wrapped = offset > span ? offset % span : offset < 0 ? span - (-offset) % span : offset;
        progress.position = progress.low + static_cast<int>(wrapped);
    }
    applyProgress(*control);
}

void DialogWidget::setProgressPosition(int id, int position)
{
    Control* control = find(id, ControlKind::progressBar);
    if (control == nullptr)
        return;
    control->progress.setPosition(position);
    applyProgress(*control);
}

int DialogWidget::progressPosition(int id) const
{
    const Control* control = find(id, ControlKind::progressBar);
    // An unknown id or a control of another kind reads 0.
    return control != nullptr ? control->progress.position : 0;
}

void DialogWidget::setTrackRange(int id, int low, int high)
{
    Control* control = find(id, ControlKind::trackbar);
    if (control == nullptr)
        return;
    // Quiet is needed because narrowing the range can clamp the value and emit valueChanged, which
    // would otherwise send a scroll message.
    Quiet quiet(*this);
    auto* track = static_cast<TrackBar*>(control->widget);
    track->setRange(low, high);
    // The page step is a fifth of the range and at least 1: range 0..100 gives 20, and range 0..3
    // gives 1.
    track->setPageStep(std::max(1, (high - low) / 5));
    // A repaint is needed because the channel and the band depend on the range.
    track->update();
}

void DialogWidget::setTrackTickFrequency(int id, int frequency)
{
    // A frequency below 1 is raised to 1, which gives a tick at every position.
    if (Control* control = find(id, ControlKind::trackbar))
        static_cast<TrackBar*>(control->widget)->setTickInterval(std::max(1, frequency));
}

void DialogWidget::setTrackSelection(int id, int start, int end)
{
    // Changing the selection emits no slider signal, so it needs no Quiet.
    if (Control* control = find(id, ControlKind::trackbar))
        static_cast<TrackBar*>(control->widget)->setSelection(start, end);
}

void DialogWidget::setTrackPosition(int id, int position)
{
    Control* control = find(id, ControlKind::trackbar);
    if (control == nullptr)
        return;
    // Quiet suppresses the scroll message that valueChanged would otherwise send.
    Quiet quiet(*this);
    static_cast<TrackBar*>(control->widget)->setValue(position);
}

int DialogWidget::trackPosition(int id) const
{
    const Control* control = find(id, ControlKind::trackbar);
    return control != nullptr ? static_cast<TrackBar*>(control->widget)->value() : 0;
}

// A list column widens to show its title and every text whole: a register's name or value
// that is cut reads as another one.
void DialogWidget::widenToFit(QTreeWidget* list, int column)
{
    // Through the base, where the hint is public.
    const int cells = static_cast<const QAbstractItemView*>(list)->sizeHintForColumn(column);
    // The header hint covers the title and the column hint covers the widest cell. The column only
    // grows and never shrinks below the width already set.
    const int needed = std::max(list->header()->sectionSizeHint(column), cells);
    if (needed > list->columnWidth(column))
        list->setColumnWidth(column, needed);
}

void DialogWidget::addListColumn(int id, const std::string& title, int widthPixels)
{
    Control* control = find(id, ControlKind::listView);
    if (control == nullptr)
        return;
    auto* list = static_cast<QTreeWidget*>(control->widget);
    // columns counts the columns added so far, so the first call gets column 0.
    const int column = control->columns++;
    // The list starts with one untitled column, which the first added column takes over.
    if (column > 0)
        list->setColumnCount(column + 1);
    list->headerItem()->setText(column, toQString(title));
    // A negative width becomes 0, and widenToFit then makes room for the title.
    list->setColumnWidth(column, std::max(0, widthPixels));
    widenToFit(list, column);
}

int DialogWidget::addListItem(int id, const std::string& text)
{
    Control* control = find(id, ControlKind::listView);
    if (control == nullptr)
        return -1;
    auto* list = static_cast<QTreeWidget*>(control->widget);
    // A new row fills only the first column; other cells stay empty until setListItemText. The
    // return value is the new row's index, which is the last one.
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{toQString(text)}));
    widenToFit(list, 0);
    return list->topLevelItemCount() - 1;
}

void DialogWidget::setListItemText(int id, int row, int column, const std::string& text)
{
    Control* control = find(id, ControlKind::listView);
    if (control == nullptr)
        return;
    auto* list = static_cast<QTreeWidget*>(control->widget);
    QTreeWidgetItem* item = row >= 0 ? list->topLevelItem(row) : nullptr;
    // Rows or columns out of range are ignored without any error.
    if (item != nullptr && column >= 0 && column < list->columnCount()) {
        item->setText(column, toQString(text));
        widenToFit(list, column);
    }
}

std::string DialogWidget::listItemText(int id, int row, int column) const
{
    const Control* control = find(id, ControlKind::listView);
    if (control == nullptr)
        return {};
    auto* list = static_cast<QTreeWidget*>(control->widget);
    const QTreeWidgetItem* item = row >= 0 ? list->topLevelItem(row) : nullptr;
    // Rows or columns out of range read as an empty string.
    if (item == nullptr || column < 0 || column >= list->columnCount())
        return {};
    return item->text(column).toStdString();
}

void DialogWidget::deleteListItem(int id, int row)
{
    Control* control = find(id, ControlKind::listView);
    if (control == nullptr)
        return;
    auto* list = static_cast<QTreeWidget*>(control->widget);
    // takeTopLevelItem detaches the row and hands it over, so it is deleted here; the rows after
    // it move up by one.
    if (row >= 0 && row < list->topLevelItemCount())
        delete list->takeTopLevelItem(row);
}

void DialogWidget::showListItem(int id, int row)
{
    Control* control = find(id, ControlKind::listView);
    if (control == nullptr)
        return;
    auto* list = static_cast<QTreeWidget*>(control->widget);
    // Scrolls the row into view without changing the current row or the selection.
    if (QTreeWidgetItem* item = row >= 0 ? list->topLevelItem(row) : nullptr)
        list->scrollToItem(item);
}

int DialogWidget::listItemCount(int id) const
{
    const Control* control = find(id, ControlKind::listView);
    return control != nullptr ? static_cast<QTreeWidget*>(control->widget)->topLevelItemCount() : 0;
}

int DialogWidget::listFocusedItem(int id) const
{
    const Control* control = find(id, ControlKind::listView);
    if (control == nullptr)
        return -1;
    const QModelIndex current = static_cast<QTreeWidget*>(control->widget)->currentIndex();
    // Gives the current row, which a click moves, or -1 when there is none.
    return current.isValid() ? current.row() : -1;
}

void DialogWidget::addComboItem(int id, const std::string& text)
{
    Control* control = find(id, ControlKind::comboBox);
    if (control == nullptr)
        return;
    Quiet quiet(*this);
    auto* combo = static_cast<QComboBox*>(control->widget);
    // Adding an entry leaves the field's text alone (Qt would show the first entry).
    const QString shown = combo->currentText();
    combo->addItem(toQString(text));
    combo->setEditText(shown);
}

void DialogWidget::setDateFormat(int id, const std::string& format)
{
    Control* control = find(id, ControlKind::datePicker);
    // An empty conversion result or an unknown id leaves the picker's format unchanged.
    const QString qtFormat = dateFormatToQt(format);
    if (control != nullptr && !qtFormat.isEmpty())
        static_cast<QDateEdit*>(control->widget)->setDisplayFormat(qtFormat);
}

void DialogWidget::setDate(int id, int year, int month, int day)
{
    Control* control = find(id, ControlKind::datePicker);
    // An invalid date, such as one in month 13, leaves the picker unchanged. The accepted change
    // is made quietly.
    const QDate date(year, month, day);
    if (control != nullptr && date.isValid()) {
        Quiet quiet(*this);
        static_cast<QDateEdit*>(control->widget)->setDate(date);
    }
}

void DialogWidget::setUpDownRange(int id, int low, int high)
{
    // The range is only stored in the up-down state; the field's text stays as it is until the
    // next step, which uses the new range.
    if (Control* control = find(id, ControlKind::upDown))
        control->upDown.setRange(low, high);
}
