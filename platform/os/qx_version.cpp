/*
 * Answers version queries from a table compiled into the program, and decides which files carry
 * that table: the running executable, or a file named by setVersionRecordFile. Lookups scan
 * kRecord in order; file checks compare canonical paths.
 */
#include "qx_version.h"

#include "qx_version_info.h"

#include <QFile>
#include <QFileInfo>

namespace qx {

namespace {

struct Entry {
    const char* key;
    const char* value;
};

// versionInfo matches these keys without regard to case, and versionKeys lists them in this order.
const Entry kRecord[] = {
    {"ProductName", "Quarvix"},
    {"ProductVersion", QX_VERSION_TEXT},
    {"FileVersion", QX_VERSION_TEXT},
    {"FileDescription", "Echoscope measurement program"},
    {"CompanyName", "The Quarvix developers"},
    {"InternalName", "quarvix"},
    {"LegalCopyright", "Copyright (C) The Quarvix developers"},
    {"OriginalFilename", "quarvix"},
    {"Comments", ""},
};

QString g_recordFile;

// canonicalFilePath is empty for a file that does not exist, so such a file is compared by its
// absolute path instead.
QString canonical(const QString& file)
{
    const QString c = QFileInfo(file).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(file).absoluteFilePath() : c;
}

} // namespace

QString versionInfo(const QString& key)
{
    for (const Entry& e : kRecord)
        if (key.compare(QLatin1String(e.key), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(e.value);
    return QString();
}

QStringList versionKeys()
{
    QStringList out;
    for (const Entry& e : kRecord)
        out << QString::fromLatin1(e.key);
    return out;
}

QString executablePath() { return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); }

bool carriesVersionRecord(const QString& file)
{
    if (file.isEmpty())
        return false;
    const QString c = canonical(file);
    // An empty g_recordFile is skipped, so without a record file only the executable matches.
    if (!g_recordFile.isEmpty() && c == canonical(g_recordFile))
        return true;
    return c == canonical(executablePath());
}

void setVersionRecordFile(const QString& file) { g_recordFile = file; }

QString fileVersionInfo(const QString& file, const QString& key)
{
    return carriesVersionRecord(file) ? versionInfo(key) : QString();
}

} // namespace qx
