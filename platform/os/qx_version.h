#pragma once
// The program's version record, compiled in from the build's project version. It stands in
// for a version resource read from the executable: the keys are the resource's string
// names, matched without regard to case.
#include <QString>
#include <QStringList>

namespace qx {

// Value of one key ("ProductName", "ProductVersion", "FileVersion", "FileDescription",
// "CompanyName", "InternalName", "LegalCopyright", "OriginalFilename", "Comments");
// an unknown key gives an empty text.
QString versionInfo(const QString& key);
// The keys of the record, in the order above.
QStringList versionKeys();

// Full path of the running executable.
QString executablePath();

// Whether file carries the record: the running executable, or the file that
// setVersionRecordFile named (tests let a program in a temporary folder stand for it).
// Every other file has no version record on this platform.
bool carriesVersionRecord(const QString& file);
void setVersionRecordFile(const QString& file);

// The value of key in file's version record: empty when the file carries none or the key is
// unknown.
QString fileVersionInfo(const QString& file, const QString& key);

} // namespace qx
