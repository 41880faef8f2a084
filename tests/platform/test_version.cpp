/*
 * Tests version-record lookup: keys match whatever their case, unknown keys give an empty string,
 * and fileVersionInfo finds the record only in the program's own executable or in a path set with
 * setVersionRecordFile.
 */
#include "qx_version.h"
#include "qx_version_info.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Version, RecordKeysIgnoreCaseAndUnknownKeysAreEmpty)
{
    EXPECT_EQ(qx::versionInfo("ProductName"), "Quarvix");
    EXPECT_EQ(qx::versionInfo("productversion"), QX_VERSION_TEXT);
    EXPECT_EQ(qx::versionInfo("Fileversion"), QX_VERSION_TEXT);
    for (const char* k : {"FileDescription", "CompanyName", "InternalName", "LegalCopyright", "OriginalFilename"})
        EXPECT_FALSE(qx::versionInfo(k).isEmpty()) << k;
    EXPECT_EQ(qx::versionInfo("NoSuchKey"), "");
    EXPECT_EQ(qx::versionKeys().size(), 9);
}

TEST(Version, OnlyTheProgramsOwnFileCarriesTheRecord)
{
    EXPECT_EQ(qx::fileVersionInfo(qx::executablePath(), "ProductName"), "Quarvix");
    EXPECT_EQ(qx::fileVersionInfo("/bin/sh", "ProductName"), "");
    EXPECT_EQ(qx::fileVersionInfo("", "ProductName"), "");
    QTemporaryDir dir;
    const QString fake = dir.filePath("quarvix");
    EXPECT_EQ(qx::fileVersionInfo(fake, "ProductName"), "");
    // Setting the temporary path as the record file makes that path carry the record, even though
    // the file was never created. Resetting it with QString() makes the path empty of a record
    // again.
    qx::setVersionRecordFile(fake);
    EXPECT_EQ(qx::fileVersionInfo(fake, "ProductName"), "Quarvix");
    EXPECT_EQ(qx::fileVersionInfo(fake, "NoSuchKey"), "");
    qx::setVersionRecordFile(QString());
    EXPECT_EQ(qx::fileVersionInfo(fake, "ProductName"), "");
}
