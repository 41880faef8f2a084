#pragma once
// CT procedure: shared constants and the save-as step of the result files.
#include <QDateTime>
#include <QString>

class TCtSave;

// Full scale of the normalised CT images.
inline constexpr double norm = 100.0;

// The file name last chosen in the CT save dialog.
extern QString savedat;

// Save-as step at the end of a CT: asks for a name (proposing "CT-" + now + ".dat") and moves
// the result files from the data folder to that name without its extension + "_amp.dat",
// "_vel.dat", "_org.dat", "_org.bin". A file missing in the data folder is skipped; a file that
// cannot be moved (the target exists, or the move fails) stays in the data folder and is named
// in one message. False when the dialog was cancelled or a file could not be moved.
bool save_ctfiles(TCtSave& files, const QDateTime& now = QDateTime::currentDateTime());

// savedat without its trailing extension (only the file name's extension is removed).
QString ct_basename(const QString& name);
