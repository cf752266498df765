// The peer of the pastille's first picture: a bare Qt program that shows one frameless, translucent,
// stay-on-top widget, leaves the file named by its argument once the widget has painted, and ends.
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QWidget>

namespace {

class cPeerWidget : public QWidget {
 public:
  explicit cPeerWidget(QString mark) : mark_(std::move(mark)) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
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
  cPeerWidget widget(argc > 1 ? QFile::decodeName(argv[1]) : QString());
  widget.show();
  return QApplication::exec();
}
