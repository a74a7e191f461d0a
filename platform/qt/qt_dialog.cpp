// A dialog built from its template, and the user's actions on its controls turned into the
// messages its procedure expects.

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

// PixelRect holds edges and QRect wants a width and height, so right and bottom act as exclusive:
// left 10 and right 30 give width 20.
QRect toQRect(const PixelRect& rect)
{
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Maps each QAbstractSlider action to a scroll code; SliderMove and any other action count as
// thumb tracking.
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

} // namespace

// Controls are created in template order, sized from the dialog units of this dialog's font.
// Up-downs are fitted in a second pass because attachUpDown reads the buddy's geometry, and a
// buddy may come after its arrows in the template.
DialogWidget::DialogWidget(const DialogTemplate& dialogTemplate, QWidget* owner, Deliver deliver)
    : QDialog(owner), deliver_(std::move(deliver)), defaultButton_(defaultButtonId(dialogTemplate))
{
    setWindowTitle(toQString(dialogTemplate.title));
    const DialogBaseUnits units = dialogBaseUnits(font());
    const Size size = dialogSizeInPixels(dialogTemplate, units);
    // A fixed size keeps the dialog from being resized, so positions computed once stay right.
    setFixedSize(size.width, size.height);

    // Indices into controls_ stay valid: the vector never grows after this.
    controls_.reserve(dialogTemplate.controls.size());
    for (const ControlTemplate& control : dialogTemplate.controls)
        addControl(control, units);
    for (int index = 0; index < static_cast<int>(controls_.size()); ++index) {
        if (controls_[index].kind == ControlKind::groupBox)
            controls_[index].widget->lower(); // frames lie behind the controls they surround
        else if (controls_[index].kind == ControlKind::upDown)
            attachUpDown(index, upDownBuddy(dialogTemplate.controls, index));
    }
}

DialogWidget::~DialogWidget() = default;

