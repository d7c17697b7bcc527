// Answers a window's modal dialogs as they come up, in order, for the tests
// of the window and its pages on the offscreen platform: a file dialog gets
// the next file (none or an empty one: cancelled), a message box the next
// button (OK when none is left). Keeps the boxes' texts and titles and the
// file dialogs' filters and folders.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::test {

class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::deque<std::string> files = {}, std::deque<QMessageBox::StandardButton> buttons = {})
      : files_(std::move(files)), buttons_(std::move(buttons)) {
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  // The file the next file dialog gets.
  void Choose(const std::filesystem::path& file) { files_.push_back(file.string()); }
  const std::vector<std::string>& Texts() const { return texts; }

  std::vector<std::string> texts, titles, filters, folders;

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->property("answered").toBool()) return;
    modal->setProperty("answered", true);
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      filters.push_back(dialog->nameFilters().join(";").toStdString());
      folders.push_back(dialog->directory().absolutePath().toStdString());
      const std::string file = files_.empty() ? "" : files_.front();
      if (!files_.empty()) files_.pop_front();
      if (file.empty()) {
        dialog->reject();
      } else {
        dialog->selectFile(QString::fromStdString(file));
        QMetaObject::invokeMethod(dialog, "accept");
      }
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      texts.push_back(box->text().toStdString());
      titles.push_back(box->windowTitle().toStdString());
      QMessageBox::StandardButton answer = QMessageBox::Ok;
      if (!buttons_.empty()) {
        answer = buttons_.front();
        buttons_.pop_front();
      }
      if (QAbstractButton* button = box->button(answer)) {
        button->click();
      } else {
        box->reject();
      }
    }
  }
  QTimer timer_;
  std::deque<std::string> files_;
  std::deque<QMessageBox::StandardButton> buttons_;
};

}  // namespace kestrova::test
