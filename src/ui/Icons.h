#pragma once

#include <QIcon>

namespace tarnel::ui {

// The pictures of the folder tree and the message list, by their image-list positions.
enum TImage : int {
    imNone = -1,
    imMarkedForDownload = 0,
    imLocalFolders = 1,
    imAccount = 2,
    imGroup = 3,
    imDeleted = 4,
    imOutbox = 5,
    imSentItems = 6,
    imDrafts = 7,
    imMyThreads = 8,
    imServers = 9,
    imView = 10,
    imWatched = 11,
    imMarkedForDeletion = 12,
    imAttachment = 13,
    imFound = 15,
    imIgnored = 16,
    imFolder = 17, // a user's local folder
};

// The picture for a position: the desktop's icon theme when it has one, else a picture drawn here.
QIcon ImageIcon(int image);

// An icon of the desktop's theme by its freedesktop name, else the drawn picture for the fallback
// position (imNone: an empty icon).
QIcon ThemeIcon(const char* name, int fallback = imNone);

// Makes a desktop without an icon theme of its own look up the widespread Adwaita theme when it
// is installed; the drawn pictures stand in for anything still missing.
void SetUpIconTheme();

// The frames of the tray icon's animation while online work runs (frame 0 is the resting icon).
QIcon TrayFrame(int frame);
constexpr int kTrayFrames = 8;

} // namespace tarnel::ui
