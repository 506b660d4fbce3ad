/*
 * Stacks two arrow buttons and forwards their clicks to OnDeltaPos; no value is kept here, so the
 * owner applies the step.
 */
#include "app/instrument/ui/SpinButton.h"

#include <QToolButton>

CSpinButton::CSpinButton(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  up_->setObjectName("up");
  down_->setObjectName("down");
  connect(up_, &QToolButton::clicked, this, [this] {
    // Calling an empty std::function throws, so clicks are ignored until a handler is assigned.
    if (OnDeltaPos) OnDeltaPos(-1);
  });
  connect(down_, &QToolButton::clicked, this, [this] {
    if (OnDeltaPos) OnDeltaPos(1);
  });
}

void CSpinButton::resizeEvent(QResizeEvent*) {
  const int h = height() / 2;
  up_->setGeometry(0, 0, width(), h);
  // The lower button takes the odd pixel: a height of 25 gives 12 and 13.
  down_->setGeometry(0, h, width(), height() - h);
}
