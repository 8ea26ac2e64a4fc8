// The settings lock that a killed save leaves is removed when nobody holds it, whatever owner it
// names; a lock that QSettings holds is left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>

#include "base/UserProfile.h"

namespace {

TEST(UserProfileTest, ASettingsLockIsRemovedOnlyWhenNobodyHoldsIt) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(UserProfile::folder())));
    const QString path = UserProfile::filePath("Ombrix.ini.lock");
    {
        QLockFile held(path);
        ASSERT_TRUE(held.tryLock(0));
        UserProfile::removeStaleSettingsLock();
        EXPECT_TRUE(QFile::exists(path)) << "a lock that is held stays";
    }
    ASSERT_FALSE(QFile::exists(path));
    // As a kill in a container leaves it: the pid it names is this very process's.
    const QByteArray owner = QByteArray::number(static_cast<qint64>(::getpid())) + "\nOmbrix\n" +
                             QSysInfo::machineHostName().toUtf8() + "\n";
    QFile left(path);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    ASSERT_EQ(left.write(owner), owner.size());
    left.close();
    UserProfile::removeStaleSettingsLock();
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
