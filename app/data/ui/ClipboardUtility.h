// Copies to the system clipboard: tab-separated tables as text, windows as
// images. Both run on the UI thread.
#pragma once

#include <string>

class QWidget;

// Places text on the clipboard. Text read from Windows-era files that is not
// valid UTF-8 is decoded from code page 932; line ends are kept as given.
// owner is the window asking (kept for callers; the clipboard needs none).
void CopyTextToClipboard(std::string text, QWidget* owner);
// Places an image of the window's client area on the clipboard.
void CopyWindowImageToClipboard(QWidget* window);
