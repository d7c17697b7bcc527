// The program icon (resource 128): a small receipt printer with
// a slip of paper, drawn here rather than shipped as a file.
#pragma once

#include <QIcon>

namespace ostrel {

QIcon OstrelIcon();

}  // namespace ostrel
