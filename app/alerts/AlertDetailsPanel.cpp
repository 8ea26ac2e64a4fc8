/*
 * Shows the model's alerts one at a time by index, fetching a fresh copy of the list on every
 * action rather than keeping it. A click on the details link expands the page. If the alert has no
 * description yet, it appends a waiting note, disables both navigation links and queues a
 * retriever task. The retriever's PROP_ALERT_DETAILS notification is posted back to the panel as a
 * VPPropertyChange, and event() then restores the links and shows the details or a failure note.
 * Closing the page with every alert viewed notifies PROP_ALERT_VIEWED before switching to the
 * conditions page.
 */
#include "alerts/AlertDetailsPanel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <set>
#include <sstream>
#include <stdexcept>

#include "alerts/AlertGLTextArea.h"
#include "services/Logger.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "services/TaskScheduler.h"
#include "weather/AlertModelDetailsRetriever.h"
#include "widgets/PageSwitcher.h"
#include "widgets/VPDataEvent.h"
#include "widgets/VPLinkLabel.h"

namespace {

const char* const DETAILS_TEXT = "Click for details";
const char* const ALL_EXPIRED_TEXT = "All weather alerts have expired";
const char* const REQUESTING_TEXT = "\nRequesting details. Please wait ...";
const char* const RETRIEVAL_FAILED_TEXT = "\nRetrieval of weather alert details failed.";
const int LINK_HEIGHT = 22;
// The header lines whose value is a time.
const char* const TIME_LINES[] = {"UPDATED: ", "PUBLISHED: ", "EFFECTIVE: ", "EXPIRES: "};
// A focused link is framed; the frame's room is kept when it has none, so nothing moves.
const char* const LINK_FOCUS_STYLE =
    "VPLinkLabel { border: 1px solid transparent; }"
    "VPLinkLabel:focus { border: 1px dotted black; }";

// Built once on first use, so setupUi and the destructor pass the same set to the notification
// service.
const std::set<short>& detailsId() {
    static const std::set<short> ids{vpcore::PROP_ALERT_DETAILS};
    return ids;
}

}  // namespace

AlertDetailsPanel::AlertDetailsPanel(vpcore::AlertModel* model, QWidget* parent)
    : QWidget(parent), model(model) {
    setupUi();
}

AlertDetailsPanel::~AlertDetailsPanel() {
    // Undoes setupUi's registration in reverse order: the listener goes first, then the id.
    auto& service = vpcore::NotificationService::Instance();
    service.removePropertyChangeListener<int>(this, detailsId());
    service.unRegisterPropertyIds(detailsId());
}

QString AlertDetailsPanel::wordedTime(const QString& iso) {
    const QDateTime time = QDateTime::fromString(iso.trimmed(), Qt::ISODate);
    if (!time.isValid()) {
        // The untrimmed input is returned, so a non-time value keeps its original spacing.
        return iso;
    }
    // English words whatever the desktop's language, as the rest of the alert text.
    return QLocale::c().toString(time.toLocalTime(), "MMM d, h:mm AP t");
}

std::string AlertDetailsPanel::wordTimes(const std::string& text) {
    std::istringstream lines(text);
    std::string result;
    std::string line;
    // The final newline is kept only if the input had one: for "A\nB" the read of "B" hits end of
    // file and adds none; for "A\nB\n" it does not, so "\n" follows.
    while (std::getline(lines, line)) {
        for (const char* prefix : TIME_LINES) {
            const std::string start(prefix);
            // A line shorter than the prefix compares unequal as a whole, so it passes through
            // unchanged; only the first matching prefix is rewritten.
            if (line.compare(0, start.size(), start) == 0) {
                line = start +
                       wordedTime(QString::fromStdString(line.substr(start.size()))).toStdString();
                break;
            }
        }
        result += line;
        if (!lines.eof()) {
            result += '\n';
        }
    }
    return result;
}

