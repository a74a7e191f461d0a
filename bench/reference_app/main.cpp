// The least a Qt Widgets program that repaints its window five times a second can cost: one
// widget filling the whole window with a colour and writing a line of text on every tick. The
// yardstick Corvane's CPU is measured against (bench/cpu_vs_reference.sh).
//   bench_reference_app [WIDTHxHEIGHT]   (default: the screen's available size)

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Ticking final : public QWidget {
public:
    Ticking()
    {
        setWindowTitle("Reference");
        setAttribute(Qt::WA_OpaquePaintEvent);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            ++tick_;
            update();
        });
        timer_.start(200);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv((tick_ * 7) % 360, 80, 200));
        painter.drawText(rect(), Qt::AlignCenter, QString("tick %1").arg(tick_));
    }

private:
    QTimer timer_;
    int tick_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Ticking window;
    int width = 0;
    int height = 0;
    if (argc > 1 && std::sscanf(argv[1], "%dx%d", &width, &height) == 2 && width > 0 && height > 0)
        window.setGeometry(0, 0, width, height);
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.show();
    return QApplication::exec();
}
