/*
 * Builds the current-conditions group box and binds each reading widget to a two-sided model
 * chosen by property id; the dew point, feels-like and visibility models also carry a Celsius or
 * kilometre property and suffix for their back side. The image providers and the reset listener
 * are called off the GUI thread, so they only queue their widget work onto it through
 * QMetaObject::invokeMethod. The comfort-level widget gets a click handler, keyboard activation, a
 * focus frame and a tool tip that follows its text, all through eventFilter. The provider-links
 * block comes only from createProviderLinksBox, which setupUi does not call, so its updaters, logo
 * delegate and label exist only when something else builds it.
 */
#include "conditions/CurrentConditionsPanel.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>
#include <locale>

#include "alerts/AlertWidget.h"
#include "conditions/DewpointComfortGauge.h"
#include "conditions/ProviderAdLinkUpdater.h"
#include "conditions/ProviderLinkUpdater.h"
#include "display/DewpointComfortLevel.h"
#include "radar/ImageOverlayHandler.h"
#include "services/Converter.h"
#include "services/PropIds.h"
#include "weather/AlertModel.h"
#include "weather/CurrentWeatherInfoModel.h"
#include "weather/LocationService.h"
#include "widgets/FocusFrame.h"
#include "widgets/PageSwitcher.h"
#include "widgets/VPDataEvent.h"
#include "widgets/VPLinkLabel.h"

const char* const CurrentConditionsPanel::NWS_HOME_PAGE = "https://www.weather.gov/";
const char* const CurrentConditionsPanel::NWS_NAME = "National Weather Service";

namespace {

// UTF-8, as the labels read every text through QString::fromStdString.
const char* const kFahrenheit = "\u00B0F";
const char* const kCelsius = "\u00B0C";

// These are passed as the second and third model arguments: a model with no back-side property
// gets kNoBackSide and kSingleSided, while a two-unit model gets its second property and
// kFrontShown.
const int kNoBackSide = 0;
const unsigned int kFrontShown = 0;
const unsigned int kSingleSided = 2;

}  // namespace

// Registers for PROP_CONDITIONS_RESET for exactly as long as it lives; copying is deleted because
// the registration is tied to this object's address, and a copy's destructor would unregister it.
class CurrentConditionsPanel::ResetListener : public vpcore::NoPropertyChangeListener {
public:
    explicit ResetListener(std::function<void()> onReset) : onReset(std::move(onReset)) {
        vpcore::NotificationService::Instance().addPropertyChangeListener<int>(
            this, {vpcore::PROP_CONDITIONS_RESET});
    }
    ~ResetListener() override {
        vpcore::NotificationService::Instance().removePropertyChangeListener<int>(
            this, {vpcore::PROP_CONDITIONS_RESET});
    }
    ResetListener(const ResetListener&) = delete;
    ResetListener& operator=(const ResetListener&) = delete;

    // The property id and both values are ignored: every change published for
    // PROP_CONDITIONS_RESET runs onReset.
    void handlePropertyChange(short, const int* const, const int* const) override { onReset(); }

private:
    const std::function<void()> onReset;
};

// The models are built in the initializer list before setupUi runs, because each widget made there
// keeps a pointer to its model.
CurrentConditionsPanel::CurrentConditionsPanel(QWidget* parent,
                                               std::shared_ptr<vpcore::AlertModel> alertModel)
    : QGroupBox("Current conditions", parent),
      weatherModel(vpcore::PROP_WEATHER, kNoBackSide, kSingleSided),
      humidityModel(vpcore::PROP_RELATIVE_HUMIDITY, kNoBackSide, kSingleSided),
      dewpointModel(vpcore::PROP_DEWPOINT_F, vpcore::PROP_DEWPOINT_C, kFrontShown),
      comfortModel(vpcore::PROP_DEWPOINT_COMFORT_LEVEL, kNoBackSide, kSingleSided),
      feelsLikeModel(vpcore::PROP_FEELS_LIKE_F, vpcore::PROP_FEELS_LIKE_C, kFrontShown),
      visibilityModel(vpcore::PROP_VISIBILITY_MI, vpcore::PROP_VISIBILITY_KM, kFrontShown),
      observationTimeModel(vpcore::PROP_OBSERVATION_TIME, kNoBackSide, kSingleSided),
      locationModel(vpcore::PROP_LOCATION, kNoBackSide, kSingleSided),
      conditionImageProvider(vpcore::PROP_ICON_URL),
      alertModel(std::move(alertModel)),
      providerLogoProvider(vpcore::PROP_PROVIDER_LOGO) {
    humidityModel.setFrontSuffix("%");
    humidityModel.setNoReadingValue(vpcore::CurrentWeatherInfoModel::NO_HUMIDITY);
    dewpointModel.setFrontSuffix(kFahrenheit);
    dewpointModel.setBackSuffix(kCelsius);
    feelsLikeModel.setFrontSuffix(kFahrenheit);
    feelsLikeModel.setBackSuffix(kCelsius);
    visibilityModel.setFrontSuffix("mi");
    visibilityModel.setBackSuffix("km");
    conditionImageProvider.setImageChangeDelegate(fastdelegate::FastDelegate1<const QImage&>(
        this, &CurrentConditionsPanel::onConditionImageChanged));
    setupUi();
    // Runs on the publishing thread: the models post their texts, the image is queued.
    resetListener = std::make_unique<ResetListener>([this] {
        for (StringModel* model :
             {&weatherModel, &comfortModel, &observationTimeModel, &locationModel}) {
            model->clearTexts();
        }
        // The humidity model is an IntModel, so it fits neither list of model pointers and is
        // cleared on its own.
        humidityModel.clearTexts();
        for (FloatModel* model : {&dewpointModel, &feelsLikeModel, &visibilityModel}) {
            model->clearTexts();
        }
        // The pixmap is cleared through a queued call because this lambda runs on the publishing
        // thread, and the label may only be touched on the GUI thread.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (conditionImageLabel != nullptr) {
                    conditionImageLabel->clear();
                }
            },
            Qt::QueuedConnection);
    });
}

