/*
 * Maps a CSIDL number to a Qt standard location and returns its writable path, cleaned of
 * redundant separators. The profile is the home folder, and numbers not listed, or locations for
 * which Qt gives no path, give an empty string.
 */
#include "qx_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace qx {

QString knownFolderPath(int csidl)
{
    QStandardPaths::StandardLocation loc;
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: loc = QStandardPaths::DesktopLocation; break;
    case CSIDL_PERSONAL: loc = QStandardPaths::DocumentsLocation; break;
    case CSIDL_MYMUSIC: loc = QStandardPaths::MusicLocation; break;
    case CSIDL_MYVIDEO: loc = QStandardPaths::MoviesLocation; break;
    case CSIDL_FONTS: loc = QStandardPaths::FontsLocation; break;
    case CSIDL_APPDATA: loc = QStandardPaths::GenericConfigLocation; break;
    case CSIDL_LOCAL_APPDATA: loc = QStandardPaths::GenericDataLocation; break;
    case CSIDL_INTERNET_CACHE: loc = QStandardPaths::GenericCacheLocation; break;
    case CSIDL_MYPICTURES: loc = QStandardPaths::PicturesLocation; break;
    // Taken from QDir::homePath, not from a standard location.
    case CSIDL_PROFILE: return QDir::cleanPath(QDir::homePath());
    default: return {};
    }
    const QString p = QStandardPaths::writableLocation(loc);
    return p.isEmpty() ? QString() : QDir::cleanPath(p);
}

} // namespace qx
