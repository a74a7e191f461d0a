#pragma once

#include "platform/control_model.h"
#include "platform/platform.h"
#include "platform/qt/qt_controls.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;
class QTreeWidget;

// A modal dialog built from a template: one widget per control, placed by dialog units of the
// dialog's font, and the controls' events turned into the messages the dialog procedure expects.
//
// The dialog never closes by itself: Enter, Esc and the close box only send commands, and the
// platform closes it (QDialog::done) when the procedure or another window ends it.
class DialogWidget final : public QDialog {
public:
    // Delivers a message to the dialog procedure at once and returns its result.
    using Deliver = std::function<std::intptr_t(const Message&)>;

    DialogWidget(const DialogTemplate& dialogTemplate, QWidget* owner, Deliver deliver);
    ~DialogWidget() override;

    // The widget of a control, nullptr for an unknown id.
    [[nodiscard]] QWidget* control(int id) const;

    void setItemText(int id, const std::string& text);
    [[nodiscard]] std::string itemText(int id) const;
    void setItemTextLimit(int id, int maxCharacters);
    void enableItem(int id, bool enabled);
    [[nodiscard]] bool isItemEnabled(int id) const;
    void showItem(int id, bool shown);
    [[nodiscard]] bool isItemVisible(int id) const;
    void focusItem(int id);
    // The id of the control holding the focus, -1 when none does.
    [[nodiscard]] int focusedItem() const;
    void selectAllItemText(int id);
    [[nodiscard]] bool itemModified(int id) const;
    void setItemModified(int id, bool modified);

    void setProgressRange(int id, int low, int high);
    void setProgressStep(int id, int step);
    void stepProgress(int id);
    void setProgressPosition(int id, int position);
    [[nodiscard]] int progressPosition(int id) const;

    void setTrackRange(int id, int low, int high);
    void setTrackTickFrequency(int id, int frequency);
    void setTrackSelection(int id, int start, int end);
    void setTrackPosition(int id, int position);
    [[nodiscard]] int trackPosition(int id) const;

    void addListColumn(int id, const std::string& title, int widthPixels);
    int addListItem(int id, const std::string& text);
    void setListItemText(int id, int row, int column, const std::string& text);
    [[nodiscard]] std::string listItemText(int id, int row, int column) const;
    [[nodiscard]] int listItemCount(int id) const;
    void deleteListItem(int id, int row);
    void showListItem(int id, int row);
    [[nodiscard]] int listFocusedItem(int id) const;

    void addComboItem(int id, const std::string& text);

    void setDateFormat(int id, const std::string& format);
    void setDate(int id, int year, int month, int day);

    void setUpDownRange(int id, int low, int high);

    // Esc and the close box come here: they ask the procedure instead of closing.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Control {
        int id = -1;
        ControlKind kind = ControlKind::label;
        unsigned style = styleNone;
        QWidget* widget = nullptr;
        bool modified = false;      // edit: changed by the user since the program last set it
        int textLimit = 0;          // multi-line edit: most characters the user may enter (0: none)
        int pendingScrollCode = -1; // trackbar: the user's action whose value change comes next
        int columns = 0;            // list view: columns added
        ProgressState progress;     // progress bar
        UpDownState upDown;         // up-down
        int buddy = -1;             // up-down: index of its edit field, -1 when it has none
    };

    // Control changes made by the program send no notifications.
    class Quiet {
    public:
        explicit Quiet(DialogWidget& dialog) : dialog_(dialog) { ++dialog_.quiet_; }
        ~Quiet() { --dialog_.quiet_; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        DialogWidget& dialog_;
    };

    // Largest text a single-line field takes when the program sets no limit.
    static constexpr int defaultTextLimit = 32767;

    void addControl(const ControlTemplate& control, DialogBaseUnits units);
    void attachUpDown(int index, int buddy);
    void userEdited(int index);
    void stepUpDown(int index, int delta);
    void applyProgress(Control& control);
    static void widenToFit(QTreeWidget* list, int column);
    [[nodiscard]] Control* find(int id);
    [[nodiscard]] const Control* find(int id) const;
    [[nodiscard]] Control* find(int id, ControlKind kind);
    [[nodiscard]] const Control* find(int id, ControlKind kind) const;
    [[nodiscard]] int indexOfWidget(const QObject* widget) const;
    void send(const Message& message);

    Deliver deliver_;
    std::vector<Control> controls_; // in template order
    std::optional<int> defaultButton_;
    int quiet_ = 0;
};
