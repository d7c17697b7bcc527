#include "setup_tool/shell/window/pages/file_choice.h"

#include <QFileDialog>
#include <QStringList>

namespace kestrova {

std::string ChooseFile(QWidget* parent, const char* filter, const std::string& folder) {
  // "Description(*.ext) | *.ext": the dialog shows the description and
  // matches the pattern after the bar.
  const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
  const QString description = parts.value(0).trimmed();
  const QString pattern = parts.value(1).trimmed();
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QString name = description.left(description.indexOf(QLatin1Char('('))).trimmed();
  dialog.setNameFilter(name + QStringLiteral(" (") + (pattern.isEmpty() ? QStringLiteral("*") : pattern) +
                       QStringLiteral(")"));
  if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace kestrova
