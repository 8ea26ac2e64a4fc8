#include "widgets/VPStatusBar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStyleOption>
#include <algorithm>

#include "widgets/VPDataEvent.h"
#include "widgets/VPMessageBox.h"

namespace {

// The bar lies on the window's light lower edge: the program's white label text would vanish
// there. Midnight blue, the window's own dark colour, reads at a contrast of about 14 to 1.
const char* const kBarStyle = "QStatusBar, QStatusBar QLabel { color: rgb(25, 25, 112); }";

}  // namespace

VPStatusBar::VPStatusBar(QWidget* parent)
    : QStatusBar(parent), progressBar(new QProgressBar(this)), standing(new QLabel(this)) {
    setStyleSheet(kBarStyle);
    standing->setObjectName("standingMessage");
    // Its text is shortened to the room it has; it must not widen the bar's layout instead.
    standing->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    standing->hide();
    // A normal widget: the bar hides it while a passing message shows and shows it again after.
    addWidget(standing, 1);
    progressBar->setMaximumWidth(200);
    addPermanentWidget(progressBar, 0);
    // An idle bar is no information; the message gets its room.
    progressBar->hide();
    auto* spacer = new QLabel(this);
    spacer->setMinimumWidth(50);
    addPermanentWidget(spacer, 0);
    connect(this, &QStatusBar::messageChanged, this, [this] { fitTexts(); });
}

void VPStatusBar::setStandingMessage(const QString& text) {
    standingText = text;
    standing->setText(text);
    if (text.isEmpty()) {
        // Hidden on purpose: the bar leaves it hidden after a passing message.
        standing->hide();
    } else if (currentMessage().isEmpty()) {
        standing->show();
    } else {
        // Under a passing message: hidden as the bar hides it, so that the bar shows it again
        // once the message has gone.
        standing->hide();
        standing->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    }
    fitTexts();
}

QString VPStatusBar::standingMessage() const {
    return standingText;
}

QRect VPStatusBar::messageRect() const {
    // As QStatusBar lays out its message: from 6 pixels in to the first permanent widget shown.
    int right = width() - 12;
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && widget != standing && !widget->isHidden() && !widget->isWindow()) {
            right = std::min(right, widget->x() - 2);
        }
    }
    return QRect(6, 0, std::max(0, right - 6), height());
}

void VPStatusBar::fitTexts() {
    const QFontMetrics metrics = standing->fontMetrics();
    // The label stands where a passing message is drawn, less its own margins.
    const int room = std::max(0, messageRect().width() - 4);
    standing->setText(metrics.elidedText(standingText, Qt::ElideRight, room));
    const bool passing = !currentMessage().isEmpty();
    const bool cut = passing
                         ? fontMetrics().horizontalAdvance(currentMessage()) > messageRect().width()
                         : standing->text() != standingText;
    setToolTip(cut ? (passing ? currentMessage() : standingText) : QString());
    update();
}

void VPStatusBar::paintEvent(QPaintEvent* e) {
    if (currentMessage().isEmpty()) {
        QStatusBar::paintEvent(e);
        return;
    }
    // The base would clip a long message mid-word; this one ends it in "...".
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    const QRect room = messageRect();
    painter.setPen(palette().windowText().color());
    painter.drawText(room, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(currentMessage(), Qt::ElideRight, room.width()));
}

void VPStatusBar::resizeEvent(QResizeEvent* e) {
    QStatusBar::resizeEvent(e);
    fitTexts();
}

bool VPStatusBar::event(QEvent* e) {
    if (e->type() == VPDataEventStatusMessage::eventType()) {
        const vpcore::StatusMessage_t message = static_cast<VPDataEventStatusMessage*>(e)->data();
        const QString text = QString::fromStdString(message.message);
        if (message.popup != 0) {
            VPMessageBox::information(this, QCoreApplication::applicationName(), text);
        } else {
            showMessage(text, 5000);
            showingProgress = false;
        }
        return true;
    }
    if (e->type() == VPDataEventProgressInfo::eventType()) {
        const vpcore::ProgressInfo_t info = static_cast<VPDataEventProgressInfo*>(e)->data();
        if (info.state == 1) {
            progressBar->setRange(0, 0);
            progressBar->show();
            showMessage(QString::fromStdString(info.description), 0);
            showingProgress = true;
        } else if (info.state == 0) {
            progressBar->setRange(-1, -1);
            progressBar->reset();
            progressBar->hide();
            if (showingProgress) {
                clearMessage();
            }
            showingProgress = false;
        }
    }
    const bool handled = QStatusBar::event(e);
    if (e->type() == QEvent::LayoutRequest) {
        // The permanent widgets have moved: the room for the texts has changed.
        fitTexts();
    }
    return handled;
}
