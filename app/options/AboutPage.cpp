#include "options/AboutPage.h"

#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QTextBrowser>

namespace {

// The program's licence and the sources of the data it ships, with the attributions their
// licences ask for; the file CREDITS, installed beside LICENSE, says the same at length.
const char* const kCredits =
    "<p>Ombrix is free software under the GNU General Public License, version 3 or later "
    "(<a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">GPL-3.0-or-later</a>). "
    "Weather, forecasts, alerts and radar images: US National Weather Service.</p>"
    "<p><b>Zip codes:</b> contains postal code data from GeoNames (geonames.org) and data "
    "from the SimpleMaps US Zips database (simplemaps.com/data/us-zips), both licensed under "
    "<a href=\"https://creativecommons.org/licenses/by/4.0/\">CC BY 4.0</a>; changed "
    "(military codes dropped, names folded to ASCII, counties matched to the Census).</p>"
    "<p><b>Counties:</b> US Census Bureau, cartographic boundary files 2023 and 2017 "
    "(public domain).</p>"
    "<p><b>Stations:</b> station list from libgweather (GNOME), "
    "<a href=\"https://www.gnu.org/licenses/old-licenses/gpl-2.0.html\">GPL-2.0-or-later</a>."
    "</p>"
    "<p><b>Radar sites:</b> NOAA/NWS (public domain).</p>"
    "<p>The licence and these credits are installed as LICENSE and CREDITS in "
    "share/doc/ombrix.</p>";

}  // namespace

AboutPage::AboutPage(QWidget* parent) : OptionsPageBase("About", parent) {
    buildHeader();
    QWidget* content = contentWidget();
    auto* layout = new QFormLayout(content);
    layout->addRow(new QLabel("Ombrix"));
    // The version the main window stores at every start.
    auto* version = new QLabel("Version " + QSettings().value("Ombrix", QVariant()).toString());
    version->setObjectName("versionLabel");
    layout->addRow(version);

    auto* credits = new QTextBrowser();
    credits->setObjectName("creditsText");
    credits->setOpenExternalLinks(true);
    // Light text and links on a box of the dialog's dark blue: the dialog itself grows light
    // towards its foot, where white text would fade.
    credits->setStyleSheet(
        "QTextBrowser { background-color: rgb(25, 25, 112); color: white; border: none; "
        "border-radius: 4px; font-family: Helvetica; font-size: 12px; }");
    credits->document()->setDefaultStyleSheet("a { color: rgb(160, 200, 255); }");
    credits->setHtml(kCredits);
    layout->addRow(credits);
}

QString AboutPage::title() const {
    return pageName() + " Ombrix";
}