void DialogWidget::addControl(const ControlTemplate& control, DialogBaseUnits units)
{
    // This is the index the record will have after push_back, and the connections capture it to
    // find the record again later.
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
        // With plain text format the label shows markup characters as written.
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
            // textChanged also fires when the program sets the text, so quiet_ filters those
            // changes out. QLineEdit's textEdited below fires only for user edits and needs no
            // such check.
            connect(edit, &QPlainTextEdit::textChanged, this, [this, index] {
                if (quiet_ == 0)
                    userEdited(index);
            });
            widget = edit;
        } else {
            auto* edit = new QLineEdit(this);
            edit->setText(text);
            edit->setMaxLength(defaultTextLimit);
            // The validator accepts only digits or nothing at all, so a sign cannot be typed.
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
        // The filter reports focus-in as notifySetFocus and turns Up and Down keys into steps of
        // an attached up-down.
        widget->installEventFilter(this);
        break;
    case ControlKind::button: {
        auto* button = new QPushButton(text, this);
        button->setDefault((control.style & styleDefault) != 0);
        const int id = control.id;
        // A click sends the button's id with notifyClicked to the procedure.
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
        // actionTriggered arrives before the value change it causes, so it only leaves the scroll
        // code for the valueChanged handler to send.
        connect(track, &QAbstractSlider::actionTriggered, this,
                [this, index](int action) { controls_[index].pendingScrollCode = scrollCodeFor(action); });
        connect(track, &QAbstractSlider::valueChanged, this, [this, index] {
            if (quiet_ != 0)
                return;
            Control& self = controls_[index];
            // A change with no pending action is reported as thumb tracking. The code is cleared
            // once used so that it belongs to one change only.
            const int code = self.pendingScrollCode >= 0 ? self.pendingScrollCode : scrollThumbTrack;
            self.pendingScrollCode = -1;
            send({MessageKind::scroll, self.id, code});
        });
        // Releasing a dragged thumb sends the final thumb position after the tracking messages of
        // the drag; this message is not filtered by quiet_.
        connect(track, &QAbstractSlider::sliderReleased, this, [this, index] {
            send({MessageKind::scroll, controls_[index].id, scrollThumbPosition});
        });
        widget = track;
        break;
    }
    case ControlKind::listView: {
        // A QTreeWidget without tree decoration serves as a flat, read-only list that selects
        // whole rows, one at a time. Columns are added later by addListColumn.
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
        // Without stretching, the last column keeps the width the program gives it.
        list->header()->setStretchLastSection(false);
        // Mouse events arrive at the viewport, not the tree widget, so the filter watches the
        // viewport.
        list->viewport()->installEventFilter(this);
        widget = list;
        break;
    }
    case ControlKind::comboBox: {
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        // NoInsert keeps typed text out of the drop-down list when Enter is pressed.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->setMaxLength(defaultTextLimit);
        combo->setEditText(text);
        widget = combo;
        break;
    }
    case ControlKind::datePicker: {
        // The picker starts at today's date in the locale's short format until the procedure calls
        // setDate or setDateFormat.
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

    QRect geometry = toQRect(dialogUnitsToPixels(control.x, control.y, control.width, control.height, units));
    // A combo box's template height is that of its dropped-down list; the field itself is as
    // high as the font needs.
    if (control.kind == ControlKind::comboBox)
        geometry.setHeight(widget->sizeHint().height());
    // A one-line label whose text is a little wider in this font than in the template's keeps its
    // text on one line, reaching past its box, rather than wrapping into a line nobody sees.
    if (auto* label = qobject_cast<QLabel*>(widget);
        label != nullptr && !text.contains('\n') && geometry.height() < 2 * label->fontMetrics().lineSpacing()) {
        // For example, with a line spacing of 16, a box 20 high counts as one line (20 < 32). The
        // box then widens to the text's advance plus one pixel, if that is wider.
        label->setWordWrap(false);
        geometry.setWidth(std::max(geometry.width(), label->fontMetrics().horizontalAdvance(text) + 1));
    }
    widget->setGeometry(geometry);
    if ((control.style & styleHidden) != 0)
        widget->setVisible(false);
    if ((control.style & styleDisabled) != 0)
        widget->setEnabled(false);
    // Only widgets that take Tab focus change, and ClickFocus keeps them reachable by mouse.
    // Widgets with no focus, such as labels, are left alone.
    if ((control.style & styleNoTabStop) != 0 && (widget->focusPolicy() & Qt::TabFocus) != 0)
        widget->setFocusPolicy(Qt::ClickFocus);
    record.widget = widget;
    controls_.push_back(record);
}

// The arrows' template geometry is replaced. Their width is their current width, or 16 when they
// have none, limited to the field: a 100-pixel field with 12-pixel arrows becomes an 88-pixel
// field with the arrows in its right 12 pixels. Without a buddy nothing happens and buddy stays
// -1.
void DialogWidget::attachUpDown(int index, int buddyIndex)
{
    // The arrows sit at the right end of their field, inside the field's rectangle.
    if (buddyIndex < 0)
        return;
    Control& arrows = controls_[index];
    const Control& buddy = controls_[buddyIndex];
    arrows.buddy = buddyIndex;
    const QRect field = buddy.widget->geometry();
    const int width = std::clamp(arrows.widget->width() > 0 ? arrows.widget->width() : 16, 1, field.width());
    buddy.widget->setGeometry(field.x(), field.y(), field.width() - width, field.height());
    arrows.widget->setGeometry(field.x() + field.width() - width, field.y(), width, field.height());
}

// Delivery is synchronous, and the procedure's result is discarded here.
void DialogWidget::send(const Message& message) { deliver_(message); }

// QDialog's own reject would close the dialog; this one only sends commandCancel.
void DialogWidget::reject() { send(Message::command(commandCancel)); }

void DialogWidget::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked so that the keypad's Enter counts as plain Enter.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // A focused push button takes Enter itself; elsewhere it presses the default button,
            // or asks for command 1 when the template has none.
            if (!defaultButton_)
                send(Message::command(commandOk));
            else if (find(*defaultButton_)->widget->isEnabled())
                send(Message::command(*defaultButton_, notifyClicked));
            // When the default button is disabled, Enter does nothing but the key is still
            // consumed.
            event->accept();
            return;
        }
        // Esc is handled here before QDialog's own handling, which would route it through reject.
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
        // Only edit controls report focus, and a watched object that is not a control's own widget
        // gives -1.
        const int index = indexOfWidget(watched);
        if (index >= 0 && controls_[index].kind == ControlKind::edit)
            send(Message::command(controls_[index].id, notifySetFocus));
    } else if (event->type() == QEvent::KeyPress) {
        // Up and down arrows in a field that has spin arrows step it like the arrows do.
        const auto* key = static_cast<QKeyEvent*>(event);
        const int index = indexOfWidget(watched);
        if (index >= 0 && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            // The first up-down whose buddy is this field takes the step. Returning true keeps the
            // key from reaching the field itself.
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
                // The release sends notifyListClick, and the procedure can then read the row
                // through listFocusedItem.
                send({MessageKind::notify, control.id, notifyListClick});
                break;
            }
        }
    }
    // Every event except the consumed arrow keys passes on, so the widgets still handle focus,
    // keys and clicks.
    return QDialog::eventFilter(watched, event);
}

