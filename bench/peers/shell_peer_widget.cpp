// The peer of the player's start: a bare Qt program that makes its application and one hidden
// widget, then leaves the file named by its argument and ends.
#include <QApplication>
#include <QFile>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget widget;
  widget.winId();  // the native window, as the player's first window has one
  if (argc > 1) {
    QFile ready(QFile::decodeName(argv[1]));
    if (!ready.open(QIODevice::WriteOnly)) return 1;
  }
  return 0;
}
