#pragma once

#include "platform/platform.h"
#include "platform/qt/qt_canvas.h"
#include "platform/retained_frame.h"

#include <QImage>
#include <QMainWindow>
#include <QRegion>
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
//
// A paint the program asks for is done on the window's surface as soon as the event loop comes
// round, before Qt's own paint: only the part it changed is then handed to Qt to show, so that a
// poll that moves a needle sends the window system the needle, not the window.
class ClientArea final : public QWidget {
public:
    ClientArea(QWidget* parent, Rgb background, std::function<std::intptr_t(const Message&)> send,
               QtCanvasCache& canvasCache);

    // A paint message follows later; several requests give one. Erasing fills the surface with the
    // background first.
    void requestPaint(Erase erase);
    // Paints at once when a paint is pending, and shows what it changed.
    void paintIfPending();
    // What `area` (inside the widget) shows once any pending paint is done, at the screen's
    // density; a null image when no picture can be taken. On screen the pixels come from the
    // window's surface as they are; off screen (hidden, minimised) the procedure paints the whole
    // area afresh into the picture, leaving what the window itself owes pending.
    [[nodiscard]] QImage picture(const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The pending paint follows when the event loop comes round.
    void queuePaint();
    // The pending paint, on the surface when the window shows one, else left to Qt's paint.
    // `atOnce`: what changed reaches the screen before this returns.
    void paintPending(bool atOnce);
    // The procedure's paint on the window's surface; returns where the window's pixels changed.
    std::vector<QRect> paintOnSurface(QImage& surface, bool erase);
    // Has Qt show `changed`, painted ahead on `surface`.
    void showAhead(const QImage& surface, const std::vector<QRect>& changed, bool atOnce);
    // A paint through QPainter on the widget, wherever Qt sends that (the surface, a grab).
    void paintThroughWidget(bool erase);
    // The backing store's image, nullptr when it is none.
    [[nodiscard]] QImage* surface() const;
    // The surface, when the window is on screen and the surface holds all of the area as it
    // shows it; nullptr otherwise.
    [[nodiscard]] QImage* surfaceOnScreen() const;

    std::function<std::intptr_t(const Message&)> send_;
    QtCanvasCache& canvasCache_;
    QColor background_;
    bool paintPending_ = false;
    bool erasePending_ = false;
    bool rendering_ = false; // painting into a picture, not the window
    bool paintQueued_ = false;
    // Painted on the surface ahead of Qt's paint and not shown yet, with the surface it is on
    // (a surface made again since holds none of it).
    QRegion ahead_;
    const uchar* aheadBits_ = nullptr;
    QSize aheadSize_;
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