CurrentConditionsPanel::~CurrentConditionsPanel() = default;

void CurrentConditionsPanel::setupUi() {
    // The wrappers add no margins of their own: with the default ones the readings do not fit
    // the panel's 208 pixels and the last rows are cut off.
    auto* topRow = new QWidget();
    auto* topLayout = new QHBoxLayout(topRow);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(createConditionBox());
    topLayout->addWidget(createReadingsBox());

    auto* leftColumn = new QWidget();
    leftColumn->setMinimumWidth(458);
    auto* leftLayout = new QVBoxLayout(leftColumn);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(topRow);
    leftLayout->addWidget(createObservationBox());

    // Giving the layout this panel as its parent installs it as the group box's layout; the
    // wrappers added to it become the panel's children.
    auto* panelLayout = new QHBoxLayout(this);
    panelLayout->addWidget(leftColumn);
    panelLayout->addWidget(createRadarLinkBox());
}

// The box has no parent until topLayout adds it, which reparents it to topRow; the label and the
// weather widget are children of the box.
QWidget* CurrentConditionsPanel::createConditionBox() {
    auto* box = new QWidget();
    conditionImageLabel = new QLabel(QString(), box);
    conditionImageLabel->setObjectName("conditionImage");
    weatherWidget = new DoubleSidedDataWidget<StringModel>(&weatherModel, box);
    weatherWidget->setObjectName("weatherValue");
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(conditionImageLabel);
    layout->addWidget(weatherWidget);
    box->setMinimumHeight(100);
    return box;
}

// The loop pairs captions[row] with values[row], so both arrays must hold the five entries in the
// same order; row 2, for instance, puts "Dewpoint comfort level:" beside comfortWidget.
QWidget* CurrentConditionsPanel::createReadingsBox() {
    auto* box = new QWidget();
    const char* const captions[] = {"Relative Humidity:", "Dewpoint:", "Dewpoint comfort level:",
                                    "Feels like temperature:", "Visibility:"};
    humidityWidget = new DoubleSidedDataWidget<IntModel>(&humidityModel, box);
    humidityWidget->setObjectName("humidityValue");
    dewpointWidget = new DoubleSidedDataWidget<FloatModel>(&dewpointModel, box);
    dewpointWidget->setObjectName("dewpointValue");
    comfortWidget = new DoubleSidedDataWidget<StringModel>(&comfortModel, box);
    comfortWidget->setObjectName("comfortValue");
    feelsLikeWidget = new DoubleSidedDataWidget<FloatModel>(&feelsLikeModel, box);
    feelsLikeWidget->setObjectName("feelsLikeValue");
    visibilityWidget = new DoubleSidedDataWidget<FloatModel>(&visibilityModel, box);
    visibilityWidget->setObjectName("visibilityValue");
    QWidget* const values[] = {humidityWidget, dewpointWidget, comfortWidget, feelsLikeWidget,
                               visibilityWidget};

    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    for (int column = 0; column < 2; ++column) {
        grid->setColumnMinimumWidth(column, 160);
        grid->setColumnStretch(column, 40);
    }
    for (int row = 0; row < 5; ++row) {
        grid->addWidget(new QLabel(captions[row], box), row, 0);
        grid->addWidget(values[row], row, 1);
    }
    box->setLayout(grid);
    box->setMinimumHeight(120);

    comfortWidget->setClickHandler([this] { onDewpointComfortLevelClicked(); });
    // The tip starts from whatever the label shows now; eventFilter keeps it in step afterwards.
    comfortWidget->setToolTip(comfortToolTip(comfortWidget->textLabel()->text()));
    // Strong focus lets Tab or a click give the widget focus, so its key presses and focus changes
    // reach eventFilter.
    comfortWidget->setFocusPolicy(Qt::StrongFocus);
    comfortWidget->installEventFilter(this);
    // The widget itself is watched for keys, focus and paint, and its text label for the data
    // events that carry a new text.
    comfortWidget->textLabel()->installEventFilter(this);
    for (QWidget* clickable :
         {static_cast<QWidget*>(dewpointWidget), static_cast<QWidget*>(feelsLikeWidget),
          static_cast<QWidget*>(visibilityWidget), static_cast<QWidget*>(comfortWidget)}) {
        // Only these four widgets get the property; the weather, humidity, observation and
        // location widgets do not.
        clickable->setProperty("playsound", "drop");
    }
    return box;
}

