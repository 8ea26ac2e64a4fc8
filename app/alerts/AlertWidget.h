// The alert indicator of the main window: "No weather alerts" once a round of the alert feed
// found none, "Alerts unavailable" or "Alerts not checked" (with the reason as its tool tip)
// while the program does not know, a blinking "New weather alert" while new or changed alerts
// wait, a steady "Weather alert" once they have been viewed; a click, or Enter or Space when it
// has the keyboard focus, opens the alert details page. The current-conditions panel places
// it. Alert events may arrive on any thread; the label changes on the GUI thread only.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>

#include "services/IPropertyChangeListener.h"
#include "weather/AlertModel.h"
#include "widgets/BlinkOverlay.h"

class QLabel;

class AlertWidget : public QWidget,
                    private vpcore::NoPropertyChangeListener,
                    private vpcore::IPropertyChangeListener<std::pair<int, std::string>> {
public:
    // The value of PROP_ALERTS_STATE: an AlertsState and why.
    typedef std::pair<int, std::string> AlertsStateValue;

    // Listens to PROP_ALERTS_CHANGED, PROP_ALERTS_EXPIRED, PROP_ALERT_VIEWED and
    // PROP_ALERTS_STATE (until it is published the alerts are unknown) and registers
    // PROP_ALERT_VIEWED, whose publisher is the alert details page; a second indicator in the
    // same process fails with the duplicate-id error. The model may be null (no alerts).
    AlertWidget(std::shared_ptr<vpcore::AlertModel> model, QWidget* parent);
    // Stops listening; PROP_ALERT_VIEWED stays registered.
    ~AlertWidget() override;

    // Applies one alert event to the label (GUI thread).
    virtual void onAlertEvent(short propId);
    // Applies what the program knows of the alerts (GUI thread).
    void onAlertsState(int state, const QString& why);

    // The text shown while no alert is held, for a state of the alerts.
    static QString idleText(int state);

    // While it blinks on an X11 display: the two pictures of the indicator, with and without
    // its text, that the X server shows in turn over it, at the steps of the blink thread;
    // null otherwise.
    const BlinkOverlay* blinkOverlay() const { return overlay.get(); }

protected:
    bool event(QEvent* e) override;
    // One blink step, while the blink thread does not take them.
    void timerEvent(QTimerEvent* e) override;
    // Opens the alert details page while there are alerts to show.
    void mouseReleaseEvent(QMouseEvent* e) override;
    // Enter, Return and Space do what a click does.
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    // While blinking: the snapshot of what lies behind, so that a blink step repaints only
    // this widget and not the panel under it.
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // Keeps the label's text out of the picture of the hidden step.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Any thread: only posts the id to the widget.
    void handlePropertyChange(short propId, const int* const oldValue,
                              const int* const newValue) override;
    void handlePropertyChange(short propId, const AlertsStateValue* const oldValue,
                              const AlertsStateValue* const newValue) override;
    // Opens the alert details page while there are alerts to show.
    void activate();
    // The look of no alert held: what the program knows of the alerts.
    void showIdle();
    void updateToolTip();
    void stopBlinking();
    // Takes the snapshot, or drops it (and repaints over the panel again).
    void snapshotBackground();
    void dropBackground();
    // Gives the label back the size its layout chooses, after a blink fixed it.
    void releaseLabelSize();
    // One blink step through a new overlay, which then blinks on the blink thread; false when
    // there is none to be had, and the label itself must blink.
    bool overlayStep();
    void makeOverlay();
    // While it blinks, the timer takes the steps again.
    void dropOverlay();
    // What the window shows in the indicator's place, with or without the label's text.
    QImage pictureOfPlace(bool withText);

    std::shared_ptr<vpcore::AlertModel> model;
    QLabel* label = nullptr;
    bool blinking = false;    // new alerts wait: the timer or the blink thread takes the steps
    int blinkTimerId = 0;     // 0 when not blinking or while the blink thread takes the steps
    QPixmap background;       // null when not taken
    bool sizeFrozen = false;  // the label's size is fixed while it blinks
    std::unique_ptr<BlinkOverlay> overlay;
    // In the hidden step of the timer's blink; while the blink thread takes the steps, the
    // overlay's showsSecond() says which shows.
    bool textHidden = false;
    bool overlayRefused = false;    // the display cannot have one: the label blinks this time
    bool takingPictures = false;    // the window paints for the overlay's pictures
    bool labelTextLeftOut = false;  // the label does not paint (the hidden step's picture)
    bool alertsHeld = false;        // from an alert event until the alerts expire
    int alertsState;                // a vpcore::AlertsState
    QString stateReason;            // why the alerts are unknown or unavailable; may be empty
};
