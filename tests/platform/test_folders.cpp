/*
 * Checks that qx::knownFolderPath maps the profile number to home, four user folders to absolute
 * paths without a trailing slash, and the other listed numbers to empty.
 */
#include "qx_folders.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(Folders, KnownNumbersMapToUserFoldersAndUnknownGiveEmpty)
{
    // Cleaned so that the equality ignores trailing slashes or dot segments in home.
    const QString home = QDir::cleanPath(QDir::homePath());
    EXPECT_EQ(qx::knownFolderPath(qx::CSIDL_PROFILE), home);
    for (int n : {qx::CSIDL_PERSONAL, qx::CSIDL_DESKTOP, qx::CSIDL_APPDATA, qx::CSIDL_LOCAL_APPDATA}) {
        const QString p = qx::knownFolderPath(n);
        EXPECT_TRUE(QDir::isAbsolutePath(p)) << n;
        EXPECT_FALSE(p.endsWith('/')) << n;
    }
    // Windows folder, system folder, program files, common app data, out of range.
    for (int n : {0x24, 0x25, 0x26, 0x23, -1, 0xFFFF})
        EXPECT_TRUE(qx::knownFolderPath(n).isEmpty()) << n;
}