// Runs after each user change of an edit, and after each up-down step that changes its buddy.
void DialogWidget::userEdited(int index)
{
    Control& control = controls_[index];
    // Only multi-line edits carry textLimit, since single-line fields are limited by setMaxLength.
    // For example, a limit of 5 turns abcdef into abcde, with the cursor moved to the end.
    if (control.textLimit > 0) {
        auto* edit = qobject_cast<QPlainTextEdit*>(control.widget);
        if (edit != nullptr && edit->toPlainText().size() > control.textLimit) {
            // Quiet makes the textChanged from the truncating setPlainText skip userEdited, so one
            // edit sends one notification.
            Quiet quiet(*this);
            edit->setPlainText(edit->toPlainText().left(control.textLimit));
            edit->moveCursor(QTextCursor::End);
        }
    }
    // The change is reported even when truncation undid part of it.
    control.modified = true;
    send(Message::command(control.id, notifyChanged));
}

void DialogWidget::stepUpDown(int index, int delta)
{
    Control& arrows = controls_[index];
    if (arrows.buddy < 0)
        return;
    // The buddy is read as a single-line field. Its trimmed text goes to the up-down state as a
    // number, or as nothing when it does not parse.
    auto* edit = static_cast<QLineEdit*>(controls_[arrows.buddy].widget);
    bool isNumber = false;
    const int shown = edit->text().trimmed().toInt(&isNumber);
    const int next = arrows.upDown.step(isNumber ? std::optional<int>(shown) : std::nullopt, delta);
    const QString text = QString::number(next); // never with thousands separators
    // A step that leaves the text as it was sends nothing.
    if (edit->text() == text)
        return;
    {
        // setText runs quietly, and the single notification comes from userEdited below, which
        // also marks the field modified.
        Quiet quiet(*this);
        edit->setText(text);
    }
    // The user changed the field's value, with the arrows instead of the keys.
    userEdited(arrows.buddy);
}

// A linear search in template order: with duplicate ids the first control wins, and an unknown id
// gives nullptr.
DialogWidget::Control* DialogWidget::find(int id)
{
    for (Control& control : controls_)
        if (control.id == id)
            return &control;
    return nullptr;
}

// The const overloads reuse the non-const ones through const_cast and change nothing.
const DialogWidget::Control* DialogWidget::find(int id) const { return const_cast<DialogWidget*>(this)->find(id); }

// This also gives nullptr when the id exists but belongs to another kind, so callers can cast the
// widget by kind.
DialogWidget::Control* DialogWidget::find(int id, ControlKind kind)
{
    Control* control = find(id);
    return control != nullptr && control->kind == kind ? control : nullptr;
}

const DialogWidget::Control* DialogWidget::find(int id, ControlKind kind) const
{
    return const_cast<DialogWidget*>(this)->find(id, kind);
}

// Only a control's own widget matches; inner widgets such as a combo's field or a list's viewport
// give -1.
int DialogWidget::indexOfWidget(const QObject* widget) const
{
    for (int index = 0; index < static_cast<int>(controls_.size()); ++index)
        if (controls_[index].widget == widget)
            return index;
    return -1;
}
