// The open-file dialogs of the window's pages: a filter written as the pages
// show it ("CodePage Files(*.CP) | *.CP") and a starting folder.
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace kestrova {

// Shows a modal open-file dialog; the chosen file's full path, or empty when
// the dialog was cancelled. An empty folder leaves the dialog's own choice.
std::string ChooseFile(QWidget* parent, const char* filter, const std::string& folder);

}  // namespace kestrova
