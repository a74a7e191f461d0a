#pragma once

#include "platform/platform.h"
#include "platform/qt/qt_canvas.h"
#include "platform/retained_frame.h"

#include <QImage>
#include <QMainWindow>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;

// Sends a message to the window procedure at once (result returned) or queues it.
struct WindowDelivery {
    std::function<std::intptr_t(const Message&)> send;
    std::function<void(const Message&)> post;
    QtCanvasCache* canvasCache = nullptr; // the platform's, for every paint of the window
};

// The drawing area of the main window. Its pixels live in an image of its size, which the window
// procedure paints through a QtCanvas on every paint message and which is then shown; what was
// drawn stays until it is drawn over or erased.
class ClientArea final : public QWidget {
public:
    ClientArea(QWidget* parent, Rgb background, std::function<std::intptr_t(const Message&)> send,
               QtCanvasCache& canvasCache);

    // A paint message follows later; several requests give one. Erasing fills the surface with the
    // background first.
    void requestPaint(Erase erase);
    // Paints at once when a paint is pending.
    void paintIfPending();
    // What `area` (inside the widget) shows once any pending paint is done, at the screen's
    // density; a null image when no picture can be taken. On screen the pixels come from the
    // window's surface as they are; off screen (hidden, minimised) the procedure paints the whole
    // area afresh into the picture, leaving what the window itself owes pending.
    [[nodiscard]] QImage picture(const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A paint through QPainter on the widget, wherever Qt sends that (the surface, a grab).
    void paintThroughWidget(bool erase);

    std::function<std::intptr_t(const Message&)> send_;
    QtCanvasCache& canvasCache_;
    QColor background_;
    bool paintPending_ = false;
    bool erasePending_ = false;
    bool rendering_ = false; // painting into a picture, not the window
    // The frame as the procedure last drew it, at the screen's density; only what a paint
    // changes is drawn again and copied to the surface.
    RetainedFrame retained_;
    qreal retainedRatio_ = 0;
    bool surfaceShowsRetained_ = false;
};

// The part `area` (logical pixels) of an image whose device pixel ratio may exceed 1, in device
// pixels: each edge scaled and rounded, so that neighbouring areas share no pixel; cut to the
// image.
[[nodiscard]] QImage imagePart(const QImage& image, const QRect& area);

// Our key code for a Qt key (F1 ... Esc, letters, digits, a few others), 0 for keys we ignore.
[[nodiscard]] int keyCodeFor(int qtKey);

// The main window: menu bar from the template, a drawing area, an optional status bar.
class MainWindow final : public QMainWindow {
public:
    MainWindow(const MainWindowSpec& description, const MenuTemplate* menu, const IconTemplate* icon,
               WindowDelivery delivery);

    [[nodiscard]] ClientArea* clientArea() const { return clientArea_; }

    void checkMenuItem(int commandId, bool checked);
    [[nodiscard]] bool isMenuItemChecked(int commandId) const;
    // The menu entry of a command, nullptr when the menu has none.
    [[nodiscard]] QAction* menuAction(int commandId) const;

    void createStatusBar(int id);
    void setStatusParts(const std::vector<int>& rightEdges);
    void setStatusText(int part, const std::string& text);
    [[nodiscard]] std::string statusText(int part) const;
    [[nodiscard]] int statusBarWidth() const;
    // The label showing a part, nullptr when there is no such part.
    [[nodiscard]] QLabel* statusPart(int part) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addMenuItems(QMenu* menu, const std::vector<MenuItemTemplate>& items);
    QAction* addCommand(QAction* action, const MenuItemTemplate& item);
    void layoutStatusParts();

    WindowDelivery delivery_;
    ClientArea* clientArea_ = nullptr;
    std::map<int, QAction*> commands_;
    std::map<int, bool> checked_;
    QStatusBar* statusBar_ = nullptr;
    std::vector<int> statusEdges_;
    std::vector<QLabel*> statusLabels_;
    std::vector<std::string> statusTexts_;
};
