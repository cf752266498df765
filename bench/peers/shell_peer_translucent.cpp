// The peer of the pastille's first picture: a bare Qt program that shows one frameless, translucent,
// stay-on-top widget (a tool window when asked), leaves the file named by its argument once the widget
// has painted, and ends.
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QWidget>

namespace {

class cPeerWidget : public QWidget {
 public:
  cPeerWidget(QString mark, bool tool) : mark_(std::move(mark)) {
    setWindowFlags((tool ? Qt::Tool : Qt::Window) | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(64, 64);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), QColor(200, 40, 60, 200));
    if (marked_) return;
    marked_ = true;
    QFile ready(mark_);
    ready.open(QIODevice::WriteOnly) ? QApplication::exit(0) : QApplication::exit(1);
  }

 private:
  QString mark_;
  bool marked_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // A second argument "tool" makes the window a tool window, as the pastille is.
  cPeerWidget widget(argc > 1 ? QFile::decodeName(argv[1]) : QString(), argc > 2 && QByteArray(argv[2]) == "tool");
  widget.show();
  return QApplication::exec();
}