QWidget* CurrentConditionsPanel::createObservationBox() {
    auto* outer = new QWidget(this);
    auto* inner = new QWidget(this);
    const QString smallItalic = "font-family: Helvetica; font-size: 10px; font-style: italic";
    observationTimeWidget = new DoubleSidedDataWidget<StringModel>(&observationTimeModel, inner);
    observationTimeWidget->setObjectName("observationTimeValue");
    observationTimeWidget->setLabelStyleSheet(smallItalic);
    locationWidget = new DoubleSidedDataWidget<StringModel>(&locationModel, inner);
    locationWidget->setObjectName("locationValue");
    locationWidget->setLabelStyleSheet(smallItalic);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(5, 0, 0, 0);
    innerLayout->addWidget(observationTimeWidget);
    innerLayout->addWidget(locationWidget);

    auto* alertBlock = new QWidget(this);
    auto* alertLayout = new QHBoxLayout(alertBlock);
    alertLayout->addWidget(new AlertWidget(alertModel, this));
    alertLayout->setContentsMargins(38, 0, 0, 0);

    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->addWidget(inner);
    outerLayout->addWidget(alertBlock);
    return outer;
}

QWidget* CurrentConditionsPanel::createRadarLinkBox() {
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    // The link is parented to the panel, but the layout reparents it into the box; it starts
    // hidden, so it takes no clicks until something shows it.
    auto* radarLink = new VPLinkLabel(this);
    radarLink->setObjectName("radarLink");
    radarLink->setText("Local Radar");
    layout->addWidget(radarLink);
    connect(radarLink, &VPLinkLabel::clicked, this, &CurrentConditionsPanel::onRadarLinkClicked);
    radarLink->setVisible(false);
    return box;
}

// Five ad links sit above the caption and go to ProviderAdLinkUpdater. The provider label starts
// with the NWS name and home page, and all six links send their clicks to onProviderLinkClicked.
// The logo delegate is registered here, so provider images reach the panel only once this block
// exists.
QWidget* CurrentConditionsPanel::createProviderLinksBox() {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    std::vector<VPLinkLabel*> adLinks;
    for (int i = 0; i < 5; ++i) {
        auto* link = new VPLinkLabel(this);
        layout->addWidget(link);
        adLinks.push_back(link);
    }
    auto* caption = new QLabel("Current conditions provided by", box);
    caption->setStyleSheet("QLabel { color: white; font-family: Helvetica; font-size: 10px; }");
    layout->addWidget(caption);
    providerLinkLabel = new VPLinkLabel(this);
    providerLinkLabel->setAlignment(Qt::AlignRight);
    providerLinkLabel->setText(NWS_NAME);
    providerLinkLabel->setUrl(NWS_HOME_PAGE);
    layout->addWidget(providerLinkLabel);

    // The links are copied so that the list handed to ProviderAdLinkUpdater does not include the
    // provider label.
    std::vector<VPLinkLabel*> allLinks = adLinks;
    allLinks.push_back(providerLinkLabel);
    for (VPLinkLabel* link : allLinks) {
        connect(link, &VPLinkLabel::clicked, this, &CurrentConditionsPanel::onProviderLinkClicked);
    }
    providerAdLinkUpdater = std::make_unique<ProviderAdLinkUpdater>(adLinks);
    providerLinkUpdater = std::make_unique<ProviderLinkUpdater>(this);
    providerLogoProvider.setImageChangeDelegate(fastdelegate::FastDelegate1<const QImage&>(
        this, &CurrentConditionsPanel::onProviderImageChanged));
    return box;
}

void CurrentConditionsPanel::onConditionImageChanged(const QImage& image) {
    // A pixmap may only be made on the GUI thread; the copy shares the decoded pixels.
    QMetaObject::invokeMethod(
        this,
        [this, image] {
            // Runs later on the GUI thread; a label that is still unset is skipped rather than
            // dereferenced.
            if (conditionImageLabel != nullptr) {
                conditionImageLabel->setPixmap(QPixmap::fromImage(image));
            }
        },
        Qt::QueuedConnection);
}

