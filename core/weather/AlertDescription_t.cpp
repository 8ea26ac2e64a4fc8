/*
 * Builds the text the alert details panel shows: the event upper-cased, the headline when there is
 * one, the description and the instruction, wrapped to a column width, with the unwrapped text
 * returned if wrapping throws.
 */
#include "weather/AlertDescription_t.h"

#include <QString>
#include <exception>

#include "services/Logger.h"
#include "services/StringUtils.h"

namespace vpcore {

AlertDescription_t::AlertDescription_t(const std::string& description,
                                       const std::string& instruction, const std::string& event,
                                       const std::string& headline)
    : description(description), instruction(instruction), event(event), headline(headline) {}

// The headline and its blank line appear only when the headline is set; with event "storm" and no
// headline the text starts "STORM\n" followed directly by the description.
std::string AlertDescription_t::toDisplayString(unsigned int width) const {
    // toUpper of QString, as the event may hold characters beyond ASCII.
    const std::string raw = QString::fromStdString(event).toUpper().toStdString() + "\n" +
                            (headline.empty() ? std::string() : headline + "\n\n") + description +
                            "\n\n" + instruction + "\n";
    try {
        return StringUtils::wrapText(raw, width);
    } catch (const std::exception& e) {
        Logger::Instance().log("ERROR",
                               std::string("exception parsing alert description for display "
                                           "string:") +
                                   e.what() + ". Returning raw string");
    } catch (...) {
        Logger::Instance().log("ERROR",
                               "unknown exception parsing alert description for display string: "
                               "Returning raw string");
    }
    // Reached only after wrapText threw, so the caller still gets the whole text.
    return raw;
}

}  // namespace vpcore
