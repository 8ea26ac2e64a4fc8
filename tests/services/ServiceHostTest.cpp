/*
 * Checks two vpcore helpers: urlValue, run over a table of inputs with each case named through
 * SCOPED_TRACE so that a failure says which case failed, and homeHost, driven through the
 * OMBRIX_HOME_HOST environment variable that the test sets and clears itself.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <string>

#include "services/ServiceHost.h"

namespace {

TEST(ServiceHostTest, AValueIsEscapedSoThatItStaysOneValueOfTheUrl) {
    // Each byte outside letters, digits and -._~ becomes % and two upper-case hex digits, % itself
    // included, so an escape already in the value is escaped again.
    const struct {
        const char* name;
        std::string value;
        std::string encoded;
    } cases[] = {
        {"a station id with a query and a fragment", "KAUS.xml?x=1#", "KAUS.xml%3Fx%3D1%23"},
        {"a slash", "a/b", "a%2Fb"},
        {"a position", "30.2672,-97.7431", "30.2672%2C-97.7431"},
        {"spaces", " 787 01 ", "%20787%2001%20"},
        {"non-ASCII, as UTF-8", "Z\xC3\xBCrich \xE2\x80\x94 TX", "Z%C3%BCrich%20%E2%80%94%20TX"},
        {"query separators", "a+b&c=d;e", "a%2Bb%26c%3Dd%3Be"},
        {"an escape already there", "%2F", "%252F"},
        {"the unreserved characters", "AZaz09-._~", "AZaz09-._~"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vpcore::urlValue(c.value), c.encoded);
    }
}

TEST(ServiceHostTest, TheHomeHostIsTheDefaultUnlessTheVariableNamesOne) {
    // Cleared first so that a value in the environment of the run cannot change the default check.
    qunsetenv("OMBRIX_HOME_HOST");
    EXPECT_EQ(vpcore::homeHost(), "ombrix.example.org");
    // A value of only spaces counts as no value, so the default still applies.
    qputenv("OMBRIX_HOME_HOST", QByteArray("  "));
    EXPECT_EQ(vpcore::homeHost(), "ombrix.example.org");
    qputenv("OMBRIX_HOME_HOST", QByteArray("127.0.0.1:8099"));
    EXPECT_EQ(vpcore::homeHost(), "127.0.0.1:8099");
    qunsetenv("OMBRIX_HOME_HOST");
}

}  // namespace
