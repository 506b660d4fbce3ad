// "Copy data" and "Copy image" of the lifetime view: the tab-separated text
// of the results table and the curves, built in one reserved buffer, and the
// picture of the decay graph.
#pragma once

#include <string>

class CDataManager;
class QWidget;

// The whole text (empty without lifetime profiles). selected is the list's
// focused row; with none (-1) the columns block has no selected group.
// Reads the profiles under the list lock.
std::string BuildLifetimeCopyText(const CDataManager& data, int selected, bool stageConnected);
// Puts the text on the clipboard; false (clipboard left empty) without profiles.
bool CopyLifetimeData(const CDataManager& data, int selected, bool stageConnected, QWidget* owner);
// Lets waiting paints run, then copies the graph's picture.
void CopyLifetimeImage(QWidget* decayGraph);
