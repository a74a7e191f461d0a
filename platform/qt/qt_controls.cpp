/*
 * Implements the dialog-template controls Qt lacks, plus two conversions the dialog builder uses.
 * TrackBar paints its own channel and selection band, then lets the style draw only the tick marks
 * and the thumb. Both the channel and the band are placed through pixelForValue, which asks the
 * style where the thumb's centre falls for a value. Its key handler turns keys into slider actions
 * through triggerAction, so listeners of actionTriggered see each step. UpDownArrows is a pair of
 * auto-repeating arrow buttons that only call back with a direction, while dialogBaseUnits
 * measures a font and dateFormatToQt rewrites the parsed picker format for QDateEdit.
 */
#include "platform/qt/qt_controls.h"

#include "platform/platform.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Tick interval 1 marks every position until the dialog sets another frequency, and StrongFocus
// lets the bar take focus by Tab and by click so its keys reach it.
TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setFocusPolicy(Qt::StrongFocus);
}

// The ends are stored as given and not clamped here; painting clamps them through pixelForValue,
// and the band is skipped when start equals end.
void TrackBar::setSelection(int start, int end)
{
    selectionStart_ = start;
    selectionEnd_ = end;
    update();
}

int TrackBar::pixelForValue(int value) const
{
    // Where the style puts the thumb's centre for this value, so the band lines up with the
    // thumb and the ticks whatever the style.
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Out-of-range values are clamped, so a band end beyond the range stops at the thumb's extreme
    // position instead of leaving the channel.
    option.sliderPosition = std::clamp(value, minimum(), maximum());
    option.sliderValue = option.sliderPosition;
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this).center().x();
}

QRect TrackBar::bandRect(int low, int high) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const int left = pixelForValue(std::min(low, high));
    const int right = pixelForValue(std::max(low, high));
    // The band is three pixels high around the groove's centre line, because QPoint corners are
    // inclusive, and min and max let low and high arrive in either order.
    return QRect(QPoint(left, groove.center().y() - 1), QPoint(right, groove.center().y() + 1));
}

void TrackBar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    // The channel is ours rather than the style's groove: some styles fill the groove up to the
    // thumb, which would hide where the selection lies.
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    // The channel reaches 3 pixels past the thumb centres at minimum and maximum and is 7 pixels
    // high, so the 3-pixel band sits inside it.
    const QRect channel(QPoint(pixelForValue(minimum()) - 3, groove.center().y() - 3),
                        QPoint(pixelForValue(maximum()) + 3, groove.center().y() + 3));
    painter.fillRect(channel, palette().color(QPalette::Base));
    // Dark top and left edges with light bottom and right edges make the channel look sunken.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(channel.topLeft(), channel.topRight());
    painter.drawLine(channel.topLeft(), channel.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(channel.bottomLeft(), channel.bottomRight());
    painter.drawLine(channel.topRight(), channel.bottomRight());
    if (selectionStart_ != selectionEnd_)
        painter.fillRect(bandRect(selectionStart_, selectionEnd_), palette().color(QPalette::Highlight));

    // The style draws only the tick marks and then the thumb, after the band, so the thumb lies
    // over the band; the style's groove is never drawn.
    option.subControls = QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void TrackBar::keyPressEvent(QKeyEvent* event)
{
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        action = SliderSingleStepSub;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        action = SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        action = SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = SliderPageStepAdd;
        break;
    case Qt::Key_Home:
        action = SliderToMinimum;
        break;
    case Qt::Key_End:
        action = SliderToMaximum;
        break;
    default:
        // Unlisted keys keep QSlider's handling, while the listed ones act whatever modifiers are
        // held, since only key() is compared.
        QSlider::keyPressEvent(event);
        return;
    }
    // triggerAction makes QAbstractSlider emit actionTriggered before it applies the new value,
    // which lets the dialog tag the following valueChanged with the key's scroll code.
    triggerAction(action);
    event->accept();
}

UpDownArrows::UpDownArrows(QWidget* parent, std::function<void(Direction)> onStep) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Each button's slot captures its own copy of onStep and its direction, so the callback stays
    // usable after the constructor returns.
    const auto addArrow = [&](Qt::ArrowType arrow, Direction direction) {
        auto* button = new QToolButton(this);
        button->setArrowType(arrow);
        // With auto-repeat a held button emits clicked repeatedly, one step each time.
        button->setAutoRepeat(true);
        // The buddy keeps the focus, as with spin arrows beside a text field.
        button->setFocusPolicy(Qt::NoFocus);
        // Ignored size policies let the layout share the widget's height between the two buttons
        // regardless of their size hints.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        QObject::connect(button, &QToolButton::clicked, this, [onStep, direction] { onStep(direction); });
        layout->addWidget(button);
    };
    addArrow(Qt::UpArrow, Direction::up);
    addArrow(Qt::DownArrow, Direction::down);
}

DialogBaseUnits dialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int count = static_cast<int>(letters.size());
    // The average letter width is the advance of the 52 letters divided by 52, rounded to nearest:
    // an advance of 390 gives (390 + 26) / 52 = 8. The second value is the font's height from
    // QFontMetrics.
    return {(metrics.horizontalAdvance(letters) + count / 2) / count, metrics.height()};
}

QString dateFormatToQt(std::string_view format)
{
    QString result;
    // Each parsed part is either a literal run (field 0) or one format letter repeated run times.
    for (const DateFormatPart& part : parseDateFormat(format)) {
        if (part.field == 0) {
            // One quoted run with its quotes doubled; a lone quote is Qt's '' on its own, which a
            // quoted run around it would turn into two.
            const QString literal = QString::fromStdString(part.literal);
            // A literal made only of quotes becomes one '' per quote, so a lone quote gives ''
            // rather than ''''. Any other literal is wrapped in quotes with its own quotes
            // doubled, so it's becomes 'it''s'.
            if (literal.count(QLatin1Char('\'')) == literal.size()) {
                result += QStringLiteral("''").repeated(literal.size());
            } else {
                QString escaped = literal;
                escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
                result += QLatin1Char('\'') + escaped + QLatin1Char('\'');
            }
        } else if (part.field == 'y') {
            // A run of one or two y shows two year digits; any longer run shows the full year.
            result += part.run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        } else {
            // Other letters keep their run length up to four, so MMMMM becomes MMMM.
            result += QString(std::min(part.run, 4), QLatin1Char(part.field));
        }
    }
    return result;
}
