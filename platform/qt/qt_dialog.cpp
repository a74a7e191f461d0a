#include "platform/qt/qt_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>

#include <algorithm>

namespace {

QString toQString(const std::string& text) { return QString::fromStdString(text); }

int scrollCodeFor(int sliderAction)
{
    switch (sliderAction) {
    case QAbstractSlider::SliderSingleStepAdd:
        return scrollLineDown;
    case QAbstractSlider::SliderSingleStepSub:
        return scrollLineUp;
    case QAbstractSlider::SliderPageStepAdd:
        return scrollPageDown;
    case QAbstractSlider::SliderPageStepSub:
        return scrollPageUp;
    case QAbstractSlider::SliderToMinimum:
        return scrollTop;
    case QAbstractSlider::SliderToMaximum:
        return scrollBottom;
    default:
        return scrollThumbTrack;
    }
}

// Largest text a single-line field takes when the program sets no limit.
constexpr int defaultTextLimit = 32767;

} // namespace

DialogWidget::DialogWidget(const DialogTemplate& dialogTemplate, QWidget* owner, Deliver deliver)
    : QDialog(owner), deliver_(std::move(deliver))
{
    setWindowTitle(toQString(dialogTemplate.title));
    const DialogBaseUnits units = dialogBaseUnits(font());
    setFixedSize(dialogUnitsToPixels(0, 0, dialogTemplate.width, dialogTemplate.height, units).size());

    // Indices into controls_ stay valid: the vector never grows after this.
    controls_.reserve(dialogTemplate.controls.size());
    for (const ControlTemplate& control : dialogTemplate.controls)
        addControl(control, units);
    for (int index = 0; index < static_cast<int>(controls_.size()); ++index) {
        if (controls_[index].kind == ControlKind::groupBox)
            controls_[index].widget->lower(); // frames lie behind the controls they surround
        else if (controls_[index].kind == ControlKind::upDown)
            attachUpDown(index);
    }
}

DialogWidget::~DialogWidget() = default;

