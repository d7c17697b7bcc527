// The frame "Interface Setting" above the tab control: the link selection.
// Serial: the option PortSelect_Serial with the lists SPort and Sbaud;
// parallel: the option PortSelect_Parallel with the list LPT_Port.
#pragma once

#include <QGroupBox>

#include <functional>

#include "platform/base/error.h"
#include "setup_tool/shell/link_selection.h"

class QComboBox;
class QRadioButton;

namespace kestrova {

class LinkFrame : public QGroupBox {
 public:
  explicit LinkFrame(QWidget* parent = nullptr);

  // Start-up: fills SPort and Sbaud and selects their start items.
  void FillLists();

  // The link selection as the controls show it now; every job takes it when
  // it starts. On the serial link the Sbaud text (an editable list) is read
  // here: a text that is not line settings is refused with the reason.
  tovek::Result<LinkSelection> Selection() const;

  // Sets the option; the controls of the other link are hidden.
  void SelectSerial();
  void SelectParallel();
  // Selects an Sbaud item (index 0 for an index outside the list).
  void SelectSbaud(int index);

  // Called whenever the link kind shown changes (the settings page hides its
  // frame "Serial Port Function" on the parallel link).
  void OnKindChanged(std::function<void(LinkKind)> changed) { kindChanged_ = std::move(changed); }

 private:
  void ShowKind(LinkKind kind);

  QRadioButton* PortSelect_Serial = nullptr;
  QRadioButton* PortSelect_Parallel = nullptr;
  QComboBox* SPort = nullptr;
  QComboBox* Sbaud = nullptr;
  QComboBox* LPT_Port = nullptr;
  std::function<void(LinkKind)> kindChanged_;
};

}  // namespace kestrova
