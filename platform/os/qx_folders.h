#pragma once
// Known folders by their shell folder numbers (CSIDL values), mapped to the user's XDG
// folders. Numbers without a counterpart here (the Windows and system folders, program files,
// machine-wide folders) give an empty path.
#include <QString>

namespace qx {

enum Csidl : int {
    CSIDL_DESKTOP = 0x0000,
    CSIDL_PERSONAL = 0x0005, // the user's documents
    CSIDL_MYMUSIC = 0x000d,
    CSIDL_MYVIDEO = 0x000e,
    CSIDL_DESKTOPDIRECTORY = 0x0010,
    CSIDL_FONTS = 0x0014,
    CSIDL_APPDATA = 0x001a,       // per-user settings: XDG config home
    CSIDL_LOCAL_APPDATA = 0x001c, // per-user data: XDG data home
    CSIDL_INTERNET_CACHE = 0x0020,
    CSIDL_MYPICTURES = 0x0027,
    CSIDL_PROFILE = 0x0028, // the home folder
};

// The current path of the known folder csidl, without a trailing "/"; empty when there is none.
// The folder need not exist yet.
QString knownFolderPath(int csidl);

} // namespace qx