std::string AlertDetailsPanel::displayText(const vpcore::Alert_t& alert) {
    // The details hold the whole description, of which the summary is the beginning.
    const bool withDetails = alert.hasDescription();
    return wordTimes(alert.toDisplayString(TEXT_WIDTH, !withDetails, withDetails));
}

void AlertDetailsPanel::setupUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    scrollArea = new QScrollArea(this);
    scrollArea->setBackgroundRole(QPalette::Dark);
    // Starts empty; showEvent or a click fills it.
    textArea = new AlertGLTextArea(this, "");
    // The text breaks its lines to the width shown: only a long text scrolls, downwards.
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setWidget(textArea);
    layout->addWidget(scrollArea);

    auto* linkRow = new QWidget(this);
    // LINK_HEIGHT is also what setExpanded subtracts from the page height for the scroll area.
    linkRow->setMinimumHeight(LINK_HEIGHT);
    linkRow->setStyleSheet(LINK_FOCUS_STYLE);
    auto* row = new QHBoxLayout(linkRow);
    row->setContentsMargins(5, 0, 5, 0);
    detailsLink = new VPLinkLabel(linkRow);
    detailsLink->setMinimumSize(240, LINK_HEIGHT);
    detailsLink->setText(DETAILS_TEXT);
    previousLink = new VPLinkLabel(linkRow);
    previousLink->setText("Previous alert");
    // The first alert is shown first, so there is nothing before it; updateNavigationLinks
    // recomputes both links on every show.
    setLinkActive(previousLink, false);
    nextLink = new VPLinkLabel(linkRow);
    nextLink->setText("Next alert");
    auto* closeLink = new VPLinkLabel(linkRow);
    closeLink->setText("Back to Current Conditions");
    row->addWidget(detailsLink);
    row->addWidget(previousLink);
    row->addWidget(nextLink);
    row->addWidget(closeLink);
    for (VPLinkLabel* link : {detailsLink, previousLink, nextLink, closeLink}) {
        // Initial focus policy; setLinkActive keeps it in step afterwards. The close link is never
        // deactivated, so it always takes focus.
        link->setFocusPolicy(link->isLinkActive() ? Qt::StrongFocus : Qt::NoFocus);
        // Lets eventFilter turn Enter, Return and Space into clicks.
        link->installEventFilter(this);
    }
    layout->addWidget(linkRow);
    // The page is taller than the text and its links when collapsed: the rest stays below.
    layout->addStretch();

    connect(detailsLink, &VPLinkLabel::clicked, this, &AlertDetailsPanel::onDetailsLinkClicked);
    connect(previousLink, &VPLinkLabel::clicked, this, &AlertDetailsPanel::onPrevNextLinkClicked);
    connect(nextLink, &VPLinkLabel::clicked, this, &AlertDetailsPanel::onPrevNextLinkClicked);
    connect(closeLink, &VPLinkLabel::clicked, this, &AlertDetailsPanel::onCloseLinkClicked);
    setTabOrder(textArea, detailsLink);
    setTabOrder(detailsLink, previousLink);
    setTabOrder(previousLink, nextLink);
    setTabOrder(nextLink, closeLink);

    auto& service = vpcore::NotificationService::Instance();
    // The id is registered before the listener is added for it.
    service.registerPropertyIds(detailsId());
    service.addPropertyChangeListener<int>(this, detailsId());
}

void AlertDetailsPanel::handlePropertyChange(short propId, const int* const, const int* const) {
    if (propId == vpcore::PROP_ALERT_DETAILS) {
        // Qt takes ownership of the posted event; the actual work runs in event() on the GUI
        // thread.
        QCoreApplication::postEvent(this, new VPPropertyChange(propId));
    }
}

void AlertDetailsPanel::setLinkActive(VPLinkLabel* link, bool active) {
    link->setLinkStyle(active);
    // Tab passes an inactive link by; one that loses its use hands the focus on.
    const bool hadFocus = link->hasFocus();
    link->setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    if (hadFocus && !active) {
        focusNextPrevChild(true);
    }
}