// Works like onConditionImageChanged, but the queued pixmap goes to the provider label.
void CurrentConditionsPanel::onProviderImageChanged(const QImage& image) {
    QMetaObject::invokeMethod(
        this,
        [this, image] {
            if (providerLinkLabel != nullptr) {
                providerLinkLabel->setPixmap(QPixmap::fromImage(image));
            }
        },
        Qt::QueuedConnection);
}

// A link with an empty address does nothing when clicked, for example an ad link that has not been
// given one.
void CurrentConditionsPanel::onProviderLinkClicked(VPLinkLabel* link) {
    if (link != nullptr && !link->url().isEmpty()) {
        QDesktopServices::openUrl(QUrl(link->url()));
    }
}

// An empty text or Converter::NO_READING gets the explanation of when a level is given, with the
// temperature threshold read from DewpointComfortLevel; any other text gets the general tip. Both
// end with how to open the scale.
QString CurrentConditionsPanel::comfortToolTip(const QString& shownText) {
    const QString opens = "Click (or press Enter) for the dew point comfort scale.";
    if (shownText.isEmpty() || shownText == vpcore::Converter::NO_READING) {
        return QString(
                   "No comfort level: it is given only while the air temperature is %1 \u00B0F "
                   "or above (in cooler air the dew point tells little of how muggy it "
                   "feels), and only with a dew point reading.\n")
                   .arg(vpcore::DewpointComfortLevel::MIN_AIR_TEMPERATURE_F) +
               opens;
    }
    return "How muggy the air feels, from the dew point.\n" + opens;
}

// A data event only updates the tip; it falls through to the base filter, so the label still
// handles it. Return, Enter and Space are consumed after opening the gauge, so the widget does not
// also act on them. A focus change repaints the widget so the frame appears or disappears. On a
// paint event the frame is drawn here, before the widget paints its own text on top.
bool CurrentConditionsPanel::eventFilter(QObject* watched, QEvent* e) {
    if (comfortWidget != nullptr && watched == comfortWidget->textLabel() &&
        e->type() == VPDataEventQString::eventType()) {
        comfortWidget->setToolTip(comfortToolTip(static_cast<VPDataEventQString*>(e)->data()));
    } else if (watched == comfortWidget) {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                onDewpointComfortLevelClicked();
                return true;
            }
        } else if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            comfortWidget->update();
        } else if (e->type() == QEvent::Paint && comfortWidget->hasFocus()) {
            // The program's focus colour, as a frame around the level; drawn behind the text,
            // which does not move.
            QPainter painter(comfortWidget);
            focusframe::draw(painter, *comfortWidget);
        }
    }
    return QGroupBox::eventFilter(watched, e);
}

void CurrentConditionsPanel::onDewpointComfortLevelClicked() {
    // The gauge is modal: exec() blocks until it is closed, and the gauge is destroyed when this
    // method returns.
    DewpointComfortGauge gauge(comfortModel.getDisplayText(true), this);
    gauge.exec();
}

// The callback is handed over rather than a finished address, so the template is filled with
// whatever location is current when ImageOverlayHandler calls it.
void CurrentConditionsPanel::onRadarLinkClicked(VPLinkLabel*) {
    ImageOverlayHandler::showLocalRadar(
        PageSwitcher::of(this),
        [this](const std::string& urlTemplate) { return radarUrl(urlTemplate); });
}

// The id is upper-cased with the global locale, and then each "%s" is replaced left to right. For
// example, "radar/%s/%s_loop" with "kabc" becomes "radar/KABC/KABC_loop". The search resumes after
// each replaced "%s" in the template, so a "%s" inside the id is never expanded. A template with
// no "%s" comes back unchanged, and an empty id simply removes each "%s".
std::string CurrentConditionsPanel::expandRadarUrl(const std::string& urlTemplate,
                                                   const std::string& radarId) {
    std::string upper;
    const std::locale locale;
    for (char c : radarId) {
        upper += std::toupper(c, locale);
    }
    std::string url;
    std::size_t from = 0;
    for (std::size_t at = urlTemplate.find("%s"); at != std::string::npos;
         at = urlTemplate.find("%s", from)) {
        url.append(urlTemplate, from, at - from);
        url += upper;
        from = at + 2;
    }
    url.append(urlTemplate, from, std::string::npos);
    return url;
}

std::string CurrentConditionsPanel::radarUrl(const std::string& urlTemplate) const {
    // Before any location is chosen the id is empty, so every "%s" is removed from the template.
    const vpcore::Location_t* location = vpcore::LocationService::Instance().getCurrentLocation();
    return expandRadarUrl(urlTemplate, location != nullptr ? location->radarId : std::string());
}