void DialogWidget::addControl(const ControlTemplate& control, DialogBaseUnits units)
{
    const int index = static_cast<int>(controls_.size());
    Control record;
    record.id = control.id;
    record.kind = control.kind;
    record.style = control.style;
    const QString text = toQString(control.text);
    QWidget* widget = nullptr;

    switch (control.kind) {
    case ControlKind::label: {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setText(text);
        Qt::Alignment horizontal = Qt::AlignLeft;
        if ((control.style & styleCentre) != 0)
            horizontal = Qt::AlignHCenter;
        else if ((control.style & styleRightAlign) != 0)
            horizontal = Qt::AlignRight;
        label->setAlignment(horizontal | Qt::AlignTop);
        widget = label;
        break;
    }
    case ControlKind::edit:
        if ((control.style & styleMultiline) != 0) {
            auto* edit = new QPlainTextEdit(this);
            edit->setPlainText(text);
            edit->setReadOnly((control.style & styleReadOnly) != 0);
            // Tab moves on as from any other field: a text box must not keep the keyboard.
            edit->setTabChangesFocus(true);
            connect(edit, &QPlainTextEdit::textChanged, this, [this, index] {
                if (quiet_ == 0)
                    userEdited(index);
            });
            widget = edit;
        } else {
            auto* edit = new QLineEdit(this);
            edit->setText(text);
            edit->setMaxLength(defaultTextLimit);
            if ((control.style & styleDigitsOnly) != 0)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
            if ((control.style & stylePassword) != 0)
                edit->setEchoMode(QLineEdit::Password);
            edit->setReadOnly((control.style & styleReadOnly) != 0);
            if ((control.style & styleRightAlign) != 0)
                edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            connect(edit, &QLineEdit::textEdited, this, [this, index] { userEdited(index); });
            widget = edit;
        }
        widget->installEventFilter(this);
        break;
    case ControlKind::button: {
        auto* button = new QPushButton(text, this);
        button->setDefault((control.style & styleDefault) != 0);
        const int id = control.id;
        connect(button, &QPushButton::clicked, this, [this, id] { send(Message::command(id, notifyClicked)); });
        widget = button;
        break;
    }
    case ControlKind::groupBox:
        widget = new QGroupBox(text, this);
        break;
    case ControlKind::progressBar: {
        auto* bar = new QProgressBar(this);
        bar->setTextVisible(false);
        widget = bar;
        break;
    }
    case ControlKind::trackbar: {
        auto* track = new TrackBar(this);
        connect(track, &QAbstractSlider::actionTriggered, this,
                [this, index](int action) { controls_[index].pendingScrollCode = scrollCodeFor(action); });
        connect(track, &QAbstractSlider::valueChanged, this, [this, index] {
            if (quiet_ != 0)
                return;
            Control& self = controls_[index];
            const int code = self.pendingScrollCode >= 0 ? self.pendingScrollCode : scrollThumbTrack;
            self.pendingScrollCode = -1;
            send({MessageKind::scroll, self.id, code});
        });
        connect(track, &QAbstractSlider::sliderReleased, this, [this, index] {
            send({MessageKind::scroll, controls_[index].id, scrollThumbPosition});
        });
        widget = track;
        break;
    }
    case ControlKind::listView: {
        auto* list = new QTreeWidget(this);
        list->setRootIsDecorated(false);
        list->setItemsExpandable(false);
        list->setUniformRowHeights(true);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setAllColumnsShowFocus(true);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setColumnCount(1);
        list->setHeaderLabels({QString()});
        list->header()->setStretchLastSection(false);
        list->viewport()->installEventFilter(this);
        widget = list;
        break;
    }
    case ControlKind::comboBox: {
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->setMaxLength(defaultTextLimit);
        combo->setEditText(text);
        widget = combo;
        break;
    }
    case ControlKind::datePicker: {
        auto* date = new QDateEdit(QDate::currentDate(), this);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        widget = date;
        break;
    }
    case ControlKind::upDown:
        widget = new UpDownArrows(this, [this, index](UpDownArrows::Direction direction) {
            stepUpDown(index, direction == UpDownArrows::Direction::up ? 1 : -1);
        });
        break;
    }

    QRect geometry = dialogUnitsToPixels(control.x, control.y, control.width, control.height, units);
    // A combo box's template height is that of its dropped-down list; the field itself is as
    // high as the font needs.
    if (control.kind == ControlKind::comboBox)
        geometry.setHeight(widget->sizeHint().height());
    // A one-line label whose text is a little wider in this font than in the template's keeps its
    // text on one line, reaching past its box, rather than wrapping into a line nobody sees.
    if (auto* label = qobject_cast<QLabel*>(widget);
        label != nullptr && !text.contains('\n') && geometry.height() < 2 * label->fontMetrics().lineSpacing()) {
        label->setWordWrap(false);
        geometry.setWidth(std::max(geometry.width(), label->fontMetrics().horizontalAdvance(text) + 1));
    }
    widget->setGeometry(geometry);
    if ((control.style & styleHidden) != 0)
        widget->setVisible(false);
    if ((control.style & styleDisabled) != 0)
        widget->setEnabled(false);
    if ((control.style & styleNoTabStop) != 0 && (widget->focusPolicy() & Qt::TabFocus) != 0)
        widget->setFocusPolicy(Qt::ClickFocus);
    record.widget = widget;
    controls_.push_back(record);
}

void DialogWidget::attachUpDown(int index)
{
    // The arrows serve the edit field just before them in the template and sit at its right end,
    // inside the field's rectangle.
    if (index == 0)
        return;
    Control& arrows = controls_[index];
    const Control& buddy = controls_[index - 1];
    if (buddy.kind != ControlKind::edit || (buddy.style & styleMultiline) != 0)
        return;
    arrows.buddy = index - 1;
    const QRect field = buddy.widget->geometry();
    const int width = std::clamp(arrows.widget->width() > 0 ? arrows.widget->width() : 16, 1, field.width());
    buddy.widget->setGeometry(field.x(), field.y(), field.width() - width, field.height());
    arrows.widget->setGeometry(field.x() + field.width() - width, field.y(), width, field.height());
}

void DialogWidget::send(const Message& message) { deliver_(message); }

void DialogWidget::reject() { send(Message::command(commandCancel)); }