bool AlertDetailsPanel::eventFilter(QObject* watched, QEvent* e) {
    auto* link = qobject_cast<VPLinkLabel*>(watched);
    if (link == nullptr || e->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, e);
    }
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) {
        return QWidget::eventFilter(watched, e);
    }
    if (link->isLinkActive()) {
        emit link->clicked(link);
    }
    // Consumed even on an inactive link, so the key does nothing there rather than reaching the
    // parent.
    return true;
}

bool AlertDetailsPanel::event(QEvent* e) {
    if (e->type() != VPPropertyChange::eventType()) {
        return QWidget::event(e);
    }
    // The details of a retrieval have arrived, or its failure.
    vpcore::AlertModel::AlertList alerts;
    // With no alerts left, this shows the expired text and deactivates both links.
    loadAlerts(alerts);
    if (held) {
        setLinkActive(previousLink, previousWasActive);
        setLinkActive(nextLink, nextWasActive);
        // Cleared so the next holdNavigation captures the link states as they are then.
        held = false;
    }
    if (!alerts.empty()) {
        if (currentIndex < 0 || currentIndex >= static_cast<int>(alerts.size())) {
            // The list shrank while the details were on their way.
            currentIndex = 0;
            showAlert(alerts[0]);
        } else {
            const auto& alert = alerts[currentIndex];
            if (alert->hasDescription()) {
                // false keeps the length already typed out, so only the text beyond it types out.
                textArea->setText(displayText(*alert), false);
            } else {
                textArea->appendText(RETRIEVAL_FAILED_TEXT);
            }
        }
    }
    // The final link states come from here, overriding the restore above, for example both off
    // when a single alert remains.
    updateNavigationLinks();
    e->accept();
    return true;
}

void AlertDetailsPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Collapsing also scrolls back to the top.
    setExpanded(false);
    currentIndex = 0;
    held = false;
    vpcore::AlertModel::AlertList alerts;
    loadAlerts(alerts);
    if (!alerts.empty()) {
        showAlert(alerts[0]);
    }
    updateNavigationLinks();
}

void AlertDetailsPanel::loadAlerts(vpcore::AlertModel::AlertList& alerts) {
    // Cleared first so a reused list keeps no stale entries.
    alerts.clear();
    if (model != nullptr) {
        model->getAlertItems(alerts);
    }
    if (alerts.empty()) {
        textArea->setText(ALL_EXPIRED_TEXT, true);
        setLinkActive(previousLink, false);
        setLinkActive(nextLink, false);
    }
}

void AlertDetailsPanel::updateNavigationLinks() {
    vpcore::AlertModel::AlertList alerts;
    if (model != nullptr) {
        model->getAlertItems(alerts);
    }
    // Each link is active exactly when there is an alert on its side of the shown one.
    const int count = static_cast<int>(alerts.size());
    // With 3 alerts at index 0, only next is active; at index 2, only previous is active; with 1
    // alert, neither is.
    setLinkActive(previousLink, count > 1 && currentIndex > 0);
    setLinkActive(nextLink, count > 1 && currentIndex < count - 1);
}

void AlertDetailsPanel::setExpanded(bool expand) {
    expanded = expand;
    // Nothing to size before setupUi has built the widgets.
    if (textArea == nullptr) {
        return;
    }
    const int parentHeight = parentWidget() != nullptr ? parentWidget()->height() : height();
    // With a parent 400 pixels high, collapsed gives h = 200 and a 178-pixel scroll area; expanded
    // gives 400 and 378.
    const int h = expanded ? parentHeight : parentHeight / 2;
    detailsLink->setText(expanded ? QString() : QString(DETAILS_TEXT));
    // The text area takes the viewport's width and the height its text needs.
    scrollArea->setFixedSize(width(), h - LINK_HEIGHT);
    if (!expanded) {
        scrollArea->verticalScrollBar()->setValue(0);
    }
    resize(width(), h);
}

