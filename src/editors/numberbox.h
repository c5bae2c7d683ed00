// The number boxes of the crop and effect editors: Enter takes the typed number
// and keeps the dialog open.
#pragma once

class QAbstractSpinBox;

namespace editors {

// From now on Enter (or the keypad's Enter) in box takes the typed value, as
// leaving the box does, and goes no further: the dialog's default button is
// not pressed.
void EnterTakesValue(QAbstractSpinBox *box);

} // namespace editors
