// The banner at the top of the main window: the current location (property 17), or an
// invitation to set one while none is current. A click (a press and release without moving) is
// told through clicked(), and the window that shows the banner decides what it opens; a press
// and drag with the left button moves the banner's window, as the rest of the window does.
// It takes keyboard focus (a frame shows it); Enter, Return or Space is a click. Built on the GUI
// thread after the location service has registered property 17.
#pragma once

#include <QPoint>
#include <QWidget>
#include <string>

#include "widgets/DoubleSidedDataWidget.h"
#include "widgets/DoubleSidedPresentationModel.h"

class LocationWidget : public QWidget {
    Q_OBJECT

public:
    explicit LocationWidget(QWidget* parent);

    void setLabelMinimumSize(int width, int height);

    DoubleSidedDataWidget<vpcore::DoubleSidedPresentationModel<std::string>>* labelWidget() const {
        return label;
    }

signals:
    // Any button was pressed and released on the banner without a drag between.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The current location's name; for none (an empty name) the invitation to set one.
    class BannerModel : public vpcore::DoubleSidedPresentationModel<std::string> {
    public:
        BannerModel();
        void handlePropertyChange(short propId, const std::string* const oldValue,
                                  const std::string* const newValue) override;
    };

    // A click when the press has not become a drag and ends on the banner.
    void finishPress(const QPoint& global);

    bool pressed = false;
    bool dragging = false;  // the press has moved past the drag distance
    QPoint pressPosition;   // global cursor position at the press
    QPoint lastPosition;    // global cursor position at the last move while dragging

    // Members go before the Qt children, so the model stops listening before its widget goes.
    BannerModel model;
    DoubleSidedDataWidget<vpcore::DoubleSidedPresentationModel<std::string>>* label;
};