void AlertDetailsPanel::showAlert(const std::shared_ptr<vpcore::Alert_t>& alert) {
    // A revisited alert continues from the previous text's length instead of typing out again.
    const bool restart = !alert->viewed;
    textArea->setText(displayText(*alert), restart);
    alert->viewed = true;
}

void AlertDetailsPanel::holdNavigation() {
    // Only the first hold saves the states; a second request while one is waiting would otherwise
    // save the already disabled looks.
    if (!held) {
        previousWasActive = previousLink->isLinkActive();
        nextWasActive = nextLink->isLinkActive();
        held = true;
    }
    setLinkActive(previousLink, false);
    setLinkActive(nextLink, false);
}

void AlertDetailsPanel::queueDetailsRetrieval(const std::shared_ptr<vpcore::Alert_t>& alert) {
    // The details come back through PROP_ALERT_DETAILS and are handled in event().
    vpcore::TaskScheduler::instance().queueTask(new vpcore::AlertModelDetailsRetriever(alert));
}

void AlertDetailsPanel::onDetailsLinkClicked(VPLinkLabel*) {
    if (detailsLink == nullptr || textArea == nullptr) {
        return;
    }
    vpcore::AlertModel::AlertList alerts;
    loadAlerts(alerts);
    if (alerts.empty()) {
        return;
    }
    // The page expands even when the index check below then returns early.
    setExpanded(true);
    // Guards the indexing below when the list shrank since the last step.
    if (currentIndex < 0 || currentIndex >= static_cast<int>(alerts.size())) {
        return;
    }
    const auto& alert = alerts[currentIndex];
    if (alert->hasDescription()) {
        textArea->setText(displayText(*alert), false);
        return;
    }
    textArea->appendText(REQUESTING_TEXT);
    // Restored by event() when the retriever reports back.
    holdNavigation();
    queueDetailsRetrieval(alert);
}

void AlertDetailsPanel::onPrevNextLinkClicked(VPLinkLabel* sender) {
    vpcore::AlertModel::AlertList alerts;
    loadAlerts(alerts);
    if (alerts.empty()) {
        return;
    }
    if (sender == previousLink) {
        --currentIndex;
    } else if (sender == nextLink) {
        ++currentIndex;
    }
    // Past either end, as when the list shrank since the last click: back to the first.
    if (currentIndex < 0 || currentIndex >= static_cast<int>(alerts.size())) {
        // For example, index 2 of three alerts with the list now two long: next gives 3, which
        // falls back to 0.
        currentIndex = 0;
    }
    // Run before showAlert so the links match the new index.
    updateNavigationLinks();
    const auto& alert = alerts[currentIndex];
    showAlert(alert);
    if (expanded && !alert->hasDescription()) {
        // Unlike the details link, this shows no waiting note and leaves the navigation links
        // active.
        queueDetailsRetrieval(alert);
    }
}

void AlertDetailsPanel::onCloseLinkClicked(VPLinkLabel*) {
    vpcore::AlertModel::AlertList alerts;
    if (model != nullptr) {
        model->getAlertItems(alerts);
    }
    bool allViewed = true;
    for (const auto& alert : alerts) {
        // An empty list counts as all viewed, so PROP_ALERT_VIEWED is notified even when no alerts
        // remain.
        allViewed = allViewed && alert->viewed;
    }
    if (allViewed) {
        try {
            vpcore::NotificationService::Instance().notify(vpcore::PROP_ALERT_VIEWED);
        } catch (const std::exception& e) {
            // Nobody registered the event (no alert indicator): the page still closes.
            vpcore::Logger::Instance().log("ERROR", e.what());
        }
    }
    showConditionsPage();
}

void AlertDetailsPanel::showConditionsPage() {
    // When no PageSwitcher is found, the click does nothing here.
    if (PageSwitcher* pages = PageSwitcher::of(this)) {
        pages->setCurrentPage(PageSwitcher::CONDITIONS_PAGE);
    }
}
