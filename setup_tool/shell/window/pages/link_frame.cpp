#include "setup_tool/shell/window/pages/link_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QRadioButton>

#include "setup_tool/shell/window/pages/controls.h"

namespace kestrova {

LinkFrame::LinkFrame(QWidget* parent) : QGroupBox(QStringLiteral("Interface Setting"), parent) {
  setFont(ControlFont());
  auto* row = new QHBoxLayout(this);
  PortSelect_Serial = Named(new QRadioButton(QStringLiteral("Serial")), "PortSelect_Serial");
  PortSelect_Serial->setFont(ControlFont());
  PortSelect_Serial->setChecked(true);
  SPort = Named(new QComboBox, "SPort");
  Sbaud = Named(new QComboBox, "Sbaud");
  Sbaud->setEditable(true);
  Sbaud->setInsertPolicy(QComboBox::NoInsert);
  // The parallel link: a second option and its LPT list (index 0 = LPT1).
  PortSelect_Parallel = Named(new QRadioButton(QStringLiteral("Parallel")), "PortSelect_Parallel");
  PortSelect_Parallel->setFont(ControlFont());
  LPT_Port = Named(new QComboBox, "LPT_Port");
  FillList(LPT_Port, kLptItems);
  LPT_Port->hide();
  row->addWidget(PortSelect_Serial);
  row->addWidget(SPort);
  row->addWidget(Sbaud);
  row->addSpacing(16);
  row->addWidget(PortSelect_Parallel);
  row->addWidget(LPT_Port);
  row->addStretch(1);

  connect(PortSelect_Serial, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ShowKind(LinkKind::Serial);
  });
  connect(PortSelect_Parallel, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ShowKind(LinkKind::Parallel);
  });
}

void LinkFrame::FillLists() {
  FillList(SPort, kSPortItems);
  SPort->setCurrentIndex(kSPortStartIndex);
  FillList(Sbaud, kSbaudItems);
  Sbaud->setCurrentIndex(kSbaudStartIndex);
}

tovek::Result<LinkSelection> LinkFrame::Selection() const {
  LinkSelection selection;
  selection.kind = PortSelect_Serial->isChecked() ? LinkKind::Serial : LinkKind::Parallel;
  selection.SPort = SPort->currentIndex();
  selection.lpt = LPT_Port->currentIndex();
  if (selection.kind == LinkKind::Serial) {
    tovek::Result<tovek::LineSettings> line = tovek::ParseLineSettings(Sbaud->currentText().toStdString());
    if (!line) return line.error();
    selection.lineSettings = *line;
  }
  return selection;
}

void LinkFrame::SelectSerial() { PortSelect_Serial->setChecked(true); }

void LinkFrame::SelectParallel() { PortSelect_Parallel->setChecked(true); }

void LinkFrame::SelectSbaud(int index) { SetListIndex(Sbaud, index); }

void LinkFrame::ShowKind(LinkKind kind) {
  const bool serial = kind == LinkKind::Serial;
  SPort->setVisible(serial);
  Sbaud->setVisible(serial);
  LPT_Port->setVisible(!serial);
  if (kindChanged_) kindChanged_(kind);
}

}  // namespace kestrova
