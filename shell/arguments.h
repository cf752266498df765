// The library's text and picture arguments read into the shell's own types.
#pragma once

#include <QImage>
#include <QString>

#include "kprt/kprt.h"
#include "utils.h"

// The text of a text argument (a leading U+FEFF dropped); empty for none.
inline QString ReadTextArgument(const kprt_text_argument& argument) {
  return ReadTextUnits(argument.size, argument.pointer);
}

// The picture of a raw picture argument, checked as DibFromBitmapBytes checks it.
inline QImage DibFromBitmapArgument(const kprt_bitmap_argument& argument) {
  return DibFromBitmapBytes(argument.width, argument.height, argument.size, argument.pointer);
}
