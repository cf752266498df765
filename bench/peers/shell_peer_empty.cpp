// The peer of a second start: a program linked to the same Qt libraries as the player that
// returns from main at once.
#include <QApplication>

int main(int argc, char**) {
  // A reference to the widgets library keeps it linked; the branch never runs.
  if (argc < 0) return QApplication::exec();
  return 0;
}