void DialogWidget::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // A focused push button takes Enter itself; elsewhere it presses the default button,
            // or asks for command 1 when the template has none.
            const auto isDefault = [](const Control& control) {
                return control.kind == ControlKind::button && (control.style & styleDefault) != 0;
            };
            const auto defaultButton = std::find_if(controls_.begin(), controls_.end(), isDefault);
            if (defaultButton == controls_.end())
                send(Message::command(commandOk));
            else if (defaultButton->widget->isEnabled())
                send(Message::command(defaultButton->id, notifyClicked));
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            send(Message::command(commandCancel));
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        const int index = indexOfWidget(watched);
        if (index >= 0 && controls_[index].kind == ControlKind::edit)
            send(Message::command(controls_[index].id, notifySetFocus));
    } else if (event->type() == QEvent::KeyPress) {
        // Up and down arrows in a field that has spin arrows step it like the arrows do.
        const auto* key = static_cast<QKeyEvent*>(event);
        const int index = indexOfWidget(watched);
        if (index >= 0 && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            for (int arrows = 0; arrows < static_cast<int>(controls_.size()); ++arrows) {
                if (controls_[arrows].buddy == index) {
                    stepUpDown(arrows, key->key() == Qt::Key_Up ? 1 : -1);
                    return true;
                }
            }
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // The press has already moved the list's focus to the row under the mouse (or left it
        // where it was when the click missed every row).
        for (const Control& control : controls_) {
            if (control.kind == ControlKind::listView &&
                static_cast<QTreeWidget*>(control.widget)->viewport() == watched) {
                send({MessageKind::notify, control.id, notifyListClick});
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DialogWidget::userEdited(int index)
{
    Control& control = controls_[index];
    if (control.textLimit > 0) {
        auto* edit = qobject_cast<QPlainTextEdit*>(control.widget);
        if (edit != nullptr && edit->toPlainText().size() > control.textLimit) {
            Quiet quiet(*this);
            edit->setPlainText(edit->toPlainText().left(control.textLimit));
            edit->moveCursor(QTextCursor::End);
        }
    }
    control.modified = true;
    send(Message::command(control.id, notifyChanged));
}

void DialogWidget::stepUpDown(int index, int delta)
{
    Control& arrows = controls_[index];
    if (arrows.buddy < 0)
        return;
    auto* edit = static_cast<QLineEdit*>(controls_[arrows.buddy].widget);
    bool isNumber = false;
    const int shown = edit->text().trimmed().toInt(&isNumber);
    const int current = isNumber ? shown : arrows.position;
    // With the range given high to low the arrows run the other way.
    const int direction = arrows.high >= arrows.low ? delta : -delta;
    const int next =
        std::clamp(current + direction, std::min(arrows.low, arrows.high), std::max(arrows.low, arrows.high));
    arrows.position = next;
    const QString text = QString::number(next); // never with thousands separators
    if (edit->text() == text)
        return;
    {
        Quiet quiet(*this);
        edit->setText(text);
    }
    // The user changed the field's value, with the arrows instead of the keys.
    userEdited(arrows.buddy);
}

DialogWidget::Control* DialogWidget::find(int id)
{
    for (Control& control : controls_)
        if (control.id == id)
            return &control;
    return nullptr;
}

const DialogWidget::Control* DialogWidget::find(int id) const { return const_cast<DialogWidget*>(this)->find(id); }

DialogWidget::Control* DialogWidget::find(int id, ControlKind kind)
{
    Control* control = find(id);
    return control != nullptr && control->kind == kind ? control : nullptr;
}

const DialogWidget::Control* DialogWidget::find(int id, ControlKind kind) const
{
    return const_cast<DialogWidget*>(this)->find(id, kind);
}

int DialogWidget::indexOfWidget(const QObject* widget) const
{
    for (int index = 0; index < static_cast<int>(controls_.size()); ++index)
        if (controls_[index].widget == widget)
            return index;
    return -1;
}

QWidget* DialogWidget::control(int id) const
{
    const Control* control = find(id);
    return control != nullptr ? control->widget : nullptr;
}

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
    const int limit = maxCharacters > 0 ? maxCharacters : defaultTextLimit;
    if (control->kind == ControlKind::edit) {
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
    return control != nullptr && !control->widget->isHidden();
}

void DialogWidget::focusItem(int id)
{
    if (Control* control = find(id))
        control->widget->setFocus(Qt::OtherFocusReason);
}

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
    // An empty range would turn the bar into a busy indicator; it shows empty instead.
    if (control.high > control.low) {
        bar->setRange(control.low, control.high);
        bar->setValue(control.position);
    } else {
        bar->setRange(0, 1);
        bar->setValue(0);
    }
}

void DialogWidget::setProgressRange(int id, int low, int high)
{
    Control* control = find(id, ControlKind::progressBar);
    if (control == nullptr)
        return;
    control->low = low;
    control->high = high;
    control->position = std::clamp(control->position, low, std::max(low, high));
    applyProgress(*control);
}

void DialogWidget::setProgressStep(int id, int step)
{
    if (Control* control = find(id, ControlKind::progressBar))
        control->step = step;
}

void DialogWidget::stepProgress(int id)
{
    Control* control = find(id, ControlKind::progressBar);
    if (control == nullptr)
        return;
    const int span = control->high - control->low;
    if (span <= 0) {
        control->position = control->low;
    } else {
        // Past either end the bar starts over from the other, keeping the step's remainder.
        const long long offset = static_cast<long long>(control->position) - control->low + control->step;
        const long long wrapped = offset > span ? offset % span : offset < 0 ? span - (-offset) % span : offset;
        control->position = control->low + static_cast<int>(wrapped);
    }
    applyProgress(*control);
}

void DialogWidget::setProgressPosition(int id, int position)
{
    Control* control = find(id, ControlKind::progressBar);
    if (control == nullptr)
        return;
    control->position = std::clamp(position, control->low, std::max(control->low, control->high));
    applyProgress(*control);
}

int DialogWidget::progressPosition(int id) const
{
    const Control* control = find(id, ControlKind::progressBar);
    return control != nullptr ? control->position : 0;
}

void DialogWidget::setTrackRange(int id, int low, int high)
{
    Control* control = find(id, ControlKind::trackbar);
    if (control == nullptr)
        return;
    Quiet quiet(*this);
    auto* track = static_cast<TrackBar*>(control->widget);
    track->setRange(low, high);
    track->setPageStep(std::max(1, (high - low) / 5));
    track->update();
}

void DialogWidget::setTrackTickFrequency(int id, int frequency)
{
    if (Control* control = find(id, ControlKind::trackbar))
        static_cast<TrackBar*>(control->widget)->setTickInterval(std::max(1, frequency));
}

void DialogWidget::setTrackSelection(int id, int start, int end)
{
    if (Control* control = find(id, ControlKind::trackbar))
        static_cast<TrackBar*>(control->widget)->setSelection(start, end);
}

void DialogWidget::setTrackPosition(int id, int position)
{
    Control* control = find(id, ControlKind::trackbar);
    if (control == nullptr)
        return;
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
    const int column = control->columns++;
    // The list starts with one untitled column, which the first added column takes over.
    if (column > 0)
        list->setColumnCount(column + 1);
    list->headerItem()->setText(column, toQString(title));
    list->setColumnWidth(column, std::max(0, widthPixels));
    widenToFit(list, column);
}

int DialogWidget::addListItem(int id, const std::string& text)
{
    Control* control = find(id, ControlKind::listView);
    if (control == nullptr)
        return -1;
    auto* list = static_cast<QTreeWidget*>(control->widget);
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
    if (item == nullptr || column < 0 || column >= list->columnCount())
        return {};
    return item->text(column).toStdString();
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
    const QString qtFormat = dateFormatToQt(format);
    if (control != nullptr && !qtFormat.isEmpty())
        static_cast<QDateEdit*>(control->widget)->setDisplayFormat(qtFormat);
}

void DialogWidget::setDate(int id, int year, int month, int day)
{
    Control* control = find(id, ControlKind::datePicker);
    const QDate date(year, month, day);
    if (control != nullptr && date.isValid()) {
        Quiet quiet(*this);
        static_cast<QDateEdit*>(control->widget)->setDate(date);
    }
}

void DialogWidget::setUpDownRange(int id, int low, int high)
{
    Control* control = find(id, ControlKind::upDown);
    if (control == nullptr)
        return;
    control->low = low;
    control->high = high;
    control->position = std::clamp(control->position, std::min(low, high), std::max(low, high));
}
